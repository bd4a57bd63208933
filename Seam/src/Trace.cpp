#include "VLXTrace.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utf8.h>

#include "SeamInternal.h"

namespace vlx::seam::trace {
namespace detail {
bool gOn = false;
}  // namespace detail

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

struct State {
  int fd = -1;
  Limits limits;
  std::string buffer;  // complete lines not yet written
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::uint64_t seq = 0;
  bool truncated = false;
  std::uint64_t moreCalls = 0;
  int depth = 0;         // frames open; only the outermost makes a line
  std::string call;      // the open call's line up to its operations
  std::string ops;       // the open call's operations, comma-separated
  bool callDropped = false;
  std::string outside;   // an operation outside any call, waiting for its arguments
  const char* pending = nullptr;  // the operation whose arguments may still come
  std::string* pendingIn = nullptr;
  LiveTotals totals = nullptr;
  bool exitHookSet = false;
};

State& S() {
  static auto* state = new State();  // used until the very end of the process
  return *state;
}

// Bytes of the buffer already complete, for the fatal-signal handler.
volatile std::size_t gCommitted = 0;
const char* volatile gCommittedData = nullptr;
volatile int gFd = -1;

// What the trace asks of the system: its file opened (created or truncated, not inherited by
// the programs the process starts), written and closed, the process's id, and the handlers of
// the fatal signals (their former ones kept, to be restored).
#ifdef _WIN32
int OpenFile(const std::string& path) noexcept {
  try {
    // The name is UTF-8 text, given to the system as UTF-16.
    const std::filesystem::path name(std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    return ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  } catch (...) {
    errno = EINVAL;  // no UTF-8 text
    return -1;
  }
}
long long WriteSome(int fd, const char* data, std::size_t size) noexcept {
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
void CloseFile(int fd) noexcept { ::_close(fd); }
std::uint64_t ProcessId() noexcept { return static_cast<std::uint64_t>(::_getpid()); }

// No SIGBUS here; the C runtime calls a SIGSEGV handler for an access violation, after
// setting the signal's handler back to the default.
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL};
using Handler = void (*)(int);
Handler gPrevious[32];
void SetHandlers(Handler handler) noexcept {
  for (int signal : kFatalSignals) {
    const Handler previous = std::signal(signal, handler);
    gPrevious[signal] = previous == SIG_ERR ? SIG_DFL : previous;
  }
}
void RestoreHandler(int signal) noexcept { std::signal(signal, gPrevious[signal]); }
#else
int OpenFile(const std::string& path) noexcept {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}
long long WriteSome(int fd, const char* data, std::size_t size) noexcept { return ::write(fd, data, size); }
void CloseFile(int fd) noexcept { ::close(fd); }
std::uint64_t ProcessId() noexcept { return static_cast<std::uint64_t>(::getpid()); }

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
using Handler = void (*)(int);
struct sigaction gPrevious[32];
void SetHandlers(Handler handler) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, &gPrevious[signal]);
}
void RestoreHandler(int signal) noexcept { ::sigaction(signal, &gPrevious[signal], nullptr); }
#endif

void WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const long long n = WriteSome(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Flush(State& s) noexcept {
  if (s.fd >= 0 && !s.buffer.empty()) WriteAll(s.fd, s.buffer.data(), s.buffer.size());
  s.buffer.clear();
  gCommitted = 0;
}

void Commit(State& s, std::string_view line) {
  if (s.buffer.size() + line.size() > kFlushAt) Flush(s);
  if (line.size() > kFlushAt) {
    WriteAll(s.fd, line.data(), line.size());
    return;
  }
  s.buffer.append(line);
  gCommittedData = s.buffer.data();
  gCommitted = s.buffer.size();
}

// A line of calls or operations: written while within the limits, else counted.
void Emit(State& s, std::string_view line) {
  if (!s.truncated && (s.lines + 1 > s.limits.lines || s.bytes + line.size() > s.limits.bytes)) s.truncated = true;
  if (s.truncated) {
    ++s.moreCalls;
    return;
  }
  ++s.lines;
  s.bytes += line.size();
  Commit(s, line);
}

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendSigned(std::string& out, long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// A JSON string of text; bytes that are no UTF-8 become U+FFFD, so every line is JSON.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  bool ascii = true;
  for (const char byte : text) ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
  if (ascii || utf8::is_valid(text.begin(), text.end())) {
    AppendEscaped(out, text);
  } else {
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    AppendEscaped(out, valid);
  }
  out += '"';
}

void AppendStrings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    AppendString(out, texts[i]);
  }
  out += ']';
}

// Closes the pending operation's object, its arguments written; an operation outside any
// call is a line of its own, written now.
void EndPending(State& s) {
  s.pendingIn->append("}");
  s.pending = nullptr;
  if (s.pendingIn == &s.outside) {
    s.outside += '\n';
    Emit(s, s.outside);
    s.outside.clear();
  }
  s.pendingIn = nullptr;
}

// Ends the operation waiting for its arguments with none.
void ClosePending(State& s) {
  if (!s.pending) return;
  s.pendingIn->append(",\"arguments\":[]");
  EndPending(s);
}

extern "C" void WriteAtExit() { Finish(); }

// A fatal signal: the complete lines buffered are written (write is async-signal-safe),
// then the signal takes its former course.
extern "C" void OnFatalSignal(int signal) {
  if (gFd >= 0 && gCommittedData) WriteAll(gFd, gCommittedData, gCommitted);
  gFd = -1;
  RestoreHandler(signal);
  ::raise(signal);
}

