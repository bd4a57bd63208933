// The sweep: reading the host's trace, the plan and its even sample, each run's verdict
// on a program that ends each way at a known plan (SweepFixture.cpp), the refusals, and
// vlxdoc sweep's table, report and exit code.
#include <gmock/gmock.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "ToolTest.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitSweep.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace sweep = vlxdoc::sweep;
using ::testing::HasSubstr;
using ::testing::Not;

// The sweep tests run this program as their command; the refusal test also takes its folder, to
// name a program there that does not exist.
const std::string kFixture = VLX_SWEEP_FIXTURE;

// Feeds the text to the trace reader as a stream, so the trace tests need no file. A Failure the
// reader throws passes through to the caller, which the test of malformed lines depends on.
sweep::TraceSummary Read(const std::string& text) {
  std::istringstream in(text);
  return sweep::ReadTrace(in);
}

TEST(SweepTraceTest, LearnsEachOperationsHighestCountFaultsAndTheExitLine) {
  const sweep::TraceSummary summary = Read(
      R"({"kind":"start","version":1,"pid":12,"faults":null}
{"kind":"call","seq":1,"function":"VLXDocumentOpen","arguments":["text","document-out"],"result":"S_OK","record":null,"operations":[{"operation":"CATDocumentServices::Open","serial":3,"count":1,"outcome":"proceed","arguments":[]},{"operation":"CATDocument::DocReadOnly","serial":3,"count":1,"outcome":"proceed","arguments":[]}]}
{"kind":"operation","operation":"CATDocumentServices::Open","serial":0,"count":2,"outcome":"proceed","arguments":[]}
{"kind":"call","seq":2,"function":"VLXGetChildrenProduct","arguments":[],"result":"VLXCAAError","record":{"key":"VLXCAAError","parameters":[],"severity":1},"operations":[{"operation":"CATIProduct::GetChildren","serial":9,"count":1,"outcome":"null","arguments":[]}]}
{"kind":"truncated","moreCalls":40}
{"kind":"exit","liveObjects":0,"liveReferences":2}
)");
  EXPECT_TRUE(summary.started);
  // The highest count is kept, not the number of lines: Open stands once inside a call with count
  // 1 and once on an operation line of its own with count 2, which gives 2. Both kinds of line
  // must therefore be read.
  EXPECT_EQ(summary.reached, (std::map<std::string, std::uint64_t>{{"CATDocument::DocReadOnly", 1},
                                                                   {"CATDocumentServices::Open", 2},
                                                                   {"CATIProduct::GetChildren", 1}}));
  // Of the four outcomes in the trace only GetChildren's is not "proceed", so it alone is a fault.
  // Its function is not on the operation itself but comes from the call line around it.
  ASSERT_EQ(summary.faults.size(), 1u);
  EXPECT_EQ(summary.faults[0].operation, "CATIProduct::GetChildren");
  EXPECT_EQ(summary.faults[0].count, 1u);
  EXPECT_EQ(summary.faults[0].outcome, "null");
  EXPECT_EQ(summary.faults[0].function, "VLXGetChildrenProduct");
  EXPECT_EQ(summary.lastFunction, "VLXGetChildrenProduct");
  EXPECT_EQ(summary.truncated, 40u);
  ASSERT_TRUE(summary.exit);
  // The two totals differ in the trace, 0 and 2, so that a reader that swapped them would fail
  // here.
  EXPECT_EQ(summary.exit->objects, 0);
  EXPECT_EQ(summary.exit->references, 2);
}

TEST(SweepTraceTest, AnUnfinishedLastLineIsLeftOut) {
  // As a process killed while it wrote leaves its trace.
  const sweep::TraceSummary summary = Read(
      "{\"kind\":\"start\",\"version\":1,\"pid\":1,\"faults\":null}\n"
      "{\"kind\":\"operation\",\"operation\":\"A::B\",\"serial\":0,\"count\":1,\"outcome\":\"proceed\"}\n"
      "{\"kind\":\"exit\",\"liveObj");
  EXPECT_TRUE(summary.started);
  EXPECT_EQ(summary.reached.at("A::B"), 1u);
  // The cut exit line counts as no exit line at all, and reading it raises no failure. The sweep
  // needs this, since it also reads the traces of runs that crashed or were stopped.
  EXPECT_FALSE(summary.exit);
}

