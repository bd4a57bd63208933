// The sweep's own cost per run: `vlxdoc tree` on the example cell swept over the calls of
// one operation (the engine's Sweep, one job at a time), beside the same runs started
// directly (posix_spawn and waitpid, the same environment: the same plans, each run
// traced to a file). Both are wall time per run, the first run included; the table at the
// end gives the medians, their difference and the aim: at most 5 ms more per run.
//
//   build/default/bench/sweep_benchmark [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "VLXToolkitSweep.h"

// Times a sweep of a child program against a plain loop that starts the same runs, and turns the
// difference into the exit status. One untimed sweep supplies the list of plans, which is kept for
// the process: one benchmark checks its run count against that list, the other replays it. Both
// publish their time as the counter "s_per_run", through which the reporter collects results by
// benchmark name. The verdict is computed in Finalize, so it can be read only after the benchmarks
// have run.
extern char** environ;

namespace vlx::bench {
namespace {

namespace fs = std::filesystem;
namespace sweep = vlxdoc::sweep;

constexpr double kAimMs = 5;
constexpr const char* kOperation = "QueryInterface(CATIProduct)";

const std::vector<std::string>& Command() {
  static const std::vector<std::string> command{VLXDOC_PROGRAM, "tree",
                                                std::string(VLX_SOURCE_DIR) + "/examples/robot-cell/RobotCell.json"};
  return command;
}

sweep::Options Options() {
  sweep::Options options;
  options.command = Command();
  options.operations = kOperation;
  options.kinds = {"fail"};
  options.jobs = 1;
  return options;
}

// The runs that the sweep makes: the first (no plan) and one per call of the operation.
std::vector<sweep::PlannedRun> Runs() {
  // The static initializer sweeps once, on the first call; later calls reuse the list. A report
  // with 12 runs gives 13 entries, the empty plan first.
  static const std::vector<sweep::PlannedRun> runs = [] {
    const sweep::Report report = sweep::Sweep(Options());
    std::vector<sweep::PlannedRun> planned{sweep::PlannedRun{}};
    for (const sweep::RunResult& run : report.runs) planned.push_back(run.planned);
    return planned;
  }();
  return runs;
}

// Returns -1 when the process can't be started, otherwise the raw wait status, which callers must
// decode with macros such as WIFEXITED.
int RunDirectly(const sweep::PlannedRun& planned, const fs::path& trace) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
  if (!planned.operation.empty()) variables.push_back("VLX_FAULTS=" + planned.Plan());
  variables.push_back("VLX_TRACE=" + trace.string());
  // Pointers are taken only once the strings are complete: a later push_back could reallocate the
  // vector and leave them dangling.
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = Command();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns its error number directly and takes argv[0] as a path, without searching
  // PATH.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

void BM_Sweep(benchmark::State& state) {
  // Fetched before the timed loop, so that the sweep that finds the plans isn't measured.
  const std::size_t runs = Runs().size();
  for (auto _ : state) {
    const sweep::Report report = sweep::Sweep(Options());
    // The report leaves out the first, unplanned run, hence the + 1.
    if (report.runs.size() + 1 != runs || !report.Clean()) state.SkipWithError("the sweep made other runs, or found a fault");
  }
  const double made = static_cast<double>(state.iterations()) * static_cast<double>(runs);
  // Rate and invert together give seconds per run: 26 runs in 0.52 s are 50 per second, inverted
  // 0.02 s.
  state.counters["s_per_run"] = benchmark::Counter(made,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Direct(benchmark::State& state) {
  const std::vector<sweep::PlannedRun> runs = Runs();
  const fs::path trace = fs::temp_directory_path() / fmt::format("sweep-benchmark-{}.jsonl", ::getpid());
  for (auto _ : state)
    for (const sweep::PlannedRun& run : runs) {
      // A nonzero exit code is accepted, since a run with a planned failure may end that way; only
      // a failed start or an abnormal end counts as an error.
      if (const int status = RunDirectly(run, trace); status < 0 || !WIFEXITED(status))
        state.SkipWithError("vlxdoc cannot be started, or did not exit");
      fs::remove(trace);
    }
  const double made = static_cast<double>(state.iterations()) * static_cast<double>(runs.size());
  state.counters["s_per_run"] = benchmark::Counter(made,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Wall time is needed because the work happens in child processes, whose CPU time isn't in this
// process's own; the counter's rate then uses wall time too.
BENCHMARK(BM_Sweep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The console report, then the medians per run of both, their difference and the aim.
class Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(OutputOptions options) : ConsoleReporter(options) {}
  bool Missed() const noexcept { return missed_; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) failed_ = true;
      // Other aggregates, such as mean and stddev, would distort the median if they were stored as
      // samples.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto found = run.counters.find("s_per_run");
      if (found == run.counters.end()) continue;
      msPerRun_[run.run_name.function_name].push_back(found->second.value * 1e3);
      if (run.run_type == Run::RT_Aggregate) medianSeen_[run.run_name.function_name] = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double sweep = Median("BM_Sweep");
    const double direct = Median("BM_Direct");
    const double over = sweep - direct;
    missed_ = failed_ || over > kAimMs;
    std::ostream& out = GetOutputStream();
    fmt::print(out, "\nper run (ms, wall time, medians; {} runs of vlxdoc tree, {} swept)\n", Runs().size(), kOperation);
    fmt::print(out, "{:<10} {:>10} {:>10} {:>10}  {}\n", "", "sweep", "direct", "over", "aim");
    fmt::print(out, "{:<10} {:>10.3f} {:>10.3f} {:>10.3f}  {}<= {:.0f} ms\n", "one run", sweep, direct, over,
               over > kAimMs ? "MISSED " : "", kAimMs);
  }

 private:
  double Median(const std::string& name) {
    std::vector<double> values = msPerRun_[name];
    if (values.empty()) return 0;
    // The library reports aggregates after the repetitions, so its median is the last value
    // stored.
    if (medianSeen_[name]) return values.back();
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value: of 4 sorted values, the third.
    return values[values.size() / 2];
  }
  std::map<std::string, std::vector<double>> msPerRun_;
  std::map<std::string, bool> medianSeen_;
  bool failed_ = false;
  bool missed_ = false;
};

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  // Interleaving mixes the repetitions of both benchmarks, so machine drift affects both alike.
  // Placed ahead of the user's arguments, it can still be overridden by them.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments{argv[0], interleave};
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  vlx::bench::Reporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Missed() ? 1 : 0;
}
