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
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"

namespace vlx::test {
namespace {

// One exported function, called on one input with arguments and outputs of its own.
struct Call {
  const char* name;
  VORLIX_ERROR (*run)(const CATBaseUnknown_var& input);
};

// Every exported function; a new one gets a line here. A function whose further
// arguments choose another path gets a line per path.
const Call kCalls[] = {
    {"VLXDocumentIsReadOnly",
     [](const CATBaseUnknown_var& in) {
       bool readOnly = false;
       return VLXDocumentIsReadOnly(in, readOnly);
     }},
    {"VLXGetDocument, required",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var document;
       return VLXGetDocument(in, document, true);
     }},
    {"VLXGetDocument, not required",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var document;
       return VLXGetDocument(in, document, false);
     }},
    {"VLXIsInDoc",
     [](const CATBaseUnknown_var& in) {
       bool inDoc = false;
       return VLXIsInDoc(in, inDoc);
     }},
    {"VLXGetDocumentDirty",
     [](const CATBaseUnknown_var& in) {
       bool dirty = false;
       return VLXGetDocumentDirty(in, dirty);
     }},
    {"VLXSetDocumentDirty, modified", [](const CATBaseUnknown_var& in) { return VLXSetDocumentDirty(in, true); }},
    {"VLXSetDocumentDirty, unmodified", [](const CATBaseUnknown_var& in) { return VLXSetDocumentDirty(in, false); }},
    {"VLXGetDocumentDisplayName",
     [](const CATBaseUnknown_var& in) {
       CVlxString name;
       return VLXGetDocumentDisplayName(in, name);
     }},
    {"VLXGetDocumentStorageName",
     [](const CATBaseUnknown_var& in) {
       CVlxString name;
       return VLXGetDocumentStorageName(in, name);
     }},
    {"VLXGetDocRoot2, any class",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocRoot2(in, root, CVlxString());
     }},
    {"VLXGetDocRoot2, a product",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocRoot2(in, root, u"CATProduct");
     }},
    {"VLXGetPart",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var part;
       return VLXGetPart(in, part);
     }},
    {"VLXGetDocumentRoot",
     [](const CATBaseUnknown_var& in) {
       CATBaseUnknown_var root;
       return VLXGetDocumentRoot(in, root);
     }},
    {"VLXDocumentIsOfType",
     [](const CATBaseUnknown_var& in) {
       bool ofType = false;
       return VLXDocumentIsOfType(in, u"CATPart", ofType);
     }},
    {"VLXDocumentIsAProduct",
     [](const CATBaseUnknown_var& in) {
       bool product = false;
       return VLXDocumentIsAProduct(in, product);
     }},
    {"VLXIsAProduct",
     [](const CATBaseUnknown_var& in) {
       bool product = false;
       return VLXIsAProduct(in, product);
     }},
};

const std::pair<host::Fault, const char*> kFaults[] = {
    {host::Fault::Fail, "Fail"},
    {host::Fault::Null, "Null"},
    {host::Fault::RaiseHostError, "RaiseHostError"},
    {host::Fault::RaiseOther, "RaiseOther"},
    {host::Fault::RaiseNothing, "RaiseNothing"},
};

const std::pair<int, const char*> kPlans[] = {{0, "every call"}, {1, "first call only"}};

// The inputs of one row: a product document and its root product and a feature, a
// part document with its part container and part, an unlinked object, a plain object
// and an empty handle. The handles are the only references held outside the session.
std::vector<std::pair<const char*, CATBaseUnknown_var>> NewInputs() {
  host::Session& session = host::CurrentSession();
  host::Document* product = session.NewProductDocument("RobotCell", "/data/RobotCell.CATProduct");
  host::Document* part = session.NewDocument("CATPart", "/data/Bracket.CATPart");
  part->AddRootProduct("Bracket");
  host::Part* partObject = part->MakePartContainer();
  return {
      {"product document", product->Self()},
      {"root product", product->Roots().at(0)},
      {"feature", product->NewFeature("Constraint.1")->Self()},
      {"part document", part->Self()},
      {"part container", part->RootContainer().Self()},
      {"part", partObject->Self()},
      {"unlinked object", host::NewUnlinkedObject().Handle()},
      {"plain object", host::NewPlainObject().Handle()},
      {"empty handle", NULL_var},
  };
}

// Calls every function on every input; row names the planned fault in each report.
void CallEverything(const std::vector<std::pair<const char*, CATBaseUnknown_var>>& inputs, const std::string& row) {
  for (const Call& call : kCalls) {
    for (const auto& [inputName, input] : inputs) {
      const std::string where = row + ": " + call.name + " on the " + inputName;
      try {
        const VORLIX_ERROR result = call.run(input);
        if (!result.IsNull()) {
          EXPECT_FALSE(result->Key().Wide().empty()) << where << ": a record without a key";
          const int severity = static_cast<int>(result->Severity());
          EXPECT_TRUE(severity == 0 || severity == 1) << where << ": severity " << severity;
          EXPECT_FALSE(result->File().empty()) << where << ": a record without a file";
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
    const auto inputs = NewInputs();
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