TEST(SweepTraceTest, RefusesMalformedLinesNamingTheLine) {
  // Each bad line here ends with a newline, unlike the cut last line in the test above, so it is
  // refused instead of left out. The first case has a good line before the bad one, which shows
  // that lines are counted from 1. The last case is one character over the longest line allowed.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"{\"kind\":\"start\"}\nnot json\n", "trace line 2 is no JSON object"},
      {"[1,2]\n", "trace line 1 is no JSON object"},
      {"{\"kind\":\"mystery\"}\n", "trace line 1: no known kind"},
      {"{\"kind\":\"operation\",\"operation\":\"A::B\"}\n", "trace line 1: an operation without its name or count"},
      {"{\"kind\":\"call\",\"operations\":[{\"count\":1}]}\n", "trace line 1: an operation without its name or count"},
      {"{\"kind\":\"call\",\"operations\":{}}\n", "trace line 1: its operations are no array"},
      {"{\"kind\":\"exit\",\"liveObjects\":0}\n", "trace line 1: an exit line without its live totals"},
      {std::string(sweep::kMaxTraceLine + 1, ' ') + "\n", "trace line 1 is longer than"},
  };
  for (const auto& c : cases) {
    try {
      Read(c.text);
      // Only the first 80 characters are shown, because the case of the overlong line would
      // otherwise fill the test's output.
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 80);
    } catch (const vlxdoc::Failure& failure) {
      EXPECT_THAT(failure.what(), HasSubstr(c.message)) << c.text.substr(0, 80);
    }
  }
}

TEST(SweepPlanTest, OneRunPerMatchingOperationCallAndKindInOrder) {
  const std::map<std::string, std::uint64_t> reached{{"CATIProduct::GetChildren", 2}, {"CATDocument::DocReadOnly", 1}};
  // The order is by operation, then call number, then kind in the order given. DocReadOnly is
  // reached too, but the pattern leaves it out.
  const std::vector<sweep::PlannedRun> runs = sweep::PlanRuns(reached, "CATIProduct::*", {"fail", "null"});
  std::vector<std::string> plans;
  for (const sweep::PlannedRun& run : runs) plans.push_back(run.Plan());
  EXPECT_EQ(plans, (std::vector<std::string>{"CATIProduct::GetChildren@1:fail", "CATIProduct::GetChildren@1:null",
                                              "CATIProduct::GetChildren@2:fail", "CATIProduct::GetChildren@2:null"}));
  // Three calls were reached, two of GetChildren and one of DocReadOnly, and each is planned with
  // all five kinds: 3 * 5 = 15.
  EXPECT_EQ(sweep::PlanRuns(reached, "*", sweep::Kinds()).size(), 15u);
  // A pattern that matches nothing gives an empty plan here; it is Sweep that turns this into a
  // refusal, as RefusesWhatCannotBeSwept checks.
  EXPECT_TRUE(sweep::PlanRuns(reached, "Nothing*", sweep::Kinds()).empty());
}

TEST(SweepPlanTest, ASampleIsSpreadEvenlyAndHasNoRunTwice) {
  std::vector<sweep::PlannedRun> runs;
  for (std::uint64_t call = 1; call <= 1000; ++call) runs.push_back({"A::B", call, "fail"});
  // A limit equal to the number of runs, or above it, leaves the plan whole.
  EXPECT_EQ(sweep::SampleEvenly(runs, 1000).size(), 1000u);
  EXPECT_EQ(sweep::SampleEvenly(runs, 5000).size(), 1000u);
  const std::vector<sweep::PlannedRun> sample = sweep::SampleEvenly(runs, 7);
  ASSERT_EQ(sample.size(), 7u);
  std::vector<std::uint64_t> calls;
  for (const sweep::PlannedRun& run : sample) calls.push_back(run.call);
  // Run i of the sample stands at index i * 1000 / 7, rounded down: 0, 142, 285, 428, 571, 714,
  // 857. Calls are numbered from 1, so each is one higher. The first run is always taken and the
  // last, 1000, is not.
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{1, 143, 286, 429, 572, 715, 858}));
  const std::vector<sweep::PlannedRun> one = sweep::SampleEvenly(runs, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].call, 1u);
}

