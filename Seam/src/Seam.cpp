#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_map>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#endif

#include "SeamInternal.h"
#include "VLXSeam.h"
#include "VLXTrace.h"

namespace vlx::seam {
namespace {

constexpr std::size_t kKeptArgumentSets = 64;

// Every registered operation by name. Never destroyed: operations of other components
// may still be entered during static destruction.
std::unordered_map<std::string_view, Operation*>& Registry() {
  // Made on first use, so operations constructed during static initialization can register in
  // whatever order their files are initialized. The keys view the operations' own names and do not
  // copy them.
  static auto* registry = new std::unordered_map<std::string_view, Operation*>();
  return *registry;
}

Raiser gRaiser = nullptr;

// A variable of the process's environment, and its removal. On Windows the text is read as
// UTF-16 and given as UTF-8 (getenv would give it in the ANSI code page), and the variable
// is removed both from the system's environment, which the programs started inherit, and
// from the C runtime's copy, which getenv reads.
#ifdef _WIN32
std::optional<std::string> Variable(const char* name) {
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  const wchar_t* text = ::_wgetenv(wideName.c_str());
  if (!text) return std::nullopt;
  const std::u8string utf8 = std::filesystem::path(text).u8string();
  return std::string(utf8.begin(), utf8.end());
}
void RemoveVariable(const char* name) noexcept {
  ::_putenv_s(name, "");  // an empty value removes it
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  ::SetEnvironmentVariableW(wideName.c_str(), nullptr);
}
#else
std::optional<std::string> Variable(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  return std::string(text);
}
void RemoveVariable(const char* name) noexcept { ::unsetenv(name); }
#endif

// The marker plan that an operation carries until the session starts (nthCall is never
// negative otherwise): its first call starts the session.
constexpr int kStartMarker = -1;

// The session's start: whether it happened, whether the environment asks for one
// (VLX_FAULTS or VLX_TRACE set when the seam loads, before any operation registers: each
// operation then carries the start marker), and the VLX_FAULTS text it started with.
struct SessionStart {
  bool started = false;
  bool asked = false;
  std::optional<std::string> faults;
};

SessionStart& Start() {
  static SessionStart* start = [] {
    auto* s = new SessionStart();  // never destroyed, like the registry
    s->asked = std::getenv("VLX_FAULTS") || std::getenv("VLX_TRACE");
    return s;
  }();
  return *start;
}

// What ends the session at exit (AtSessionEnd), in the order installed.
constexpr std::size_t kMaxSessionEnds = 8;
void (*gSessionEnds[kMaxSessionEnds])() noexcept = {};
std::size_t gSessionEndCount = 0;

// At the exit of a process whose session started: the session ends, then the trace's
// exit line counts what is left.
extern "C" void EndSessionAtExit() {
  for (std::size_t i = gSessionEndCount; i-- > 0;) gSessionEnds[i]();
  trace::Finish();
}

// Ends the process before anything runs, for a variable that cannot be acted on.
[[noreturn]] void Refuse(const char* variable, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", variable, message.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

[[noreturn]] void Raise(Fault fault, std::string_view operation) {
  // A raiser that returns runs on into the throw below, which keeps the promise of [[noreturn]].
  if (gRaiser) gRaiser(fault, operation);
  // No host to raise through: a raise fault is a misuse of the seam itself.
  throw std::logic_error("no raiser installed for a raise planned on " + std::string(operation));
}

}  // namespace

// The flags that send Enter and Record off their fast path.
struct Arming {
  static void Update(Operation& op) noexcept {
    op.armed_ = !op.plans_.empty() || trace::On();
    op.keeping_ = op.recording_ || trace::On();
  }
};

namespace detail {
void ArmAll() noexcept {
  for (auto& [name, op] : Registry()) Arming::Update(*op);
}
}  // namespace detail

struct Control {
  static Operation& Find(std::string_view name) {
    auto& registry = Registry();
    const auto it = registry.find(name);
    if (it == registry.end()) throw std::invalid_argument("no host or runtime operation is named \"" + std::string(name) + "\"");
    return *it->second;
  }
  static void Plan(Operation& op, seam::Plan plan) {
    auto same = std::find_if(op.plans_.begin(), op.plans_.end(),
                             [&](const Operation::ActivePlan& p) { return p.plan.only == plan.only; });
    if (same == op.plans_.end()) same = op.plans_.insert(op.plans_.end(), Operation::ActivePlan{});
    *same = Operation::ActivePlan{plan, 0};
    Arming::Update(op);
  }
  static void Clear(Operation& op) noexcept {
    op.plans_.clear();
    Arming::Update(op);
  }
  // Adds a plan after the others, replacing none.
  static void Add(Operation& op, seam::Plan plan) {
    op.plans_.push_back(Operation::ActivePlan{plan, 0});
    Arming::Update(op);
  }
  static void Mark(Operation& op) {
    op.plans_.push_back(Operation::ActivePlan{{Fault::Fail, kStartMarker, 0}, 0});
    Arming::Update(op);
  }
  static void Unmark(Operation& op) noexcept {
    if (!op.plans_.empty() && op.plans_.front().plan.nthCall == kStartMarker) op.plans_.erase(op.plans_.begin());
    Arming::Update(op);
  }
  static void Reset(Operation& op) noexcept {
    op.calls_ = 0;
    op.recording_ = false;
    op.arguments_.clear();
    Arming::Update(op);
  }
  static void Recording(Operation& op, bool on) {
    op.recording_ = on;
    if (!on) op.arguments_.clear();
    Arming::Update(op);
  }
  static const std::deque<std::vector<std::string>>& Arguments(const Operation& op) { return op.arguments_; }
};

Operation::Operation(const char* name, const char* description) noexcept : name_(name), description_(description) {
  const std::string_view text = description ? description : "";
  if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
    std::fprintf(stderr, "fault seam: the operation \"%s\" needs a description of one line\n", name_);
    std::abort();
  }
  if (!Registry().emplace(name_, this).second) {
    std::fprintf(stderr, "fault seam: the operation \"%s\" is defined twice\n", name_);
    std::abort();
  }
  if (!Start().started && Start().asked) Control::Mark(*this);
  Arming::Update(*this);
}

namespace {
const char* OutcomeText(const Plan* plan) noexcept {
  if (!plan) return "proceed";
  switch (plan->fault) {
    case Fault::Fail: return "fail";
    case Fault::Null: return "null";
    case Fault::RaiseHostError: return "raise-host-error";
    case Fault::RaiseOther: return "raise-other";
    case Fault::RaiseNothing: return "raise-nothing";
  }
  return "proceed";
}
}  // namespace

Outcome Operation::Apply(Serial target) {
  // Armed by a trace alone, an operation has no plan; the marker is there only before
  // the session starts.
  if (!plans_.empty() && plans_.front().plan.nthCall == kStartMarker) [[unlikely]]
    StartSession();
  // Every matching plan counts the call; the first (oldest) plan whose call it is acts.
  const ActivePlan* acting = nullptr;
  for (ActivePlan& p : plans_) {
    if (p.plan.only != 0 && p.plan.only != target) continue;
    ++p.matched;
    if (!acting && (p.plan.nthCall <= 0 || p.matched == p.plan.nthCall)) acting = &p;
  }
  if (trace::On()) [[unlikely]]
    trace::OperationEntered(name_, target, calls_, OutcomeText(acting ? &acting->plan : nullptr));
  if (!acting) return Outcome::Proceed;
  switch (acting->plan.fault) {
    case Fault::Fail:
      return Outcome::Fail;
    case Fault::Null:
      return Outcome::Null;
    case Fault::RaiseHostError:
    case Fault::RaiseOther:
    case Fault::RaiseNothing:
      break;
  }
  Raise(acting->plan.fault, name_);
}

void Operation::Keep(std::vector<std::string> arguments) {
  if (trace::On()) trace::OperationArguments(name_, arguments);
  if (!recording_) return;
  if (arguments_.size() == kKeptArgumentSets) arguments_.pop_front();
  arguments_.push_back(std::move(arguments));
}

void InstallRaiser(Raiser raiser) noexcept { gRaiser = raiser; }

void PlanFault(std::string_view operation, Plan plan) {
  StartSession();
  Control::Plan(Control::Find(operation), plan);
}

void ClearFaults() noexcept {
  StartSession();
  for (auto& [name, op] : Registry()) Control::Clear(*op);
}

// Includes calls that a plan made fail or raise, as Enter counts before it looks at the plans.
std::uint64_t CallCount(std::string_view operation) { return Control::Find(operation).Calls(); }

void RecordArguments(std::string_view operation, bool on) { Control::Recording(Control::Find(operation), on); }

std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation) {
  const auto& kept = Control::Arguments(Control::Find(operation));
  return {kept.begin(), kept.end()};
}

