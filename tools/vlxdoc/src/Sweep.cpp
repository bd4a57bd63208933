// vlxdoc sweep: runs a command once under each fault the host can raise in it (the
// engine's sweep, VLXToolkitSweep.h), prints a table of what the runs did and writes the
// whole report as JSON. Exit code 0 only when no run crashed, hung or leaked.
#include "VLXToolkitSweep.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <signal.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tool.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitProgress.h"

namespace vlxdoc {
namespace {

// Set by SIGINT or SIGTERM while the sweep runs: the runs, in process groups of their own,
// do not get the terminal's signal, so the sweep ends them.
volatile std::sig_atomic_t gStopped = 0;

// Only sets the flag, which a signal handler may do at any moment; the sweep learns of it through
// its cancelled callback.
void Stop(int) { gStopped = 1; }

// SIGINT and SIGTERM set gStopped while it lives.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers are installed, so that a stop from an earlier sweep does not end
    // this one.
    gStopped = 0;
    // Zeroed, so no SA_RESTART: a blocking system call that the signal interrupts can return early
    // with EINTR instead of resuming.
    struct sigaction stop {};
    stop.sa_handler = Stop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, &interrupt_);
    ::sigaction(SIGTERM, &stop, &terminate_);
  }
  // A copy's destructor would put the old handlers back while the sweep still runs.
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Puts back the actions that were in force before, also when the sweep leaves by an exception.
  ~StopSignals() {
    ::sigaction(SIGINT, &interrupt_, nullptr);
    ::sigaction(SIGTERM, &terminate_, nullptr);
  }

 private:
  struct sigaction interrupt_ {};
  struct sigaction terminate_ {};
};

// One row per operation: its runs by verdict, then the total.
void PrintTable(const sweep::Report& report, std::ostream& out) {
  struct Row {
    std::size_t runs = 0;
    // Indexed by the verdict's numeric value, so the verdicts must number from 0 without gaps up
    // to the size of kVerdicts.
    std::size_t counts[std::size(sweep::kVerdicts)] = {};
  };
  std::map<std::string, Row> rows;
  Row total;
  for (const sweep::RunResult& run : report.runs) {
    // The first run of an operation creates its row with zero counts; the map keeps the rows
    // sorted by name.
    Row& row = rows[run.planned.operation];
    const auto verdict = static_cast<std::size_t>(run.verdict);
    ++row.runs;
    ++row.counts[verdict];
    ++total.runs;
    ++total.counts[verdict];
  }
  // The heading, 9 characters, is the least width; a longest operation name of 14 widens the
  // column to 14 for the heading, the rows and the total.
  std::size_t width = std::string_view("operation").size();
  for (const auto& [operation, row] : rows) width = std::max(width, operation.size());
  // Each count is right-aligned to the length of its verdict's name, and both loops go through
  // kVerdicts in the same order, so numbers stand under their headings.
  const auto line = [&](std::string_view name, const Row& row) {
    fmt::print(out, "{:<{}}  {:>5}", name, width, row.runs);
    for (const sweep::Verdict verdict : sweep::kVerdicts)
      fmt::print(out, "  {:>{}}", row.counts[static_cast<std::size_t>(verdict)], sweep::VerdictName(verdict).size());
    fmt::print(out, "\n");
  };
  fmt::print(out, "{:<{}}  {:>5}", "operation", width, "runs");
  for (const sweep::Verdict verdict : sweep::kVerdicts) fmt::print(out, "  {}", sweep::VerdictName(verdict));
  fmt::print(out, "\n");
  for (const auto& [operation, row] : rows) line(operation, row);
  line("total", total);

  // After the table, the runs whose verdict is a finding are listed one by one with their plan,
  // reason and trace.
  for (const sweep::RunResult& run : report.runs) {
    if (!sweep::IsFinding(run.verdict)) continue;
    fmt::print(out, "{} {}: {}\n  trace {}{}\n", sweep::VerdictName(run.verdict), run.planned.Plan(), run.reason,
               run.trace.string(),
               run.traceDropped || run.outputDropped
                   ? fmt::format(" (kept cut: {} bytes of the trace, {} of the output left out)", run.traceDropped,
                                 run.outputDropped)
                   : "");
  }
  std::string summary = fmt::format("{} runs, {} operations reached, kinds {}", report.runs.size(),
                                    report.reached.size(), fmt::join(report.kinds, ","));
  if (report.sampled)
    summary += fmt::format("; {} runs planned, sampled evenly to --max-runs {}", report.planned, report.maxRuns);
  if (report.truncated)
    summary += fmt::format("; the first run's trace was cut ({} calls more): later calls are not swept",
                           *report.truncated);
  fmt::print(out, "{}: {}\ntook {:.1f} s\n", summary,
             report.Clean() ? "no crash, hang or leak" : "FOUND crashes, hangs or leaks", report.seconds);
}

}  // namespace