// The fixture's sweep, each of its runs found by its plan.
class SweepRunTest : public FolderTest {
 protected:
  SweepRunTest() : FolderTest("sweep_run_test") {}
  // Options for a sweep of the fixture, with the arguments placed after the program's name. The
  // timeout is short because the plan Fixture::Close@1:raise-other never ends and so costs its
  // whole timeout in each sweep that includes it.
  static sweep::Options FixtureOptions(std::vector<std::string> arguments = {}) {
    sweep::Options options;
    options.command = {kFixture};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.timeoutSeconds = 1;
    options.jobs = 4;
    return options;
  }
  // Finds a run by its plan, so the tests need not know its position. The result refers into the
  // report, which must outlive it. A plan that was not run throws, which ends the test at that
  // point.
  static const sweep::RunResult& RunOf(const sweep::Report& report, const std::string& plan) {
    for (const sweep::RunResult& run : report.runs)
      if (run.planned.Plan() == plan) return run;
    throw std::runtime_error("no run " + plan);
  }
  // Files kept for findings outlast the sweep, so a test that expects findings has to delete them
  // itself. The folder's name is empty when nothing was kept. Errors go to an error_code, so a
  // failed removal does not fail the test.
  static void RemoveKept(const sweep::Report& report) {
    std::error_code error;
    if (!report.folder.empty()) fs::remove_all(report.folder, error);
  }
};

TEST_F(SweepRunTest, EachRunIsClassifiedByHowItEnded) {
  std::vector<std::size_t> progress;
  sweep::Options options = FixtureOptions();
  // Called once per planned run, with the total known from the first call on. It appends to the
  // vector without a lock, so the test relies on these calls not overlapping although four jobs
  // run at a time.
  options.progress = [&](std::size_t done, std::size_t total) {
    progress.push_back(done);
    EXPECT_EQ(total, 20u);
  };
  const sweep::Report report = sweep::Sweep(options);
  // Open twice, Read and Close once: 4 calls by 5 kinds.
  EXPECT_EQ(report.reached, (std::map<std::string, std::uint64_t>{
                                {"Fixture::Close", 1}, {"Fixture::Open", 2}, {"Fixture::Read", 1}}));
  ASSERT_EQ(report.runs.size(), 20u);
  EXPECT_EQ(report.planned, 20u);
  EXPECT_FALSE(report.sampled);
  EXPECT_EQ(progress.size(), 20u);
  EXPECT_EQ(progress.back(), 20u);

  // One plan for each way the fixture can end, and some that change nothing. Close@1:null exits
  // with status 0 and still counts as leaked, because _exit skips the exit line and nothing then
  // shows that all objects were released. The fixture writes one number for both live totals,
  // hence 1 and 1 in the other leak.
  const struct {
    std::string plan;
    sweep::Verdict verdict;
    std::string reason;
  } expected[] = {
      {"Fixture::Open@1:null", sweep::Verdict::Passed, ""},
      {"Fixture::Open@2:fail", sweep::Verdict::Passed, ""},
      {"Fixture::Open@2:null", sweep::Verdict::Crashed, "ended by signal 6"},
      {"Fixture::Read@1:fail", sweep::Verdict::FailedCleanly, ""},
      {"Fixture::Read@1:raise-nothing", sweep::Verdict::FailedCleanly, ""},
      {"Fixture::Close@1:fail", sweep::Verdict::Leaked, "1 host objects and 1 references live at exit"},
      {"Fixture::Close@1:raise-other", sweep::Verdict::Hung, "still running at the timeout"},
      {"Fixture::Close@1:null", sweep::Verdict::Leaked, "without the trace's exit line"},
      {"Fixture::Close@1:raise-host-error", sweep::Verdict::Passed, ""},
  };
  for (const auto& e : expected) {
    const sweep::RunResult& run = RunOf(report, e.plan);
    EXPECT_EQ(run.verdict, e.verdict) << e.plan << ": " << run.reason;
    EXPECT_THAT(run.reason, HasSubstr(e.reason)) << e.plan;
    // A finding's trace and output are kept; nothing else is.
    EXPECT_EQ(!run.trace.empty(), sweep::IsFinding(e.verdict)) << e.plan;
    if (!run.trace.empty()) {
      EXPECT_TRUE(fs::exists(run.trace)) << e.plan;
    }
  }
  EXPECT_EQ(RunOf(report, "Fixture::Read@1:fail").exitCode, 1);
  EXPECT_THAT(RunOf(report, "Fixture::Read@1:fail").outputTail, HasSubstr("VLXGetChildrenProduct failed"));
  EXPECT_EQ(RunOf(report, "Fixture::Open@2:null").signal, 6);
  // The 20 runs add up from the fixture's rules: Open@2:null crashes, Close hangs once and leaks
  // twice, and all five kinds on Read fail cleanly. That leaves nine runs of Open and two of Close
  // that pass.
  EXPECT_EQ(report.Count(sweep::Verdict::Crashed), 1u);
  EXPECT_EQ(report.Count(sweep::Verdict::Hung), 1u);
  EXPECT_EQ(report.Count(sweep::Verdict::Leaked), 2u);
  EXPECT_EQ(report.Count(sweep::Verdict::FailedCleanly), 5u);
  EXPECT_EQ(report.Count(sweep::Verdict::Passed), 11u);
  EXPECT_FALSE(report.Clean());

  // The crashed run's kept trace shows the fault at the planned operation and call.
  const sweep::RunResult& crashed = RunOf(report, "Fixture::Open@2:null");
  // The fixture flushes each call line before it acts on the fault, so the call that led to the
  // abort is in the file. The abort skips its Exit function, and so the trace has no exit line.
  const sweep::TraceSummary kept = sweep::ReadTraceFile(crashed.trace);
  ASSERT_EQ(kept.faults.size(), 1u);
  EXPECT_EQ(kept.faults[0].operation, "Fixture::Open");
  EXPECT_EQ(kept.faults[0].count, 2u);
  EXPECT_EQ(kept.faults[0].outcome, "null");
  EXPECT_FALSE(kept.exit);
  ASSERT_FALSE(report.folder.empty());
  std::set<fs::path> files;
  for (const auto& entry : fs::directory_iterator(report.folder)) files.insert(entry.path().filename());
  EXPECT_EQ(files.size(), 8u);  // trace and output of the 4 findings
  RemoveKept(report);
}

