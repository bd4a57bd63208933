// Instructions per iteration of a timed loop: a figure that the machine's load does not
// move, reported beside the time.
//
// Where the machine offers the hardware counter (perf_event_open of
// PERF_COUNT_HW_INSTRUCTIONS, user space only), a window counts the loop's instructions
// and reports them per iteration as the counter kInstructionsCounter. Where it does not,
// the program can be run under callgrind (bench/instructions.sh): a window then switches
// callgrind's collection on for the loop only and dumps the loop's counts, named by the
// benchmark and its iterations, for the script to read. Without either, a window does
// nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace vlx::bench {

// Whether the hardware counter of instructions can be read in this process (asked once).
bool HardwareInstructions() noexcept;
// Whether the program runs under callgrind.
bool UnderCallgrind() noexcept;

// Counts the instructions of one timed loop, from its construction to Report.
class InstructionWindow {
 public:
  // name: the benchmark's registered name, which names callgrind's dump.
  explicit InstructionWindow(std::string name);
  ~InstructionWindow();
  InstructionWindow(const InstructionWindow&) = delete;
  InstructionWindow& operator=(const InstructionWindow&) = delete;

  // Leaves out what runs from Pause to Resume (a timed loop's set-up).
  void Pause() noexcept;
  void Resume() noexcept;

  // Ends the window: sets kInstructionsCounter per iteration from the hardware counter,
  // or writes callgrind's dump; once only.
  void Report(benchmark::State& state);

 private:
  std::string name_;
  bool open_ = true;
};

}  // namespace vlx::bench