void AddSweep(CLI::App& app, Io& io, Action& action) {
  // Shared by the parser, which fills it, and the stored action, which runs after parsing.
  struct Options {
    sweep::Options sweep;
    std::string json;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "sweep", "Run a command once under each host fault it can meet (VLX_FAULTS), and report what each run did");
  command->add_option("--operations", options->sweep.operations,
                      "sweep only the operations whose names match GLOB (all by default)");
  // The delimiter splits "a,b" into two kinds, and each must be one that the engine knows.
  command->add_option("--kinds", options->sweep.kinds, "the fault kinds, separated by commas (all five by default)")
      ->delimiter(',')
      ->check(CLI::IsMember(sweep::Kinds()));
  command
      ->add_option("--max-runs", options->sweep.maxRuns,
                   fmt::format("at most N runs; a larger plan is sampled evenly ({} by default)", sweep::kDefaultMaxRuns))
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--timeout", options->sweep.timeoutSeconds,
                   fmt::format("a run still going after S seconds is hung, and killed ({} by default)",
                               sweep::kDefaultTimeoutSeconds))
      ->check(CLI::PositiveNumber);
  command->add_option("--jobs", options->sweep.jobs, "J runs at a time (one per processor by default)")
      ->check(CLI::Range(1u, 256u));
  command->add_option("--json", options->json, "write the whole report as JSON to FILE");
  command->add_option("COMMAND", options->sweep.command, "the command and its arguments, after --")->required();
  command->callback([options, &io, &action] {
    action = [options, &io] {
      // Tested before the first run, so that an unwritable report file is noticed before a long
      // sweep and not after it.
      if (!options->json.empty()) sweep::CheckReportWritable(options->json);
      std::unique_ptr<ProgressBar> bar;
      if (StandardErrorIsTerminal()) {
        bar = std::make_unique<ProgressBar>(io.err);
        // Holds a reference to the local bar, which stays alive throughout the Sweep call below.
        // When standard error is no terminal, no callback is set here.
        options->sweep.progress = [&bar](std::size_t done, std::size_t total) {
          // Both counts are cast because an integer division would give 0 until the last run: 3 of
          // 12 becomes 0.25.
          bar->Show("sweep", static_cast<double>(done) / static_cast<double>(total), fmt::format("{}/{}", done, total));
        };
      }
      // Needs its name: an unnamed object would be destroyed at once and restore the old handlers
      // before the sweep starts. It lives to the end of the action, so the handlers also cover the
      // table and the report.
      const StopSignals signals;
      options->sweep.cancelled = [] { return gStopped != 0; };
      const sweep::Report report = sweep::Sweep(options->sweep);
      // The bar goes before the table is printed, so that the two do not mix on a terminal.
      if (bar) bar->Clear();
      PrintTable(report, io.out);
      // Written after the table, so the results have been printed even if this fails.
      if (!options->json.empty()) sweep::WriteReport(report, options->json);
      return report.Clean() ? kExitOk : kExitFailure;
    };
  });
}

}  // namespace vlxdoc
