// The host's choke point: planned faults, call counts and recorded arguments.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives host operations under planned faults and checks what the caller sees, which calls are
// counted and which arguments are kept. Plans, counts and recordings are looked up by operation
// name and are shared by the whole host, so a test must clear or replace a plan before it expects
// normal behaviour again. The fixture gives two instances under one root, and Call turns one
// request for an instance name into a word, which lets a series of calls be compared with a list
// of outcomes.
constexpr const char* kInstanceName = "CATIProduct::GetPrdInstanceName";

class FaultPlanTest : public LeakCheckedTest {
 protected:
  // Members are initialised in the order they are declared, and each line uses one above it: the
  // root needs the document, the instances need both. Moving a line up would read a pointer that
  // is not set yet.
  host::Document* doc_ = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* root_ = doc_->AddRootProduct("Cell");
  host::Product* arm_ = root_->AddInstance("Arm.1", doc_->NewProduct("Arm"));
  host::Product* base_ = root_->AddInstance("Base.1", doc_->NewProduct("Base"));

  // What one call of the instance-name operation did: "proceed", "fail", "null", or
  // "raise " and what was raised.
  static std::string Call(host::Product* product) {
    // Starts with a text so that "null" can only mean that the call itself emptied the name. A
    // call that succeeded without writing would read as "proceed".
    CATUnicodeString name("untouched");
    try {
      if (FAILED(product->GetPrdInstanceName(name))) return "fail";
      return name.IsNull() ? "null" : "proceed";
    } catch (const CATRaisedObject& raised) {
      // A raise may carry a null pointer, as the RaiseNothing fault does, so this test has to come
      // before the object is asked for its kind.
      if (!raised.Object()) return "raise nothing";
      return raised.Object()->IsAKindOf(CATError::ClassName()) ? "raise host error" : "raise other";
    }
  }
};

TEST_F(FaultPlanTest, EachFaultKindActsOnTheCall) {
  const struct {
    host::Fault fault;
    const char* outcome;
  } rows[] = {
      {host::Fault::Fail, "fail"},
      {host::Fault::Null, "null"},
      {host::Fault::RaiseHostError, "raise host error"},
      {host::Fault::RaiseOther, "raise other"},
      {host::Fault::RaiseNothing, "raise nothing"},
  };
  // The fixture's own objects are in this count, so the check at the end is for the same number
  // and not for zero.
  const long objects = host::LiveObjects();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.outcome);
    // No clearing between rows: planning the same operation again replaces the plan before it, or
    // the second row would still see "fail".
    host::PlanFault(kInstanceName, {row.fault});
    EXPECT_EQ(Call(arm_), row.outcome);
  }
  host::ClearFaults();
  EXPECT_EQ(Call(arm_), "proceed");
  EXPECT_EQ(host::LiveObjects(), objects) << "raised objects are released";
}

