// Container members, the container test and the clean-up of unused connectors.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "TemporaryFolder.h"
#include "UnitRecords.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentContainer.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Failure checks compare a record's source unit with this value. A record that carries the feature
// services' source instead was made by a callee and passed on.
constexpr const char* kContainerUnit = unit::kContainer;
constexpr const char* kFeatureSource = "Runtime/VLXCommonFeature/src/VLXFeatureServices.cpp";

// A product document in the current editor, with the plug-in's container and, in its
// root container, connectors under one father: with no pointing object, with one, with
// two, and one more with none, after them.
class ConnectorTest : public LeakCheckedTest {
 protected:
  // Each test starts from the full document. Tests whose rows change it call Build() again
  // themselves, because the constructor runs once per test and not once per row.
  ConnectorTest() { Build(); }
  // The document afresh, in place of the one before.
  void Build() {
    // Every pointer member is assigned again here, so none keeps pointing into the document that
    // Clear() dropped. A test must not carry a copy of these pointers across a call of Build().
    host::Session& session = host::CurrentSession();
    session.Clear();
    doc_ = session.NewProductDocument("Cell", "/data/Cell.CATProduct");
    plugIn_ = doc_->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
    set_ = doc_->NewFeature("Connectors.1");
    none_ = doc_->NewFeature("Connector.1", "CATIConnector");
    one_ = doc_->NewFeature("Connector.2", "CATIConnector");
    two_ = doc_->NewFeature("Connector.3", "CATIConnector");
    last_ = doc_->NewFeature("Connector.4", "CATIConnector");
    member_ = plugIn_->NewFeature("Member.1", "VLXMember");
    stale_ = doc_->NewFeature("Stale.1");
    // A father is not a pointing object: none_ and last_ have the father set_ and still count
    // zero. The clean-up needs the father all the same, since it fails on an unused connector that
    // has none.
    for (host::Feature* connector : {none_, one_, two_, last_}) connector->SetFather(set_);
    // These links decide the outcome. one_ is pointed at by set_ alone, so its count is 1 and it
    // goes; two_ is pointed at by set_ and member_, so its count is 2 and it stays.
    set_->LinkTo(one_);
    set_->LinkTo(two_);
    member_->LinkTo(two_);
    session.SetCurrentEditor(doc_);
    // This comes last, after the steps that build the document, so that a modified flag seen later
    // can only stem from the call under test.
    doc_->SetModified(false);
  }
  // This looks in the root container only. member_ lives in the plug-in's container, so a test
  // that needs it must ask plugIn_->Features() instead.
  bool InRoot(const host::Feature* feature) const { return doc_->RootContainer().Features().Contains(feature); }

  host::Document* doc_ = nullptr;
  host::Container* plugIn_ = nullptr;
  host::Feature *set_ = nullptr, *none_ = nullptr, *one_ = nullptr, *two_ = nullptr, *last_ = nullptr;
  host::Feature* member_ = nullptr;
  host::Feature* stale_ = nullptr;  // what an output held before the call
};

// ---- members -----------------------------------------------------------------------------

TEST_F(ConnectorTest, ListMemberGivesTheMembersOfTheTypeInOrderAndReleasesTheOldHandles) {
  host::RecordArguments("CATIContainer::ListMembersHere");
  // Two handles on one feature bring its count to 3: the document's and these two. The count of 1
  // checked below therefore shows that both old entries were dropped, not just overwritten in
  // part.
  std::vector<CATBaseUnknown_var> members{H(stale_), H(stale_)};
  EXPECT_TRUE(VLXDocumentContainerListMember(H(&doc_->RootContainer()), u"CATIConnector", members).IsNull());
  // The root container also holds set_ and stale_, which are of another type and must not appear.
  // The order expected is that in which Build() created the connectors.
  EXPECT_THAT(members, ElementsAre(none_->Self(), one_->Self(), two_->Self(), last_->Self()));
  EXPECT_EQ(host::RefCount(stale_->Self()), 1u) << "the old handles are released";
  EXPECT_EQ(host::RefCount(none_->Self()), 2u) << "the container's and the output's: each entry's is given back";
  EXPECT_THAT(host::RecordedArguments("CATIContainer::ListMembersHere"), ElementsAre(ElementsAre("CATIConnector")));

  // The vector still holds the four connectors of the first call, so an empty result also proves
  // that the output is cleared when nothing is found. plugIn_ holds just member_, of type
  // VLXMember.
  EXPECT_TRUE(VLXDocumentContainerListMember(H(plugIn_), u"CATIConnector", members).IsNull());
  EXPECT_THAT(members, IsEmpty()) << "no member of that type";
}

