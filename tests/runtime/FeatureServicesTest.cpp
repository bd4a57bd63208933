// The feature services: pointing objects, fathers, detaching a component and deleting a
// feature, each with a record of its own on failure.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXCommonFeature.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Failure records must name exactly this path. A service moved to another source file needs this
// constant changed with it, or each row of the failure table fails at the File() check.
constexpr const char* kSource = "Runtime/VLXCommonFeature/src/VLXFeatureServices.cpp";

// A failure that the service recorded itself.
void ExpectServiceFailure(const VORLIX_ERROR& result, const std::vector<std::string>& expected) {
  // The lines below read through the handle, so an empty one must stop here. ASSERT leaves only
  // this helper; the caller's loop still goes on to its next row.
  ASSERT_FALSE(result.IsNull());
  // The expected list is the record's key followed by its parameters in order, such as
  // VLXQueryInterfaceFailed, ispFeature, CATISpecObject.
  EXPECT_EQ(Describe(result), expected);
  EXPECT_EQ(result->File(), kSource);
  EXPECT_EQ(result->Severity(), CVlxError::VlxSeverityError);
  EXPECT_TRUE(StandsInKernel(result));
}

class FeatureServicesTest : public LeakCheckedTest {
 protected:
  // Builds the small tree that the tests work on. By father it is top_, then set_, then
  // connector_; by link, set_ and member_ both point to connector_. So set_ is father and pointing
  // object at once, top_ has no father, and nothing points to member_.
  FeatureServicesTest() {
    top_->SetId("top");
    set_->SetFather(top_);
    connector_->SetFather(set_);
    // set_ is created and linked before member_, and the listing test expects the two in this
    // order.
    set_->LinkTo(connector_);
    member_->LinkTo(connector_);
  }
  static CATBaseUnknown_var H(host::Feature* feature) { return CATBaseUnknown_var(feature->Self()); }

  // Members are initialised in the order of their declaration, so the document must stay above the
  // features that it creates.
  host::Document* doc_ = host::CurrentSession().NewProductDocument("Cell", "/data/Cell.CATProduct");
  host::Feature* top_ = doc_->NewFeature("Top.1");
  host::Feature* set_ = doc_->NewFeature("Connectors.1");
  host::Feature* connector_ = doc_->NewFeature("Connector.1", "CATIConnector");
  host::Feature* member_ = doc_->NewFeature("Member.1");
  // An object that is no feature. The services refuse it with VLXQueryInterfaceFailed, unlike a
  // null handle, which gives VLXNULLPointer.
  host::Ref<host::PlainObject> plain_ = host::NewPlainObject();
};

struct Row {
  const char* what;
  // Held as a function so that the service runs only when the loop reaches the row, after faults
  // and kernel have been cleared.
  std::function<VORLIX_ERROR()> call;
  std::vector<std::string> expected;
};

TEST_F(FeatureServicesTest, PointingObjectsAreListedAndRecordTheirFilter) {
  // Recording has to be switched on before the calls whose arguments are compared at the end.
  host::RecordArguments("VLXFeatureGetPointingObjects");
  // top_ does not point to connector_, so a service that appended to the list instead of replacing
  // it would return three handles.
  std::vector<CATBaseUnknown_var> pointing{H(top_)};
  EXPECT_TRUE(VLXFeatureGetPointingObjects(H(connector_), CLSID_CATBaseUnknown, pointing).IsNull());
  EXPECT_THAT(pointing, ElementsAre(set_->Self(), member_->Self())) << "the old handles gone";
  // Nothing pointing to a feature is a success with an empty list, not a failure.
  EXPECT_TRUE(VLXFeatureGetPointingObjects(H(member_), CLSID_CATBaseUnknown, pointing).IsNull());
  EXPECT_THAT(pointing, IsEmpty());
  EXPECT_THAT(host::RecordedArguments("VLXFeatureGetPointingObjects"),
              ElementsAre(ElementsAre("CATBaseUnknown"), ElementsAre("CATBaseUnknown")));
}

TEST_F(FeatureServicesTest, FatherIsTheDirectOneOrTheTopmostAndRecordsTheFlags) {
  host::RecordArguments("VLXSpecificationTreeGetFather");
  // member_ is nobody's father, so a handle left over from before the call would be noticed.
  CATBaseUnknown_var father = H(member_);
  // The last flag chooses between the direct father and the topmost one: from connector_, false
  // gives set_ and true climbs on to top_. The flag before it says whether a missing father is a
  // failure.
  EXPECT_TRUE(VLXSpecificationTreeGetFather(H(connector_), father, true, false).IsNull());
  EXPECT_EQ(father, set_->Self());
  EXPECT_TRUE(VLXSpecificationTreeGetFather(H(connector_), father, true, true).IsNull());
  EXPECT_EQ(father, top_->Self());
  // With true as its third argument, the same call fails with VLXFeatureHasNoFather, as the
  // failure table shows.
  EXPECT_TRUE(VLXSpecificationTreeGetFather(H(top_), father, false, false).IsNull()) << "not required";
  EXPECT_TRUE(father.IsNull());
  EXPECT_THAT(host::RecordedArguments("VLXSpecificationTreeGetFather"),
              ElementsAre(ElementsAre("true", "false"), ElementsAre("true", "true"), ElementsAre("false", "false")));
}

