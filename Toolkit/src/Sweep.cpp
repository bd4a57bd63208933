/*
 * Runs a command once with nothing planned, reads from its trace how often each host operation was
 * reached, then runs it again for each planned fault and judges how that run ended. Sweep drives
 * this: PlanRuns and SampleEvenly choose the runs, Start spawns each in its own process group,
 * WaitForOne picks one that ended or ran out of time, and Finish kills, reaps and classifies it.
 * The trace and output files share one temporary folder, which outlives the sweep only when a run
 * crashed, hung or leaked. ReportJson turns the result into JSON and WriteReport renames it into
 * place.
 */
#include "VLXToolkitSweep.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "VLXToolkitFailure.h"

extern char** environ;

namespace vlxdoc::sweep {
namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

// The variables that the host reads at the start of its session.
constexpr std::string_view kFaultsVariable = "VLX_FAULTS";
constexpr std::string_view kTraceVariable = "VLX_TRACE";
constexpr unsigned kMaxJobs = 256;
// At this minimum, the tenth that CutKept allows for a first line is still 409 bytes.
constexpr std::uintmax_t kMinKeptFileBytes = 4096;
// One day, 86400 seconds; the bound also keeps the conversion to Clock::duration in Start far from
// overflow.
constexpr double kMaxTimeoutSeconds = 24 * 3600;

// Boost.JSON parses an integer to int64 when it fits and to uint64 only above that, so both kinds
// are read. A negative number, a double such as 3.0, a string and a missing key all give nullopt.
std::optional<std::uint64_t> Unsigned(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_uint64()) return value->get_uint64();
  if (value->is_int64() && value->get_int64() >= 0) return static_cast<std::uint64_t>(value->get_int64());
  return std::nullopt;
}

// For totals that may be negative. A value above INT64_MAX gives nullopt instead of wrapping round
// to a negative one.
std::optional<std::int64_t> Signed(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_int64()) return value->get_int64();
  if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value->get_uint64());
  return std::nullopt;
}

// The view points into the object's own string, so it holds only while the object lives unchanged.
// A missing key, a value of another type and an empty string look the same to the caller.
std::string_view Text(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  return value && value->is_string() ? std::string_view(value->get_string()) : std::string_view();
}

// One operation of a call or operation line.
void TakeOperation(const json::value& value, std::string_view function, std::size_t line, TraceSummary& summary) {
  const json::object* operation = value.if_object();
  const std::string_view name = operation ? Text(*operation, "operation") : std::string_view();
  const std::optional<std::uint64_t> count = operation ? Unsigned(*operation, "count") : std::nullopt;
  // A value that is no object leaves the name empty and so throws here, which is why operation can
  // be dereferenced further down.
  if (name.empty() || !count)
    throw Failure(fmt::format("trace line {}: an operation without its name or count", line));
  // Keeps the highest count, not the number of lines: counts 1, 3 and 2 for one operation give 3.
  // PlanRuns later plans the calls from 1 up to it.
  std::uint64_t& highest = summary.reached[std::string(name)];
  highest = std::max(highest, *count);
  const std::string_view outcome = Text(*operation, "outcome");
  // Only an outcome other than "proceed" is a fault; an absent one is read as no fault.
  if (!outcome.empty() && outcome != "proceed")
    summary.faults.push_back({std::string(name), *count, std::string(outcome), std::string(function)});
}

