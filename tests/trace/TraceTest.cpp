// The trace of the library's calls: a line per outermost exported call with its arguments'
// kinds, result, record and the operations it reached (counts as the seam counts them,
// outcomes of planned faults, recorded arguments), bounded by its limit, with the exit
// line last.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "HostControl.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXTrace.h"

namespace vlx::test {
namespace {

namespace json = boost::json;

// These tests make library calls with the trace on, end the trace, then read its file back as one
// JSON object per line and check those objects. Start opens the trace on a file in the fixture's
// temporary folder, and Lines finishes it before reading, so a test takes its lines after its last
// traced call. Operation counts, planned faults and the current session live outside the fixture,
// so they carry over from one trace to the next unless they are reset.
const std::string kCell = std::string(VLX_SOURCE_DIR) + "/examples/robot-cell/RobotCell.json";

class TraceTest : public LeakCheckedTest {
 protected:
  // Resets the operation counts so that the numbers in the trace begin at 1 again, even when one
  // test starts several traces. A failed ASSERT_TRUE here leaves only this helper, not the test
  // that called it.
  void Start(seam::trace::Limits limits = {}) {
    host::ResetCalls();
    std::string error;
    ASSERT_TRUE(seam::trace::Start(file_.string(), "x", error, limits)) << error;
  }
  // Ends the trace and gives its lines.
  std::vector<json::object> Lines() {
    // Finishing comes before reading because it is what adds the exit line, which the tests expect
    // as the last one.
    seam::trace::Finish();
    std::vector<json::object> lines;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line).as_object());
    return lines;
  }
  std::vector<json::object> Calls(const std::vector<json::object>& lines) {
    std::vector<json::object> calls;
    for (const auto& line : lines)
      if (line.at("kind") == "call") calls.push_back(line);
    return calls;
  }
  // Finishes the trace again because a test that stopped at a failed assertion never reached
  // Lines. The session is cleared before the base class's teardown, so that documents still open
  // are not held when that runs.
  void TearDown() override {
    seam::trace::Finish();
    host::ClearFaults();
    host::CurrentSession().Clear();
    LeakCheckedTest::TearDown();
  }

  // Must stay declared before file_, whose initialiser uses it: members are initialised in the
  // order of declaration.
  TemporaryFolder folder_{"trace"};
  std::filesystem::path file_ = folder_ / "trace.jsonl";
};

TEST_F(TraceTest, AnOpenIsOneLineWithItsArgumentsKindsAndTheOperationsItReached) {
  Start();
  CATBaseUnknown_var document;
  ASSERT_TRUE(VLXDocumentOpen(CVlxString(kCell), document, true).IsNull());  // initialises: a nested call
  document = NULL_var;
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().at("kind"), "start");
  EXPECT_EQ(lines.front().at("faults"), "x");
  const auto calls = Calls(lines);
  ASSERT_EQ(calls.size(), 1u) << "the nested initialisation is part of the open's line";
  const json::object& call = calls[0];
  EXPECT_EQ(call.at("function"), "VLXDocumentOpen");
  EXPECT_EQ(call.at("arguments"), (json::array{"text", "object-out", "flag"}));
  EXPECT_EQ(call.at("result"), "ok");
  EXPECT_TRUE(call.at("record").is_null());
  bool opened = false;
  std::uint64_t reads = 0;
  for (const auto& value : call.at("operations").as_array()) {
    const json::object& op = value.as_object();
    EXPECT_EQ(op.at("outcome"), "proceed");
    if (op.at("operation") == "CATDocumentServices::OpenDocument") {
      opened = true;
      EXPECT_EQ(op.at("arguments"), (json::array{json::string(kCell), "0"}));
      EXPECT_EQ(op.at("count"), 1);
    }
    if (op.at("operation") == "DocumentFile::Read") {
      // Each entry for a read must carry the next number: the first has count 1, the second 2.
      // Together with the comparison of reads to the host's own count below, this shows that no
      // read is missing or listed twice.
      EXPECT_EQ(op.at("count").as_int64(), static_cast<std::int64_t>(++reads));
    }
  }
  EXPECT_TRUE(opened);
  EXPECT_EQ(reads, host::CallCount("DocumentFile::Read"));
  // The totals in the exit line can be compared with the host's present ones because no object is
  // created or released between Lines and this check.
  EXPECT_EQ(lines.back(), (json::object{{"kind", "exit"}, {"liveObjects", host::LiveObjects()},
                                        {"liveReferences", host::LiveReferences()}}));
}

