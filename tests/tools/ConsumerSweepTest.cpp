// Real programs on the library under the sweep: examples/consumer's list_children and vlxdoc
// tree on the example cell pass or fail cleanly under every fault they meet, and a careless
// copy of list_children (careless/) is caught crashing at the call whose null it used.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ToolTest.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitSweep.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace sweep = vlxdoc::sweep;

const std::string kCell = (kExample / "RobotCell.json").string();

sweep::Options Swept(std::vector<std::string> command) {
  sweep::Options options;
  options.command = std::move(command);
  options.jobs = 4;
  options.timeoutSeconds = 20;
  options.maxRuns = 10000;
  return options;
}

void RemoveKept(const sweep::Report& report) {
  std::error_code error;
  if (!report.folder.empty()) fs::remove_all(report.folder, error);
}

std::string Findings(const sweep::Report& report) {
  std::string text;
  for (const sweep::RunResult& run : report.runs)
    if (sweep::IsFinding(run.verdict))
      text += run.planned.Plan() + ": " + std::string(sweep::VerdictName(run.verdict)) + " " + run.reason + "\n" +
              run.outputTail + "\n";
  return text;
}

TEST(ConsumerSweepTest, TheConsumerPassesOrFailsCleanlyUnderEveryFault) {
  const sweep::Report report = sweep::Sweep(Swept({VLX_LIST_CHILDREN, kCell}));
  RemoveKept(report);
  EXPECT_FALSE(report.sampled);
  EXPECT_TRUE(report.Clean()) << Findings(report);
  // The faults took effect: its failures are the library's records, reported.
  EXPECT_GT(report.Count(sweep::Verdict::FailedCleanly), 0u);
  for (const sweep::RunResult& run : report.runs) {
    if (run.verdict == sweep::Verdict::FailedCleanly) {
      EXPECT_THAT(run.outputTail, ::testing::HasSubstr("list_children: ")) << run.planned.Plan();
    }
  }
}

TEST(ConsumerSweepTest, TheCarelessCopyIsCaughtAtTheCallWhoseNullItUsed) {
  const sweep::Report report = sweep::Sweep(Swept({VLX_CARELESS_LIST_CHILDREN, kCell}));
  ASSERT_GT(report.Count(sweep::Verdict::Crashed), 0u);
  EXPECT_EQ(report.Count(sweep::Verdict::Hung), 0u);
  EXPECT_EQ(report.Count(sweep::Verdict::Leaked), 0u) << Findings(report);
  int inTheCarelessCall = 0;
  for (const sweep::RunResult& run : report.runs) {
    if (run.verdict != sweep::Verdict::Crashed) continue;
    SCOPED_TRACE(run.planned.Plan());
    // Its trace is kept, and shows the planned fault at that operation and call; the
    // last call it made is the one whose result the copy ignored (the fault may come
    // earlier: an open that fails with no record leaves no current editor either).
    ASSERT_FALSE(run.trace.empty());
    ASSERT_TRUE(fs::exists(run.trace));
    const sweep::TraceSummary trace = sweep::ReadTraceFile(run.trace);
    EXPECT_EQ(trace.lastFunction, "VLXGetTopLevelProductFromCurrentEditor");
    EXPECT_FALSE(trace.exit);
    ASSERT_EQ(run.faults.size(), 1u);
    EXPECT_EQ(run.faults[0].operation, run.planned.operation);
    EXPECT_EQ(run.faults[0].count, run.planned.call);
    EXPECT_EQ(run.faults[0].outcome, run.planned.kind);
    if (run.faults[0].function == "VLXGetTopLevelProductFromCurrentEditor") ++inTheCarelessCall;
  }
  // Faults of the careless call's own operations among them.
  EXPECT_GT(inTheCarelessCall, 0);
  RemoveKept(report);
}

TEST(ConsumerSweepTest, WhatIsLiveAtExitIsWhatTheProgramStillHolds) {
  // The host ends its session at exit, before the trace's exit line: list_children, which
  // leaves the documents it opened to the session, ends with nothing live; a copy that
  // keeps a reference it never releases is reported leaked, the product and what it holds
  // still live.
  const fs::path folder = fs::temp_directory_path() / ("consumer_exit_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const sweep::RunResult plain =
      sweep::RunOnce({VLX_LIST_CHILDREN, kCell}, {}, folder / "plain.jsonl", folder / "plain.out", 20);
  EXPECT_EQ(plain.verdict, sweep::Verdict::Passed) << plain.reason;
  ASSERT_TRUE(plain.live);
  EXPECT_EQ(plain.live->objects, 0);
  EXPECT_EQ(plain.live->references, 0);

  const sweep::RunResult leaky =
      sweep::RunOnce({VLX_LEAKY_LIST_CHILDREN, kCell}, {}, folder / "leaky.jsonl", folder / "leaky.out", 20);
  EXPECT_EQ(leaky.exitCode, 0);
  EXPECT_EQ(leaky.verdict, sweep::Verdict::Leaked);
  ASSERT_TRUE(leaky.live);
  EXPECT_GT(leaky.live->objects, 0);
  EXPECT_GT(leaky.live->references, 0);
  EXPECT_THAT(leaky.reason, ::testing::HasSubstr("live at exit"));
  fs::remove_all(folder);

  // A sweep of it stops at its first run, which leaks with nothing planned.
  try {
    sweep::Sweep(Swept({VLX_LEAKY_LIST_CHILDREN, kCell}));
    ADD_FAILURE() << "the sweep of a leaking command ran";
  } catch (const vlxdoc::Failure& failure) {
    EXPECT_THAT(failure.what(), ::testing::HasSubstr("with nothing planned"));
    EXPECT_THAT(failure.what(), ::testing::HasSubstr("leaked"));
  }
}

TEST(ConsumerSweepTest, VlxdocTreeOnTheCellHasNoCrashHangOrLeak) {
  const sweep::Report report = sweep::Sweep(Swept({VLXDOC_PROGRAM, "tree", kCell}));
  RemoveKept(report);
  EXPECT_FALSE(report.sampled);
  EXPECT_TRUE(report.Clean()) << Findings(report);
  EXPECT_GT(report.Count(sweep::Verdict::FailedCleanly), 0u);
}

}  // namespace
}  // namespace vlx::test