TEST_F(FeatureServicesTest, RemoveComponentThenDeleteTakeTheConnectorOut) {
  host::RecordArguments("VLXFeatureDelete");
  const CATBaseUnknown_var connector = H(connector_);
  // Removing cuts the tie to the father only. member_ still points to the connector, so the
  // deletion below has to be forced.
  EXPECT_TRUE(VLXFeatureRemoveComponent(H(set_), connector).IsNull());
  EXPECT_EQ(connector_->Father(), nullptr);
  EXPECT_TRUE(VLXFeatureDelete(connector, true).IsNull());
  EXPECT_EQ(connector_->Holder(), nullptr);
  // The link from set_ was made in the constructor; once both calls are done it must not be left
  // pointing at a deleted feature.
  EXPECT_TRUE(set_->PointsTo().Empty());
  EXPECT_TRUE(doc_->Modified());
  EXPECT_THAT(host::RecordedArguments("VLXFeatureDelete"), ElementsAre(ElementsAre("true")));
}

TEST_F(FeatureServicesTest, FailuresHaveRecordsOfTheirOwn) {
  std::vector<CATBaseUnknown_var> pointing;
  CATBaseUnknown_var father;
  // The rows run in order on one fixture, so a failing call must leave the tree intact for the
  // next. The unforced deletion, for example, is refused only while something still points to
  // connector_.
  const Row rows[] = {
      {"pointing objects of nothing",
       [&] { return VLXFeatureGetPointingObjects(NULL_var, CLSID_CATBaseUnknown, pointing); },
       {"VLXNULLPointer", "ispFeature"}},
      {"pointing objects of no feature",
       [&] { return VLXFeatureGetPointingObjects(plain_.Handle(), CLSID_CATBaseUnknown, pointing); },
       {"VLXQueryInterfaceFailed", "ispFeature", "CATISpecObject"}},
      {"the host lists no pointing objects",
       [&] {
         // Planned inside the call because the loop clears all faults just before it. A plan made
         // while the table is built would be gone by then.
         host::PlanFault("CATISpecObject::ListPointingObjects", {host::Fault::Null});
         return VLXFeatureGetPointingObjects(H(connector_), CLSID_CATBaseUnknown, pointing);
       },
       {"VLXNULLPointer", "pListPointingObjects"}},
      {"pointing objects, a planned failure",
       [&] {
         // This fault is planned on the service, not on a host method, so the record carries the
         // service's name as its parameter.
         host::PlanFault("VLXFeatureGetPointingObjects", {host::Fault::Fail});
         return VLXFeatureGetPointingObjects(H(connector_), CLSID_CATBaseUnknown, pointing);
       },
       {"VLXRuntimeFaultInjected", "VLXFeatureGetPointingObjects"}},
      {"father of nothing", [&] { return VLXSpecificationTreeGetFather(NULL_var, father, true, false); },
       {"VLXNULLPointer", "ispFeature"}},
      {"father of no feature", [&] { return VLXSpecificationTreeGetFather(plain_.Handle(), father, true, false); },
       {"VLXQueryInterfaceFailed", "ispFeature", "CATISpecObject"}},
      {"no father, one required", [&] { return VLXSpecificationTreeGetFather(H(top_), father, true, false); },
       {"VLXFeatureHasNoFather", "ispFeature"}},
      {"removing from nothing", [&] { return VLXFeatureRemoveComponent(NULL_var, H(connector_)); },
       {"VLXNULLPointer", "ispFather"}},
      {"removing nothing", [&] { return VLXFeatureRemoveComponent(H(set_), NULL_var); },
       {"VLXNULLPointer", "ispComponent"}},
      {"removing from no feature", [&] { return VLXFeatureRemoveComponent(plain_.Handle(), H(connector_)); },
       {"VLXQueryInterfaceFailed", "ispFather", "CATISpecObject"}},
      {"removing what is no component", [&] { return VLXFeatureRemoveComponent(H(connector_), H(set_)); },
       {"VLXFeatureNotAComponent", "ispComponent", "ispFather"}},
      {"deleting nothing", [&] { return VLXFeatureDelete(NULL_var, true); }, {"VLXNULLPointer", "ispFeature"}},
      {"deleting no feature", [&] { return VLXFeatureDelete(plain_.Handle(), true); },
       {"VLXQueryInterfaceFailed", "ispFeature", "CATISpecObject"}},
      {"deleting a feature still pointed to, not forced", [&] { return VLXFeatureDelete(H(connector_), false); },
       {"VLXFeatureStillPointed", "ispFeature"}},
      {"the host refuses the deletion",
       [&] {
         // The deletion is forced, so the pointing objects do not stop it and the refusal comes
         // from the host.
         host::PlanFault("CATISpecObject::Delete", {host::Fault::Fail});
         return VLXFeatureDelete(H(connector_), true);
       },
       {"VLXFeatureDeleteFailed", "ispFeature"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A planned fault that its row did not use up would otherwise strike in a later row.
    host::ClearFaults();
    runtime::KernelClear();
    ExpectServiceFailure(row.call(), row.expected);
  }
  host::ClearFaults();
  EXPECT_EQ(connector_->Holder(), &doc_->RootContainer()) << "no failed deletion took it out";
}

TEST_F(FeatureServicesTest, OutputsAreResetBeforeAnyCheck) {
  // The outputs hold a handle beforehand and the input is null, so finding them empty afterwards
  // proves that the reset does not depend on the checks passing. A caller that ignores the failure
  // cannot go on with old handles.
  std::vector<CATBaseUnknown_var> pointing{H(top_)};
  EXPECT_FALSE(VLXFeatureGetPointingObjects(NULL_var, CLSID_CATBaseUnknown, pointing).IsNull());
  EXPECT_THAT(pointing, IsEmpty());
  CATBaseUnknown_var father = H(top_);
  EXPECT_FALSE(VLXSpecificationTreeGetFather(NULL_var, father, true, false).IsNull());
  EXPECT_TRUE(father.IsNull());
}

}  // namespace
}  // namespace vlx::test