// Plans stay, with their own matched counts: one waiting for the 3rd call goes on counting across
// a reset.
void ResetCalls() noexcept {
  for (auto& [name, op] : Registry()) Control::Reset(*op);
}

std::vector<std::string> OperationNames() {
  std::vector<std::string> names;
  names.reserve(Registry().size());
  for (const auto& [name, op] : Registry()) names.emplace_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsOperation(std::string_view operation) noexcept { return Registry().count(operation) != 0; }

std::vector<OperationInfo> Operations() {
  std::vector<OperationInfo> operations;
  operations.reserve(Registry().size());
  for (const auto& [name, op] : Registry()) operations.push_back({name, op->Description()});
  std::sort(operations.begin(), operations.end(),
            [](const OperationInfo& a, const OperationInfo& b) { return a.name < b.name; });
  return operations;
}

void InstallPlans(const std::vector<NamedPlan>& plans) {
  StartSession();
  std::vector<Operation*> targets;
  targets.reserve(plans.size());
  for (const NamedPlan& named : plans) targets.push_back(&Control::Find(named.operation));
  for (std::size_t i = 0; i < plans.size(); ++i) Control::Add(*targets[i], plans[i].plan);
}

void StartSession() {
  SessionStart& start = Start();
  if (start.started) return;
  start.started = true;
  for (auto& [name, op] : Registry()) Control::Unmark(*op);
  // Both variables are read now, and acted on before any operation proceeds: the plans
  // checked first (nothing is written for a text that is refused), then the trace opened,
  // then the plans installed, so that the trace and the plans count the same calls.
  start.faults = Variable("VLX_FAULTS");
  const std::optional<std::string> traceFile = Variable("VLX_TRACE");
  // They are this process's: taken out of its environment, so that the programs it starts
  // (vlxdoc's import, a test's own tools) neither fail by its plans nor write over its trace.
  RemoveVariable("VLX_FAULTS");
  RemoveVariable("VLX_TRACE");
  ParsedPlans parsed;
  if (start.faults) {
    parsed = ParsePlans(*start.faults);
    // Nothing has run yet: the program ends here rather than run without what was asked.
    if (parsed.error) Refuse("VLX_FAULTS", parsed.error->Message());
  }
  if (traceFile && !traceFile->empty()) {
    std::string error;
    if (!trace::Start(*traceFile, start.faults ? start.faults->c_str() : nullptr, error)) Refuse("VLX_TRACE", error);
  }
  // After the trace's start, which has its own exit handler for a trace started alone:
  // this one runs first.
  std::atexit(EndSessionAtExit);
  InstallPlans(parsed.plans);
}

void AtSessionEnd(void (*end)() noexcept) noexcept {
  if (!end) return;
  if (gSessionEndCount == kMaxSessionEnds) {
    std::fprintf(stderr, "fault seam: more than %zu functions end the session\n", kMaxSessionEnds);
    std::abort();
  }
  gSessionEnds[gSessionEndCount++] = end;
}

bool SessionStarted() noexcept { return Start().started; }

std::optional<std::string> SessionFaults() { return Start().faults; }

// ---- plans as text ------------------------------------------------------------------------
namespace {

constexpr std::size_t kShownBytes = 40;  // of the text at a refused place
constexpr std::size_t kNearestShown = 3;

constexpr struct {
  Fault fault;
  std::string_view name;
} kFaultNames[] = {
    {Fault::Fail, "fail"},
    {Fault::Null, "null"},
    {Fault::RaiseHostError, "raise-host-error"},
    {Fault::RaiseOther, "raise-other"},
    {Fault::RaiseNothing, "raise-nothing"},
};

bool Blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edit distance of a and b, ignoring case.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The registered names nearest to name: by edit distance, of the whole name or of its
// method (what follows the last "::", so that "GetChildren" finds "CATIProduct::GetChildren").
std::vector<std::string> Nearest(std::string_view name) {
  const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
  std::vector<std::pair<std::size_t, std::string_view>> scored;
  for (const auto& [known, op] : Registry()) {
    std::size_t score = Distance(name, known);
    const std::size_t method = known.rfind("::");
    if (method != std::string_view::npos) score = std::min(score, Distance(name, known.substr(method + 2)) + 1);
    if (score <= limit) scored.emplace_back(score, known);
  }
  std::sort(scored.begin(), scored.end());
  std::vector<std::string> nearest;
  for (std::size_t i = 0; i < scored.size() && i < kNearestShown; ++i) nearest.emplace_back(scored[i].second);
  return nearest;
}

// Bytes of text as a message shows them: shortened, control and non-ASCII bytes, quotes
// and backslashes as \xNN.
std::string Shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte >= 0x7f || byte == '"' || byte == '\\') {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += static_cast<char>(byte);
    }
  }
  if (text.size() > kShownBytes) shown += "...";
  return shown;
}

