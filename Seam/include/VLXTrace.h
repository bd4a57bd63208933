// The call trace: JSON Lines of the library's exported calls and of the host and runtime
// operations reached, written to one file while a trace is on (VLX_TRACE=FILE).
//
//     {"kind":"start","version":1,"pid":N,"faults":"<plans text>"|null}
//     {"kind":"call","seq":N,"function":"VLXDocumentOpen","arguments":[...],"result":"ok"|KEY,
//      "record":null|{...},"operations":[{"operation":...,"serial":S,"count":C,"outcome":...,
//      "arguments":[...]},...]}
//     {"kind":"operation","seq":N,...the fields of one operation...}   (outside any call)
//     {"kind":"truncated","moreCalls":N}                                (past the limit, once)
//     {"kind":"exit","liveObjects":N,"liveReferences":N}
//
// A call made by another exported call is part of its caller's line: only the outermost
// frame writes one. docs/faults.md describes the lines and docs/trace.schema.json holds
// them. With no trace on, nothing here is reached: the frame and the seam test one flag.
//
// The file is bounded (Limits): the lines written are always a prefix of the whole trace,
// and once the limit is reached the calls and operations after it are only counted, for
// the "truncated" line written before the exit line. Lines are kept in a buffer of the
// trace's own and written whole; a fatal signal writes the buffer before the process
// ends, so the trace of a run that crashed reads up to its last complete call.
//
// Threading: host thread only, like the seam.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VLXSeamExport.h"

namespace vlx::seam::trace {

namespace detail {
extern VLXSEAM_API bool gOn;
}  // namespace detail

// Whether a trace is being written.
inline bool On() noexcept { return detail::gOn; }

struct Limits {
  std::uint64_t lines = 100000;              // lines of calls and operations
  std::uint64_t bytes = 64ull * 1024 * 1024;  // bytes of the file
};

// Starts the trace into path (created or truncated), its start line naming the plans
// text faults (null: none). False with the reason in error when the file cannot be
// opened for writing; a trace already on is ended first.
VLXSEAM_API bool Start(const std::string& path, const char* faults, std::string& error, Limits limits = {});
// Writes what is buffered, the "truncated" line when some was left out, and the exit
// line, and ends the trace. Called at process exit; a test may call it itself.
VLXSEAM_API void Finish() noexcept;

// The host's live totals for the exit line, installed by the host.
using LiveTotals = void (*)(long& objects, long& references);
VLXSEAM_API void InstallLiveTotals(LiveTotals totals) noexcept;

// A record as the call line gives it.
struct Record {
  std::string key;
  std::vector<std::string> parameters;
  std::string severity;  // "error" or "warning"
  std::string file;
  int line = 0;
};

// An exported call's frame: BeginCall at its start, EndCall at its end (with result
// "ok" or the record's key). Only the outermost of nested frames makes a line.
VLXSEAM_API void BeginCall(std::string_view function, const std::vector<std::string>& argumentKinds);
VLXSEAM_API void EndCall(std::string_view result, const Record* record);

// Called by the seam for each operation entered and for its recorded arguments.
VLXSEAM_API void OperationEntered(const char* operation, std::uint64_t serial, std::uint64_t count, const char* outcome);
VLXSEAM_API void OperationArguments(const char* operation, const std::vector<std::string>& arguments);

}  // namespace vlx::seam::trace
