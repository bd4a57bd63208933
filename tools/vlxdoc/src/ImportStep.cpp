// vlxdoc import-step: a STEP assembly into host document files.
#include <fmt/ostream.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "Environment.h"
#include "Failure.h"
#include "Tool.h"
#include "VLXImport.h"

namespace vlxdoc {
namespace {

// A one-line progress bar on standard error, redrawn when the shown percentage changes.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& err) : err_(err) {}
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() {
    if (drawn_) fmt::print(err_, "\r{:60}\r", "");
    err_.flush();
  }
  void Show(const vlx::import::Progress& progress) {
    static constexpr const char* kStages[] = {"reading", "transferring", "writing"};
    const auto stage = static_cast<int>(progress.stage);
    const double fraction = progress.fraction < 0 ? 0 : (progress.fraction > 1 ? 1 : progress.fraction);
    const int percent = static_cast<int>(fraction * 100);
    if (drawn_ && stage == stage_ && percent == percent_) return;
    stage_ = stage;
    percent_ = percent;
    drawn_ = true;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    fmt::print(err_, "\r{:<12} [{:=<{}}{:<{}}] {:3}%", kStages[stage], "", filled, "", kWidth - filled, percent);
    err_.flush();
  }

 private:
  std::ostream& err_;
  bool drawn_ = false;
  int stage_ = -1;
  int percent_ = -1;
};

}  // namespace

void AddImportStep(CLI::App& app, Io& io, Action& action) {
  struct Options {
    std::string step;
    std::string outDir;
    bool components = false;
    bool allowPartial = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand("import-step", "Turn a STEP assembly into host document files");
  command->add_option("ASSEMBLY", options->step, "the STEP (AP203/AP214) file to read")->required();
  command->add_option("OUTDIR", options->outDir, "the folder to write, new or empty; written whole or not at all")
      ->required();
  command->add_flag("--components", options->components,
                    "keep sub-assemblies inside their father's file as components");
  command->add_flag("--allow-partial", options->allowPartial,
                    "import what loaded of a damaged assembly, and print each loss");
  command->callback([options, &io, &action] {
    action = [options, &io] {
      if (!vlx::import::Available()) throw Failure("import-step is unavailable: " + vlx::import::UnavailableReason());
      vlx::import::Options importOptions;
      importOptions.components = options->components;
      importOptions.allowPartial = options->allowPartial;
      // The bar only where a person watches: a terminal on standard error.
      std::unique_ptr<ProgressBar> bar;
      if (::isatty(STDERR_FILENO) == 1) {
        bar = std::make_unique<ProgressBar>(io.err);
        importOptions.progress = [&bar](const vlx::import::Progress& progress) { bar->Show(progress); };
      }
      const vlx::import::Result result = vlx::import::ImportStep(options->step, options->outDir, importOptions);
      bar.reset();
      if (!result.ok) throw Failure(result.reason);  // it names the file or folder at fault
      for (const std::string& warning : result.warnings)
        fmt::print(io.err, "vlxdoc: warning: {}: {}\n", options->step, warning);
      const vlx::import::Counts& counts = result.counts;
      fmt::print(io.out, "{}: {} assemblies, {} parts, {} instances, {} components; {} files in {}\n", options->step,
                 counts.assemblies, counts.parts, counts.instances, counts.components, result.files.size(),
                 options->outDir);
      if (counts.skippedShapes != 0)
        fmt::print(io.out, "{} free shapes that are no assembly were left out\n", counts.skippedShapes);
      for (std::size_t i = 0; i < result.roots && i < result.files.size(); ++i)
        fmt::print(io.out, "root: {}\n", result.files[i].string());
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