// Reads word as a positive decimal number of at most max into value; else says why not,
// naming the number what ("call number", "serial") and what 0 would mean.
std::optional<std::string> ReadNumber(std::string_view word, std::uint64_t max, std::string_view what,
                                      std::string_view zero, std::uint64_t& value) {
  if (word.empty()) return "no " + std::string(what);
  value = 0;
  bool over = false;
  for (const char c : word) {
    if (c < '0' || c > '9') return "a " + std::string(what) + " that is not a decimal number";
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) over = true;
    if (!over) value = value * 10 + digit;
  }
  if (over) return "a " + std::string(what) + " above " + std::to_string(max);
  if (value == 0) return "a " + std::string(what) + " of 0 (" + std::string(zero) + ")";
  return std::nullopt;
}

// Reads the plans of one text, keeping the first refusal.
class PlansReader {
 public:
  explicit PlansReader(std::string_view text) : text_(text) {}

  ParsedPlans Read() {
    ParsedPlans parsed;
    if (text_.size() > kMaxPlansText) {
      Refuse(parsed, kMaxPlansText, text_.size(),
             "the text is longer than " + std::to_string(kMaxPlansText) + " bytes");
      return parsed;
    }
    if (std::all_of(text_.begin(), text_.end(), Blank)) return parsed;
    std::size_t begin = 0;
    while (true) {
      const std::size_t end = std::min(text_.find(';', begin), text_.size());
      if (parsed.plans.size() == kMaxPlans) {
        Refuse(parsed, begin, end, "more than " + std::to_string(kMaxPlans) + " plans");
        return parsed;
      }
      if (!ReadPlan(parsed, begin, end)) return parsed;
      if (end == text_.size()) break;
      begin = end + 1;
    }
    return parsed;
  }