TEST_F(FaultPlanTest, PlanChoosesTheCalls) {
  const struct {
    const char* name;
    // 0 faults every matching call; a number n faults the nth matching call and lets the later
    // ones through.
    int nthCall;
    bool armOnly;
    std::vector<std::string> outcomes;  // of calls on arm, base, arm, base, arm, base
  } rows[] = {
      {"always", 0, false, {"fail", "fail", "fail", "fail", "fail", "fail"}},
      {"second call", 2, false, {"proceed", "fail", "proceed", "proceed", "proceed", "proceed"}},
      {"one object", 0, true, {"fail", "proceed", "fail", "proceed", "fail", "proceed"}},
      {"second call on one object", 2, true, {"proceed", "proceed", "fail", "proceed", "proceed", "proceed"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The object may be named by any of its interfaces.
    const CATBaseUnknown* only = row.armOnly ? static_cast<CATILinkableObject*>(arm_) : nullptr;
    // Calls on other objects do not advance the count of a plan for one object. With nthCall 2 on
    // arm, the arm calls are the first, third and fifth of the six, so the fault falls on the
    // third. Without the object it falls on the second, which is a call on base.
    host::PlanFault(kInstanceName, {host::Fault::Fail, row.nthCall, only});
    std::vector<std::string> outcomes;
    for (int i = 0; i < 3; ++i) {
      outcomes.push_back(Call(arm_));
      outcomes.push_back(Call(base_));
    }
    EXPECT_EQ(outcomes, row.outcomes);
  }
}

TEST_F(FaultPlanTest, PlanOnAnObjectThatIsGoneNeverTouchesIt) {
  host::Ref<host::Feature> gone = host::NewUnlinkedObject();
  host::PlanFault(kInstanceName, {host::Fault::Fail, 0, gone->Self()});
  gone = host::Ref<host::Feature>();  // the planned object is destroyed, the plan stays
  // arm_ and base_ were alive together with the destroyed object, so neither can have its address,
  // and the plan left behind must match neither of them.
  EXPECT_EQ(Call(arm_), "proceed");
  EXPECT_EQ(Call(base_), "proceed");
}

TEST_F(FaultPlanTest, PlanningAgainCountsFromNowAndClearingEndsEveryPlan) {
  host::PlanFault(kInstanceName, {host::Fault::Fail, 2});
  EXPECT_EQ(Call(arm_), "proceed");
  // One call has already used up the first plan's count. Had the count gone on, the next call
  // would be the second and fail; as it starts again, that call proceeds and the one after it
  // fails.
  host::PlanFault(kInstanceName, {host::Fault::Fail, 2});
  EXPECT_EQ(Call(arm_), "proceed");
  EXPECT_EQ(Call(arm_), "fail");

  // Two plans on different operations stand side by side, and the single ClearFaults below has to
  // end both.
  host::PlanFault(kInstanceName, {host::Fault::Fail});
  host::PlanFault("QueryInterface(CATIProduct)", {host::Fault::Fail});
  EXPECT_TRUE(CATIProduct_var(arm_->Self()).IsNull()) << "a failed cast gives an empty handle";
  host::ClearFaults();
  EXPECT_EQ(Call(arm_), "proceed");
  EXPECT_FALSE(CATIProduct_var(arm_->Self()).IsNull());
}

TEST_F(FaultPlanTest, HandleFromAPointerCanBeMadeEmpty) {
  CATBaseUnknown* p = arm_->Self();
  const ULONG before = host::RefCount(p);
  host::PlanFault("CATBaseUnknown_var(CATBaseUnknown*)", {host::Fault::Null, 0, p});
  const CATBaseUnknown_var faulted(p);
  EXPECT_TRUE(faulted.IsNull());
  // Read while the faulted handle is still in scope, when an ordinary handle would show one more
  // reference.
  EXPECT_EQ(host::RefCount(p), before) << "no reference taken";
  EXPECT_FALSE(CATBaseUnknown_var(base_->Self()).IsNull()) << "other objects unaffected";
}

TEST_F(FaultPlanTest, CountsCallsAndKeepsTheirArguments) {
  // Building the products in the fixture has not counted as a request for an instance name.
  EXPECT_EQ(host::CallCount(kInstanceName), 0);
  host::PlanFault(kInstanceName, {host::Fault::Fail, 2});
  // The plan makes the second of these three calls fail, and the count must still come to three.
  for (int i = 0; i < 3; ++i) Call(arm_);
  EXPECT_EQ(host::CallCount(kInstanceName), 3) << "faulted calls count too";
  const CATIProduct_var cast(arm_->Self());
  EXPECT_EQ(host::CallCount("QueryInterface(CATIProduct)"), 1);

  // Made before recording is asked for, so it must not turn up later either: of the three SetDirty
  // calls only the last two are expected.
  doc_->SetDirty(1);
  EXPECT_THAT(host::RecordedArguments("CATDocument::SetDirty"), IsEmpty()) << "recording is off until asked";
  host::RecordArguments("CATDocument::SetDirty");
  host::RecordArguments("CATIProduct::GetChildren");
  doc_->SetDirty(1);
  doc_->SetDirty(0);
  // The outer list has one entry for each call, oldest first; the inner one has that call's
  // arguments as text.
  EXPECT_THAT(host::RecordedArguments("CATDocument::SetDirty"), ElementsAre(ElementsAre("1"), ElementsAre("0")));
  // GetChildren hands its list to the caller, who must delete it.
  delete root_->GetChildren("CATILinkableObject");
  EXPECT_THAT(host::RecordedArguments("CATIProduct::GetChildren"), ElementsAre(ElementsAre("CATILinkableObject")));

  host::ResetCalls();
  EXPECT_EQ(host::CallCount(kInstanceName), 0);
  EXPECT_THAT(host::RecordedArguments("CATDocument::SetDirty"), IsEmpty());
  // Asked for again after the reset, so the check below does not depend on whether recording stays
  // on through ResetCalls.
  host::RecordArguments("CATDocument::SetDirty");
  doc_->SetDirty(1);
  host::RecordArguments("CATDocument::SetDirty", false);
  EXPECT_THAT(host::RecordedArguments("CATDocument::SetDirty"), IsEmpty()) << "switching off forgets";
}

TEST_F(FaultPlanTest, KeepsTheLatestSixtyFourArgumentSets) {
  host::RecordArguments("CATInit::Init");
  // The arguments run from 0 to 69. With room for 64 sets the first six, 0 to 5, are dropped, so 6
  // is the oldest kept. The call count has no such limit and reaches 70.
  for (int i = 0; i < 70; ++i) doc_->RootContainer().Init(i);
  const auto kept = host::RecordedArguments("CATInit::Init");
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_THAT(kept.front(), ElementsAre("6"));
  EXPECT_THAT(kept.back(), ElementsAre("69"));
  EXPECT_EQ(host::CallCount("CATInit::Init"), 70);
}

// Operation names come from one list: every name a test or tool gives must be one of
// them, or the call fails loudly instead of planning or reading nothing.
TEST_F(FaultPlanTest, AnUnknownOperationNameIsRefused) {
  // The first name differs from a real one only in the case of one letter, so names must match
  // exactly.
  for (const char* misspelt : {"CATIProduct::GetPrdInstancename", "No::SuchOperation", ""}) {
    SCOPED_TRACE(misspelt);
    EXPECT_THROW(host::PlanFault(misspelt, {host::Fault::Fail}), std::invalid_argument);
    EXPECT_THROW(host::CallCount(misspelt), std::invalid_argument);
    EXPECT_THROW(host::RecordArguments(misspelt), std::invalid_argument);
    EXPECT_THROW(host::RecordedArguments(misspelt), std::invalid_argument);
  }
  // The refused plans have left nothing behind that acts on a real operation.
  EXPECT_EQ(Call(arm_), "proceed");
}

TEST_F(FaultPlanTest, OperationNamesListsEveryOperationOnceSorted) {
  const std::vector<std::string> names = host::OperationNames();
  EXPECT_THAT(names, ::testing::IsSupersetOf({kInstanceName, "QueryInterface(CATIProduct)",
                                              "CATBaseUnknown_var(CATBaseUnknown*)", "CATInit::GetRootContainer"}));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // adjacent_find compares neighbours only, so it proves that names are unique just because the
  // list is sorted, as checked above.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "each name once";
  // CallCount throws for a name it does not know, so this mainly shows that each listed name is
  // accepted.
  for (const std::string& name : names) EXPECT_GE(host::CallCount(name), 0) << name;
}

// Only what a caller asks of the host passes the seam: the host's own queries and
// handles inside an operation are neither counted nor faulted.
TEST_F(FaultPlanTest, TheHostsOwnWorkPassesNoOperation) {
  // Takes the count of every operation, not only of those a row expects, so that an unexpected
  // call shows up in the comparison.
  const auto allCalls = [] {
    std::map<std::string, long> calls;
    for (const std::string& name : host::OperationNames()) calls[name] = host::CallCount(name);
    return calls;
  };
  // Needed before the first row, which asks the root container for its CATIPrtContainer interface.
  doc_->MakePartContainer();
  const struct {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> counted;  // the operations the call may count, once each
  } rows[] = {
      {"root container", [&] { CATBaseUnknown_var::Adopt(doc_->GetRootContainer("CATIPrtContainer")); },
       {"CATInit::GetRootContainer"}},
      {"reference of an instance", [&] { (void)arm_->GetReferenceProduct(); }, {"CATIProduct::GetReferenceProduct"}},
      {"reference of a reference", [&] { (void)root_->GetReferenceProduct(); }, {"CATIProduct::GetReferenceProduct"}},
      {"father", [&] { (void)arm_->GetFatherProduct(); }, {"CATIProduct::GetFatherProduct"}},
      {"children", [&] { delete root_->GetChildren("CATIProduct"); }, {"CATIProduct::GetChildren"}},
      {"roots", [&] { delete doc_->GiveDocRoots(); }, {"CATIDocRoots::GiveDocRoots"}},
      {"a new root product", [&] { doc_->AddRootProduct("Second"); }, {}},
      {"a new instance", [&] { root_->AddInstance("Arm.2", arm_->Reference()); }, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fault on every query and handle would show any that the host made on its own.
    for (const char* op : {"QueryInterface(CATIProduct)", "QueryInterface(CATIPrtContainer)",
                           "QueryInterface(CATBaseUnknown)", "CATBaseUnknown_var(CATBaseUnknown*)"})
      host::PlanFault(op, {host::Fault::RaiseOther});
    // Taken after the plans are set and right before the call, so the difference belongs to the
    // call alone.
    const auto before = allCalls();
    // A row must not build a handle from a pointer itself, as that operation is planned to raise
    // here. This is why the first row uses Adopt.
    EXPECT_NO_THROW(row.call());
    host::ClearFaults();
    // Gets a name once for each extra call, so an operation called twice appears twice and fails
    // the comparison. The names come in the map's sorted order, which a row expecting several
    // would have to follow.
    std::vector<std::string> counted;
    for (const auto& [name, calls] : allCalls())
      for (long n = before.at(name); n < calls; ++n) counted.push_back(name);
    EXPECT_EQ(counted, row.counted);
  }
}

}  // namespace
}  // namespace vlx::test
