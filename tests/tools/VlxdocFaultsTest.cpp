// Plans from the environment in a process: VLX_FAULTS read when the host's session starts,
// a refused text ending the program before anything runs, and `vlxdoc faults`.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ToolTest.h"
#include "VLXSeam.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs program with the variables set (an empty value: unset) for the child alone.
ProgramRun RunWith(const std::vector<std::pair<const char*, std::string>>& variables, const std::string& program,
                   const std::vector<std::string>& args) {
  for (const auto& [name, value] : variables)
    if (!value.empty()) ::setenv(name, value.c_str(), 1);
  ProgramRun run = RunProgram(program, args);
  for (const auto& [name, value] : variables) ::unsetenv(name);
  return run;
}

// Runs program with VLX_FAULTS set to plans for the child alone.
ProgramRun RunWithPlans(const std::string& plans, const std::string& program, const std::vector<std::string>& args) {
  ::setenv("VLX_FAULTS", plans.c_str(), 1);
  ProgramRun run = RunProgram(program, args);
  ::unsetenv("VLX_FAULTS");
  return run;
}

// The lines of a trace file.
std::vector<boost::json::object> TraceLines(const fs::path& file) {
  std::vector<boost::json::object> lines;
  std::istringstream text(Content(file));
  for (std::string line; std::getline(text, line);) lines.push_back(boost::json::parse(line).as_object());
  return lines;
}

const std::string kCell = (kExample / "RobotCell.json").string();

class VlxdocFaultsTest : public FolderTest {
 protected:
  VlxdocFaultsTest() : FolderTest("vlxdoc_faults_test") {}
};

TEST_F(VlxdocFaultsTest, APlannedFailureEndsTheCommandWithTheLibrarysRecord) {
  // A raise of the host comes out as the library's record of it.
  const ProgramRun run = RunWithPlans("CATIProduct::GetChildren@1:raise-host-error", VLXDOC_PROGRAM, {"tree", kCell});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("vlxdoc: error: VLXGetChildrenProduct failed: Host error InjectedFault: fault "
                                 "injected into CATIProduct::GetChildren\n"
                                 "  key VLXCAAError, parameters [\"InjectedFault\", \"fault injected into "
                                 "CATIProduct::GetChildren\"], severity 1, at "
                                 "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentStructure.cpp:"));
  const ProgramRun raised =
      RunWithPlans("CATIProduct::GetPartNumber@2:raise-host-error", VLXDOC_PROGRAM, {"tree", kCell});
  EXPECT_EQ(raised.exitCode, 1);
  EXPECT_THAT(raised.err, HasSubstr("key VLXCAAError, parameters [\"InjectedFault\", \"fault injected into "
                                    "CATIProduct::GetPartNumber\"]"));

  // No list of children (failed, or null) is a product without children, as the library
  // has it: the root alone, and success.
  for (const char* plans : {"CATIProduct::GetChildren@1:fail", "CATIProduct::GetChildren@1:null"}) {
    SCOPED_TRACE(plans);
    const ProgramRun none = RunWithPlans(plans, VLXDOC_PROGRAM, {"tree", kCell});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "RobotCell  [root, RobotCell.json]\n");
    EXPECT_EQ(none.err, "");
  }
}

TEST_F(VlxdocFaultsTest, CallsCountFromTheSessionsStart) {
  const ProgramRun plain = Vlxdoc({"tree", kCell});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // No plan, an empty text, and a call never reached: the same tree.
  for (const char* plans : {"", " ", "CATIProduct::GetChildren@1000"}) {
    SCOPED_TRACE(plans);
    const ProgramRun run = RunWithPlans(plans, VLXDOC_PROGRAM, {"tree", kCell});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
  }
  // Operations entered before the session is made count and fail as planned.
  const struct {
    const char* plans;
    const char* out;
  } rows[] = {
      {"GetPtrSession@2", "session\nfail\nsession\n3 calls\n"},
      {"GetPtrSession@1:null;GetPtrSession@3", "null\nsession\nfail\n3 calls\n"},
      {"GetPtrSession", "fail\nfail\nfail\n3 calls\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.plans);
    const ProgramRun run = RunWithPlans(row.plans, FAULTS_PROBE_PROGRAM, {});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, row.out);
  }
  const ProgramRun none = RunProgram(FAULTS_PROBE_PROGRAM, {});
  EXPECT_EQ(none.out, "session\nsession\nsession\n3 calls\n");
}