// Folds one line into the summary by its kind. Reading is strict: bad JSON, a missing field that
// matters or an unknown kind throws with the line number, and what earlier lines added stays in
// summary.
void TakeLine(std::string_view text, std::size_t line, TraceSummary& summary) {
  std::error_code error;
  json::value value = json::parse(text, error);
  if (error || !value.is_object())
    throw Failure(fmt::format("trace line {} is no JSON object: {}", line, error ? error.message() : "not an object"));
  const json::object& object = value.get_object();
  const std::string_view kind = Text(object, "kind");
  if (kind == "start") {
    summary.started = true;
  } else if (kind == "call") {
    const std::string_view function = Text(object, "function");
    // Each call line overwrites this, so after the last line it names the last function called.
    summary.lastFunction = std::string(function);
    if (const json::value* operations = object.if_contains("operations")) {
      if (!operations->is_array()) throw Failure(fmt::format("trace line {}: its operations are no array", line));
      for (const json::value& operation : operations->get_array()) TakeOperation(operation, function, line, summary);
    }
  } else if (kind == "operation") {
    // Here the line itself is the operation object. It names no function, so a fault from it
    // carries an empty one, which FaultsJson writes as null.
    TakeOperation(value, {}, line, summary);
  } else if (kind == "truncated") {
    // Set even when moreCalls is missing or unusable: 0 still tells the report that the trace was
    // truncated, unlike an empty optional.
    summary.truncated = Unsigned(object, "moreCalls").value_or(0);
  } else if (kind == "exit") {
    const std::optional<std::int64_t> objects = Signed(object, "liveObjects");
    const std::optional<std::int64_t> references = Signed(object, "liveReferences");
    if (!objects || !references) throw Failure(fmt::format("trace line {}: an exit line without its live totals", line));
    // Finish takes the presence of these totals as proof that the run reached its orderly end.
    summary.exit = LiveTotals{*objects, *references};
  } else {
    throw Failure(fmt::format("trace line {}: no known kind", line));
  }
}

// Returns at most the last bytes of the file: of 10000 bytes with a limit of 4000 it reads from
// offset 6000, and a shorter file comes back whole. A file that cannot be opened gives an empty
// string.
std::string Tail(const fs::path& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff from = std::max<std::streamoff>(0, size - static_cast<std::streamoff>(bytes));
  in.seekg(from);
  std::string text(static_cast<std::size_t>(size - from), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Cuts a kept file to at most limit bytes, keeping its first line when keepFirstLine (a
// trace's start line) and then its end, from the start of a line; the bytes cut out, 0
// when it was within the limit. Written to a temporary file beside it and renamed onto it.
std::uintmax_t CutKept(const fs::path& file, std::uintmax_t limit, bool keepFirstLine) {
  // Example with limit 4096, a file of 10000 bytes and a first line of 100: the head keeps 100,
  // the room left is 3996 and the tail is read from offset 6004. If its first 50 bytes are the
  // rest of a broken line they go too, so 3946 remain and 5954 is returned.
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size <= limit) return 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  std::string head;
  if (keepFirstLine) {
    // A start line longer than a tenth of the limit is no start line worth keeping.
    head.resize(static_cast<std::size_t>(limit / 10));
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t end = head.find('\n');
    // Without a line end in the part read, nothing of the head is kept and the tail gets the whole
    // limit.
    head.resize(end == std::string::npos ? 0 : end + 1);
  }
  // The head is at most a tenth of the limit, so this cannot wrap. The tail then starts at size -
  // limit + head.size(), past the head because size exceeds limit, so no byte is kept twice.
  const std::uintmax_t room = limit - head.size();
  std::string tail(static_cast<std::size_t>(room), '\0');
  // A short read above would leave failbit set, and seekg does nothing while it is.
  in.clear();
  in.seekg(static_cast<std::streamoff>(size - room));
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));
  // From the first whole line of the end, unless the end is one line.
  if (const std::size_t cut = tail.find('\n'); cut != std::string::npos && cut + 1 < tail.size())
    tail.erase(0, cut + 1);
  in.close();
  const fs::path temporary = file.string() + ".cut";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!out) {
      fs::remove(temporary, error);
      return 0;
    }
  }
  // The rename replaces the file in one step. If it fails, the original stays whole and 0 is
  // returned, as nothing was cut.
  fs::rename(temporary, file, error);
  if (error) {
    fs::remove(temporary, error);
    return 0;
  }
  return size - head.size() - tail.size();
}

// The environment of a run: the caller's, less its plans and trace, with the run's.
std::vector<std::string> RunEnvironment(const PlannedRun& planned, const fs::path& trace) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const auto named = [&](std::string_view name) {
      // The '=' must follow directly, so a longer name such as VLX_TRACE_DIR is not taken for
      // VLX_TRACE and stays in the environment.
      return text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=';
    };
    if (!named(kFaultsVariable) && !named(kTraceVariable)) variables.emplace_back(text);
  }
  // An empty operation means nothing is planned, as in the first run. The variable is then absent
  // altogether, since the caller's own was dropped above.
  if (!planned.operation.empty()) variables.push_back(fmt::format("{}={}", kFaultsVariable, planned.Plan()));
  variables.push_back(fmt::format("{}={}", kTraceVariable, trace.string()));
  return variables;
}

