// vlxdoc-import-step: the program that `vlxdoc import-step` runs, a STEP assembly into host
// document files. A program of its own, so that Open CASCADE is loaded by this command only
// and not by every start of vlxdoc. vlxdoc has checked the command line; its words come as
//     vlxdoc-import-step [--components] [--allow-partial] [--linear-deflection MM]
//                        [--angular-deflection RAD] [--progress] -- ASSEMBLY OUTDIR
// and it prints what `vlxdoc import-step` prints, and ends with its exit code.
#include <fmt/ostream.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "VLXImport.h"

namespace vlxdoc {
namespace {

// vlxdoc's exit codes (Failure.h).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using Failure = std::runtime_error;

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
    static constexpr const char* kStages[] = {"reading", "transferring", "tessellating", "writing"};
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

struct Command {
  std::string step;
  std::string outDir;
  bool components = false;
  bool allowPartial = false;
  bool progress = false;  // a bar on standard error: vlxdoc's is a terminal
  double linearDeflection = vlx::import::Options{}.linearDeflection;
  double angularDeflection = vlx::import::Options{}.angularDeflection;
};

// A positive finite number, all of text.
bool Deflection(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return *text != '\0' && *end == '\0' && std::isfinite(value) && value > 0;
}

bool Parse(int argc, char** argv, Command& command) {
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view word = argv[at];
    if (word == "--") break;
    if (word == "--components")
      command.components = true;
    else if (word == "--allow-partial")
      command.allowPartial = true;
    else if (word == "--progress")
      command.progress = true;
    else if (word == "--linear-deflection" || word == "--angular-deflection") {
      double& value = word == "--linear-deflection" ? command.linearDeflection : command.angularDeflection;
      if (++at == argc || !Deflection(argv[at], value)) return false;
    } else
      return false;
  }
  if (argc - at != 3) return false;
  command.step = argv[at + 1];
  command.outDir = argv[at + 2];
  return true;
}

int Import(const Command& command, std::ostream& out, std::ostream& err) {
  if (!vlx::import::Available()) throw Failure("import-step is unavailable: " + vlx::import::UnavailableReason());
  vlx::import::Options importOptions;
  importOptions.components = command.components;
  importOptions.allowPartial = command.allowPartial;
  importOptions.linearDeflection = command.linearDeflection;
  importOptions.angularDeflection = command.angularDeflection;
  std::unique_ptr<ProgressBar> bar;
  if (command.progress) {
    bar = std::make_unique<ProgressBar>(err);
    importOptions.progress = [&bar](const vlx::import::Progress& progress) { bar->Show(progress); };
  }
  const vlx::import::Result result = vlx::import::ImportStep(command.step, command.outDir, importOptions);
  bar.reset();
  if (!result.ok) throw Failure(result.reason);  // it names the file or folder at fault
  for (const std::string& warning : result.warnings)
    fmt::print(err, "vlxdoc: warning: {}: {}\n", command.step, warning);
  const vlx::import::Counts& counts = result.counts;
  fmt::print(out, "{}: {} assemblies, {} parts, {} instances, {} components; {} files in {}\n", command.step,
             counts.assemblies, counts.parts, counts.instances, counts.components, result.files.size(), command.outDir);
  fmt::print(out, "{} shape representations (.glb, {} triangles in all)\n", counts.representations, counts.triangles);
  if (counts.skippedShapes != 0)
    fmt::print(out, "{} free shapes that are no assembly were left out\n", counts.skippedShapes);
  for (std::size_t i = 0; i < result.roots && i < result.files.size(); ++i)
    fmt::print(out, "root: {}\n", result.files[i].string());
  return kExitOk;
}

}  // namespace
}  // namespace vlxdoc

int main(int argc, char** argv) {
  using namespace vlxdoc;
  Command command;
  if (!Parse(argc, argv, command)) {
    fmt::print(std::cerr, "vlxdoc-import-step: run by vlxdoc import-step, which takes its command line\n");
    return kExitUsage;
  }
  try {
    const int status = Import(command, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) throw Failure("cannot write the output");
    return status;
  } catch (const std::bad_alloc&) {
    fmt::print(std::cerr, "vlxdoc: error: out of memory\n");
  } catch (const std::exception& e) {
    fmt::print(std::cerr, "vlxdoc: error: {}\n", e.what());
  }
  return kExitFailure;
}
