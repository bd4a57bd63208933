// vlxdoc export-gltf: an assembly, its shapes and its replays as one glTF file: binary
// glTF, or glTF JSON with its data inside for a name ending in .gltf.
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitGltf.h"
#include "HostFiles.h"
#include "VLXToolkitProgress.h"
#include "Tool.h"

namespace vlxdoc {
namespace {

// Builds a glTF file in memory from an assembly and writes it to the path the user names. The
// command line fills a shared Options object, and the stored action passes it to Run, which
// exports, prints the warnings, writes the file and then reports its size.
struct Options {
  std::string file;
  std::string out;
  GltfOptions gltf;
};

int Run(const Options& options, Io& io) {
  GltfOptions gltf = options.gltf;
  // The kind of glTF follows from the output's name, so it is set here on a copy rather than by an
  // option.
  gltf.file = GltfFileOf(options.out);
  const GltfExport exported = ExportGltf(options.file, gltf, StandardErrorIsTerminal() ? &io.err : nullptr);
  for (const std::string& warning : exported.warnings) fmt::print(io.err, "vlxdoc: warning: {}\n", warning);
  std::string diagnostic;
  // The export is complete before this point, so one that fails earlier leaves a file already at
  // that path untouched.
  if (!vlx::host::files::WriteAtomically(options.out, exported.glb, diagnostic))
    throw Failure(fmt::format("{} could not be written: {}", Printable(options.out), diagnostic));
  fmt::print(io.out, "{}: {}, {} bytes\n", Printable(options.out), Counted(exported), exported.glb.size());
  return kExitOk;
}

}  // namespace

void AddExportGltf(CLI::App& app, Io& io, Action& action) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "export-gltf", "Write an assembly as binary glTF: its tree, its parts' shapes and its replays as animations");
  command->add_option("ASSEMBLY", options->file, "the assembly's root document file")->required();
  command
      ->add_option("OUT", options->out,
                   "the glTF file to write: binary glTF (.glb), or glTF JSON with its data inside (.gltf)")
      ->required();
  command->add_option("--replay", options->gltf.replay, "only the replay of this alias");
  // Without this option, maxNodes keeps the value it has in GltfOptions; zero and negative numbers
  // are refused while parsing.
  command
      ->add_option(
          "--max-nodes", options->gltf.maxNodes,
          "refuse an assembly of more than N products (" + std::to_string(kDefaultMaxGltfNodes) + " by default)")
      ->check(CLI::PositiveNumber);
  command->callback([options, &io, &action] { action = [options, &io] { return Run(*options, io); }; });
}

}  // namespace vlxdoc
