// Features in the specification tree: fathers, components and links, their deletion, a
// container's listing of members by type, and how document files keep all of it.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Reads the whole file in binary, so two saved files compare byte for byte. A file that cannot be
// opened gives an empty string, not a failure.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps the order of the set. The tests match the result with ElementsAre, so they check the order
// of components and pointing objects as well as their presence.
std::vector<std::string> Aliases(const host::LinkSet<host::Feature>& features) {
  std::vector<std::string> aliases;
  for (const host::Feature* feature : features) aliases.push_back(feature->Alias());
  return aliases;
}

// The host list counts from 1 to Size() inclusive, unlike the C++ containers. Each entry has to be
// a host::Feature, because the result of the cast is used without a null check.
std::vector<std::string> Aliases(const CATListValCATBaseUnknown_var& list) {
  std::vector<std::string> aliases;
  for (int i = 1; i <= list.Size(); ++i) aliases.push_back(dynamic_cast<host::Feature*>(list[i].get())->Alias());
  return aliases;
}

// The tree shared by the tests: Connectors.1 is the father of Connectors.2 and Connector.1, and
// both Connectors.1 and Member.1 link to Connector.1. Member.1 lives in a second container, so
// links and lookups across containers are covered too.
class FeatureTest : public LeakCheckedTest {
 protected:
  // The flag is cleared last, after the fathers and links are set, so a test that reads Modified()
  // sees its own changes and not the setup.
  FeatureTest() {
    connectors_->SetFather(set_);
    connector_->SetFather(set_);
    set_->LinkTo(connector_);
    member_->LinkTo(connector_);
    doc_->SetModified(false);
  }

  // The members are initialized in the order they are declared, before the constructor body runs:
  // doc_ has to come before the features made from it, and plugIn_ before member_.
  host::Document* doc_ = host::CurrentSession().NewProductDocument("Cell", "/data/Cell.CATProduct");
  host::Feature* set_ = doc_->NewFeature("Connectors.1");
  host::Feature* connectors_ = doc_->NewFeature("Connectors.2");
  host::Feature* connector_ = doc_->NewFeature("Connector.1", "CATIConnector");
  host::Container* plugIn_ = doc_->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  host::Feature* member_ = plugIn_->NewFeature("Member.1", "VLXMember");
};

TEST_F(FeatureTest, FathersRefuseThemselvesAndCycles) {
  EXPECT_THROW(set_->SetFather(set_), std::invalid_argument);
  // connector_ already has set_ as its father, so this would close a cycle of two.
  EXPECT_THROW(set_->SetFather(connector_), std::invalid_argument);
  // Makes the chain deeper, connector_, set_. Looking at the direct father alone would miss this
  // cycle; the refusal has to come from following the chain up to set_.
  host::Feature* deeper = doc_->NewFeature("Deeper.1");
  deeper->SetFather(connector_);
  EXPECT_THROW(set_->SetFather(deeper), std::invalid_argument) << "a component of a component";
  // A refused call changes nothing: set_ is still without a father and its components are the two
  // from the fixture, in the order they were attached.
  EXPECT_EQ(set_->Father(), nullptr);
  EXPECT_THAT(Aliases(set_->Components()), ElementsAre("Connectors.2", "Connector.1"));
  EXPECT_THROW(set_->LinkTo(connector_), std::invalid_argument) << "a second link to the same target";
}

