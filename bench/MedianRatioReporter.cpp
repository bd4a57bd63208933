/*
 * Runs a program of benchmark pairs and prints the measured code beside its baseline. RunPairs
 * reads the flags, lets its caller register the benchmarks and hands a reporter to the library. As
 * results come in, ReportRuns files them by benchmark name in figures_. Once the runs are over,
 * Finalize has PrintTable join the two halves of a pair through Summarize, which reduces the filed
 * figures to one set per benchmark. PrintTable also fills missed_, which Finalize lists
 * afterwards, so the table has to come first.
 */
#include "MedianRatioReporter.h"

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string_view>
#include <utility>

#include "Flags.h"

namespace vlx::bench {

namespace {

// Takes a copy, so sorting leaves the caller's figures in the order they were measured. The values
// must not be empty: with n = 0 the even branch would index before the start, so callers test
// first. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ToNanoseconds(double time, benchmark::TimeUnit unit) {
  // The multiplier is the number of units in a second, 1e3 for milliseconds, so 2.5 ms becomes 2.5
  // * 1e9 / 1e3 = 2,500,000 ns. This puts benchmarks registered with different units on one scale
  // before they are divided.
  return time * 1e9 / benchmark::GetTimeUnitMultiplier(unit);
}

std::optional<double> CounterOf(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  const auto it = run.counters.find(name);
  // An absent counter stays distinct from one that counted zero: the first ends up as "-" in the
  // table, the second as "0".
  if (it == run.counters.end()) return std::nullopt;
  return it->second.value;
}

std::string Time(double ns) { return ns < 100 ? fmt::format("{:.2f}", ns) : fmt::format("{:.1f}", ns); }
// Allocations per call: whole when they are (to two decimals), else with two decimals.
// A fraction comes from storage that is allocated once every so many calls.
std::string Count(double allocations) {
  const double whole = std::round(allocations);
  // Differences come through here too and may be slightly negative: -0.003 rounds to negative
  // zero, which would print as "-0", hence the plain 0.0. 2.996 prints as "3", 2.25 as "2.25".
  if (std::fabs(allocations - whole) < 0.005) return fmt::format("{:.0f}", whole == 0 ? 0.0 : whole);
  return fmt::format("{:.2f}", allocations);
}

}  // namespace

MedianRatioReporter::MedianRatioReporter(OutputOptions options, std::vector<Pair> pairs, std::string title)
    : ConsoleReporter(options), pairs_(std::move(pairs)), title_(std::move(title)) {}

