// The client of the STEP import's program: the import as ImportStep does it (VLXImport.h),
// run in that program (vlxdoc-import-step) so that neither Open CASCADE nor a crash of
// its reader enters the calling process. vlxdoc and the Python module import through it.
//
// The client finds nothing itself: the caller names the program. It checks the options
// and the output folder, names a hidden staging folder beside the output (".NAME.import-
// PID-N"), runs the program with its own pid (--parent), which makes the staging folder
// (once its client's end would end it), writes into it and answers in records
// (VLXImportAnswer.h); the client passes each progress record to
// options.progress, asks options.cancelled every 100 ms, and on a result that is ok
// renames the staging folder to the output folder: the output appears only through that
// rename, whole. On any failure neither folder is left.
//
// The program goes with its client: it has SIGTERM as its parent's death signal, ends at
// once when its parent is not the client that started it, takes the end of its standard
// input (which the client holds) without the client's word that it renamed the folder as
// the client gone, and then removes the staging folder. A cancel sends it SIGTERM; it
// kills its reader, removes what it wrote and answers "cancelled" (kCancelled), which
// becomes the Result's reason; a program that does not end within seconds is killed.
//
// A program that dies, exits without a result or answers malformed is a refusal that says
// so, with what it wrote on its standard error (at most kMaxErrors bytes of it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "VLXImport.h"

namespace vlx::import {

inline constexpr std::size_t kMaxErrors = std::size_t{64} << 10;

// The program's command line after its own name, as the client gives it.
std::vector<std::string> ProgramArguments(const std::filesystem::path& step, const std::filesystem::path& folder,
                                          const Options& options, long parent);

// Imports step into outDir as ImportStep does, through the program at program.
Result ImportStepWith(const std::filesystem::path& program, const std::filesystem::path& step,
                      const std::filesystem::path& outDir, const Options& options = {});

}  // namespace vlx::import
