// The console report, followed by a table of every measured pair: the median CPU time
// per call (or per iteration) of the measured code and of its baseline, their ratio, the allocations per
// call of each, the ratio of instructions per call where both report them (a figure that the
// machine's load does not move), and the pair's aim beside its ratio, marked where it is missed.
//
// Medians come from the "median" aggregate when the run has repetitions (also when only
// aggregates are reported); otherwise from the repetitions seen, a single run giving its
// own figures.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlx::bench {

// The name of the counter of allocations per iteration.
inline constexpr const char* kAllocationsCounter = "allocs";
// The name of the counter of instructions per iteration (hardware counters or callgrind).
inline constexpr const char* kInstructionsCounter = "instructions";

// One exported function on one path, and its baseline measured in the same run.
struct Pair {
  std::string function;  // the exported function
  std::string path;      // what its inputs make it do
  std::string call;      // the benchmark that calls the function
  std::string baseline;  // the benchmark of its baseline
  bool failure = false;  // a failure path: the baseline makes the same record directly
  // The largest ratio of call to baseline that the pair aims at; none: no aim. A ratio
  // above it (in time, or in instructions where both report them) is marked as missed.
  std::optional<double> aim = std::nullopt;
  // The counter (nanoseconds per iteration) that both benchmarks report and that the pair
  // compares in place of their CPU time, such as one that counts the CPU time of child
  // processes too; empty: their CPU time.
  std::string counter = {};
};

class MedianRatioReporter : public benchmark::ConsoleReporter {
 public:
  // title heads the table: what is measured against what.
  MedianRatioReporter(OutputOptions options, std::vector<Pair> pairs, std::string title);

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // True when a benchmark reported an error (a premise that did not hold).
  bool Failed() const noexcept { return failed_; }
  // The pairs whose aim was missed, after the table was printed.
  const std::vector<std::string>& Missed() const noexcept { return missed_; }

 private:
  struct Figures {
    std::vector<double> cpuNs;         // per run, in nanoseconds per iteration
    std::vector<double> allocations;   // per run, per iteration
    std::vector<double> instructions;  // per run, per iteration
    std::optional<double> medianCpuNs;
    std::optional<double> medianAllocations;
    std::optional<double> medianInstructions;
    int repetitions = 0;  // of the median aggregate
    std::string error;
    // Every counter: per run, and of the median aggregate.
    std::map<std::string, std::vector<double>> counters;
    std::map<std::string, double> medianCounters;
  };
  // The median CPU time, allocations and a word on where they come from; nothing when
  // the benchmark did not run or failed.
  struct Summary {
    double cpuNs;
    double allocations;   // negative: not counted
    double instructions;  // negative: not counted
    std::string source;
  };
  // With counter, its figures in place of the CPU time.
  std::optional<Summary> Summarize(const std::string& benchmark, const std::string& counter = {}) const;
  void PrintTable(std::ostream& out);

  std::vector<Pair> pairs_;
  std::string title_;
  std::map<std::string, Figures> figures_;
  bool failed_ = false;
  std::vector<std::string> missed_;
};

// The repetitions asked for on the command line (--benchmark_repetitions=N) or in the
// environment (BENCHMARK_REPETITIONS), else fallback: for a program whose benchmarks set
// their own repetitions, which would otherwise override the flag. Read by RunPairs before
// registerPairs runs.
int RepetitionsOr(int fallback);

// The whole run of a program of pairs, for its main: the benchmarks that registerPairs
// registers, run with their repetitions in a shuffled order (so that a change in the
// machine's load over a run falls on a function and on its baseline alike; a flag given
// on the command line comes later and wins), then the table headed by title. check, when
// given, may refuse the pairs before anything runs. With --vlx_pairs, nothing runs: the
// pairs are printed one a line (function, path, call, baseline, "failure" or "success",
// aim or "-", separated by tabs), for scripts such as bench/instructions.sh. Returns
// main's exit code.
int RunPairs(int argc, char** argv, const std::function<std::vector<Pair>()>& registerPairs, const std::string& title,
             const std::function<bool(const std::vector<Pair>&)>& check = {});

}  // namespace vlx::bench