// The library calls this repeatedly during a run, so figures accumulate per name across calls. The
// base class still gets the same runs at the end, for the usual console lines.
void MedianRatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // The registered name: without an aggregate's suffix or the options of a run.
    Figures& figures = figures_[run.run_name.function_name];
    if (run.error_occurred) {
      // A failed repetition files no figures, and its message makes Summarize refuse the whole
      // benchmark, even when other repetitions succeeded.
      figures.error = run.error_message;
      failed_ = true;
      continue;
    }
    const std::optional<double> allocations = CounterOf(run, kAllocationsCounter);
    const std::optional<double> instructions = CounterOf(run, kInstructionsCounter);
    // Plain repetitions are collected one by one. Of the aggregates just the median is kept; a
    // mean or a deviation falls through both branches, so it cannot be mistaken for a measurement.
    if (run.run_type == Run::RT_Iteration) {
      for (const auto& [name, counter] : run.counters) figures.counters[name].push_back(counter.value);
      figures.cpuNs.push_back(ToNanoseconds(run.GetAdjustedCPUTime(), run.time_unit));
      if (allocations) figures.allocations.push_back(*allocations);
      if (instructions) figures.instructions.push_back(*instructions);
    } else if (run.aggregate_name == "median") {
      for (const auto& [name, counter] : run.counters) figures.medianCounters[name] = counter.value;
      // Setting medianCpuNs is also the sign that a median aggregate was seen; Summarize tests it
      // before it looks at any other median figure.
      figures.medianCpuNs = ToNanoseconds(run.GetAdjustedCPUTime(), run.time_unit);
      figures.medianAllocations = allocations;
      figures.medianInstructions = instructions;
      figures.repetitions = static_cast<int>(run.repetitions);
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<MedianRatioReporter::Summary> MedianRatioReporter::Summarize(const std::string& benchmark,
                                                                           const std::string& counter) const {
  // The sources are tried in order: the median aggregate if there is one, else the repetitions
  // collected by ReportRuns. A named counter takes the place of the CPU time in the cpuNs field,
  // so PrintTable treats both kinds of pair alike.
  const auto it = figures_.find(benchmark);
  if (it == figures_.end() || !it->second.error.empty()) return std::nullopt;
  const Figures& f = it->second;
  if (!counter.empty()) {
    // The counter's figures alone: no allocations or instructions are known of it.
    if (f.medianCpuNs) {
      const auto median = f.medianCounters.find(counter);
      // Once a median aggregate exists, a counter missing from it yields nothing; the single
      // repetitions are not consulted instead.
      if (median == f.medianCounters.end()) return std::nullopt;
      return Summary{median->second, -1, -1, fmt::format("median of {}, {}", f.repetitions, counter)};
    }
    const auto values = f.counters.find(counter);
    if (values == f.counters.end() || values->second.empty()) return std::nullopt;
    return Summary{Median(values->second), -1, -1,
                   values->second.size() == 1 ? fmt::format("single run, {}", counter)
                                              : fmt::format("median of {}, {}", values->second.size(), counter)};
  }
  if (f.medianCpuNs) {
    return Summary{*f.medianCpuNs, f.medianAllocations.value_or(-1), f.medianInstructions.value_or(-1),
                   fmt::format("median of {}", f.repetitions)};
  }
  // An entry can exist without times, for instance when just aggregates other than the median were
  // reported. Returning here also keeps the empty list away from Median.
  if (f.cpuNs.empty()) return std::nullopt;
  const double allocations = f.allocations.empty() ? -1 : Median(f.allocations);
  const double instructions = f.instructions.empty() ? -1 : Median(f.instructions);
  if (f.cpuNs.size() == 1) return Summary{f.cpuNs.front(), allocations, instructions, "single run"};
  return Summary{Median(f.cpuNs), allocations, instructions, fmt::format("median of {}", f.cpuNs.size())};
}

void MedianRatioReporter::PrintTable(std::ostream& out) {
  // The name columns are as wide as their longest entry, so that the figures line up.
  std::size_t functionWidth = 27;
  // Both starting widths are minimums that the loop below can only raise.
  std::size_t pathWidth = 26;
  for (const Pair& pair : pairs_) {
    functionWidth = std::max(functionWidth, pair.function.size());
    pathWidth = std::max(pathWidth, pair.path.size());
  }
  const auto row = [&](const std::string& function, const std::string& path, const std::string& call,
                       const std::string& baseline, const std::string& ratio, const std::string& callAllocations,
                       const std::string& baselineAllocations, const std::string& extra,
                       const std::string& instructions, const std::string& aim, const std::string& source) {
    // A "{:<{}}" field takes two arguments, the text and then its width, which is why each name is
    // followed by its column width.
    fmt::print(out, "{:<{}} {:<{}} {:>9} {:>9} {:>6} {:>7} {:>7} {:>6} {:>7} {:>12}  {}\n", function, functionWidth,
               path, pathWidth, call, baseline, ratio, callAllocations, baselineAllocations, extra, instructions, aim,
               source);
  };
  fmt::print(out, "\n{}\n", title_);
  bool failureHeading = false;
  row("function", "path", "call ns", "base ns", "ratio", "allocs", "b.alloc", "own", "i.ratio", "aim", "figures");
  for (const Pair& pair : pairs_) {
    const auto callFigures = figures_.find(pair.call);
    const auto baseFigures = figures_.find(pair.baseline);
    if (callFigures == figures_.end() && baseFigures == figures_.end()) continue;  // filtered out
    // The heading is printed once, before the first failure pair that has figures. Failure pairs
    // therefore belong at the end of the list: a success pair after them would appear under this
    // heading.
    if (pair.failure && !failureHeading) {
      fmt::print(out, "failure paths:\n");
      failureHeading = true;
    }
    std::string error;
    if (callFigures != figures_.end() && !callFigures->second.error.empty())
      error = pair.call + ": " + callFigures->second.error;
    else if (baseFigures != figures_.end() && !baseFigures->second.error.empty())
      error = pair.baseline + ": " + baseFigures->second.error;
    if (!error.empty()) {
      fmt::print(out, "{:<{}} {:<{}} FAILED {}\n", pair.function, functionWidth, pair.path, pathWidth, error);
      // A pair that could not be measured does not hold its aim.
      if (pair.aim) missed_.push_back(pair.function + " (" + pair.path + "): FAILED");
      continue;
    }
    const std::optional<Summary> call = Summarize(pair.call, pair.counter);
    const std::optional<Summary> base = Summarize(pair.baseline, pair.counter);
    const auto time = [](const std::optional<Summary>& s) { return s ? Time(s->cpuNs) : std::string("-"); };
    const auto allocations = [](const std::optional<Summary>& s) {
      return s && s->allocations >= 0 ? Count(s->allocations) : std::string("-");
    };
    std::string ratio = "-";
    std::string extra = "-";
    std::string instructions = "-";
    std::optional<double> timeRatio;
    std::optional<double> instructionRatio;
    if (call && base) {
      // A baseline of zero leaves the ratio unset rather than dividing by it; the column then
      // shows "-" and a pair with an aim counts as missed.
      if (base->cpuNs > 0) timeRatio = call->cpuNs / base->cpuNs;
      if (timeRatio) ratio = fmt::format("{:.2f}", *timeRatio);
      // What the call allocates beyond its baseline: 5 against 3 gives "2", and a baseline that
      // allocates more gives a negative figure.
      if (call->allocations >= 0 && base->allocations >= 0) extra = Count(call->allocations - base->allocations);
      // The test on the baseline excludes both the -1 of an uncounted figure and a real zero,
      // which could not be divided by.
      if (call->instructions >= 0 && base->instructions > 0) instructionRatio = call->instructions / base->instructions;
      if (instructionRatio) instructions = fmt::format("{:.3f}", *instructionRatio);
    }
    // The aim beside the ratio: "<= 1.50" where it holds, "MISSED <= 1.50" where a ratio
    // (time, or instructions where counted) lies above it or could not be measured.
    std::string aim = "-";
    if (pair.aim) {
      // The unrounded ratio is compared, so 1.504 against an aim of 1.50 is missed although the
      // table shows "1.50"; exactly 1.50 holds. A missing time ratio is a miss, a missing
      // instruction ratio is not.
      const bool missed = !timeRatio || *timeRatio > *pair.aim || (instructionRatio && *instructionRatio > *pair.aim);
      aim = fmt::format("{}<= {:.2f}", missed ? "MISSED " : "", *pair.aim);
      if (missed) missed_.push_back(pair.function + " (" + pair.path + ")");
    }
    std::string source = call ? call->source : base ? base->source : "-";
    // Both origins are shown when they differ, as in "median of 5 / single run".
    if (call && base && call->source != base->source) source = call->source + " / " + base->source;
    row(pair.function, pair.path, time(call), time(base), ratio, allocations(call), allocations(base), extra,
        instructions, aim, source);
  }
}

void MedianRatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  PrintTable(GetOutputStream());
  std::ostream& out = GetOutputStream();
  if (missed_.empty()) {
    // Without this test, a program whose pairs have no aims would claim that they hold.
    if (std::any_of(pairs_.begin(), pairs_.end(), [](const Pair& pair) { return pair.aim.has_value(); }))
      fmt::print(out, "every aim holds\n");
    return;
  }
  fmt::print(out, "{} aim{} missed:\n", missed_.size(), missed_.size() == 1 ? "" : "s");
  for (const std::string& missed : missed_) fmt::print(out, "  {}\n", missed);
}

