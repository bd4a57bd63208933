// A reference product's shape representation in document files: read, it is the file the
// name means from the folder of the document's file; written, it is named again relative
// to the folder of the file being written (after the part number), so that a document
// saved elsewhere names the same .glb; both parses read it alike, malformed names are
// refused like any text, a document without any keeps its bytes, and a product taken out
// of its document takes its representation with it.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FileBytes.h"
#include "HostDocumentFile.h"
#include "HostExactJson.h"  // VLX_HOST_FAST_PARSE
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"
#include "VLXPlatform.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using host::file::Parse;
using ::testing::HasSubstr;

host::Product& Root(const host::Document& document) {
  return dynamic_cast<host::Product&>(*document.Roots().at(0).get());
}

// The reference product of the instance at index of father.
host::Product& ComponentOf(const host::Product& father, std::size_t index) {
  host::Product* reference = father.Children().at(index)->Reference();
  if (!reference) throw std::logic_error("no reference");
  return *reference;
}

// A cell whose root and two components (one inside the other) name shapes, and whose
// child of another file names none: laid out as the writer writes it.
std::string CellText(const std::string& rootShape, const std::string& armShape, const std::string& gripperShape) {
  return "{\n  \"format\": \"vlx-document\",\n  \"version\": 1,\n  \"class\": \"CATProduct\",\n  \"root\": {\n"
         "    \"partNumber\": \"Cell\",\n    \"shapeRepresentation\": \"" +
         rootShape +
         "\",\n    \"children\": [\n      {\n        \"instance\": \"Base.1\",\n"
         "        \"file\": \"Base.json\",\n        \"partNumber\": \"Base\" },\n      {\n"
         "        \"instance\": \"Arm.1\",\n        \"component\": {\n          \"partNumber\": \"Arm\",\n"
         "          \"shapeRepresentation\": \"" +
         armShape +
         "\",\n          \"children\": [\n            {\n              \"instance\": \"Gripper.1\",\n"
         "              \"component\": {\n                \"partNumber\": \"Gripper\",\n"
         "                \"shapeRepresentation\": \"" +
         gripperShape + "\"\n              } }\n          ]\n        } }\n    ]\n  }\n}\n";
}

