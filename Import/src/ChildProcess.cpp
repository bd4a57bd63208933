// The child process of the import: fork, limits, a pipe of frames, a deadline, and the
// child's end turned into a reason.
#include "ChildProcess.h"

#include "VLXImport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace vlx::import {
namespace {

using Clock = std::chrono::steady_clock;

// The child's exit status when its work throws, and when its parent is gone.
constexpr int kExitUncaught = 71;
constexpr int kExitParentGone = 72;
constexpr std::size_t kHeader = 5;  // the tag, then the payload's length (32 bits, native order)

std::string Duration(std::chrono::milliseconds time) {
  const auto ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string SignalName(int signal) {
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

// The child's address space at its start (what it shares with the caller), its peak then,
// and its memory limit beyond that: zero outside a child.
std::size_t gStartSize = 0;
std::size_t gStartPeak = 0;
std::size_t gMemoryLimit = 0;

// This process's address space now and at its peak, in bytes (0 when unknown).
void AddressSpace(std::size_t& size, std::size_t& peak) {
  size = peak = 0;
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmPeak: %llu kB", &kib) == 1) peak = static_cast<std::size_t>(kib) * 1024;
    if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) size = static_cast<std::size_t>(kib) * 1024;
  }
  std::fclose(status);
}

rlim_t CpuSeconds(const ChildLimits& limits) {
  const auto ms = std::max<std::chrono::milliseconds::rep>(limits.time.count(), 1);
  return static_cast<rlim_t>((ms + 999) / 1000);
}

// Lowers a resource limit of this process to at most value (soft) and value + slack (hard).
void Lower(int resource, rlim_t value, rlim_t slack) {
  rlimit current{};
  if (::getrlimit(resource, &current) != 0) return;
  rlimit lowered{};
  lowered.rlim_max = current.rlim_max == RLIM_INFINITY ? value + slack : std::min(current.rlim_max, value + slack);
  lowered.rlim_cur = std::min(value, lowered.rlim_max);
  ::setrlimit(resource, &lowered);
}

// The child, after the fork: it never returns.
[[noreturn]] void BeChild(int fd, pid_t parent, const ChildLimits& limits,
                          const std::function<void(ChildChannel&)>& work) {
  // The child goes with its parent; a parent gone before the death signal was set is
  // seen by the parent's pid having changed.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(kExitParentGone);
  // A fault ends the child at once with its signal, which the parent reports, rather than
  // in the handlers of the caller (a host's, a sanitizer's or a fuzzer's), which would take
  // it for their own process's.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU})
    ::sigaction(signal, &defaults, nullptr);
  // A write to a pipe whose reader is gone fails with EPIPE instead of killing.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  Lower(RLIMIT_CORE, 0, 0);
  // SIGXCPU at the limit, SIGKILL a second later.
  Lower(RLIMIT_CPU, CpuSeconds(limits), 1);
  // The memory limit is on what the child adds to the address space it shares with the
  // caller at the fork, however large the caller (a host application) is.
  if (limits.memory != 0 && MemoryLimitApplies()) {
    AddressSpace(gStartSize, gStartPeak);
    gMemoryLimit = limits.memory;
    Lower(RLIMIT_AS, static_cast<rlim_t>(gStartSize + limits.memory), 0);
  }

  // The child's output, and whatever the caller's stdio buffers held, go nowhere.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ChildChannel channel(fd);
  try {
    work(channel);
  } catch (...) {
    ::_exit(kExitUncaught);
  }
  ::_exit(0);
}

// Waits for the child's end; true with its status, false when another reaped it first.
bool Reap(pid_t child, int& status) {
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

bool MemoryLimitApplies() noexcept {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

bool ReachedMemoryLimit() {
  if (gMemoryLimit == 0) return false;
  std::size_t size = 0;
  std::size_t peak = 0;
  AddressSpace(size, peak);
  // Near: within the larger of a sixteenth of the limit and 16 MiB, what a request that
  // failed may have asked for.
  const std::size_t near = std::max(gMemoryLimit / 16, std::size_t{16} << 20);
  return peak > gStartPeak && peak + near >= gStartSize + gMemoryLimit;
}

bool ChildChannel::Send(std::uint8_t tag, std::string_view payload) {
  if (payload.size() > kMaxFrame) return false;
  char header[kHeader];
  header[0] = static_cast<char>(tag);
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::memcpy(header + 1, &length, sizeof length);
  return SendRaw(std::string_view(header, kHeader)) && SendRaw(payload);
}

bool ChildChannel::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool RunInChild(const ChildLimits& limits, const std::function<void(ChildChannel&)>& work, const FrameHandler& handle,
                std::string& reason) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    reason = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  const Clock::time_point deadline = Clock::now() + limits.time;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    reason = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (child == 0) {
    ::close(ends[0]);
    BeChild(ends[1], parent, limits, work);
  }
  ::close(ends[1]);
  const int in = ends[0];
  // Should handle throw, the child goes too.
  struct Guard {
    pid_t child;
    int in;
    bool armed = true;
    ~Guard() {
      if (!armed) return;
      ::close(in);
      ::kill(child, SIGKILL);
      int status = 0;
      Reap(child, status);
    }
  } guard{child, in};

  // Frames as they arrive; the buffer holds at most one frame not yet handled.
  std::string buffer;
  std::size_t at = 0;   // the start of the next frame in buffer
  std::string refused;  // why the parent stopped reading
  bool timedOut = false;
  bool cancelled = false;
  bool ended = false;  // the pipe was closed by the child
  char chunk[1 << 16];
  // The wait for the child is cut into pieces when it may be cancelled.
  const auto piece = limits.cancelled ? kCancelPoll.count() : std::chrono::milliseconds::rep{1} << 30;
  while (!ended && refused.empty()) {
    if (limits.cancelled && limits.cancelled()) {
      cancelled = true;
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{in, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min(left, piece)));
    if (ready < 0 && errno != EINTR) {
      refused = std::string("cannot wait for its answer: ") + std::strerror(errno);
      break;
    }
    if (ready <= 0) continue;
    const ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      refused = std::string("cannot read its answer: ") + std::strerror(errno);
      break;
    }
    if (got == 0) {
      ended = true;
      break;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
    while (refused.empty() && buffer.size() - at >= kHeader) {
      std::uint32_t length = 0;
      std::memcpy(&length, buffer.data() + at + 1, sizeof length);
      if (length > kMaxFrame) {
        refused = "its answer is malformed (a frame of " + std::to_string(length) + " bytes)";
        break;
      }
      if (buffer.size() - at < kHeader + length) break;
      const auto tag = static_cast<std::uint8_t>(buffer[at]);
      if (!handle(tag, std::string_view(buffer).substr(at + kHeader, length), refused) && refused.empty())
        refused = "its answer was not taken";
      at += kHeader + length;
    }
    if (at == buffer.size()) {
      buffer.clear();
      at = 0;
    } else if (at > (1U << 20)) {
      buffer.erase(0, at);
      at = 0;
    }
  }
  guard.armed = false;
  ::close(in);

  // The child closes its end only as it exits: wait for that until the deadline.
  int status = 0;
  bool reaped = false;
  bool lost = false;  // reaped by someone else
  if (ended && refused.empty()) {
    for (int pause = 1;;) {
      const pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done == child) {
        reaped = true;
        break;
      }
      if (done < 0 && errno != EINTR) {
        lost = true;
        break;
      }
      if (Clock::now() >= deadline) {
        timedOut = true;
        break;
      }
      ::poll(nullptr, 0, pause);
      pause = std::min(pause * 2, 50);
    }
  }
  if (!reaped && !lost) {
    ::kill(child, SIGKILL);
    lost = !Reap(child, status);
  }

  if (cancelled) {
    reason = kCancelled;
    return false;
  }
  if (timedOut) {
    reason = "it ran longer than its time limit of " + Duration(limits.time) + " and was stopped";
    return false;
  }
  if (!refused.empty()) {
    reason = refused;
    return false;
  }
  if (!lost && WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    reason = "killed by " + SignalName(signal);
    if (signal == SIGXCPU) reason += " (it used up its CPU time limit of " + std::to_string(CpuSeconds(limits)) + " s)";
    return false;
  }
  if (!lost && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    reason = WEXITSTATUS(status) == kExitUncaught ? "it stopped on an unexpected exception"
                                                  : "it exited with status " + std::to_string(WEXITSTATUS(status));
    return false;
  }
  if (at != buffer.size()) {
    reason = "its answer was cut short";
    return false;
  }
  return true;
}

}  // namespace vlx::import
