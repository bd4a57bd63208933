// vlxdoc view: an assembly and its replays as one HTML page that works opened from disk,
// with no network: the viewer's script (bundled at build time), the assembly's glTF and
// the clashes along its replays (`vlxdoc clash`'s JSON with its defaults), in base64, inline.
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitGltf.h"
#include "HostFiles.h"
#include "VLXToolkitProgress.h"
#include "Tool.h"
#include "VLXToolkitViewerPage.h"

namespace vlxdoc {
namespace {

struct Options {
  std::string file;
  std::string out;
  std::string replay;  // empty: every replay
};

int Run(const Options& options, Io& io) {
  const std::string_view page = ViewerPage();
  if (page.empty())
    throw Failure("this vlxdoc was built without the viewer page: Node.js and npm were not found when it was built");
  const std::string extension = std::filesystem::path(options.out).extension().string();
  if (extension != ".html" && extension != ".htm")
    throw UsageFailure(fmt::format("{}: the page's name ends in .html", Printable(options.out)));
  GltfOptions gltfOptions;
  gltfOptions.replay = options.replay;
  const GltfExport gltf = ExportGltf(options.file, gltfOptions, StandardErrorIsTerminal() ? &io.err : nullptr);
  for (const std::string& warning : gltf.warnings) fmt::print(io.err, "vlxdoc: warning: {}\n", warning);
  std::vector<std::string> warnings = gltf.warnings;
  const std::string data =
      ViewerPageData(options.file, options.replay, warnings, StandardErrorIsTerminal() ? &io.err : nullptr);
  for (std::size_t i = gltf.warnings.size(); i < warnings.size(); ++i)
    fmt::print(io.err, "vlxdoc: warning: {}\n", warnings[i]);

  const std::string html = PageWithGltf(page, gltf.glb, data);
  // The host's file writer (the library has none): a temporary beside the page, renamed
  // over it once complete, so that a failure leaves no partial page.
  std::string diagnostic;
  if (!vlx::host::files::WriteAtomically(options.out, html, diagnostic))
    throw Failure(fmt::format("{} could not be written: {}", Printable(options.out), diagnostic));
  fmt::print(io.out, "{}: {}\n", Printable(options.out), Counted(gltf));
  return kExitOk;
}

}  // namespace

void AddView(CLI::App& app, Io& io, Action& action) {
  auto options = std::make_shared<Options>();
  CLI::App* command =
      app.add_subcommand("view", "Write an HTML page that shows an assembly in 3D and plays its replays");
  command->add_option("FILE", options->file, "the assembly's root document file")->required();
  command->add_option("OUT", options->out, "the page: PAGE.html")->required();
  command->add_option("--replay", options->replay, "only the replay of this alias");
  command->callback([options, &io, &action] { action = [options, &io] { return Run(*options, io); }; });
}

}  // namespace vlxdoc