TEST_F(SweepRunTest, TheOperationsAndKindsChosenAloneAreRun) {
  sweep::Options options = FixtureOptions();
  // The bracket matches Open and Read but not Close, which keeps the hanging and leaking plans
  // out. Open@2 crashes only with the kind null, which is not chosen either.
  options.operations = "Fixture::[OR]*";
  options.kinds = {"fail", "raise-other"};
  const sweep::Report report = sweep::Sweep(options);
  std::vector<std::string> plans;
  for (const sweep::RunResult& run : report.runs) plans.push_back(run.planned.Plan());
  EXPECT_EQ(plans, (std::vector<std::string>{"Fixture::Open@1:fail", "Fixture::Open@1:raise-other",
                                              "Fixture::Open@2:fail", "Fixture::Open@2:raise-other",
                                              "Fixture::Read@1:fail", "Fixture::Read@1:raise-other"}));
  // Both runs of Read exit 1 and the report is still clean: a failure that is reported and leaves
  // nothing live is no finding.
  EXPECT_TRUE(report.Clean());
  EXPECT_TRUE(report.folder.empty());  // nothing kept: the folder is gone
}

TEST_F(SweepRunTest, AKeptFilePastItsLimitIsCutAndWhatWasCutIsCounted) {
  // The leaked run (Fixture::Close@1:fail) after 2000 lines of output and 200 calls more.
  constexpr int kLines = 2000;
  // The exact size of what the fixture prints, 63 + 720 + 8100 + 10010 = 18893 bytes for numbers
  // of one to four digits. It is well past the limit of 4096, so the first pass must cut.
  std::uintmax_t outputBytes = 0;
  for (int i = 1; i <= kLines; ++i) outputBytes += ("line " + std::to_string(i) + "\n").size();
  for (const std::uintmax_t limit : {std::uintmax_t{4096}, sweep::kKeptFileBytes}) {
    SCOPED_TRACE(limit);
    sweep::Options options = FixtureOptions({"--steps", "200", "--print", std::to_string(kLines)});
    options.operations = "Fixture::Close";
    options.kinds = {"fail"};
    options.keptFileBytes = limit;
    const sweep::Report report = sweep::Sweep(options);
    ASSERT_EQ(report.runs.size(), 1u);
    const sweep::RunResult& run = report.runs[0];
    ASSERT_EQ(run.verdict, sweep::Verdict::Leaked);
    const std::string output = Content(run.output);
    const std::string trace = Content(run.trace);
    if (limit == sweep::kKeptFileBytes) {
      // Within the limit: kept whole.
      EXPECT_EQ(run.outputDropped, 0u);
      EXPECT_EQ(run.traceDropped, 0u);
      EXPECT_EQ(output.size(), outputBytes);
    } else {
      // The output's end, from a line's start; the trace's start line and its last lines,
      // still a trace that reads to its exit line.
      EXPECT_LE(output.size(), limit);
      EXPECT_LE(trace.size(), limit);
      // What was dropped and what was kept must add up to all that was written, including any part
      // of a line removed so that the rest begins at a line's start.
      EXPECT_EQ(run.outputDropped + output.size(), outputBytes);
      EXPECT_THAT(output, ::testing::StartsWith("line "));
      EXPECT_THAT(output, ::testing::EndsWith("line 2000\n"));
      // The trace's full size is not worked out here, so the test asks only that something was
      // dropped.
      EXPECT_GT(run.traceDropped, 0u);
      EXPECT_THAT(trace, ::testing::StartsWith("{\"kind\":\"start\""));
      const sweep::TraceSummary kept = sweep::ReadTraceFile(run.trace);
      ASSERT_TRUE(kept.exit);
      EXPECT_EQ(kept.exit->objects, 1);
      EXPECT_EQ(kept.lastFunction, "VLXDocumentClose");
      const boost::json::object json = boost::json::parse(sweep::ReportJson(report)).as_object();
      const boost::json::object& reported = json.at("runs").as_array().at(0).as_object();
      EXPECT_EQ(reported.at("outputDropped").to_number<std::uintmax_t>(), run.outputDropped);
      EXPECT_EQ(reported.at("traceDropped").to_number<std::uintmax_t>(), run.traceDropped);
    }
    RemoveKept(report);
  }
  sweep::Options small = FixtureOptions();
  // A limit as small as this is refused as a usage failure; files are not cut down to it.
  small.keptFileBytes = 100;
  EXPECT_THROW(sweep::Sweep(small), vlxdoc::UsageFailure);
}