TEST_F(ConnectorTest, ListMemberFailures) {
  const struct {
    const char* what;
    std::function<CATBaseUnknown_var()> input;
    std::vector<std::string> expected;
    // The output starts with one stale handle. A value of 0 means that it was cleared before the
    // check failed; 2 means that members appended before the failure stay in it, so a caller must
    // look at the record before using the list.
    std::size_t kept;  // members in the output after the failure
  } rows[] = {
      {"empty input", [] { return NULL_var; }, {"VLXNULLPointer", "ispBaseUnknownOnContainer"}, 0},
      {"no container", [&] { return H(set_); }, {"VLXQueryInterfaceFailed", "this", "CATIContainer"}, 0},
      {"a null entry after two members",
       [&] {
         // The position counts from 0: none_ and one_ come at 0 and 1 and are appended, then the
         // null entry at 2 ends the call. That gives the 2 members kept.
         doc_->RootContainer().SetNullEntryAt(2);
         return H(&doc_->RootContainer());
       },
       {"VLXNULLPointer", "ListObj[unIndex]"},
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    std::vector<CATBaseUnknown_var> members{H(stale_)};
    ExpectCheckFailure(VLXDocumentContainerListMember(row.input(), u"CATIConnector", members), row.expected,
                       "VLXDocumentContainerListMember", kContainerUnit);
    EXPECT_EQ(members.size(), row.kept);
  }
  // The entry after the null one was released with the sequence: the leak check tells.
}

TEST_F(ConnectorTest, FeatureIsAContainerTellsContainersFromOtherObjects) {
  const struct {
    const char* what;
    CATBaseUnknown_var input;
    bool container;
  } rows[] = {
      {"an applicative container", H(plugIn_), true},
      {"a root container", H(&doc_->RootContainer()), true},
      {"a document", H(doc_), false},
      {"a feature", H(set_), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The output starts as the opposite of the expected answer, so a call that left it untouched
    // would fail the comparison.
    bool isAContainer = !row.container;
    EXPECT_TRUE(VLXDocumentFeatureIsAContainer(row.input, isAContainer).IsNull());
    EXPECT_EQ(isAContainer, row.container);
  }
  // Starting from true shows that the failing call writes false, and does not leave the caller's
  // value in place.
  bool isAContainer = true;
  ExpectCheckFailure(VLXDocumentFeatureIsAContainer(NULL_var, isAContainer),
                     {"VLXNULLPointer", "ispBaseUnknownOnFeature"}, "VLXDocumentFeatureIsAContainer", kContainerUnit);
  EXPECT_FALSE(isAContainer);
}

// ---- clean-up ------------------------------------------------------------------------------

TEST_F(ConnectorTest, CleanUpDeletesTheConnectorsWithAtMostOnePointingObject) {
  // Recording has to be switched on before the clean-up runs, as the argument lists compared at
  // the end are taken from its calls.
  for (const char* operation : {"VLXFeatureGetPointingObjects", "VLXSpecificationTreeGetFather", "VLXFeatureDelete",
                                "CATIContainer::ListMembersHere"})
    host::RecordArguments(operation);
  // The clean-up never gives a negative count, so -1 makes it visible if the output is not
  // written.
  int deleted = -1;
  EXPECT_TRUE(VLXCleanUnusedConnectors(deleted).IsNull());
  // The pointing objects number 0, 1, 2 and 0 in list order. The limit is at most one, so none_,
  // one_ and last_ are deleted: 3.
  EXPECT_EQ(deleted, 3);
  EXPECT_FALSE(InRoot(none_));
  EXPECT_FALSE(InRoot(one_));
  EXPECT_FALSE(InRoot(last_));
  EXPECT_TRUE(InRoot(two_)) << "two pointing objects: in use";
  // The connector in use keeps its father and both of its links, which shows that deleting its
  // neighbours under the same father did not disturb it.
  EXPECT_EQ(two_->Father(), set_);
  EXPECT_THAT(std::vector<host::Feature*>(two_->PointedBy().begin(), two_->PointedBy().end()),
              ElementsAre(set_, member_));
  // The deleted connectors are gone from their father's components as well as from the container;
  // otherwise set_ would still list them.
  EXPECT_THAT(std::vector<host::Feature*>(set_->Components().begin(), set_->Components().end()), ElementsAre(two_));
  EXPECT_TRUE(InRoot(set_) && InRoot(stale_) && plugIn_->Features().Contains(member_));
  EXPECT_TRUE(doc_->Modified());
  EXPECT_THAT(runtime::KernelRecords(), IsEmpty());
  // What the feature services were asked, in order: the filter for each connector, the
  // father's flags and the deletion's flag for each deleted one.
  const std::vector<std::string> filter{"CATBaseUnknown"}, flags{"true", "false"}, force{"true"};
  // Four questions for three deletions: two_ is examined too, and is then left alone.
  EXPECT_THAT(host::RecordedArguments("VLXFeatureGetPointingObjects"), ElementsAre(filter, filter, filter, filter));
  EXPECT_THAT(host::RecordedArguments("VLXSpecificationTreeGetFather"), ElementsAre(flags, flags, flags));
  EXPECT_THAT(host::RecordedArguments("VLXFeatureDelete"), ElementsAre(force, force, force));
  // The list is fetched once, before the deletions, so the walk does not depend on a container
  // that shrinks while it goes on.
  EXPECT_THAT(host::RecordedArguments("CATIContainer::ListMembersHere"), ElementsAre(ElementsAre("CATIConnector")));
  // Detaching from the father is a separate step from deleting, made once for each of the three
  // deleted connectors.
  EXPECT_EQ(host::CallCount("VLXFeatureRemoveComponent"), 3);
}

TEST_F(ConnectorTest, CleanUpWithoutThePlugInsContainerOrNoConnectorSucceedsAndLeavesNoRecord) {
  const struct {
    const char* what;
    std::function<void()> prepare;
    int deleted;
  } rows[] = {
      {"no container \"VLXSorvikCAA\"",
       [&] {
         // Removing the container takes member_ and its link away, which would leave two_ with
         // set_ alone, a count of 1, and make the clean-up delete four. The link from stale_
         // brings the count back to 2, so the expected number stays 3.
         stale_->LinkTo(two_);  // in place of the member, which goes with the container
         doc_->RemoveContainer(plugIn_);
       },
       3},
      {"a look-up that fails otherwise", [] { host::PlanFault("CATGetApplicativeContainer", {host::Fault::Null}); }, 3},
      {"no connector",
       [&] {
         // With the four connectors gone the list comes back empty. That is a success with a count
         // of 0, not a failure.
         for (host::Feature* connector : {none_, one_, two_, last_}) connector->DeleteNow();
       },
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows remove a container or delete connectors, so the next one needs a new document.
    // FreshRow() follows Build(), so that what the building does is not mixed with what the row
    // checks.
    Build();
    FreshRow();
    row.prepare();
    int deleted = -1;
    EXPECT_TRUE(VLXCleanUnusedConnectors(deleted).IsNull());
    EXPECT_EQ(deleted, row.deleted);
    // The look-up of the plug-in's container may fail without ending the clean-up. Its record then
    // has to be withdrawn, or a successful call would leave an error standing.
    EXPECT_THAT(runtime::KernelRecords(), IsEmpty()) << "the look-up's record, and the ones before it, withdrawn";
  }
}

TEST_F(ConnectorTest, CleanUpFailuresOfItsOwnChecks) {
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> expected;
  } rows[] = {
      {"no current editor", [] { host::CurrentSession().CloseEditor(); },
       {"VLXQueryInterfaceFailed", "spBUContainer", "CATInit"}},
      {"an editor without a document", [] { host::CurrentSession().SetCurrentEditor(nullptr); },
       {"VLXQueryInterfaceFailed", "spBUContainer", "CATInit"}},
      {"no root container", [] { host::PlanFault("CATInit::GetRootContainer", {host::Fault::Null}); },
       {"VLXNULLPointer", "pRootCont"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Build();
    FreshRow();
    row.prepare();
    // The expected 0 after a start of -1 shows that the count is reset before the checks, so a
    // caller reads a defined value after a failure too.
    int deleted = -1;
    ExpectCheckFailure(VLXCleanUnusedConnectors(deleted), row.expected, "VLXCleanUnusedConnectors", kContainerUnit);
    EXPECT_EQ(deleted, 0);
    // These checks come before the walk over the connectors: when one fails, no connector has been
    // examined.
    EXPECT_EQ(host::CallCount("VLXFeatureGetPointingObjects"), 0);
  }
  // The six are set_, the four connectors and stale_; member_ is in the other container and is not
  // counted.
  EXPECT_EQ(doc_->RootContainer().Features().Size(), 6u) << "nothing deleted";
}

// A failure of a feature service ends the clean-up with its record: the connectors
// deleted before it are counted and stay deleted, the later ones are not examined.
TEST_F(ConnectorTest, CleanUpStopsAtTheFirstFailureOfTheFeatureServices) {
  // The connectors are met in the order none_, one_, two_, last_. If the third deletion fails,
  // none_ and one_ are already gone, two_ was examined and kept, and last_ is the fourth examined:
  // 2 deleted, 4 examined.
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> expected;
    int deleted;
    long examined;  // connectors asked for their pointing objects
  } rows[] = {
      {"the pointing objects of the first", [] { host::PlanFault("VLXFeatureGetPointingObjects", {host::Fault::Fail}); },
       {"VLXRuntimeFaultInjected", "VLXFeatureGetPointingObjects"}, 0, 1},
      {"an unused connector without a father", [&] { one_->SetFather(nullptr); },
       {"VLXFeatureHasNoFather", "ispFeature"}, 1, 2},
      {"the detachment of the second unused one",
       [] { host::PlanFault("CATISpecObject::RemoveComponent", {host::Fault::Fail, 2}); },
       {"VLXFeatureNotAComponent", "ispComponent", "ispFather"}, 1, 2},
      {"the deletion of the second unused one", [] { host::PlanFault("CATISpecObject::Delete", {host::Fault::Fail, 2}); },
       {"VLXFeatureDeleteFailed", "ispFeature"}, 1, 2},
      {"the deletion of the third unused one, after the one in use",
       [] { host::PlanFault("CATISpecObject::Delete", {host::Fault::Fail, 3}); },
       {"VLXFeatureDeleteFailed", "ispFeature"}, 2, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows delete connectors or take a father away, so the numbers below hold only for a document
    // built anew. The fault is planned last, just before the call it is meant for.
    Build();
    FreshRow();
    row.prepare();
    int deleted = -1;
    const VORLIX_ERROR result = VLXCleanUnusedConnectors(deleted);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(Describe(result), row.expected);
    // The source is that of the feature services and not kContainerUnit: the clean-up hands the
    // record on and makes none of its own on top, which the check for a single record confirms.
    EXPECT_EQ(result->File(), kFeatureSource) << "the service's own record, unchanged";
    ExpectOnlyRecord(result);
    EXPECT_EQ(deleted, row.deleted);
    // The number of questions tells how far the walk came. The failing connector is included,
    // which is why it can exceed the number deleted by one, or by two when the connector in use
    // lies between.
    EXPECT_EQ(host::CallCount("VLXFeatureGetPointingObjects"), row.examined);
  }
}

TEST_F(ConnectorTest, RaisesEndInTheFramesRecord) {
  // The outputs are declared outside the lambdas, which hold them by reference, because the helper
  // may run a call more than once.
  std::vector<CATBaseUnknown_var> members;
  bool isAContainer = false;
  int deleted = 0;
  ExpectEveryRaiseCaught(
      "CATIContainer::ListMembersHere",
      [&] { return VLXDocumentContainerListMember(H(plugIn_), u"VLXMember", members); },
      "VLXDocumentContainerListMember", kContainerUnit);
  // The raise strikes inside the interface query itself. It must end in a record naming the
  // function, and not be taken for the plain answer that the object is no container.
  ExpectEveryRaiseCaught(
      "QueryInterface(CATIContainer)", [&] { return VLXDocumentFeatureIsAContainer(H(plugIn_), isAContainer); },
      "VLXDocumentFeatureIsAContainer", kContainerUnit);
  // Raises that change nothing of the document, so that each kind meets it as it was.
  for (const char* operation : {"CATIContainer::ListMembersHere", "VLXFeatureGetPointingObjects"})
    ExpectEveryRaiseCaught(operation, [&] { return VLXCleanUnusedConnectors(deleted); }, "VLXCleanUnusedConnectors",
                           kContainerUnit);
}

// ---- a real document file ---------------------------------------------------------------------

std::string Content(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, without translated line ends, so that two
  // files can be compared exactly. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An assembly with its connectors, features linked across containers and a second
// applicative container; unused gives the aliases of the connectors nothing uses.
host::Document* NewCell(std::vector<std::string>& unused) {
  host::Session& session = host::CurrentSession();
  host::Document* doc = session.NewProductDocument("Cell", {});
  auto* root = dynamic_cast<host::Product*>(doc->Roots().at(0).get());
  host::Product* arm = doc->NewProduct("Arm");
  arm->AddInstance("Gripper.1", doc->NewProduct("Gripper"));
  root->AddInstance("Arm.1", arm);
  // The document gets two applicative containers, and the root container is not among those that
  // Containers() counts. This is why the reopened document must show 2.
  host::Container* plugIn = doc->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  doc->NewContainer("VLXKinematicsCAA", "VLXKinematicsCont")->NewFeature("Mechanism.1", "VLXMechanism");
  host::Feature* set = doc->NewFeature("Connectors.1");
  set->SetId("set");
  host::Feature* member = plugIn->NewFeature("Member.1", "VLXMember");
  member->SetId("m1");
  // Connectors in use and unused ones alternate here, so the clean-up has to step over one that
  // stays before it reaches the next to delete.
  const struct {
    const char* alias;
    int pointing;
  } connectors[] = {{"Connector.1", 0}, {"Connector.2", 2}, {"Connector.3", 1}, {"Connector.4", 2}};
  for (const auto& c : connectors) {
    host::Feature* connector = doc->NewFeature(c.alias, "CATIConnector");
    connector->SetFather(set);
    // The number picks the pointing objects: 1 gives set, 2 gives set and member. Connector.1 with
    // 0 and Connector.3 with 1 stay below 2 and are noted as unused, the same limit that the
    // clean-up applies.
    if (c.pointing >= 1) set->LinkTo(connector);
    if (c.pointing >= 2) member->LinkTo(connector);
    if (c.pointing < 2) unused.push_back(c.alias);
  }
  // The father is in the root container and the member in the plug-in's. Together with the link
  // from Pad.1 this gives the file relations across containers in both directions.
  member->SetFather(set);
  doc->NewFeature("Pad.1")->LinkTo(member);
  return doc;
}

// This fixture is separate from ConnectorTest, whose constructor would put a document of its own
// into the session.
class ConnectorFileTest : public LeakCheckedTest {};

TEST_F(ConnectorFileTest, ACleanedDocumentFileReopensWithoutItsUnusedConnectorsAndOtherwiseAsItWas) {
  host::Session& session = host::CurrentSession();
  const TemporaryFolder folder("vlx_connector_test");
  const std::string path = (folder / "Cell.json").string();
  const std::string expectedPath = (folder / "Expected.json").string();

  // What the cleaned file must hold: the same document with those connectors deleted by
  // the host itself.
  std::vector<std::string> unused;
  host::Document* expected = NewCell(unused);
  // The loop runs over a copy of the list because DeleteNow() takes features out of the container,
  // which would upset an iteration over the container itself. The copied references also keep a
  // feature alive until its turn is over.
  for (const host::Ref<host::Feature>& feature : std::vector<host::Ref<host::Feature>>(
           expected->RootContainer().Features().begin(), expected->RootContainer().Features().end()))
    if (std::find(unused.begin(), unused.end(), feature->Alias()) != unused.end()) feature->DeleteNow();
  // If the first file cannot be written, the test is skipped, since nothing can be compared. After
  // that writing is known to work, so a failure to save the second file counts as a failed test.
  if (!session.SaveFile(expected, expectedPath))
    GTEST_SKIP() << "document files cannot be written: " << session.LastSaveDiagnostic();
  // NewCell() appends to the list and does not clear it, so a second call would otherwise add the
  // same two aliases again.
  unused.clear();
  ASSERT_TRUE(session.SaveFile(NewCell(unused), path)) << session.LastSaveDiagnostic();
  // The documents in memory must go first, so that the one opened next comes from the file and not
  // from what was just built.
  session.Clear();

  CATBaseUnknown_var document;
  ASSERT_TRUE(VLXDocumentOpen(CVlxString(path.c_str()), document, true).IsNull());
  auto* opened = dynamic_cast<host::Document*>(document.get());
  ASSERT_NE(opened, nullptr);
  // The clean-up takes no document as an argument. It works on the one in the current editor, so
  // opening the file alone is not enough.
  session.SetCurrentEditor(opened);
  int deleted = 0;
  EXPECT_TRUE(VLXCleanUnusedConnectors(deleted).IsNull());
  // Connector.1 has no pointing object and Connector.3 has one, so these two go.
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(opened->Modified());
  EXPECT_TRUE(VLXDocumentSave(document, false).IsNull());
  // The handle is given up before the session is cleared, so that nothing in the test still refers
  // to the document.
  document = NULL_var;
  session.Clear();

  // This is the central check: cleaning and saving must give the same bytes as deleting those
  // connectors directly and saving. Any other change to the document that reaches the file would
  // show here.
  EXPECT_EQ(Content(path), Content(expectedPath));
  // Reading the file again shows that it is not merely equal text but a document that opens, with
  // the two connectors that had two pointing objects.
  host::Document* reopened = session.OpenFile(path);
  ASSERT_NE(reopened, nullptr) << session.LastOpenDiagnostic();
  std::vector<std::string> connectors;
  for (const host::Ref<host::Feature>& feature : reopened->RootContainer().Features())
    if (feature->Type() == "CATIConnector") connectors.push_back(feature->Alias());
  EXPECT_THAT(connectors, ElementsAre("Connector.2", "Connector.4"));
  EXPECT_EQ(reopened->Containers().Size(), 2u);
  EXPECT_NE(Content(path).find("\"Gripper.1\""), std::string::npos) << "the product tree is kept";
}

}  // namespace
}  // namespace vlx::test