// A run started: its process (the leader of its own group) and when it is killed.
struct Child {
  // Also the id of the group, so kill with the negated pid reaches whatever the command itself
  // started and left in that group.
  pid_t pid = -1;
  // Copies of a Child share this descriptor and no destructor closes it: Finish does, so each
  // started child must go through Finish exactly once.
  int pidfd = -1;  // readable once it ended; -1 where the system has none (then it is polled)
  Clock::time_point started;
  Clock::time_point deadline;
  // Runs end in any order; this leads a finished one back to its plan entry and its slot in the
  // report.
  std::size_t index = 0;  // of the run in the plan
  fs::path trace;
  fs::path output;
};

// Spawns the command with both output streams going to one file, and returns without waiting. It
// throws when the file cannot be opened or the spawn fails, and in both cases no child is left to
// finish.
Child Start(const std::vector<std::string>& command, const PlannedRun& planned, const fs::path& trace,
            const fs::path& output, double timeoutSeconds) {
  // O_CLOEXEC keeps this descriptor itself out of the run; the copies that dup2 makes on the
  // standard streams do not inherit the flag and stay open.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) throw Failure(fmt::format("cannot write {}: {}", output.string(), std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that reads its input meets the end of file at once instead of waiting on the
  // caller's terminal until the timeout.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  // Both streams are copies of one descriptor and share its file offset, so their texts follow
  // each other instead of overwriting.
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  // Default signal dispositions and no blocked signal in the run, whatever the caller's;
  // a process group of its own, so that the whole of it can be ended.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The setters above have no effect without their flags here. A process group of 0 means a new
  // group whose id is the child's pid.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  // posix_spawnp wants arrays of mutable char pointers ended by a null. The pointers lead into
  // words and variables, so those must neither change nor go away before the call.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = RunEnvironment(planned, trace);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  Child child;
  child.started = Clock::now();
  // Looks argv[0] up in PATH when it has no slash. The error comes back as the return value, not
  // in errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out);
  if (spawned != 0) throw Failure(fmt::format("cannot start {}: {}", command.front(), std::strerror(spawned)));
  // Called by number, without needing a wrapper in the C library. The child has not been reaped
  // yet, so its pid cannot have passed to another process. A failure gives -1, which makes
  // WaitForOne poll.
  child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  child.deadline = child.started + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeoutSeconds));
  child.trace = trace;
  child.output = output;
  return child;
}

