// The fault sweep: each host and runtime operation that the exported functions reach is
// made to fail in every way, on every call and on its first call only, while every
// exported function is called on every kind of input. No raise or exception may leave
// a function, the error context must be disarmed after each call, a record must be
// well formed, and once the row's documents are gone nothing may be left alive.
#include <gmock/gmock.h>

#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ExportedFunctions.h"
#include "LeakCheckedTest.h"
#include "SweepCalls.h"

namespace vlx::test {
namespace {

const std::pair<host::Fault, const char*> kFaults[] = {
    {host::Fault::Fail, "Fail"},
    {host::Fault::Null, "Null"},
    {host::Fault::RaiseHostError, "RaiseHostError"},
    {host::Fault::RaiseOther, "RaiseOther"},
    {host::Fault::RaiseNothing, "RaiseNothing"},
};

const std::pair<int, const char*> kPlans[] = {{0, "every call"}, {1, "first call only"}};

// Calls every function on every input; row names the planned fault in each report.
void CallEverything(const Inputs& inputs, const std::string& row) {
  for (const Call& call : kCalls) {
    for (const auto& [inputName, input] : inputs) {
      const std::string where = row + ": " + call.name + " on the " + inputName;
      try {
        const VORLIX_ERROR result = call.run(input);
        if (!result.IsNull()) {
          EXPECT_FALSE(result->Key().Wide().empty()) << where << ": a record without a key";
          const int severity = static_cast<int>(result->Severity());
          EXPECT_TRUE(severity == 0 || severity == 1) << where << ": severity " << severity;
          // The kinematics unit converts host errors with no file and the line -1.
          EXPECT_TRUE(!result->File().empty() || result->Line() == -1) << where << ": a record without a file";
        }
      } catch (const CATRaisedObject& raised) {
        ADD_FAILURE() << where << ": a raise of " << (raised.Object() ? raised.Object()->IsA() : "nothing")
                      << " escaped";
      } catch (const std::exception& e) {
        ADD_FAILURE() << where << ": an exception escaped: " << e.what();
      } catch (...) {
        ADD_FAILURE() << where << ": an unknown exception escaped";
      }
      EXPECT_EQ(CATXHContext::Depth(), 0) << where << ": the error context is left armed";
    }
  }
}

// Builds the inputs, plans the fault (if any), calls everything, then releases it all
// and checks that nothing is left alive. False when something is.
bool RunRow(const std::string& row, const std::string& operation, host::FaultPlan plan) {
  {
    const Inputs inputs = NewInputs();
    if (!operation.empty()) host::PlanFault(operation, plan);
    CallEverything(inputs, row);
    host::ClearFaults();
  }
  host::CurrentSession().Clear();
  runtime::KernelClear();
  return ExpectNothingLeft(row);
}

class FaultSweepTest : public LeakCheckedTest {};

// The name of the function a row calls: its name up to the first comma.
std::string FunctionOf(const Call& call) {
  const std::string name = call.name;
  return name.substr(0, name.find(','));
}

TEST_F(FaultSweepTest, EveryExportedFunctionHasARow) {
  std::set<std::string> swept;
  for (const Call& call : kCalls) swept.insert(FunctionOf(call));
  const std::set<std::string> exported = {VLX_EXPORTED_FUNCTION_NAMES};
  EXPECT_EQ(swept, exported) << "every exported function has a row here, and every row calls one";
}

TEST_F(FaultSweepTest, NoFaultOfAnyOperationEscapesOrLeaks) {
  // Ordinary calls register every operation the functions reach.
  ASSERT_TRUE(RunRow("no fault", "", {}));
  EXPECT_THAT(host::OperationNames(),
              ::testing::IsSupersetOf({"CATILinkableObject::GetDocument", "CATIDocRoots::GiveDocRoots",
                                       "QueryInterface(CATIProduct)", "CATBaseUnknown_var(CATBaseUnknown*)"}));
  // An operation first reached under another's fault is swept in turn.
  std::set<std::string> swept;
  for (bool found = true; found;) {
    found = false;
    for (const std::string& operation : host::OperationNames()) {
      if (!swept.insert(operation).second) continue;
      found = true;
      for (const auto& [fault, faultName] : kFaults)
        for (const auto& [nthCall, planName] : kPlans)
          // What a row leaves alive would be counted against every later row: stop there.
          ASSERT_TRUE(RunRow(operation + ", " + faultName + ", " + planName, operation, {fault, nthCall}));
    }
  }
}

}  // namespace
}  // namespace vlx::test