TEST_F(TraceTest, PlannedFaultsShowTheirOutcomeAndTheCallItsRecord) {
  struct Case {
    seam::Fault fault;
    const char* outcome;
  };
  for (const Case& c : {Case{seam::Fault::Fail, "fail"}, Case{seam::Fault::Null, "null"},
                        Case{seam::Fault::RaiseHostError, "raise-host-error"}}) {
    SCOPED_TRACE(c.outcome);
    Start();
    // The first open proceeds and the second meets the fault. This works in every round because
    // Start has set the counts back, so the second open is again call 2.
    host::PlanFault("CATDocumentServices::OpenDocument", {.fault = c.fault, .nthCall = 2});
    for (int i = 0; i < 2; ++i) {
      CATBaseUnknown_var document;
      (void)VLXDocumentOpen(CVlxString(kCell), document, false);
    }
    // Leaves neither a plan nor an open document to the next kind of fault.
    host::ClearFaults();
    host::CurrentSession().Clear();
    const auto calls = Calls(Lines());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].at("result"), "ok");
    const json::object& failed = calls[1];
    ASSERT_TRUE(failed.at("record").is_object());
    // A failed call has its record's key as its result, where a successful one has "ok".
    EXPECT_EQ(failed.at("result"), failed.at("record").at("key"));
    const json::value& severity = failed.at("record").at("severity");
    EXPECT_TRUE(severity == "error" || severity == "warning") << severity;
    EXPECT_FALSE(failed.at("record").at("file").as_string().empty());
    bool seen = false;
    for (const auto& value : failed.at("operations").as_array()) {
      const json::object& op = value.as_object();
      if (op.at("operation") != "CATDocumentServices::OpenDocument") continue;
      seen = true;
      EXPECT_EQ(op.at("outcome"), c.outcome);
      EXPECT_EQ(op.at("count"), 2) << "the N of OPERATION@N";
    }
    // Without this check the test would pass if the failed call listed no open at all, since the
    // loop skips other operations.
    EXPECT_TRUE(seen);
  }
}

TEST_F(TraceTest, PastTheLimitCallsAreCountedOnceAtTheEnd) {
  Start({.lines = 2});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(VLXDocumentSaveAll().IsNull());
  const auto lines = Lines();
  // Five calls with a limit of 2 give the start line, two call lines, one truncated line for the
  // remaining 5 - 2 = 3 calls, and the exit line: the limit does not count the other kinds.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].at("seq"), 1);
  EXPECT_EQ(lines[2].at("seq"), 2);
  EXPECT_EQ(lines[3], (json::object{{"kind", "truncated"}, {"moreCalls", 3}}));
  EXPECT_EQ(lines[4].at("kind"), "exit");
}

TEST_F(TraceTest, ACallWhoseOperationsPassTheByteLimitIsLeftOutWhole) {
  Start({.bytes = 400});
  CATBaseUnknown_var document;
  ASSERT_TRUE(VLXDocumentOpen(CVlxString(kCell), document, false).IsNull());
  document = NULL_var;
  const auto lines = Lines();
  // The only call does not fit in 400 bytes, so no part of it is written: what remains is the
  // start, a truncated line counting 1 call, and the exit.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], (json::object{{"kind", "truncated"}, {"moreCalls", 1}}));
}

TEST_F(TraceTest, WithNoTraceNothingIsWrittenAndRecordingIsAsBefore) {
  Start();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(VLXDocumentSaveAll().IsNull());
  std::ifstream in(file_);
  // The two line ends are those of the start and exit lines, so the save made after the finish has
  // added nothing.
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(in), {}, '\n'), 2);
  host::RecordArguments("CATIIniInteractiveSession::SaveAll", false);
  ASSERT_TRUE(VLXDocumentSaveAll().IsNull());
  EXPECT_TRUE(host::RecordedArguments("CATIIniInteractiveSession::SaveAll").empty())
      << "arguments are kept for the trace only while it is on";
}

TEST(TraceStartTest, AFileThatCannotBeOpenedIsRefusedWithItsReason) {
  std::string error;
  // Null stands for no text of faults; the refusal must name the path and leave the trace off.
  EXPECT_FALSE(seam::trace::Start("/nonexistent-folder/trace.jsonl", nullptr, error));
  EXPECT_NE(error.find("/nonexistent-folder/trace.jsonl"), std::string::npos) << error;
  EXPECT_FALSE(seam::trace::On());
}

}  // namespace
}  // namespace vlx::test