// True when the child has ended (it is left unreaped, so that its group cannot be reused).
bool Ended(const Child& child) {
  // With WNOHANG, waitid returns 0 also while the child still runs; only si_pid, zeroed here
  // beforehand, tells the two cases apart.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Ends what is left of the child's group, reaps it and classifies the run.
RunResult Finish(Child& child, const PlannedRun& planned, bool timedOut) {
  ::kill(-child.pid, SIGKILL);
  // The group is killed before the reaping: until then the pid stays taken, so its negation cannot
  // name some newer group. The empty loop repeats a wait that a signal interrupted.
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (child.pidfd >= 0) ::close(child.pidfd);
  RunResult result;
  result.planned = planned;
  result.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
  // After a timeout the status may only reflect the kill above, so neither the exit code nor the
  // signal is filled in.
  if (!timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (!timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  TraceSummary summary;
  // Stops the branch for a missing exit line from replacing the more exact reason set in the
  // catch. A timeout or a signal still replaces it.
  bool readable = true;
  std::error_code error;
  // A run without a trace keeps an empty summary and so counts as leaked, unless it hung or ended
  // by a signal.
  if (fs::exists(child.trace, error)) {
    try {
      summary = ReadTraceFile(child.trace);
    } catch (const Failure& failure) {
      readable = false;
      result.reason = fmt::format("its trace cannot be read: {}", failure.what());
    }
  }
  result.live = summary.exit;
  result.faults = std::move(summary.faults);
  // The order decides. Timeout and signal come first, as such a run may well lack an exit line;
  // the exit code counts last. Exit code 0 with 2 objects live is Leaked, while exit code 3 with
  // both totals 0 is FailedCleanly.
  if (timedOut) {
    result.verdict = Verdict::Hung;
    result.reason = "still running at the timeout; killed";
  } else if (result.signal) {
    result.verdict = Verdict::Crashed;
    result.reason = fmt::format("ended by signal {} ({})", *result.signal, ::strsignal(*result.signal));
  } else if (!summary.exit) {
    result.verdict = Verdict::Leaked;
    if (readable) result.reason = "exited without the trace's exit line: the host's live totals are unknown";
  } else if (summary.exit->objects != 0 || summary.exit->references != 0) {
    result.verdict = Verdict::Leaked;
    result.reason =
        fmt::format("{} host objects and {} references live at exit", summary.exit->objects, summary.exit->references);
  } else {
    result.verdict = result.exitCode == 0 ? Verdict::Passed : Verdict::FailedCleanly;
  }
  if (result.verdict != Verdict::Passed) result.outputTail = Tail(child.output, kKeptOutput);
  return result;
}

// The largest size_t, which no position in a vector of children reaches.
constexpr std::size_t kCancelled = static_cast<std::size_t>(-1);

// Waits until one of children ended or passed its deadline; returns its position and
// whether it timed out, or kCancelled when cancelled() said so.
std::pair<std::size_t, bool> WaitForOne(const std::vector<Child>& children,
                                        const std::function<bool()>& cancelled = {}) {
  // children must not be empty: with nothing to end or expire, only cancelled could leave this
  // loop.
  for (;;) {
    if (cancelled && cancelled()) return {kCancelled, false};
    const Clock::time_point now = Clock::now();
    Clock::time_point nearest = Clock::time_point::max();
    bool polling = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Asked before the deadline, so a child that ended is not reported as hung merely because
      // the check came late.
      if (Ended(children[i])) return {i, false};
      if (now >= children[i].deadline) return {i, true};
      nearest = std::min(nearest, children[i].deadline);
      polling = polling || children[i].pidfd < 0;
    }
    // Rounded up: with 0.3 ms left, rounding down would give a wait of 0 and spin until the
    // deadline.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count();
    // A child without a pidfd cannot wake the poll, so it is looked at again every 2 ms or so.
    if (polling) wait = std::min<decltype(wait)>(wait, 2);
    // Bounds the delay before a cancellation is noticed to about a tenth of a second.
    if (cancelled) wait = std::min<decltype(wait)>(wait, 100);
    // Serves only to wake up early: the result of the poll is ignored, since the next round asks
    // about each child again. With no descriptors the poll is a plain sleep.
    std::vector<pollfd> polled;
    for (const Child& child : children)
      if (child.pidfd >= 0) polled.push_back({child.pidfd, POLLIN, 0});
    ::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 1000)));
  }
}

// A fresh folder for the runs' files under the temporary folder.
fs::path MakeFolder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  // mkdtemp replaces the X characters in this very string and makes the folder for its owner
  // alone, so the pattern then holds the real path.
  std::string pattern = (base / "vlxdoc-sweep-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw Failure(fmt::format("cannot make a folder under {}: {}", base.string(), std::strerror(errno)));
  return pattern;
}

// These are the faults that the trace shows as having happened, which may differ from the one
// planned.
json::value FaultsJson(const std::vector<FaultSeen>& faults) {
  json::array list;
  for (const FaultSeen& fault : faults)
    list.push_back(json::object{{"operation", fault.operation},
                                {"count", fault.count},
                                {"outcome", fault.outcome},
                                {"function", fault.function.empty() ? json::value(nullptr) : json::value(fault.function)}});
  return list;
}