TEST_F(SweepRunTest, APlanPastMaxRunsIsSampledAndSaysSo) {
  sweep::Options options = FixtureOptions({"--steps", "100"});
  options.operations = "Fixture::Step";
  options.kinds = {"fail"};
  options.maxRuns = 10;
  const sweep::Report report = sweep::Sweep(options);
  // The report keeps the size of the full plan, 100 calls by one kind, beside the 10 runs made.
  // The sample takes indexes 0, 10, ... 90, so its calls go from 1 to 91.
  EXPECT_EQ(report.planned, 100u);
  EXPECT_TRUE(report.sampled);
  ASSERT_EQ(report.runs.size(), 10u);
  EXPECT_EQ(report.runs[0].planned.call, 1u);
  EXPECT_EQ(report.runs[9].planned.call, 91u);
}

TEST_F(SweepRunTest, RefusesWhatCannotBeSwept) {
  // Each case starts from options that work and changes one thing. The first two fail in the run
  // with nothing planned: it has to reach the host, to learn what can be planned, and has to pass,
  // or a later failure could not be put down to a fault.
  const struct {
    sweep::Options options;
    std::string message;
  } cases[] = {
      {FixtureOptions({"--no-trace"}), "never reached the host"},
      {FixtureOptions({"--fail"}), "with nothing planned, " + kFixture + " failed cleanly (exit 1)"},
      {[] {
         sweep::Options o = FixtureOptions();
         o.command = {(fs::path(kFixture).parent_path() / "no-such-program").string()};
         return o;
       }(),
       "cannot start"},
      {[] {
         sweep::Options o = FixtureOptions();
         o.operations = "CATIProduct::*";
         return o;
       }(),
       "no operation that " + kFixture + " reaches matches \"CATIProduct::*\" (it reaches 3 operations)"},
      {[] {
         sweep::Options o = FixtureOptions();
         o.kinds = {"explode"};
         return o;
       }(),
       "no fault kind \"explode\""},
      {[] {
         sweep::Options o = FixtureOptions();
         o.command.clear();
         return o;
       }(),
       "no command to sweep"},
  };
  for (const auto& c : cases) {
    try {
      sweep::Sweep(c.options);
      ADD_FAILURE() << "swept: " << c.message;
    } catch (const vlxdoc::Failure& failure) {
      EXPECT_THAT(failure.what(), HasSubstr(c.message));
    }
  }
}

