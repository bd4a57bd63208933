// vlxdoc plot: the paths of an assembly's moved products, as a picture.
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <set>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitExtraction.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitPlot.h"
#include "PlotLoader.h"
#include "VLXToolkitProgress.h"
#include "Tool.h"

namespace vlxdoc {
namespace {

struct Options {
  std::string file;
  std::string replay;  // empty: every replay
  std::string out;
};

// Turns the extraction's tables into trajectories, one per table kept, and has the plotting module
// write them. Failures leave as exceptions; the only value returned is kExitOk.
int Run(const Options& options, Io& io) {
  // Checked before the extraction, so that a wrong name is reported without reading the assembly
  // first.
  if (!plot::FormatOf(options.out))
    throw UsageFailure(fmt::format("{}: the picture's name ends in .svg or .png", options.out));
  Extraction extraction = Extract(options.file, StandardErrorIsTerminal() ? &io.err : nullptr);

  // A set, because several tables can share a replay; it also sorts the names listed in the
  // message below.
  std::set<std::string> replays;
  for (const Table& table : extraction.tables) replays.insert(table.replay);
  // An unknown alias is refused here; otherwise the filter below would drop every table and an
  // empty picture would be written.
  if (!options.replay.empty() && !replays.count(options.replay)) {
    std::string known;
    for (const std::string& r : replays) known += (known.empty() ? "" : ", ") + Printable(r);
    throw Failure(fmt::format("{} has no replay {} that moves a product{}", Printable(options.file),
                              Printable(options.replay), known.empty() ? "" : " (its replays: " + known + ")"));
  }
  if (replays.empty()) throw Failure(fmt::format("{}: its replays move no product", Printable(options.file)));

  // A path is named by its moved product, and by its replay too when several are drawn.
  const bool several = options.replay.empty() && replays.size() > 1;
  std::vector<plot::Trajectory> trajectories;
  for (const Table& table : extraction.tables) {
    if (!options.replay.empty() && table.replay != options.replay) continue;
    // This reference holds only until the next emplace_back, which may move the elements.
    plot::Trajectory& path = trajectories.emplace_back();
    // With two replays drawn, the same product would otherwise appear twice in the legend under
    // one name.
    path.name = several ? table.replay + ": " + table.moved : table.moved;
    path.samples.resize(table.track->Size());
    for (std::size_t s = 0; s < table.track->Size(); ++s) {
      path.samples[s].time = table.track->Time(s);
      // Copies 12 values per sample, so Values(s) must point to at least that many.
      std::copy_n(table.track->Values(s), path.samples[s].values.size(), path.samples[s].values.begin());
    }
  }

  plot::Options look;
  const std::string stem = std::filesystem::path(options.file).stem().string();
  look.title = options.replay.empty() ? fmt::format("{}: paths of the moved products", stem)
                                      : fmt::format("{}: paths of the moved products in {}", stem, options.replay);
  std::string diagnostic;
  const bool written = WritePlotPicture(options.out, trajectories, look, diagnostic);
  if (!written) throw Failure(fmt::format("{} could not be written: {}", options.out, diagnostic));
  fmt::print(io.out, "{}: {} paths\n", options.out, trajectories.size());
  return kExitOk;
}

}  // namespace

// Parsing only stores the action; the work is done when the caller runs it. The shared options
// stay alive in the lambda, while io is held by reference and must outlive the action.
void AddPlot(CLI::App& app, Io& io, Action& action) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("plot", "Draw the paths of an assembly's moved products (SVG or PNG)");
  command->add_option("FILE", options->file, "the assembly's root document file")->required();
  command->add_option("--replay", options->replay, "only the replay of this alias");
  command->add_option("--out", options->out, "the picture: PICTURE.svg or PICTURE.png")->required();
  command->callback([options, &io, &action] { action = [options, &io] { return Run(*options, io); }; });
}

}  // namespace vlxdoc