namespace {

std::optional<int> gRepetitions;  // asked for on the command line or in the environment

// A count of repetitions as the flag gives it: a whole number from 1 to 10^6.
std::optional<int> ParseRepetitions(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "10x" parses as 10 and is refused
  // because end falls short of the text's end. A number too large for int sets error.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 1'000'000) return std::nullopt;
  return value;
}

}  // namespace

int RepetitionsOr(int fallback) { return gRepetitions.value_or(fallback); }

int RunPairs(int argc, char** argv, const std::function<std::vector<Pair>()>& registerPairs, const std::string& title,
             const std::function<bool(const std::vector<Pair>&)>& check) {
  // A writable array, because the argument list holds char* and a string literal does not convert
  // to that.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  constexpr std::string_view kRepetitionsFlag = "--benchmark_repetitions=";
  std::vector<char*> arguments{argv[0], interleave};
  bool listPairs = false;
  Flags flags;
  flags.Switch("vlx_pairs", listPairs);
  if (!flags.Take(argc, argv)) return 1;
  // Read before the arguments, so that the flag replaces it. Text that does not parse leaves
  // gRepetitions empty and RepetitionsOr gives its fallback, whereas a bad flag ends the program
  // below.
  if (const char* environment = std::getenv("BENCHMARK_REPETITIONS")) gRepetitions = ParseRepetitions(environment);
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, kRepetitionsFlag.size()) == kRepetitionsFlag) {
      gRepetitions = ParseRepetitions(argument.substr(kRepetitionsFlag.size()));
      if (!gRepetitions) {
        fmt::print(stderr, "{}: {} is no count of repetitions\n", argv[0], argument);
        return 1;
      }
    }
    // The repetitions flag is passed on as well, since the library needs to see it too.
    arguments.push_back(argv[i]);
  }
  int count = static_cast<int>(arguments.size());
  // The closing null follows the argv convention and is not part of count, which is taken before
  // it is added.
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  // Initialize removes the flags it knows and lowers count, so whatever remains after the program
  // name is an unknown argument.
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  // Must follow the parsing above, because the registration may call RepetitionsOr.
  const std::vector<Pair> pairs = registerPairs();
  if (check && !check(pairs)) return 1;
  if (listPairs) {
    for (const Pair& pair : pairs)
      fmt::print("{}\t{}\t{}\t{}\t{}\t{}\n", pair.function, pair.path, pair.call, pair.baseline,
                 pair.failure ? "failure" : "success", pair.aim ? fmt::format("{:.2f}", *pair.aim) : "-");
    return 0;
  }
  const auto options = static_cast<benchmark::ConsoleReporter::OutputOptions>(
      benchmark::ConsoleReporter::OO_Tabular | (isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color : 0));
  MedianRatioReporter reporter(options, pairs, title);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Only a benchmark that reported an error makes the exit code 1; missed aims are printed but
  // leave it at 0.
  return reporter.Failed() ? 1 : 0;
}

}  // namespace vlx::bench