TEST_F(VlxdocFaultsTest, TheTraceStartsWithTheSessionAndCountsAsThePlansDo) {
  // The probe's first host call is an operation: it starts the session, and with it the
  // trace, whether VLX_FAULTS is set or not. Each call is traced at the count a plan names.
  const fs::path file = folder_ / "probe.jsonl";
  for (const char* plans : {"", "GetPtrSession@2"}) {
    SCOPED_TRACE(plans);
    const ProgramRun run = RunWith({{"VLX_TRACE", file.string()}, {"VLX_FAULTS", plans}}, FAULTS_PROBE_PROGRAM, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<boost::json::object> lines = TraceLines(file);
    ASSERT_EQ(lines.size(), 5u) << Content(file);
    EXPECT_EQ(lines[0].at("kind"), "start");
    EXPECT_EQ(lines[0].at("faults"), *plans ? boost::json::value(plans) : boost::json::value(nullptr));
    for (std::size_t call = 1; call <= 3; ++call) {
      const boost::json::object& line = lines[call];
      EXPECT_EQ(line.at("kind"), "operation");
      EXPECT_EQ(line.at("operation"), "GetPtrSession");
      EXPECT_EQ(line.at("count"), call);
      EXPECT_EQ(line.at("outcome"), *plans && call == 2 ? "fail" : "proceed");
    }
    EXPECT_EQ(lines[4].at("kind"), "exit");
  }
  // A trace that cannot be written ends the program at that first operation.
  const fs::path blocked = folder_ / "not-a-folder";
  std::ofstream(blocked).put('\n');
  const ProgramRun refused = RunWith({{"VLX_TRACE", (blocked / "t").string()}}, FAULTS_PROBE_PROGRAM, {});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_THAT(refused.err, ::testing::StartsWith("VLX_TRACE: cannot write the trace file"));
  EXPECT_EQ(refused.out, "");
  // Plans are refused first, before the trace file is made.
  const ProgramRun both = RunWith({{"VLX_TRACE", file.string()}, {"VLX_FAULTS", "NoSuchOperation"}}, VLXDOC_PROGRAM,
                                  {"tree", kCell});
  fs::remove(file);
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_THAT(both.err, ::testing::StartsWith("VLX_FAULTS: "));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(VlxdocFaultsTest, TheProcessWhoseSessionStartsKeepsThePlansAndTheTraceFromItsChildren) {
  // The probe's session takes both variables: vlxdoc, which it starts, runs unplanned and
  // untraced, and the probe's trace is its own, whole.
  const fs::path file = folder_ / "probe.jsonl";
  const ProgramRun run = RunWith(
      {{"VLX_TRACE", file.string()}, {"VLX_FAULTS", "GetPtrSession@2;CATIProduct::GetChildren:raise-host-error"}},
      FAULTS_PROBE_PROGRAM, {"--then", VLXDOC_PROGRAM, "tree", kCell});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ProgramRun plain = Vlxdoc({"tree", kCell});
  EXPECT_EQ(run.out, "session\nfail\nsession\n3 calls\n" + plain.out + "child exit 0\n");
  const std::vector<boost::json::object> lines = TraceLines(file);
  ASSERT_EQ(lines.size(), 5u) << Content(file);
  EXPECT_EQ(lines[4].at("kind"), "exit");

  // A process that never starts a session (env here, as pytest that runs vlxdoc) passes
  // them on: the plan acts in vlxdoc, which writes the trace.
  fs::remove(file);
  const ProgramRun passed =
      RunWith({{"VLX_TRACE", file.string()}, {"VLX_FAULTS", "CATIProduct::GetChildren@1:raise-host-error"}},
              "/usr/bin/env", {VLXDOC_PROGRAM, "tree", kCell});
  EXPECT_EQ(passed.exitCode, 1);
  EXPECT_THAT(passed.err, HasSubstr("fault injected into CATIProduct::GetChildren"));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(TraceLines(file).front().at("faults"), "CATIProduct::GetChildren@1:raise-host-error");
}

TEST_F(VlxdocFaultsTest, ARefusedTextEndsTheProgramBeforeAnythingRuns) {
  const fs::path created = folder_ / "New.json";
  const struct {
    const char* plans;
    const char* message;
  } rows[] = {
      {"CATIProduct::GetChilren@1",
       "at byte 0 (\"CATIProduct::GetChilren@1\"): no operation is named \"CATIProduct::GetChilren\"; nearest: "
       "CATIProduct::GetChildren"},
      {"CATDocument::IsDirty;CATDocument::SetDirty@0",
       "at byte 43 (\"0\"): a call number of 0 (calls count from 1) after '@'"},
      {"CATDocument::IsDirty:explode",
       "at byte 21 (\"explode\"): no fault kind is named \"explode\" (fail, null, "
       "raise-host-error, raise-other, raise-nothing)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.plans);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"new", "Product", created.string()}, {"faults"}, {"--version"}}) {
      const ProgramRun run = RunWithPlans(row.plans, VLXDOC_PROGRAM, args);
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.err, std::string("VLX_FAULTS: ") + row.message + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(created)) << "nothing ran";
    }
    // A program whose first host call is an operation is refused at that call.
    const ProgramRun probe = RunWithPlans(row.plans, FAULTS_PROBE_PROGRAM, {});
    EXPECT_EQ(probe.exitCode, 2);
    EXPECT_EQ(probe.err, std::string("VLX_FAULTS: ") + row.message + "\n");
    EXPECT_EQ(probe.out, "");
  }
}

TEST_F(VlxdocFaultsTest, FaultsListsTheRegistry) {
  const ProgramRun json = Vlxdoc({"faults", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const boost::json::object listing = boost::json::parse(json.out).as_object();
  ASSERT_EQ(listing.size(), 2u);
  // This program loads the same host and runtime as vlxdoc: the same operations, in order.
  const std::vector<seam::OperationInfo> registry = seam::Operations();
  const boost::json::array& operations = listing.at("operations").as_array();
  ASSERT_EQ(operations.size(), registry.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const boost::json::object& op = operations[i].as_object();
    ASSERT_EQ(op.size(), 2u);
    names.emplace_back(op.at("name").as_string());
    EXPECT_EQ(names.back(), registry[i].name);
    EXPECT_EQ(op.at("description").as_string(), registry[i].description) << names.back();
  }
  EXPECT_EQ(boost::json::serialize(listing.at("kinds")),
            R"(["fail","null","raise-host-error","raise-other","raise-nothing"])");

  // The text: each name, then its description in one column after the longest name.
  std::size_t width = 0;
  for (const std::string& name : names) width = std::max(width, name.size());
  std::string expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected += names[i] + std::string(width - names[i].size() + 2, ' ') + std::string(registry[i].description) + "\n";
  }
  const ProgramRun text = Vlxdoc({"faults"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, expected);
}

}  // namespace
}  // namespace vlx::test
