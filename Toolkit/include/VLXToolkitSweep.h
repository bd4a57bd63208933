// The sweep: a program run once under each fault the host can raise in it.
//
// A first run of the command with a trace (VLX_TRACE) and nothing planned learns which
// host and runtime operations it reaches and how often (the highest "count" of each in
// the trace's call and operation lines). Then the command runs once per operation, nth
// call and fault kind with that one plan in VLX_FAULTS ("OPERATION@N:KIND"), several at
// a time, each traced too. Every run is a process of its own, started without a shell
// (posix_spawnp), in a process group of its own that is killed when the run ends or
// passes its timeout; its standard input is empty and its output goes to a file.
//
// A run is
//   passed          exit 0 and the trace's exit line says no host object or reference is live;
//   failed cleanly  a non-zero exit, the same exit line;
//   crashed         ended by a signal;
//   hung            still running at the timeout (then killed);
//   leaked          the exit line counts live objects or references, or the trace has no
//                   exit line although the process exited (it ended without the host's
//                   accounting, e.g. through _exit, so nothing shows it released anything).
// The traces and outputs of crashed, hung and leaked runs are kept in the sweep's folder
// (a fresh one under the temporary folder, removed when nothing is kept there).
//
// The command's own input: its output files are bounded when read back (kMaxTraceBytes,
// kMaxTraceLine, kKeptOutput), a malformed trace line is refused with its line number
// (a run's unfinished last line, as a crash leaves it, is left out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlxdoc::sweep {

inline constexpr std::size_t kDefaultMaxRuns = 1000;
inline constexpr double kDefaultTimeoutSeconds = 60;
inline constexpr std::uintmax_t kMaxTraceBytes = std::uintmax_t{256} << 20;
inline constexpr std::size_t kMaxTraceLine = std::size_t{4} << 20;
inline constexpr std::size_t kKeptOutput = 4096;  // the tail of a run's output in the report
// Of each file kept for a finding, at most this many bytes: of its output the end (where
// its last words are), of its trace the start line and the last lines; what is cut off is
// counted in the run (traceDropped, outputDropped).
inline constexpr std::uintmax_t kKeptFileBytes = std::uintmax_t{1} << 20;

// The fault kinds of the plans, in their order in a sweep.
const std::vector<std::string>& Kinds();

// ---- the trace ----------------------------------------------------------------------------
struct LiveTotals {
  std::int64_t objects = 0;
  std::int64_t references = 0;
};

// One operation reached with a fault (an outcome other than proceed).
struct FaultSeen {
  std::string operation;
  std::uint64_t count = 0;
  std::string outcome;
  std::string function;  // the exported call it was reached in; empty outside any
};

struct TraceSummary {
  bool started = false;                          // a start line
  std::map<std::string, std::uint64_t> reached;  // operation -> its highest count
  std::vector<FaultSeen> faults;
  std::optional<LiveTotals> exit;                // the exit line
  std::optional<std::uint64_t> truncated;        // the calls past the trace's limit
  std::string lastFunction;                      // the exported function of the last call line
};

// Reads trace lines (JSON Lines, VLX_TRACE's format). Throws Failure naming the line
// when one is not a JSON object with a known "kind", or is longer than kMaxTraceLine.
TraceSummary ReadTrace(std::istream& in);
TraceSummary ReadTraceFile(const std::filesystem::path& file);

// ---- the plan -----------------------------------------------------------------------------
struct PlannedRun {
  std::string operation;  // empty: the first run, with nothing planned
  std::uint64_t call = 0;
  std::string kind;
  // "OPERATION@N:KIND", the text of VLX_FAULTS for the run.
  std::string Plan() const;
};

// One run per operation of reached whose name matches glob (fnmatch), nth call and kind,
// ordered by operation, call and kind.
std::vector<PlannedRun> PlanRuns(const std::map<std::string, std::uint64_t>& reached, std::string_view glob,
                                 const std::vector<std::string>& kinds);
