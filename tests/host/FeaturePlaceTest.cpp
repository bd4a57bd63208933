// A father or pointing object that does not hold is refused where the file names it, also
// in the applicative containers (the deepest place the reader keeps for later), as are the
// members of containers and features, whatever their order; and a feature's id, kept as a
// view of the parsed text, is the feature's own once it is read.
#include <gmock/gmock.h>

#include <string>

#include "HostDocumentFile.h"
#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

// A product document whose second applicative container holds features.
std::string WithFeatures(const std::string& features) {
  // The given features land in containers[1], after an empty first container, while "r" sits in
  // the root container as a valid target from elsewhere in the document. The text is inserted as
  // it is, and the closing part ends the feature list, the container, the container list and the
  // document, in that order.
  return R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": "P"},
  "rootContainer": {"features": [{ "id": "r", "alias": "R" }]},
  "containers": [{"name": "First", "type": "T"}, {"name": "Second", "type": "T", "features": [)" +
         features + "]}]}";
}

class FeaturePlaceTest : public LeakCheckedTest {};

TEST_F(FeaturePlaceTest, RefusesWhereTheApplicativeContainerNamesIt) {
  // Places count from 0. In the first row "a" is found in the same container and "r" in the root
  // container, so only the third name, pointedBy[2] of features[2], is refused. Both features of
  // the cycle are at fault, and the first of them is the one reported.
  const struct {
    const char* name;
    std::string features;
    const char* reason;
  } rows[] = {
      {"an unknown pointing object",
       R"({ "id": "a", "alias": "A" }, { "alias": "B" }, { "alias": "C", "pointedBy": ["a", "r", "zz"] })",
       "doc.json: containers[1].features[2].pointedBy[2]: no feature of the document has the id \"zz\""},
      {"an unknown father", R"({ "alias": "A", "father": "x" })",
       "doc.json: containers[1].features[0].father: no feature of the document has the id \"x\""},
      {"a pointing object named twice", R"({ "id": "a", "alias": "A" }, { "alias": "B", "pointedBy": ["r", "r"] })",
       "doc.json: containers[1].features[1].pointedBy[1]: \"r\" is named twice"},
      {"a cycle of fathers",
       R"({ "id": "a", "alias": "A", "father": "b" }, { "id": "b", "alias": "B", "father": "a" })",
       "doc.json: containers[1].features[0].father: the fathers of \"A\" form a cycle"},
      {"the id of the root container's feature again", R"({ "id": "r", "alias": "A" })",
       "doc.json: containers[1].features[0].id: a second feature with the id \"r\""},
      {"a member no feature has, after the known ones", R"({ "id": "a", "alias": "A", "type": "T", "kind": 1 })",
       "doc.json: containers[1].features[0]: unknown member \"kind\" (known: id, alias, type, father, pointedBy)"},
      {"a feature without an alias", R"({ "alias": "A" }, { "type": "T", "father": "r" })",
       "doc.json: containers[1].features[1]: missing member \"alias\""},
      {"an alias that is no string", R"({ "type": "T", "alias": null })",
       "doc.json: containers[1].features[0].alias: expected a string, found null"},
      {"a type that is no string", R"({ "alias": "A", "type": [] })",
       "doc.json: containers[1].features[0].type: expected a string, found an array"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string diagnostic;
    // The second argument is the name that opens the reason. The diagnostic is a new string in
    // each row, so a message from the row before cannot pass for this one.
    EXPECT_FALSE(host::file::Read(WithFeatures(row.features), "doc.json", {}, diagnostic));
    // The whole text is compared, so a change to the wording or to the list of known members has
    // to be made here too.
    EXPECT_EQ(diagnostic, row.reason);
  }
}

TEST_F(FeaturePlaceTest, RefusesTheMembersOfAContainerWhereTheyStand) {
  // Ends inside the open container list; the "]}" added at the call to Read closes the list and
  // the document.
  const std::string head =
      R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": "P"}, "containers": [)";
  // The order of members in the text does not decide which complaint comes first: in the row with
  // two containers named "A" the bad type stands before the name, yet the name is reported. A
  // missing member is reported at the container, a bad value at the member itself.
  const struct {
    const char* name;
    std::string containers;
    const char* reason;
  } rows[] = {
      {"an unknown member before the known ones", R"({"features": [], "extra": 1, "name": "A", "type": "T"})",
       "doc.json: containers[0]: unknown member \"extra\" (known: name, type, superType, features)"},
      {"no name", R"({"name": "A", "type": "T"}, {"type": "T", "superType": "S"})",
       "doc.json: containers[1]: missing member \"name\""},
      {"a second container of one name, with a bad type", R"({"name": "A", "type": "T"}, {"type": 1, "name": "A"})",
       "doc.json: containers[1].name: a second container named \"A\""},
      {"a super type that is no string", R"({"superType": false, "name": "A", "type": "T"})",
       "doc.json: containers[0].superType: expected a string, found true or false"},
      {"features that are no list", R"({"name": "A", "type": "T", "features": {}})",
       "doc.json: containers[0].features: expected an array, found an object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string diagnostic;
    EXPECT_FALSE(host::file::Read(head + row.containers + "]}", "doc.json", {}, diagnostic));
    EXPECT_EQ(diagnostic, row.reason);
  }
}

TEST_F(FeaturePlaceTest, IdsOutliveTheParsedText) {
  // Not const, because the test overwrites it after reading.
  std::string text =
      WithFeatures(R"({ "id": "a", "alias": "A", "father": "r" }, { "alias": "B", "pointedBy": ["a"] })");
  std::string diagnostic;
  // Must stay in scope to the end, since the container and feature pointers below do not hold what
  // they point to.
  const host::Ref<host::Document> document = host::file::Read(text, "doc.json", {}, diagnostic);
  ASSERT_TRUE(document) << diagnostic;
  // The same length lets the string reuse its buffer, so an id that still viewed the text would
  // now read as blanks and fail the checks below.
  text.assign(text.size(), ' ');  // the text read is gone
  const host::Container* second = document->FindContainer("Second");
  ASSERT_TRUE(second);
  // Found by alias, since the id is what is being tested. It stays null if no feature matches,
  // which the ASSERT catches before it is used.
  const host::Feature* a = nullptr;
  for (const auto& feature : second->Features())
    if (feature->Alias() == "A") a = feature.get();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Id(), "a");
  ASSERT_TRUE(a->Father());
  // The father lives in the root container, so this also checks an id read in another container
  // and the link between the two.
  EXPECT_EQ(a->Father()->Id(), "r");
  // Writing the document out uses the stored id as well. Only the start of the entry is matched,
  // as its father follows.
  EXPECT_THAT(host::file::Text(*document), ::testing::HasSubstr(R"({ "id": "a", "alias": "A")"));
}

}  // namespace
}  // namespace vlx::test