 private:
  // Refuses the text at offset, showing it up to end (the end of its plan).
  void Refuse(ParsedPlans& parsed, std::size_t offset, std::size_t end, std::string reason,
              std::vector<std::string> nearest = {}) const {
    parsed.plans.clear();
    offset = std::min(offset, text_.size());
    parsed.error = PlansError{offset, Shown(text_.substr(offset, std::max(end, offset) - offset)), std::move(reason),
                              std::move(nearest)};
  }

  // Reads the plan in [begin, end); false when it is refused.
  bool ReadPlan(ParsedPlans& parsed, std::size_t begin, std::size_t end) {
    while (begin < end && Blank(text_[begin])) ++begin;
    while (end > begin && Blank(text_[end - 1])) --end;
    if (begin == end) {
      Refuse(parsed, begin, end, "an empty plan (nothing between two ';', or before or after one)");
      return false;
    }
    // The name: up to '@', '#', a blank or a single ':' (a "::" belongs to it).
    std::size_t at = begin;
    while (at < end) {
      const char c = text_[at];
      if (c == '@' || c == '#' || Blank(c)) break;
      if (c == ':') {
        if (at + 1 < end && text_[at + 1] == ':') {
          at += 2;
          continue;
        }
        break;
      }
      ++at;
    }
    NamedPlan named;
    named.operation = std::string(text_.substr(begin, at - begin));
    if (named.operation.empty()) {
      Refuse(parsed, begin, end, "no operation name (a plan is OPERATION[@N][:KIND][#SERIAL])");
      return false;
    }
    if (!IsOperation(named.operation)) {
      std::vector<std::string> nearest = Nearest(named.operation);
      Refuse(parsed, begin, end, "no operation is named \"" + Shown(named.operation) + "\"", std::move(nearest));
      return false;
    }
    // Then @N, :KIND and #SERIAL, each at most once and in that order.
    constexpr std::string_view kMarks = "@:#";
    std::size_t done = 0;  // marks passed: a mark must come after them
    while (at < end) {
      const char mark = text_[at];
      const std::size_t which = kMarks.find(mark);
      if (which == std::string_view::npos) {
        Refuse(parsed, at, end,
               std::string(Blank(mark) ? "a blank inside a plan" : "an unexpected character") +
                   " (a plan is OPERATION[@N][:KIND][#SERIAL])");
        return false;
      }
      if (which + 1 <= done) {
        Refuse(parsed, at, end,
               which + 1 == done ? std::string("a second '") + mark + "'"
                                 : std::string("'") + mark + "' after '" + kMarks[done - 1] +
                                       "' (the order is OPERATION@N:KIND#SERIAL)");
        return false;
      }
      done = which + 1;
      const std::size_t value = at + 1;
      std::size_t next = value;
      while (next < end && kMarks.find(text_[next]) == std::string_view::npos && !Blank(text_[next])) ++next;
      const std::string_view word = text_.substr(value, next - value);
      std::uint64_t number = 0;
      switch (mark) {
        case '@':
          if (auto refusal = ReadNumber(word, INT_MAX, "call number", "calls count from 1", number)) {
            Refuse(parsed, value, end, *refusal + " after '@'");
            return false;
          }
          named.plan.nthCall = static_cast<int>(number);
          break;
        case ':': {
          const std::optional<Fault> fault = FaultNamed(word);
          if (!fault) {
            Refuse(parsed, value, end,
                   (word.empty() ? std::string("no fault kind after ':'")
                                 : "no fault kind is named \"" + Shown(word) + "\"") +
                       " (fail, null, raise-host-error, raise-other, raise-nothing)");
            return false;
          }
          named.plan.fault = *fault;
          break;
        }
        default:
          if (auto refusal = ReadNumber(word, UINT64_MAX, "serial", "0 is no object", number)) {
            Refuse(parsed, value, end, *refusal + " after '#'");
            return false;
          }
          named.plan.only = number;
          break;
      }
      at = next;
    }
    // A plan that an earlier one leaves no call to act on: the earlier acts first.
    for (const NamedPlan& earlier : parsed.plans) {
      if (earlier.operation != named.operation) continue;
      const Plan& e = earlier.plan;
      const Plan& l = named.plan;
      const bool everyCall = e.nthCall == 0 && (e.only == 0 || e.only == l.only);
      const bool sameCall = e.nthCall == l.nthCall && e.only == l.only;
      if (everyCall || sameCall) {
        Refuse(parsed, begin, end,
               "this plan never acts: the earlier \"" + Shown(PlanText(earlier)) + "\" acts on every call it would");
        return false;
      }
    }
    parsed.plans.push_back(std::move(named));
    return true;
  }

