// vlxdoc import-step: a STEP assembly into host document files. The import runs in a
// program of its own (ImportStepProgram.cpp), installed beside vlxdoc and found there, so
// that Open CASCADE is loaded by this command alone; the import's client (VLXToolkit's
// VLXImportClient.h) runs it and hands back its Result, which is printed here, with a
// progress bar on a terminal.
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "VLXToolkitFailure.h"
#include "VLXToolkitProgress.h"
#include "Tool.h"
#include "VLXImport.h"
#include "VLXImportClient.h"

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;

// The import's program: beside this program's own file (never looked up on PATH).
fs::path ImportProgram() {
  std::error_code error;
  // The kernel keeps this link to the running executable's file, so the result depends neither on
  // argv[0] nor on the working folder.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw Failure("import-step is unavailable: this program's own file is not known: " + error.message());
  return self.parent_path() / VLXDOC_IMPORT_PROGRAM;
}

// The import's progress on the engine's bar (VLXToolkitProgress.h): its stage, then its percentage.
void ShowImport(ProgressBar& bar, const vlx::import::Progress& progress) {
  static constexpr const char* kStages[] = {"reading", "transferring", "tessellating", "writing"};
  const double fraction = progress.fraction < 0 ? 0 : (progress.fraction > 1 ? 1 : progress.fraction);
  const int percent = static_cast<int>(fraction * 100);
  bar.Show(fmt::format("{:<12}", kStages[static_cast<int>(progress.stage)]), percent / 100.0,
           fmt::format("{:3}%", percent));
}

// A deflection: a positive finite number, as the import checks one.
const CLI::Validator kDeflection(
    [](std::string& text) -> std::string {
      char* end = nullptr;
      vlx::import::Options options;
      options.linearDeflection = std::strtod(text.c_str(), &end);
      std::string reason;
      if (text.empty() || end != text.c_str() + text.size() || !vlx::import::CheckOptions(options, reason))
        return "a positive finite number is needed, not \"" + text + '"';
      return {};
    },
    "POSITIVE");

void PrintReport(const std::string& step, const std::string& outDir, const vlx::import::Result& result, Io& io) {
  for (const std::string& warning : result.warnings) fmt::print(io.err, "vlxdoc: warning: {}: {}\n", step, warning);
  const vlx::import::Counts& counts = result.counts;
  fmt::print(io.out, "{}: {} assemblies, {} parts, {} instances, {} components; {} files in {}\n", step,
             counts.assemblies, counts.parts, counts.instances, counts.components, result.files.size(), outDir);
  fmt::print(io.out, "{} shape representations (.glb, {} triangles in all)\n", counts.representations,
             counts.triangles);
  if (counts.skippedShapes != 0)
    fmt::print(io.out, "{} free shapes that are no assembly were left out\n", counts.skippedShapes);
  for (std::size_t i = 0; i < result.roots && i < result.files.size(); ++i)
    fmt::print(io.out, "root: {}\n", result.files[i].string());
}

}  // namespace

void AddImportStep(CLI::App& app, Io& io, Action& action) {
  struct Options {
    std::string step;
    std::string outDir;
    bool components = false;
    bool allowPartial = false;
    double linearDeflection = vlx::import::Options{}.linearDeflection;
    double angularDeflection = vlx::import::Options{}.angularDeflection;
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
  command
      ->add_option("--linear-deflection", options->linearDeflection,
                   "the parts' meshes: the largest distance between a triangle and its surface (default 0.5)")
      ->type_name("MM")
      ->check(kDeflection);
  command
      ->add_option("--angular-deflection", options->angularDeflection,
                   "the parts' meshes: the largest angle between the normals across a triangle (default 0.5)")
      ->type_name("RAD")
      ->check(kDeflection);
  command->callback([options, &io, &action] {
    action = [options, &io] {
      const fs::path program = ImportProgram();
      std::error_code error;
      if (!fs::is_regular_file(program, error))
        throw Failure("import-step is unavailable: its program " + program.string() + " is missing");
      vlx::import::Options importOptions;
      importOptions.components = options->components;
      importOptions.allowPartial = options->allowPartial;
      importOptions.linearDeflection = options->linearDeflection;
      importOptions.angularDeflection = options->angularDeflection;
      // The bar only where a person watches: a terminal on standard error.
      std::unique_ptr<ProgressBar> bar;
      if (StandardErrorIsTerminal()) {
        bar = std::make_unique<ProgressBar>(io.err);
        importOptions.progress = [&bar](const vlx::import::Progress& progress) { ShowImport(*bar, progress); };
      }
      const vlx::import::Result result =
          vlx::import::ImportStepWith(program, options->step, options->outDir, importOptions);
      bar.reset();
      if (!result.ok) throw Failure(result.reason);  // it names the file or folder at fault
      PrintReport(options->step, options->outDir, result, io);
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