// name as a JSON string's content: its backslashes and quotes escaped (a Windows path
// has backslashes).
std::string Escaped(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

class ShapeRepresentationFileTest : public WithFolder<LeakCheckedTest> {
 protected:
  ShapeRepresentationFileTest() : WithFolder("vlx-shape-representations") { fs::create_directories(folder_ / "cell"); }
  // The file as the reader resolves it: absolute and lexically normal. name is UTF-8 text
  // (a narrow string made a path is read in the ANSI code page on Windows).
  std::string In(std::string_view name) const { return Text((folder_ / platform::PathOf(name)).lexically_normal()); }
  host::Session& session_ = host::CurrentSession();
};

TEST_F(ShapeRepresentationFileTest, ReadAsTheFileItNamesFromTheDocumentsFolderAndWrittenBackAsItWas) {
  const std::string text = CellText("Cell.glb", "shapes/Arm.glb", "../common/Gripper.glb");
  WriteBytes(folder_ / "cell" / "Cell.json", text);
  host::Document* cell = session_.OpenFile((folder_ / "cell" / "Cell.json").string());
  ASSERT_NE(cell, nullptr) << session_.LastOpenDiagnostic();
  const host::Product& arm = ComponentOf(Root(*cell), 1);
  EXPECT_EQ(cell->ShapeRepresentation(&Root(*cell)), In("cell/Cell.glb"));
  EXPECT_EQ(cell->ShapeRepresentation(&arm), In("cell/shapes/Arm.glb"));
  EXPECT_EQ(cell->ShapeRepresentation(&ComponentOf(arm, 0)), In("common/Gripper.glb"));
  // An instance has none of its own, and the reader opened no .glb (none exists).
  EXPECT_EQ(cell->ShapeRepresentation(Root(*cell).Children().at(1).get()), "");
  EXPECT_FALSE(fs::exists(folder_ / "cell" / "Cell.glb"));
  EXPECT_EQ(Bytes(folder_ / "cell" / "Cell.json"), text);
  // Saved beside it, the same names in the same places.
  ASSERT_TRUE(session_.SaveFile(cell, (folder_ / "cell" / "Again.json").string())) << session_.LastSaveDiagnostic();
  EXPECT_EQ(Bytes(folder_ / "cell" / "Again.json"), text);
}

TEST_F(ShapeRepresentationFileTest, AnAbsoluteNameIsTakenAsItIsAndWrittenRelativeLikeAChildsFile) {
  const std::string absolute = In("shapes/Arm.glb");
  WriteBytes(folder_ / "cell" / "Cell.json", CellText("./Cell.glb", Escaped(absolute), "x/../Gripper.glb"));
  host::Document* cell = session_.OpenFile((folder_ / "cell" / "Cell.json").string());
  ASSERT_NE(cell, nullptr) << session_.LastOpenDiagnostic();
  const host::Product& arm = ComponentOf(Root(*cell), 1);
  EXPECT_EQ(cell->ShapeRepresentation(&Root(*cell)), In("cell/Cell.glb"));
  EXPECT_EQ(cell->ShapeRepresentation(&arm), absolute);
  EXPECT_EQ(cell->ShapeRepresentation(&ComponentOf(arm, 0)), In("cell/Gripper.glb"));
  ASSERT_TRUE(session_.SaveFile(cell));
  EXPECT_EQ(Bytes(folder_ / "cell" / "Cell.json"), CellText("Cell.glb", "../shapes/Arm.glb", "Gripper.glb"));
}

TEST_F(ShapeRepresentationFileTest, ADocumentSavedIntoAnotherFolderNamesTheSameFiles) {
  WriteBytes(folder_ / "cell" / "Cell.json", CellText("Cell.glb", "shapes/Arm.glb", "../common/Gripper.glb"));
  host::Document* cell = session_.OpenFile((folder_ / "cell" / "Cell.json").string());
  ASSERT_NE(cell, nullptr) << session_.LastOpenDiagnostic();
  fs::create_directories(folder_ / "copies" / "deeper");
  const fs::path copy = folder_ / "copies" / "deeper" / "Cell.json";
  ASSERT_TRUE(session_.SaveFile(cell, copy.string())) << session_.LastSaveDiagnostic();
  EXPECT_EQ(Bytes(copy), CellText("../../cell/Cell.glb", "../../cell/shapes/Arm.glb", "../../common/Gripper.glb"));
  session_.Clear();

  host::Document* again = session_.OpenFile(copy.string());
  ASSERT_NE(again, nullptr) << session_.LastOpenDiagnostic();
  const host::Product& arm = ComponentOf(Root(*again), 1);
  EXPECT_EQ(again->ShapeRepresentation(&Root(*again)), In("cell/Cell.glb"));
  EXPECT_EQ(again->ShapeRepresentation(&arm), In("cell/shapes/Arm.glb"));
  EXPECT_EQ(again->ShapeRepresentation(&ComponentOf(arm, 0)), In("common/Gripper.glb"));
}

TEST_F(ShapeRepresentationFileTest, ADocumentMadeInMemoryWritesItsShapesAfterThePartNumber) {
  host::Document* part = session_.NewPartDocument("Bolt", (folder_ / "cell" / "Bolt.json").string().c_str());
  part->SetShapeRepresentation(&Root(*part), In("cell/Bolt.glb"));
  ASSERT_TRUE(session_.SaveFile(part)) << session_.LastSaveDiagnostic();
  EXPECT_THAT(Bytes(folder_ / "cell" / "Bolt.json"),
              HasSubstr("\"root\": {\n    \"partNumber\": \"Bolt\",\n    \"shapeRepresentation\": \"Bolt.glb\"\n  },"
                        "\n  \"part\": {}"));
  // A part document's part shape is its root product's: read back, the same file.
  session_.Clear();
  host::Document* again = session_.OpenFile((folder_ / "cell" / "Bolt.json").string());
  ASSERT_NE(again, nullptr) << session_.LastOpenDiagnostic();
  EXPECT_EQ(again->ShapeRepresentation(&Root(*again)), In("cell/Bolt.glb"));
}

TEST_F(ShapeRepresentationFileTest, AnAssemblyWithoutShapesKeepsItsBytes) {
  const std::string text =
      "{\n  \"format\": \"vlx-document\",\n  \"version\": 1,\n  \"class\": \"CATProduct\",\n  \"root\": {\n"
      "    \"partNumber\": \"Cell\",\n    \"children\": [\n      {\n        \"instance\": \"Base.1\",\n"
      "        \"file\": \"Base.json\",\n        \"partNumber\": \"Base\" },\n      {\n"
      "        \"instance\": \"Arm.1\",\n        \"component\": {\n          \"partNumber\": \"Arm\"\n        } }\n"
      "    ]\n  }\n}\n";
  WriteBytes(folder_ / "cell" / "Cell.json", text);
  host::Document* cell = session_.OpenFile((folder_ / "cell" / "Cell.json").string());
  ASSERT_NE(cell, nullptr) << session_.LastOpenDiagnostic();
  EXPECT_EQ(cell->ShapeRepresentation(&Root(*cell)), "");
  ASSERT_TRUE(session_.SaveFile(cell, (folder_ / "Saved.json").string()));
  EXPECT_EQ(Bytes(folder_ / "Saved.json"), text);
}

TEST_F(ShapeRepresentationFileTest, MalformedNamesAreRefusedAlikeByBothParsesWithWhereTheyAre) {
  struct Case {
    std::string rootMembers;  // after the root's part number
    std::string reason;
  };
  const std::string tooLong(host::file::Limits{}.maxStringBytes + 1, 'a');
  const Case cases[] = {
      {R"("shapeRepresentation": 7)", "text: root.shapeRepresentation: expected a string, found a number"},
      {R"("shapeRepresentation": null)", "text: root.shapeRepresentation: expected a string, found null"},
      {R"("shapeRepresentation": ["Cell.glb"])", "text: root.shapeRepresentation: expected a string, found an array"},
      {R"("shapeRepresentation": "")", "text: root.shapeRepresentation: the file name is empty"},
      {R"("shapeRepresentation": "Cell\u0000.glb")",
       "text: root.shapeRepresentation: a string holding a NUL character"},
      {R"("shapeRepresentation": ")" + tooLong + "\"",
       "text: root.shapeRepresentation: a string of 65537 bytes, more than the limit of 65536"},
      {R"("shapeRepresentation": "A.glb", "shapeRepresentation": "B.glb")", "a member named twice in one object"},
      {R"("children": [{"instance": "Arm.1", "component": {"partNumber": "Arm", "shapeRepresentation": 0}}])",
       "text: root.children[0].component.shapeRepresentation: expected a string, found a number"},
      {R"("children": [{"instance": "Arm.1", "component": {"partNumber": "Arm", "shapeRepresentation": ""}}])",
       "text: root.children[0].component.shapeRepresentation: the file name is empty"},
      // An instance's shape is its reference's: not a member of a child.
      {R"("children": [{"instance": "Base.1", "file": "Base.json", "shapeRepresentation": "Base.glb"}])",
       "text: root.children[0]: unknown member \"shapeRepresentation\" (known: instance, file, partNumber, "
       "component, position)"},
      // A misspelt name is told the known ones, the new member among them.
      {R"("shapeRepresentations": "Cell.glb")",
       "text: root: unknown member \"shapeRepresentations\" (known: partNumber, "
       "shapeRepresentation, children)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rootMembers.substr(0, 120));
    const std::string text = R"({"format": "vlx-document", "version": 1, "class": "CATProduct", )"
                             R"("root": {"partNumber": "Cell", )" +
                             c.rootMembers + "}}";
    for (const Parse parse : {Parse::Fast, Parse::Exact}) {
      std::string diagnostic;
      EXPECT_FALSE(
          host::file::ReadWith(parse, text, "text", CATUnicodeString((folder_ / "Cell.json").string()), diagnostic));
      EXPECT_THAT(diagnostic, HasSubstr(c.reason));
    }
  }
}

TEST_F(ShapeRepresentationFileTest, BothParsesReadTheNamesAlike) {
  struct Case {
    const char* name;      // as the file spells it
    const char* storage;   // the document's file
    std::string resolved;  // what the document keeps
  };
  const std::string storage = (folder_ / "cell" / "Cell.json").string();
  const Case cases[] = {
      {"Cell.glb", storage.c_str(), In("cell/Cell.glb")},
      {"sub/../Caf\\u00e9 \\\"1\\\".glb", storage.c_str(), In("cell/Café \"1\".glb")},
      {"a\\/b\\\\c.glb", storage.c_str(), In("cell/a/b\\c.glb")},
      // A name from the root: on the drive of the document's file on Windows.
      {"/shapes//Cell.glb", storage.c_str(), Text((folder_.root_name() / "/shapes/Cell.glb").make_preferred())},
      // A document of no file keeps the name as it is, and writes it so.
      {"../Cell.glb", "", "../Cell.glb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string component = std::string(R"({"partNumber": "Arm", "shapeRepresentation": ")") + c.name + "\"}";
    const std::string text = std::string(R"({"format": "vlx-document", "version": 1, "class": "CATProduct", )") +
                             R"("root": {"partNumber": "Cell", "shapeRepresentation": ")" + c.name +
                             R"(", "children": [{"instance": "Arm.1", "component": )" + component + "}]}}";
    std::string texts[2];
    int i = 0;
    for (const Parse parse : {Parse::Fast, Parse::Exact}) {
      std::string diagnostic;
      Parse parsed = Parse::Exact;
      const host::Ref<host::Document> document =
          host::file::ReadWith(parse, text, "text", CATUnicodeString(c.storage), diagnostic, {}, nullptr, &parsed);
      ASSERT_TRUE(document) << diagnostic;
      // Where the host has no fast parse (a build without simdjson), the exact one reads all.
      EXPECT_EQ(parsed, VLX_HOST_FAST_PARSE ? parse : Parse::Exact);
      EXPECT_EQ(document->ShapeRepresentation(&Root(*document)), c.resolved);
      EXPECT_EQ(document->ShapeRepresentation(&ComponentOf(Root(*document), 0)), c.resolved);
      texts[i++] = host::file::Text(*document);
    }
    EXPECT_EQ(texts[0], texts[1]);
  }
}