TEST_F(FeatureTest, DeletionTakesTheFeatureOutOfEverythingAndModifiesTheDocument) {
  // Both this handle and held below keep a reference, so the feature outlives its removal from the
  // container and can still be questioned after Delete().
  const CATISpecObject_var specObject(CATBaseUnknown_var(connector_->Self()));
  const host::Ref<host::Feature> held(connector_);
  EXPECT_EQ(specObject->Delete(), S_OK);
  // The object is still alive here, but it is in no container any more, and a second deletion is
  // reported by the return code.
  EXPECT_EQ(specObject->Delete(), E_FAIL) << "deleted once";
  EXPECT_EQ(held->Holder(), nullptr);
  EXPECT_FALSE(doc_->RootContainer().Features().Contains(connector_));
  EXPECT_EQ(held->Father(), nullptr);
  EXPECT_THAT(Aliases(set_->Components()), ElementsAre("Connectors.2"));
  // The links are cleared at both ends: the two features that pointed to the deleted one no longer
  // do, also the one in the other container, and the deleted one lists no pointing objects.
  EXPECT_TRUE(set_->PointsTo().Empty());
  EXPECT_TRUE(member_->PointsTo().Empty());
  EXPECT_TRUE(held->PointedBy().Empty());
  EXPECT_TRUE(doc_->Modified());
}

TEST_F(FeatureTest, DeletingAFatherLeavesItsComponentsWithoutOne) {
  // After this call set_ is not used again, as no handle here holds it. Its components stay with
  // the document, so their raw pointers can still be read.
  ASSERT_TRUE(set_->DeleteNow());
  EXPECT_EQ(connector_->Father(), nullptr);
  EXPECT_EQ(connectors_->Father(), nullptr);
}

TEST_F(FeatureTest, RemoveComponentDetachesOnlyItsOwnComponents) {
  const CATISpecObject_var father(CATBaseUnknown_var(set_->Self()));
  // Member.1 links to the same connector as set_ does, but a link does not make it a component.
  EXPECT_EQ(father->RemoveComponent(member_->Self()), E_FAIL) << "no component of it";
  EXPECT_EQ(father->RemoveComponent(nullptr), E_FAIL);
  // Checked before the removal that succeeds, since that one sets the flag. Refused calls must
  // leave the document unmodified.
  EXPECT_FALSE(doc_->Modified());
  EXPECT_EQ(father->RemoveComponent(connector_->Self()), S_OK);
  EXPECT_EQ(connector_->Father(), nullptr);
  EXPECT_THAT(Aliases(set_->Components()), ElementsAre("Connectors.2"));
  EXPECT_EQ(father->RemoveComponent(connector_->Self()), E_FAIL) << "removed once";
  EXPECT_TRUE(doc_->Modified());
}

TEST_F(FeatureTest, FatherAndPointingObjectsCarryTheirReferences) {
  const CATISpecObject_var specObject(CATBaseUnknown_var(connector_->Self()));
  // GetFather() returns a pointer whose reference belongs to the caller. Adopt takes that
  // reference over without adding one; an ordinary handle would add a second, and the first would
  // never be released.
  const CATBaseUnknown_var father = CATBaseUnknown_var::Adopt(specObject->GetFather());
  EXPECT_EQ(father, set_->Self());
  // One reference is the container's and the other is held by father.
  EXPECT_EQ(host::RefCount(set_->Self()), 2u);
  // The caller owns the returned list, so it goes into a unique_ptr.
  std::unique_ptr<CATListValCATBaseUnknown_var> all(specObject->ListPointingObjects(IID_CATBaseUnknown));
  EXPECT_THAT(Aliases(*all), ElementsAre("Connectors.1", "Member.1"));
  // From here on Member.1 no longer answers for CATISpecObject. It still points to the connector,
  // so its absence from the next list comes from the filter alone.
  host::Withhold(member_->Self(), IID_CATISpecObject);
  std::unique_ptr<CATListValCATBaseUnknown_var> filtered(specObject->ListPointingObjects(IID_CATISpecObject));
  EXPECT_THAT(Aliases(*filtered), ElementsAre("Connectors.1")) << "only those answering the filter";
}