// At most maxRuns of runs, spread evenly over them (the first always among them); all
// of them when they are no more.
std::vector<PlannedRun> SampleEvenly(const std::vector<PlannedRun>& runs, std::size_t maxRuns);

// ---- the runs -----------------------------------------------------------------------------
enum class Verdict { Passed, FailedCleanly, Crashed, Hung, Leaked };
inline constexpr Verdict kVerdicts[] = {Verdict::Passed, Verdict::FailedCleanly, Verdict::Crashed, Verdict::Hung,
                                        Verdict::Leaked};
// "passed", "failed cleanly", ...; Key: "passed", "failedCleanly", ... (the report's).
std::string_view VerdictName(Verdict verdict);
std::string_view VerdictKey(Verdict verdict);
bool IsFinding(Verdict verdict);  // crashed, hung or leaked

struct RunResult {
  PlannedRun planned;
  Verdict verdict = Verdict::Passed;
  std::optional<int> exitCode;  // when it exited
  std::optional<int> signal;    // when a signal ended it
  double seconds = 0;
  std::optional<LiveTotals> live;
  std::string reason;  // what makes it a finding, or a trace that could not be read
  std::vector<FaultSeen> faults;  // the faults its trace shows
  std::filesystem::path trace;    // kept: the run's trace; empty when not kept
  std::filesystem::path output;   // kept: its output
  std::uintmax_t traceDropped = 0;   // bytes cut out of the kept trace (Options::keptFileBytes)
  std::uintmax_t outputDropped = 0;  // bytes cut off the start of the kept output
  std::string outputTail;         // the last kKeptOutput bytes of its output (runs that did not pass)
};

struct Options {
  std::vector<std::string> command;  // the program (found on PATH like a shell would) and its arguments
  std::string operations = "*";
  std::vector<std::string> kinds = Kinds();
  std::size_t maxRuns = kDefaultMaxRuns;
  double timeoutSeconds = kDefaultTimeoutSeconds;
  unsigned jobs = 0;  // 0: one per processor
  std::uintmax_t keptFileBytes = kKeptFileBytes;  // of each kept file
  // Called after each run of the plan with the runs done and the runs planned.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Asked every 100 ms while runs go on; true ends the runs (their process groups killed)
  // and the sweep, with a Failure.
  std::function<bool()> cancelled;
};

struct Report {
  std::vector<std::string> command;
  std::map<std::string, std::uint64_t> reached;  // by the first run
  std::optional<std::uint64_t> truncated;        // the first run's trace was cut: counts are lower bounds
  std::size_t planned = 0;                       // runs the plan has, before any sampling
  std::size_t maxRuns = 0;
  bool sampled = false;
  double timeoutSeconds = 0;
  unsigned jobs = 0;
  std::vector<std::string> kinds;
  std::string operations;
  RunResult first;
  std::vector<RunResult> runs;
  std::filesystem::path folder;  // where findings' traces are kept; empty when none is
  double seconds = 0;
  std::size_t Count(Verdict verdict) const;
  bool Clean() const;  // no run crashed, hung or leaked
};

// Checks the options (throws UsageFailure), runs the first run and the plan. Throws
// Failure when the command cannot be started, never reaches the host (its trace has no
// start line), does not pass with nothing planned, or reaches no operation that matches.
Report Sweep(const Options& options);

// One run of command with the plan (none when planned has no operation), traced to trace
// and its output to output; the verdict as above. Used by Sweep and its benchmark.
RunResult RunOnce(const std::vector<std::string>& command, const PlannedRun& planned,
                  const std::filesystem::path& trace, const std::filesystem::path& output, double timeoutSeconds);

// The report as JSON (docs/faults.md describes it).
std::string ReportJson(const Report& report);
// Fails (Failure) when no file can be written at path, before anything runs.
void CheckReportWritable(const std::filesystem::path& path);
// Writes the report whole: into a temporary file beside path, renamed onto it.
void WriteReport(const Report& report, const std::filesystem::path& path);

}  // namespace vlxdoc::sweep