  std::string_view text_;
};

}  // namespace

std::string PlansError::Message() const {
  std::string message = "at byte " + std::to_string(offset) + " (\"" + there + "\"): " + reason;
  if (!nearest.empty()) {
    message += "; nearest: ";
    for (std::size_t i = 0; i < nearest.size(); ++i) message += (i ? ", " : "") + nearest[i];
  } else if (reason.rfind("no operation is named", 0) == 0) {
    message += "; no name is near it (`vlxdoc faults` lists every operation)";
  }
  return message;
}

ParsedPlans ParsePlans(std::string_view text) { return PlansReader(text).Read(); }

std::string PlanText(const NamedPlan& named) {
  std::string text = named.operation;
  if (named.plan.nthCall > 0) text.append("@").append(std::to_string(named.plan.nthCall));
  if (named.plan.fault != Fault::Fail) text.append(":").append(FaultName(named.plan.fault));
  if (named.plan.only != 0) text.append("#").append(std::to_string(named.plan.only));
  return text;
}

std::string_view FaultName(Fault fault) noexcept {
  for (const auto& entry : kFaultNames)
    if (entry.fault == fault) return entry.name;
  return "fail";
}

std::optional<Fault> FaultNamed(std::string_view name) noexcept {
  for (const auto& entry : kFaultNames)
    if (entry.name == name) return entry.fault;
  return std::nullopt;
}

}  // namespace vlx::seam
