// vlxdoc clash: the pairs of products that touch along the replays, and with a clearance
// the pairs that come closer than it; exit 3 when a pair touches (for CI).
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>

#include "HostFiles.h"
#include "Tool.h"
#include "VLXToolkitClash.h"
#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitProgress.h"

namespace vlxdoc {
namespace {

// Looks for touching or close pairs in an assembly and gives them as text, CSV or JSON, on the
// output or in a file. Parsing fills one shared Options object and only stores an action; the
// search happens in Run, when the caller runs that action. The exit code then tells whether a pair
// touched.
struct Options {
  std::string file;
  std::string format = "text";
  std::string out;
  double clearance = 0;
  double step = 0;
  ClashOptions clash;
};

int Run(const Options& options, const CLI::App& command, Io& io) {
  ClashOptions clash = options.clash;
  // Copied only when given on the command line, so that a clearance of 0 differs from none:
  // without the option, the value in ClashOptions stays as it was. The step is treated the same
  // way.
  if (command.count("--clearance")) clash.clearance = options.clearance;
  if (command.count("--step")) clash.step = options.step;
  const ClashResult result = Clash(options.file, clash, StandardErrorIsTerminal() ? &io.err : nullptr);
  // Warnings go to the error stream, so that JSON or CSV on the output can still be parsed.
  for (const std::string& warning : result.warnings) fmt::print(io.err, "vlxdoc: warning: {}\n", warning);
  const std::string text = options.format == "json"  ? ClashJson(result)
                           : options.format == "csv" ? ClashCsv(result)
                                                     : ClashText(result);
  if (options.out.empty()) {
    io.out << text;
  } else {
    std::string diagnostic;
    // A report that cannot be written ends in a Failure, so the exit code for a clash is given
    // only once the report is out.
    if (!vlx::host::files::WriteAtomically(options.out, text, diagnostic))
      throw Failure(fmt::format("{} could not be written: {}", Printable(options.out), diagnostic));
  }
  return result.Clashes() ? kExitClash : kExitOk;
}

}  // namespace

void AddClash(CLI::App& app, Io& io, Action& action) {
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "clash", "Find the products that touch along the replays, and those that come closer than a clearance");
  command->add_option("ASSEMBLY", options->file, "the assembly's root document file")->required();
  command->add_option("--replay", options->clash.replay, "only the replay of this alias (every replay by default)");
  command->add_option("--clearance", options->clearance, "also the pairs closer than MM millimetres")
      ->check(CLI::NonNegativeNumber);
  command->add_option("--step", options->step, "also every S seconds between the samples, interpolated")
      ->check(CLI::PositiveNumber);
  command->add_option("--format", options->format, "text (the default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  command->add_option("--out", options->out, "the file to write (standard output by default)");
  command->add_option("--allow", options->clash.allowFile,
                      "a JSON file of pairs that may touch: [{\"first\": PATH, \"second\": PATH}]");
  command->callback([options, command, &io, &action] {
    // The shared pointer keeps the options alive after AddClash returns. The command is a plain
    // pointer into app, so app must outlive the action.
    action = [options, command, &io] { return Run(*options, *command, io); };
  });
}

}  // namespace vlxdoc