json::value RunJson(const RunResult& run) {
  json::object object;
  // An empty operation marks the run with nothing planned: its plan is null and it has no
  // operation, call or kind keys.
  if (run.planned.operation.empty()) {
    object["plan"] = nullptr;
  } else {
    object["plan"] = run.planned.Plan();
    object["operation"] = run.planned.operation;
    object["call"] = run.planned.call;
    object["kind"] = run.planned.kind;
  }
  object["result"] = VerdictKey(run.verdict);
  // Both this and the signal are null for a run killed at its timeout.
  object["exitCode"] = run.exitCode ? json::value(*run.exitCode) : json::value(nullptr);
  object["signal"] = run.signal ? json::value(*run.signal) : json::value(nullptr);
  // Four decimals: 1.23456 becomes 1.2346.
  object["seconds"] = std::round(run.seconds * 1e4) / 1e4;
  object["live"] = run.live ? json::value(json::object{{"objects", run.live->objects}, {"references", run.live->references}})
                            : json::value(nullptr);
  object["faults"] = FaultsJson(run.faults);
  if (!run.reason.empty()) object["reason"] = run.reason;
  // Only Sweep sets these paths, and only for findings, whose files it keeps; other runs have
  // neither the paths nor the dropped byte counts.
  if (!run.trace.empty()) object["trace"] = run.trace.string();
  if (!run.output.empty()) object["output"] = run.output.string();
  if (!run.trace.empty()) object["traceDropped"] = run.traceDropped;
  if (!run.output.empty()) object["outputDropped"] = run.outputDropped;
  if (!run.outputTail.empty()) object["outputTail"] = run.outputTail;
  return object;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Sweep accepts no kind outside this list.
const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kinds{"fail", "null", "raise-host-error", "raise-other", "raise-nothing"};
  return kinds;
}

// Reads byte by byte instead of with getline, so that an overlong line is refused before it fills
// the memory.
TraceSummary ReadTrace(std::istream& in) {
  TraceSummary summary;
  std::string line;
  std::size_t number = 0;
  while (in.peek() != std::char_traits<char>::eof()) {
    ++number;
    line.clear();
    bool ended = false;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
      if (c == '\n') {
        ended = true;
        break;
      }
      // A line of exactly kMaxTraceLine bytes still passes if its end follows; one more byte
      // throws.
      if (line.size() == kMaxTraceLine)
        throw Failure(fmt::format("trace line {} is longer than {} bytes", number, kMaxTraceLine));
      line.push_back(static_cast<char>(c));
    }
    // A last line without its end is one that its process did not finish writing.
    if (!ended) break;
    // A blank line is not skipped: it fails to parse as JSON and throws.
    TakeLine(line, number, summary);
  }
  return summary;
}

// Bounds the whole file, as ReadTrace bounds a single line. Finish catches the Failure and goes
// on, while Sweep lets it end the sweep when the first run's trace is at fault.
TraceSummary ReadTraceFile(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) throw Failure(fmt::format("cannot read {}: {}", file.string(), error.message()));
  if (size > kMaxTraceBytes)
    throw Failure(fmt::format("{} is larger than {} bytes", file.string(), kMaxTraceBytes));
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure(fmt::format("cannot read {}", file.string()));
  return ReadTrace(in);
}

// Operation alloc, call 3 and kind null give "alloc@3:null". The run gets this text in its
// environment, and the report shows the same.
std::string PlannedRun::Plan() const { return fmt::format("{}@{}:{}", operation, call, kind); }

// Calls count from 1. An operation a reached twice, with the kinds fail and null, gives a@1:fail,
// a@1:null, a@2:fail, a@2:null. The map is sorted, so equal input gives an equal plan. With no
// fnmatch flags, '*' also matches a slash or a leading dot.
std::vector<PlannedRun> PlanRuns(const std::map<std::string, std::uint64_t>& reached, std::string_view glob,
                                 const std::vector<std::string>& kinds) {
  const std::string pattern(glob);
  std::vector<PlannedRun> runs;
  for (const auto& [operation, calls] : reached) {
    if (::fnmatch(pattern.c_str(), operation.c_str(), 0) != 0) continue;
    for (std::uint64_t call = 1; call <= calls; ++call)
      for (const std::string& kind : kinds) runs.push_back({operation, call, kind});
  }
  return runs;
}