TEST_F(FeatureTest, ListingGivesTheMembersOfOneTypeEachWithAReference) {
  // Gives the root container two members of the type asked for. Connectors.1 and Connectors.2 are
  // made without that type, and Member.1 is in another container, so neither kind adds to the
  // count.
  doc_->NewFeature("Connector.2", "CATIConnector");
  _SEQUENCE_CATBaseUnknown_ptr members;
  const CATIContainer_var root(CATBaseUnknown_var(doc_->RootContainer().Self()));
  EXPECT_EQ(root->ListMembersHere("CATIConnector", members), S_OK);
  // An ASSERT, because the entries are indexed below.
  ASSERT_EQ(members.length(), 2);
  EXPECT_EQ(members[0], connector_->Self());
  EXPECT_EQ(host::RefCount(connector_->Self()), 2u) << "the container's and the entry's";
  // The entries still held go with the sequence (the fixture's leak check).
}

TEST_F(FeatureTest, ListingNullEntriesAndFaults) {
  doc_->NewFeature("Connector.2", "CATIConnector");
  const CATIContainer_var root(CATBaseUnknown_var(doc_->RootContainer().Self()));
  // The position counts from 0: with two connectors, entry 1 is the second. The listing still
  // succeeds and keeps its length of 2, so a caller has to test each entry for null.
  doc_->RootContainer().SetNullEntryAt(1);
  {
    // The block ends the life of this sequence, and with it the references of its entries, before
    // the next listings are made.
    _SEQUENCE_CATBaseUnknown_ptr members;
    EXPECT_EQ(root->ListMembersHere("CATIConnector", members), S_OK);
    ASSERT_EQ(members.length(), 2);
    EXPECT_NE(members[0], nullptr);
    EXPECT_EQ(members[1], nullptr);
  }
  // A position of -1 turns the null entry off again, leaving the planned faults as the one
  // disturbance below.
  doc_->RootContainer().SetNullEntryAt(-1);
  for (const host::Fault fault : {host::Fault::Fail, host::Fault::Null}) {
    host::PlanFault("CATIContainer::ListMembersHere", {fault, 1});
    _SEQUENCE_CATBaseUnknown_ptr members;
    // The two faults differ in the return code alone: Fail gives a failure, Null gives success.
    // Both leave the sequence empty, so success does not mean that there are members.
    EXPECT_EQ(SUCCEEDED(root->ListMembersHere("CATIConnector", members)), fault == host::Fault::Null);
    EXPECT_EQ(members.length(), 0);
  }
}

// ---- document files ------------------------------------------------------------------------

class FeatureFileTest : public WithFolder<LeakCheckedTest> {
 protected:
  FeatureFileTest() : WithFolder("vlx-feature-files") {}
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // Wraps the given feature entries, written as JSON objects separated by commas, in the smallest
  // document these tests need. The stream is a temporary that closes at the end of its statement,
  // so the file is complete before the path is returned.
  std::string WriteFile(const std::string& name, const std::string& features) const {
    const std::string path = Path(name);
    std::ofstream(path)
        << R"({ "format": "vlx-document", "version": 1, "class": "CATPart", "root": { "partNumber": "P" },)"
        << R"( "part": {}, "rootContainer": )"
        << R"({ "features": [ )" << features << " ] } }";
    return path;
  }

  host::Session& session_ = host::CurrentSession();
};

// Searches the root container first and then the others, and returns the first feature with the
// alias, so the tests keep their aliases distinct. The document still owns the result; null means
// that none was found.
host::Feature* Named(const host::Document& document, const std::string& alias) {
  for (const host::Ref<host::Feature>& f : document.RootContainer().Features())
    if (f->Alias() == alias) return f.get();
  for (const host::Ref<host::Container>& c : document.Containers())
    for (const host::Ref<host::Feature>& f : c->Features())
      if (f->Alias() == alias) return f.get();
  return nullptr;
}