TEST_F(ShapeRepresentationFileTest, OnlyAReferenceProductOfItsDocumentHasOneAndLosesItWhenTakenOut) {
  host::Document* cell = session_.NewProductDocument("Cell", (folder_ / "Cell.json").string().c_str());
  host::Document* other = session_.NewProductDocument("Other", (folder_ / "Other.json").string().c_str());
  host::Product* arm = cell->NewProduct("Arm");
  host::Product* instance = Root(*cell).AddInstance("Arm.1", arm);
  EXPECT_THROW(cell->SetShapeRepresentation(instance, In("Arm.glb")), std::invalid_argument);
  EXPECT_THROW(other->SetShapeRepresentation(arm, In("Arm.glb")), std::invalid_argument);
  EXPECT_THROW(cell->SetShapeRepresentation(nullptr, In("Arm.glb")), std::invalid_argument);
  EXPECT_EQ(other->ShapeRepresentation(arm), "");

  cell->SetShapeRepresentation(arm, In("Arm.glb"));
  cell->SetShapeRepresentation(&Root(*cell), In("Cell.glb"));
  EXPECT_EQ(cell->ShapeRepresentation(arm), In("Arm.glb"));
  cell->SetShapeRepresentation(&Root(*cell), "");  // an empty file takes it away
  EXPECT_EQ(cell->ShapeRepresentation(&Root(*cell)), "");

  // A product taken out takes its shape along: a product made after it (perhaps in the
  // same place of the pool) has none.
  host::Product* loose = cell->NewProduct("Loose");
  cell->SetShapeRepresentation(loose, In("Loose.glb"));
  ASSERT_TRUE(cell->RemoveProduct(loose));
  EXPECT_EQ(cell->ShapeRepresentation(loose), "");
  host::Product* next = cell->NewProduct("Next");
  EXPECT_EQ(cell->ShapeRepresentation(next), "");
  EXPECT_EQ(cell->ShapeRepresentation(arm), In("Arm.glb"));
}

}  // namespace
}  // namespace vlx::test
