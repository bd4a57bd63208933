// Work run in a child process of its own, under limits on its time and memory, which
// answers through a pipe in frames (a tag and a payload). A crash, a signal, a limit hit
// or a malformed answer of the child becomes a reason, and the calling process lives on.
//
// The child is a fork of the caller without exec: it runs on a copy of the caller's
// memory, with the caller's thread only. It never returns into the caller's code, never
// runs its exit handlers and never flushes its stdio buffers (it leaves with _exit);
// its standard input and output are /dev/null, it writes no files and dumps no core.
// It dies with the thread that forked it (SIGKILL as the parent's death signal), and
// one forked by a parent that was gone before that took hold ends at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vlx::import {

struct ChildLimits {
  // Wall-clock time from the start to the end of the child; the CPU time limit is the
  // same, rounded up to whole seconds.
  std::chrono::milliseconds time{std::chrono::minutes(10)};
  // Address space in bytes that the child may add to what it shares with the caller at
  // the fork; 0 for no limit. Not applied in sanitizer builds.
  std::size_t memory = 0;
  // Asked at least every kCancelPoll while the child runs, when set: true kills the child
  // and the run fails with the reason kCancelled.
  std::function<bool()> cancelled;
};

inline constexpr std::chrono::milliseconds kCancelPoll{100};

// The largest frame the parent takes.
inline constexpr std::size_t kMaxFrame = std::size_t{256} << 20;

// The child's end of the pipe.
class ChildChannel {
 public:
  explicit ChildChannel(int fd) : fd_(fd) {}
  // Sends one frame; false when it cannot (the parent is gone, or the payload exceeds
  // kMaxFrame).
  bool Send(std::uint8_t tag, std::string_view payload);
  // Writes bytes as they are, no frame around them; false when it cannot.
  bool SendRaw(std::string_view bytes);

 private:
  int fd_;
};

// Takes a frame of the child as it arrives; false with the reason to stop the child.
using FrameHandler = std::function<bool(std::uint8_t tag, std::string_view payload, std::string& reason)>;

// Whether memory limits apply in this build (not under AddressSanitizer, whose shadow
// memory needs terabytes of address space).
bool MemoryLimitApplies() noexcept;

// In the child: whether its address space came near its memory limit at its peak (the
// kernel counts the peak from the fork). Where an allocation failed for the limit, the
// code that failed may only say that it failed.
bool ReachedMemoryLimit();

// Runs work in a child process and hands each frame it sends to handle, in the parent.
// True when the child sent only well-formed frames, handle took them all, and the child
// exited with status 0 within its limits (or was reaped by someone else once its pipe
// was closed). Otherwise false with the reason, such as "killed by SIGSEGV"; the child is
// reaped in every case.
bool RunInChild(const ChildLimits& limits, const std::function<void(ChildChannel&)>& work, const FrameHandler& handle,
                std::string& reason);

}  // namespace vlx::import