// Of 10 runs with maxRuns 4 it takes positions 0, 2, 5 and 7. Nothing is random, so the same plan
// gives the same sample. maxRuns 0 gives an empty one, which Sweep rules out beforehand.
std::vector<PlannedRun> SampleEvenly(const std::vector<PlannedRun>& runs, std::size_t maxRuns) {
  if (runs.size() <= maxRuns) return runs;
  std::vector<PlannedRun> sample;
  sample.reserve(maxRuns);
  // The i-th of maxRuns at i * size / maxRuns: strictly increasing, since size > maxRuns.
  for (std::size_t i = 0; i < maxRuns; ++i)
    sample.push_back(runs[static_cast<std::size_t>(std::uint64_t{i} * runs.size() / maxRuns)]);
  return sample;
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed:
      return "passed";
    case Verdict::FailedCleanly:
      return "failed cleanly";
    case Verdict::Crashed:
      return "crashed";
    case Verdict::Hung:
      return "hung";
    case Verdict::Leaked:
      return "leaked";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// Only this name contains a space; the others serve as JSON keys as they are.
std::string_view VerdictKey(Verdict verdict) {
  return verdict == Verdict::FailedCleanly ? "failedCleanly" : VerdictName(verdict);
}

// Decides whose files Sweep keeps and whether a report is clean. FailedCleanly is no finding: the
// command exited by itself with nothing left live in the host.
bool IsFinding(Verdict verdict) {
  return verdict == Verdict::Crashed || verdict == Verdict::Hung || verdict == Verdict::Leaked;
}

std::size_t Report::Count(Verdict verdict) const {
  return static_cast<std::size_t>(
      std::count_if(runs.begin(), runs.end(), [&](const RunResult& run) { return run.verdict == verdict; }));
}

// Looks at the planned runs alone, not at first, and is true when there are none.
bool Report::Clean() const {
  return std::none_of(runs.begin(), runs.end(), [](const RunResult& run) { return IsFinding(run.verdict); });
}

RunResult RunOnce(const std::vector<std::string>& command, const PlannedRun& planned, const fs::path& trace,
                  const fs::path& output, double timeoutSeconds) {
  if (command.empty()) throw UsageFailure("no command to run");
  std::error_code error;
  // A trace left from an earlier run would otherwise be read as this one's if the command wrote
  // none.
  fs::remove(trace, error);
  std::vector<Child> children{Start(command, planned, trace, output, timeoutSeconds)};
  // With one child and no cancelled function, this returns position 0 once the run ends or times
  // out.
  const auto [at, timedOut] = WaitForOne(children);
  return Finish(children[at], planned, timedOut);
}

// Checks all options before it makes the folder or starts a process, so a UsageFailure leaves
// nothing behind.
Report Sweep(const Options& options) {
  if (options.command.empty()) throw UsageFailure("no command to sweep: give it after --");
  if (options.kinds.empty()) throw UsageFailure("no fault kind to plan");
  for (const std::string& kind : options.kinds)
    if (std::find(Kinds().begin(), Kinds().end(), kind) == Kinds().end())
      throw UsageFailure(fmt::format("no fault kind {:?}: the kinds are {}", kind, fmt::join(Kinds(), ", ")));
  if (options.maxRuns == 0) throw UsageFailure("--max-runs must be at least 1");
  // Negated so that NaN, for which each comparison is false, is refused too.
  if (!(options.timeoutSeconds > 0) || options.timeoutSeconds > kMaxTimeoutSeconds)
    throw UsageFailure(fmt::format("the timeout must be more than 0 and at most {} seconds", kMaxTimeoutSeconds));
  if (options.jobs > kMaxJobs) throw UsageFailure(fmt::format("at most {} jobs", kMaxJobs));
  if (options.keptFileBytes < kMinKeptFileBytes)
    throw UsageFailure(fmt::format("a kept file needs room for at least {} bytes", kMinKeptFileBytes));
  if (options.operations.empty()) throw UsageFailure("an empty --operations pattern matches nothing");

  const Clock::time_point started = Clock::now();
  Report report;
  report.command = options.command;
  report.kinds = options.kinds;
  report.operations = options.operations;
  report.maxRuns = options.maxRuns;
  report.timeoutSeconds = options.timeoutSeconds;
  // hardware_concurrency may return 0 when the number is unknown; with 0 jobs the loop below would
  // start nothing.
  report.jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());

  const fs::path folder = MakeFolder();
  std::vector<fs::path> kept;
  // The folder goes unless a finding's files are kept in it.
  struct Cleanup {
    // References, so the destructor sees kept as it stands at the end. Both objects are declared
    // before cleanup and therefore outlive it.
    const fs::path& folder;
    const std::vector<fs::path>& kept;
    // Also runs when the sweep throws: one cancelled after a finding leaves its folder in place.
    // Errors go into error and are dropped, as a destructor must not throw.
    ~Cleanup() {
      std::error_code error;
      if (kept.empty()) fs::remove_all(folder, error);
    }
  } cleanup{folder, kept};

  // The first run: what the command reaches with nothing planned.
  const fs::path firstTrace = folder / "first.trace.jsonl";
  const fs::path firstOutput = folder / "first.output";
  report.first = RunOnce(options.command, {}, firstTrace, firstOutput, options.timeoutSeconds);
  std::error_code error;
  TraceSummary learned;
  // Read a second time because RunResult carries only the live totals and the faults, not the
  // counts that the plan needs.
  if (fs::exists(firstTrace, error)) learned = ReadTraceFile(firstTrace);
  // Comes before the verdict check: a command that writes no trace would otherwise be reported as
  // leaked, which hides the real cause.
  if (!learned.started)
    throw Failure(fmt::format("{} never reached the host: it wrote no trace to {} (is it a program on the library?)",
                              options.command.front(), kTraceVariable));
  // If the command failed by itself, the results of the planned runs could not be put down to
  // their faults.
  if (report.first.verdict != Verdict::Passed) {
    std::string tail = report.first.outputTail;
    throw Failure(fmt::format("with nothing planned, {} {}{}{}; a sweep needs a command that passes\n{}",
                              options.command.front(), VerdictName(report.first.verdict),
                              report.first.exitCode ? fmt::format(" (exit {})", *report.first.exitCode) : "",
                              report.first.reason.empty() ? "" : ": " + report.first.reason, tail));
  }
  report.reached = learned.reached;
  report.truncated = learned.truncated;
  const std::vector<PlannedRun> all = PlanRuns(learned.reached, options.operations, options.kinds);
  if (all.empty())
    throw Failure(learned.reached.empty()
                      ? fmt::format("{} reached the host but no operation of it: nothing to sweep", options.command.front())
                      : fmt::format("no operation that {} reaches matches {:?} (it reaches {} operations)",
                                    options.command.front(), options.operations, learned.reached.size()));
  report.planned = all.size();
  const std::vector<PlannedRun> plan = SampleEvenly(all, options.maxRuns);
  report.sampled = plan.size() < all.size();

  // The plan, report.jobs runs at a time.
  report.runs.resize(plan.size());
  std::vector<Child> running;
  std::size_t next = 0;
  std::size_t done = 0;
  // Index 0 gives run-00001.output; the zeros keep the files in plan order when sorted by name.
  const auto fileOf = [&](std::size_t index, std::string_view suffix) {
    return folder / fmt::format("run-{:05}.{}", index + 1, suffix);
  };
  try {
    while (done < plan.size()) {
      // Between rounds, done plus running.size() equals next. So while done is below the plan's
      // size, a run is either active or started here, and WaitForOne does not get an empty list.
      while (running.size() < report.jobs && next < plan.size()) {
        running.push_back(Start(options.command, plan[next], fileOf(next, "trace.jsonl"), fileOf(next, "output"),
                                options.timeoutSeconds));
        running.back().index = next++;
      }
      const auto [at, timedOut] = WaitForOne(running, options.cancelled);
      if (at == kCancelled)
        throw Failure(fmt::format("cancelled after {} of {} runs", done, plan.size()));
      // Taken out of running before Finish, so that if a later step throws, the catch below does
      // not kill and reap the same child again.
      Child child = running[at];
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
      RunResult result = Finish(child, plan[child.index], timedOut);
      if (IsFinding(result.verdict)) {
        result.trace = child.trace;
        result.output = child.output;
        // Cut only after Finish has read the trace and the output's tail. The trace keeps its
        // first line; the output needs only its end.
        result.traceDropped = CutKept(child.trace, options.keptFileBytes, true);
        result.outputDropped = CutKept(child.output, options.keptFileBytes, false);
        // Only whether kept is empty matters: that decides if the folder survives and is named in
        // the report.
        kept.push_back(child.trace);
      } else {
        fs::remove(child.trace, error);
        fs::remove(child.output, error);
      }
      // Placed by plan index, so the report's order does not depend on which run ended first.
      report.runs[child.index] = std::move(result);
      ++done;
      if (options.progress) options.progress(done, plan.size());
    }
  } catch (...) {
    // Called for the kill and the reaping alone; the results are dropped. Without it, the runs
    // still going would outlive a cancelled or failed sweep.
    for (Child& child : running) Finish(child, plan[child.index], true);
    throw;
  }
  // Leaves only the findings' files in a folder that is kept.
  fs::remove(firstTrace, error);
  fs::remove(firstOutput, error);
  if (!kept.empty()) report.folder = folder;
  report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return report;
}