TEST_F(FeatureFileTest, FathersLinksAndIdsSurviveASaveAndAReopen) {
  host::Document* made = session_.NewPartDocument("Bracket", {});
  host::Feature* set = made->NewFeature("Connectors.1");
  set->SetId("set");
  host::Feature* connector = made->NewFeature("Connector.1", "CATIConnector");
  host::Container* plugIn = made->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  host::Feature* member = plugIn->NewFeature("Member.1", "VLXMember");
  made->NewFeature("Lone.1");
  host::Feature* taken = made->NewFeature("Taken.1");
  taken->SetId("f1");  // the writer gives named features without an id another one
  connector->SetFather(set);
  member->SetFather(connector);  // a father in another container
  set->LinkTo(connector);
  member->LinkTo(connector);
  // Connector and member now point to each other. Links may run in a circle, unlike fathers.
  connector->LinkTo(member);
  const std::string path = Path("Bracket.json");
  ASSERT_TRUE(session_.SaveFile(made, path)) << session_.LastSaveDiagnostic();
  const std::string text = Content(path);
  EXPECT_THAT(text, HasSubstr(R"({ "alias": "Lone.1", "type": "CATFeature" })")) << "named by none: no id";
  // Drops the first document, so the pointers made above must not be used from here on. What is
  // compared later is the path and the text.
  session_.Clear();

  host::Document* opened = session_.OpenFile(path);
  ASSERT_NE(opened, nullptr) << session_.LastOpenDiagnostic();
  host::Feature* set2 = Named(*opened, "Connectors.1");
  host::Feature* connector2 = Named(*opened, "Connector.1");
  host::Feature* member2 = Named(*opened, "Member.1");
  // The pointers are dereferenced below, so a missing feature has to end the test here.
  ASSERT_TRUE(set2 && connector2 && member2 && Named(*opened, "Lone.1"));
  EXPECT_EQ(set2->Id(), "set");
  EXPECT_EQ(Named(*opened, "Taken.1")->Id(), "f1");
  EXPECT_FALSE(connector2->Id().empty());
  // This feature had no id but is named as a father and in links, so the writer had to make one,
  // and it must not collide with the "f1" already taken.
  EXPECT_NE(connector2->Id(), "f1");
  EXPECT_EQ(connector2->Father(), set2);
  EXPECT_EQ(member2->Father(), connector2);
  EXPECT_EQ(member2->Holder(), opened->FindContainer("VLXSorvikCAA"));
  // The order of the pointing features survives too: Connectors.1 was linked before Member.1.
  EXPECT_THAT(Aliases(connector2->PointedBy()), ElementsAre("Connectors.1", "Member.1"));
  EXPECT_THAT(Aliases(member2->PointedBy()), ElementsAre("Connector.1"));
  EXPECT_EQ(connector2->Type(), "CATIConnector");

  // Equal text means that the ids made during the first save are kept on reading, not numbered
  // anew, and that the order of features and links is stable.
  const std::string again = Path("Again.json");
  ASSERT_TRUE(session_.SaveFile(opened, again)) << session_.LastSaveDiagnostic();
  EXPECT_EQ(Content(again), text)
      << "a reopened document writes the same text";
}