void InstallSignalHandlers() { SetHandlers(OnFatalSignal); }

void RestoreSignalHandlers() {
  for (int signal : kFatalSignals) RestoreHandler(signal);
}

}  // namespace

bool Start(const std::string& path, const char* faults, std::string& error, Limits limits) {
  if (detail::gOn) Finish();
  const int fd = OpenFile(path);
  if (fd < 0) {
    error = "cannot write the trace file \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  State& s = S();
  const LiveTotals totals = s.totals;
  const bool exitHookSet = s.exitHookSet;
  s = State{};
  s.totals = totals;
  s.fd = fd;
  s.limits = limits;
  s.buffer.reserve(2 * kFlushAt);
  std::string line = "{\"kind\":\"start\",\"version\":1,\"pid\":";
  AppendNumber(line, ProcessId());
  line += ",\"faults\":";
  if (faults)
    AppendString(line, faults);
  else
    line += "null";
  line += "}\n";
  WriteAll(fd, line.data(), line.size());
  gFd = fd;
  InstallSignalHandlers();
  detail::gOn = true;
  seam::detail::ArmAll();
  s.exitHookSet = exitHookSet || std::atexit(WriteAtExit) == 0;
  return true;
}

void Finish() noexcept {
  if (!detail::gOn) return;
  State& s = S();
  try {
    ClosePending(s);
    std::string tail;
    if (s.truncated) {
      tail += "{\"kind\":\"truncated\",\"moreCalls\":";
      AppendNumber(tail, s.moreCalls);
      tail += "}\n";
    }
    tail += "{\"kind\":\"exit\",\"liveObjects\":";
    long objects = 0;
    long references = 0;
    if (s.totals) s.totals(objects, references);
    if (s.totals) {
      AppendSigned(tail, objects);
      tail += ",\"liveReferences\":";
      AppendSigned(tail, references);
    } else {
      tail += "null,\"liveReferences\":null";
    }
    tail += "}\n";
    Flush(s);
    WriteAll(s.fd, tail.data(), tail.size());
  } catch (...) {
    Flush(s);
  }
  detail::gOn = false;
  seam::detail::ArmAll();
  RestoreSignalHandlers();
  gFd = -1;
  gCommittedData = nullptr;
  CloseFile(s.fd);
  s.fd = -1;
}

void InstallLiveTotals(LiveTotals totals) noexcept { S().totals = totals; }

void BeginCall(std::string_view function, const std::vector<std::string>& argumentKinds) {
  State& s = S();
  if (s.depth++ > 0) return;
  ClosePending(s);
  s.callDropped = s.truncated;
  if (s.callDropped) return;
  s.call.assign("{\"kind\":\"call\",\"seq\":");
  AppendNumber(s.call, ++s.seq);
  s.call += ",\"function\":";
  AppendString(s.call, function);
  s.call += ",\"arguments\":";
  AppendStrings(s.call, argumentKinds);
  s.ops.clear();
}

void EndCall(std::string_view result, const Record* record) {
  State& s = S();
  if (s.depth == 0 || --s.depth > 0) return;
  ClosePending(s);
  if (s.callDropped) {
    s.truncated = true;
    ++s.moreCalls;
    return;
  }
  std::string& line = s.call;
  line += ",\"result\":";
  AppendString(line, result);
  line += ",\"record\":";
  if (!record) {
    line += "null";
  } else {
    line += "{\"key\":";
    AppendString(line, record->key);
    line += ",\"parameters\":";
    AppendStrings(line, record->parameters);
    line += ",\"severity\":";
    AppendString(line, record->severity);
    line += ",\"file\":";
    AppendString(line, record->file);
    line += ",\"line\":";
    AppendSigned(line, record->line);
    line += '}';
  }
  line += ",\"operations\":[";
  line += s.ops;
  line += "]}\n";
  Emit(s, line);
  s.ops.clear();
}

void OperationEntered(const char* operation, std::uint64_t serial, std::uint64_t count, const char* outcome) {
  State& s = S();
  ClosePending(s);
  std::string* out;
  if (s.depth > 0) {
    if (s.callDropped) return;
    // A call whose operations alone pass the limit is left out whole.
    if (s.bytes + s.call.size() + s.ops.size() > s.limits.bytes) {
      s.callDropped = true;
      s.ops.clear();
      return;
    }
    if (!s.ops.empty()) s.ops += ',';
    out = &s.ops;
    out->append("{\"operation\":");
  } else {
    if (s.truncated) {
      ++s.moreCalls;
      return;
    }
    out = &s.outside;
    out->assign("{\"kind\":\"operation\",\"seq\":");
    AppendNumber(*out, ++s.seq);
    out->append(",\"operation\":");
  }
  AppendString(*out, operation);
  out->append(",\"serial\":");
  AppendNumber(*out, serial);
  out->append(",\"count\":");
  AppendNumber(*out, count);
  out->append(",\"outcome\":\"");
  out->append(outcome);
  out->append("\"");
  s.pending = operation;
  s.pendingIn = out;
}

void OperationArguments(const char* operation, const std::vector<std::string>& arguments) {
  State& s = S();
  if (s.pending != operation) return;  // its call was left out, or another came between
  s.pendingIn->append(",\"arguments\":");
  AppendStrings(*s.pendingIn, arguments);
  EndPending(s);
}

}  // namespace vlx::seam::trace