std::string ReportJson(const Report& report) {
  json::object object;
  object["version"] = 1;
  json::array command;
  for (const std::string& word : report.command) command.emplace_back(word);
  object["command"] = std::move(command);
  object["operations"] = report.operations;
  json::array kinds;
  for (const std::string& kind : report.kinds) kinds.emplace_back(kind);
  object["kinds"] = std::move(kinds);
  json::object reached;
  for (const auto& [operation, calls] : report.reached) reached[operation] = calls;
  object["reached"] = std::move(reached);
  object["truncated"] = report.truncated ? json::value(*report.truncated) : json::value(nullptr);
  object["planned"] = report.planned;
  object["maxRuns"] = report.maxRuns;
  object["sampled"] = report.sampled;
  object["timeout"] = report.timeoutSeconds;
  object["jobs"] = report.jobs;
  object["seconds"] = std::round(report.seconds * 1e3) / 1e3;
  json::object counts;
  // Each verdict in kVerdicts gets its key, even with a count of 0.
  for (const Verdict verdict : kVerdicts) counts[VerdictKey(verdict)] = report.Count(verdict);
  object["counts"] = std::move(counts);
  object["clean"] = report.Clean();
  object["folder"] = report.folder.empty() ? json::value(nullptr) : json::value(report.folder.string());
  object["first"] = RunJson(report.first);
  json::array runs;
  for (const RunResult& run : report.runs) runs.push_back(RunJson(run));
  object["runs"] = std::move(runs);
  return json::serialize(object) + "\n";
}

