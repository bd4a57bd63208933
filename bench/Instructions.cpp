/*
 * Counts the instructions of a stretch of benchmark code, through callgrind when the program runs
 * under it and otherwise through one perf counter kept for the process. The constructor starts the
 * count, Pause and Resume stop and restart it, and Report ends it and hands over the figure.
 * Windows share that counter or callgrind's collection switch, so two must not overlap.
 */
#include "Instructions.h"

#include <fmt/format.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <utility>

#include "MedianRatioReporter.h"

namespace vlx::bench {

namespace {

// The process's one counter of user-space instructions on this thread, opened on first
// use and disabled between windows; -1 when the machine has none.
int CounterFd() noexcept {
  static const int fd = [] {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof(attr);
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // Pid 0 with cpu -1 follows the calling thread on any CPU, so windows belong on the thread
    // that first asked. A failed open gives -1, which the static keeps without a retry.
    const long opened = ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    return static_cast<int>(opened);
  }();
  return fd;
}

}  // namespace

bool HardwareInstructions() noexcept { return CounterFd() >= 0; }

bool UnderCallgrind() noexcept { return RUNNING_ON_VALGRIND != 0; }

InstructionWindow::InstructionWindow(std::string name) : name_(std::move(name)) {
  if (UnderCallgrind()) {
    // Collection is off outside the windows (the script starts callgrind so).
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
  } else if (const int fd = CounterFd(); fd >= 0) {
    ::ioctl(fd, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  }
}

InstructionWindow::~InstructionWindow() {
  if (!open_) return;
  if (UnderCallgrind()) {
    CALLGRIND_TOGGLE_COLLECT;
  } else if (const int fd = CounterFd(); fd >= 0) {
    ::ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
  }
}

void InstructionWindow::Pause() noexcept {
  if (!open_) return;
  if (UnderCallgrind()) {
    // This flips the state rather than setting it, so Pause and Resume must alternate: a second
    // Pause would switch collection back on.
    CALLGRIND_TOGGLE_COLLECT;
  } else if (const int fd = CounterFd(); fd >= 0) {
    ::ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
  }
}

void InstructionWindow::Resume() noexcept {
  if (!open_) return;
  if (UnderCallgrind()) {
    CALLGRIND_TOGGLE_COLLECT;
  } else if (const int fd = CounterFd(); fd >= 0) {
    ::ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  }
}

void InstructionWindow::Report(benchmark::State& state) {
  if (!open_) return;
  // Keeps the destructor from toggling collection on again after the dump.
  open_ = false;
  if (UnderCallgrind()) {
    CALLGRIND_TOGGLE_COLLECT;
    const std::string description = fmt::format("vlx-bench {} {}", state.iterations(), name_);
    CALLGRIND_DUMP_STATS_AT(description.c_str());
    return;
  }
  const int fd = CounterFd();
  if (fd < 0) return;
  ::ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
  std::uint64_t count = 0;
  if (::read(fd, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count))) return;
  // The total is divided by the iterations: 5000000 instructions over 1000 iterations are reported
  // as 5000.
  state.counters[kInstructionsCounter] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
}

}  // namespace vlx::bench