TEST_F(SweepRunTest, ACancelEndsTheRunsAndTheSweep) {
  sweep::Options options = FixtureOptions();
  options.operations = "Fixture::Close";
  options.kinds = {"raise-other"};  // a run that never ends
  options.timeoutSeconds = 60;
  int asked = 0;
  // The first three questions are answered no and later ones yes. The message checked below shows
  // that the plan of one run was already made when the cancel took effect, and that the run had
  // not finished.
  options.cancelled = [&] { return ++asked > 3; };
  const auto started = std::chrono::steady_clock::now();
  try {
    sweep::Sweep(options);
    ADD_FAILURE() << "not cancelled";
  } catch (const vlxdoc::Failure& failure) {
    EXPECT_STREQ(failure.what(), "cancelled after 0 of 1 runs");
  }
  // Far less than the timeout of 60 seconds, so only the cancel can have ended a run that never
  // ends by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// vlxdoc sweep end to end.
class VlxdocSweepTest : public FolderTest {
 protected:
  VlxdocSweepTest() : FolderTest("vlxdoc_sweep_test") {}
};

TEST_F(VlxdocSweepTest, PrintsTheTableWritesTheReportAndFailsOnFindings) {
  const fs::path json = folder_ / "report.json";
  // Everything after "--" is the command to sweep, so its own options cannot be taken for those of
  // vlxdoc.
  const ProgramRun run = Vlxdoc({"sweep", "--timeout", "1", "--jobs", "4", "--json", json.string(), "--", kFixture});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The text is compared with its spacing, so this also fixes the column widths. Open has 10 runs
  // because it is called twice, with five kinds each.
  EXPECT_THAT(run.out, HasSubstr("operation        runs  passed  failed cleanly  crashed  hung  leaked\n"
                                 "Fixture::Close      5       2               0        0     1       2\n"
                                 "Fixture::Open      10       9               0        1     0       0\n"
                                 "Fixture::Read       5       0               5        0     0       0\n"
                                 "total              20      11               5        1     1       2\n"));
  EXPECT_THAT(run.out, HasSubstr("crashed Fixture::Open@2:null: ended by signal 6"));
  EXPECT_THAT(run.out, HasSubstr("FOUND crashes, hangs or leaks"));
  const boost::json::value report = boost::json::parse(Content(json));
  EXPECT_EQ(report.at("counts").at("crashed"), 1);
  EXPECT_EQ(report.at("counts").at("failedCleanly"), 5);
  EXPECT_EQ(report.at("clean"), false);
  EXPECT_EQ(report.at("runs").as_array().size(), 20u);
  EXPECT_EQ(report.at("reached").at("Fixture::Open"), 2);
  // The command leaves the findings' files behind for its user, so the test takes their folder
  // from the report and deletes it.
  const fs::path kept = std::string(report.at("folder").as_string());
  EXPECT_TRUE(fs::is_directory(kept));
  fs::remove_all(kept);
}

TEST_F(VlxdocSweepTest, ACleanSweepExitsZero) {
  // Read is called once, so two kinds make two runs, and both fail cleanly, which still exits 0.
  // The three operations reached are those of the run with nothing planned, before the pattern is
  // applied. The match stops at "took " because the time after it varies.
  const ProgramRun run =
      Vlxdoc({"sweep", "--operations", "Fixture::Read", "--kinds", "fail,null", "--", kFixture});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("2 runs, 3 operations reached, kinds fail,null: no crash, hang or leak\ntook "));
}

TEST_F(VlxdocSweepTest, AReportThatCannotBeWrittenIsRefusedBeforeAnyRun) {
  // The report's folder does not exist. The command has to find this out before it spends time on
  // runs, and must not create the folder.
  const fs::path json = folder_ / "missing" / "report.json";
  const ProgramRun run = Vlxdoc({"sweep", "--json", json.string(), "--", kFixture});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("cannot write the report " + json.string()));
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(json.parent_path()));
}

TEST_F(VlxdocSweepTest, BadInputIsAUsageError) {
  // An unknown kind, a limit of no runs and a missing command are faults of the command line, and
  // exit 2 with nothing on standard output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sweep", "--kinds", "explode", "--", kFixture},
        std::vector<std::string>{"sweep", "--max-runs", "0", "--", kFixture}, std::vector<std::string>{"sweep"}}) {
    const ProgramRun run = Vlxdoc(args);
    EXPECT_EQ(run.exitCode, 2) << args[1];
    EXPECT_EQ(run.out, "");
  }
  // This command line is well formed and only the program is missing, so the exit code is 1, that
  // of a failure, and not 2.
  const ProgramRun missing = Vlxdoc({"sweep", "--", (folder_ / "nothing").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("cannot start"));
  // No report and no folder of runs is left when the sweep was refused.
  EXPECT_THAT(missing.out, Not(HasSubstr("operation")));
}

}  // namespace
}  // namespace vlx::test