// Tries what WriteReport will need, making a new file in the report's folder, and removes it
// again. An existing report is not touched.
void CheckReportWritable(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code error;
  if (fs::is_directory(path, error)) throw Failure(fmt::format("cannot write the report {}: it is a folder", path.string()));
  std::string probe = (folder / ".vlxdoc-sweep-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) throw Failure(fmt::format("cannot write the report {}: {}", path.string(), std::strerror(errno)));
  ::close(fd);
  ::unlink(probe.c_str());
}

void WriteReport(const Report& report, const fs::path& path) {
  const std::string text = ReportJson(report);
  // A bare name such as report.json has an empty parent, which stands for the current folder. The
  // temporary file goes beside the target because rename does not work across file systems.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw Failure(fmt::format("cannot write the report {}: {}", path.string(), std::strerror(errno)));
  ::fchmod(fd, 0644);
  std::size_t written = 0;
  while (written < text.size()) {
    // write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error ends the loop with written too small, which
    // makes ok false.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The data is synced before the rename, so that the new name does not come to stand for contents
  // not yet on disk.
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  // close may change errno, so the reason for a failed write or fsync is saved first.
  const int saved = errno;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // With ok set it was the rename that failed, and errno is its own; it is read before unlink
    // can change it.
    const int reason = ok ? errno : saved;
    ::unlink(temporary.c_str());
    throw Failure(fmt::format("cannot write the report {}: {}", path.string(), std::strerror(reason)));
  }
}

}  // namespace vlxdoc::sweep