TEST_F(FeatureFileTest, RefusesIdsFathersAndLinksThatDoNotHold) {
  // Each row holds the feature entries of a file and a part of the diagnostic expected. Positions
  // in it count from 0: in the second row "a" is pointedBy[0] and resolves, so the error names
  // pointedBy[1]. For the cycle of three (A to C to B to A) the row leaves open which feature is
  // named.
  const struct {
    const char* name;
    const char* features;
    const char* reason;
  } rows[] = {
      {"an unknown father", R"({ "alias": "A", "father": "x" })",
       "rootContainer.features[0].father: no feature of the document has the id \"x\""},
      {"an unknown pointing object", R"({ "id": "a", "alias": "A" }, { "alias": "B", "pointedBy": ["a", "y"] })",
       "rootContainer.features[1].pointedBy[1]: no feature of the document has the id \"y\""},
      {"a second feature of one id", R"({ "id": "a", "alias": "A" }, { "id": "a", "alias": "B" })",
       "rootContainer.features[1].id: a second feature with the id \"a\""},
      {"an empty id", R"({ "id": "", "alias": "A" })", "rootContainer.features[0].id: the id is empty"},
      {"its own father", R"({ "id": "a", "alias": "A", "father": "a" })", "the fathers of \"A\" form a cycle"},
      {"a cycle of fathers",
       R"({ "id": "a", "alias": "A", "father": "c" }, { "id": "b", "alias": "B", "father": "a" }, )"
       R"({ "id": "c", "alias": "C", "father": "b" })",
       "form a cycle"},
      {"a pointing object named twice", R"({ "id": "a", "alias": "A" }, { "alias": "B", "pointedBy": ["a", "a"] })",
       "rootContainer.features[1].pointedBy[1]: \"a\" is named twice"},
      {"a father that is no string", R"({ "alias": "A", "father": 1 })",
       "rootContainer.features[0].father: expected a string, found a number"},
      {"pointing objects that are no list", R"({ "alias": "A", "pointedBy": "a" })",
       "rootContainer.features[0].pointedBy: expected an array, found a string"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = WriteFile("Bad.json", row.features);
    EXPECT_EQ(session_.OpenFile(path), nullptr);
    EXPECT_THAT(session_.LastOpenDiagnostic(), HasSubstr(row.reason));
    // A refused file leaves no partly read document in the session.
    EXPECT_TRUE(session_.Documents().empty());
  }
}

TEST_F(FeatureFileTest, ALongChainOfFathersReadsInLinearTime) {
  // No time is measured. Walking from each feature to the top of the chain would take 49,999 +
  // 49,998 + ... + 1 steps, about 1.25 billion, which would show as a test that takes far too
  // long.
  constexpr int kDepth = 50000;
  std::string features;
  for (int i = 0; i < kDepth; ++i) {
    if (i) features += ", ";
    // Listed from the deepest up, so that a feature is read before its father.
    features += R"({ "id": "n)" + std::to_string(i) + R"(", "alias": "N")";
    // Feature i names feature i + 1 as its father, and the last one, n49999, has none, so the
    // chain ends without a cycle.
    if (i + 1 < kDepth) features += R"(, "father": "n)" + std::to_string(i + 1) + '"';
    features += " }";
  }
  host::Document* opened = session_.OpenFile(WriteFile("Chain.json", features));
  ASSERT_NE(opened, nullptr) << session_.LastOpenDiagnostic();
  EXPECT_EQ(opened->RootContainer().Features().Size(), static_cast<std::size_t>(kDepth));
}

TEST_F(FeatureFileTest, AFeatureNamingOneOfAnotherDocumentIsNotWritten) {
  host::Document* first = session_.NewPartDocument("A", {});
  host::Document* second = session_.NewPartDocument("B", {});
  host::Feature* here = first->NewFeature("Here.1");
  // SetFather accepts a feature of another document in memory. It is the save that refuses it,
  // since a file can name just the features it holds.
  here->SetFather(second->NewFeature("There.1"));
  EXPECT_FALSE(session_.SaveFile(first, Path("A.json")));
  EXPECT_THAT(session_.LastSaveDiagnostic(), HasSubstr("\"There.1\", is in no container of this document"));
  // The refusal leaves no file behind.
  EXPECT_FALSE(fs::exists(Path("A.json")));

  // Removes the first reason for refusal, so that the next save gets as far as the doubled id.
  // SetId itself accepts an id already in use.
  here->SetFather(nullptr);
  first->NewFeature("One.1")->SetId("same");
  first->NewFeature("Two.1")->SetId("same");
  EXPECT_FALSE(session_.SaveFile(first, Path("A.json")));
  EXPECT_THAT(session_.LastSaveDiagnostic(), HasSubstr("a second feature with the id \"same\""));
}

}  // namespace
}  // namespace vlx::test
