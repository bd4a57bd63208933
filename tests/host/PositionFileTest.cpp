// Instance placements in document files: every double reads back bit for bit (also those
// that Boost.JSON's parser alone would round to a neighbour), the identity is left out so
// that files without placements keep their bytes, and malformed positions are refused
// with where they are.
#include <gmock/gmock.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "FileBytes.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Builds product and part documents in the current session, writes them to a temporary folder, and
// reads them back or feeds the session hand-written text. Bits renders a placement as the hex
// patterns of its doubles, so two placements match only when each bit does: 0.0 and -0.0 differ
// here although == calls them equal. Root supplies the top product on which the tests hang their
// instances. Where a test saves and reopens the same path, it clears the session in between,
// because opening a file that is already open returns the existing document without reading
// anything.
std::string Bits(const host::Product::Position& position) {
  std::ostringstream out;
  for (const double v : position) out << std::hex << std::bit_cast<std::uint64_t>(v) << ' ';
  return out.str();
}

class PositionFileTest : public WithFolder<LeakCheckedTest> {
 protected:
  PositionFileTest() : WithFolder("vlx-positions") {}
  // Casting to a reference makes a root that is not a Product throw std::bad_cast, and at(0)
  // throws for a document without roots, so a wrong document fails the test instead of yielding a
  // null pointer.
  static host::Product& Root(host::Document* document) {
    return dynamic_cast<host::Product&>(*document->Roots().at(0).get());
  }
  host::Session& session_ = host::CurrentSession();
};

TEST_F(PositionFileTest, EveryDoubleReadsBackBitForBit) {
  host::Document* part = session_.NewPartDocument("Bolt", (folder_ / "Bolt.json").string().c_str());
  ASSERT_TRUE(session_.SaveFile(part));
  host::Document* cell = session_.NewProductDocument("Cell", (folder_ / "Cell.json").string().c_str());
  // 0.96891242171055236 is one that Boost.JSON's parser reads a bit off.
  const host::Product::Position tricky{0.96891242171055236, 0.1, 1.0 / 3.0, -0.0, 5e-324, DBL_MAX,
                                       -DBL_MIN, 1e22, 9007199254740993.0, 123456789012345678.0, -2.5e-8,
                                       std::nextafter(1.0, 2.0)};
  // Nine rotation numbers come first, here a quarter turn about the third axis, then the
  // translation 10, -20, 30.
  const host::Product::Position turned{0, 1, 0, -1, 0, 0, 0, 0, 1, 10, -20, 30};
  Root(cell).AddInstance("Bolt.1", &Root(part))->SetPlacement(tricky);
  // Arm is a component made inside the assembly's own document, while the bolt is the root of
  // another document. The test so covers placements on both kinds of child, and an instance nested
  // one level down.
  host::Product* arm = cell->NewProduct("Arm");
  Root(cell).AddInstance("Arm.1", arm)->SetPlacement(turned);
  arm->AddInstance("Bolt.2", &Root(part));  // the identity
  ASSERT_TRUE(session_.SaveFile(cell)) << session_.LastSaveDiagnostic();
  const std::string written = Bytes(folder_ / "Cell.json");
  // The open below must parse the files, not hand back the documents just built. The expected
  // placements are local arrays, so they outlive those documents.
  session_.Clear();

  host::Document* again = session_.OpenFile((folder_ / "Cell.json").string());
  ASSERT_NE(again, nullptr) << session_.LastOpenDiagnostic();
  const auto& children = Root(again).Children();
  ASSERT_EQ(children.size(), 2U);
  EXPECT_EQ(Bits(children[0]->Placement()), Bits(tricky));
  EXPECT_EQ(Bits(children[1]->Placement()), Bits(turned));
  const host::Product* component = children[1]->Reference();
  ASSERT_NE(component, nullptr);
  const std::vector<host::Ref<host::Product>>& inside = component->Children();
  ASSERT_EQ(inside.size(), 1U);
  // Going through Bits also demands that the default filled in for a missing position has no
  // negative zeros.
  EXPECT_EQ(Bits(inside.front()->Placement()), Bits(host::Product::kIdentity));
  // Two placements written, the identity left out; saved again, the same bytes.
  std::size_t count = 0;
  for (std::size_t at = written.find("\"position\""); at != std::string::npos; at = written.find("\"position\"", at + 1))
    ++count;
  EXPECT_EQ(count, 2U);
  ASSERT_TRUE(session_.SaveFile(again, (folder_ / "Again.json").string()));
  EXPECT_EQ(Bytes(folder_ / "Again.json"), written);
}

TEST_F(PositionFileTest, AnAssemblyWithoutPlacementsKeepsItsBytes) {
  // Spacing and line breaks must be exactly what the writer produces, since the saved file is
  // compared with this text byte for byte. The test writes no Base.json, so the open has to
  // succeed with the referenced file absent.
  const std::string text =
      "{\n  \"format\": \"vlx-document\",\n  \"version\": 1,\n  \"class\": \"CATProduct\",\n  \"root\": {\n"
      "    \"partNumber\": \"Cell\",\n    \"children\": [\n      {\n        \"instance\": \"Base.1\",\n"
      "        \"file\": \"Base.json\",\n        \"partNumber\": \"Base\" }\n    ]\n  }\n}\n";
  std::ofstream(folder_ / "Cell.json", std::ios::binary) << text;
  host::Document* document = session_.OpenFile((folder_ / "Cell.json").string());
  ASSERT_NE(document, nullptr) << session_.LastOpenDiagnostic();
  EXPECT_EQ(Root(document).Children().at(0)->Placement(), host::Product::kIdentity);
  ASSERT_TRUE(session_.SaveFile(document, (folder_ / "Saved.json").string()));
  EXPECT_EQ(Bytes(folder_ / "Saved.json"), text);
}

TEST_F(PositionFileTest, MalformedPositionsAreRefusedWithWhereTheyAre) {
  struct Case {
    const char* position;
    const char* reason;
  };
  // The number in brackets counts from 0, so position[10] is the eleventh number, the second of
  // the translation. For 1e999, beyond the range of a double, only the place is checked and not
  // the wording.
  const Case cases[] = {
      {"\"identity\"", "root.children[0].position: expected an array of 12 numbers, found a string"},
      {"[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0]", "root.children[0].position: expected 12 numbers (rotation then translation), found 11"},
      {"[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0]", "found 13"},
      {"[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, null, 0]", "root.children[0].position[10]: expected a number, found null"},
      {"[1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1e999]", "root.children[0].position[11]"},
      // A member named twice is refused, not one of the two kept silently.
      {"[1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0, 0], \"position\": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25, 0, 0]",
       "a member named twice in one object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // The position is pasted in as raw text, which lets the last row close its array and add a
    // second "position" member to the same object.
    const std::string text = std::string("{ \"format\": \"vlx-document\", \"version\": 1, \"class\": \"CATProduct\", ") +
                             "\"root\": { \"partNumber\": \"Cell\", \"children\": [ { \"instance\": \"Arm.1\", " +
                             "\"component\": { \"partNumber\": \"Arm\" }, \"position\": " + c.position + " } ] } }";
    std::ofstream(folder_ / "Bad.json", std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(session_.OpenFile((folder_ / "Bad.json").string()), nullptr);
    EXPECT_THAT(session_.LastOpenDiagnostic(), HasSubstr(c.reason));
    // A refused open must leave the file on disk as it was.
    EXPECT_EQ(Bytes(folder_ / "Bad.json"), text);
  }
}

TEST_F(PositionFileTest, ANumberThatIsNotFiniteIsNotWritten) {
  host::Document* cell = session_.NewProductDocument("Cell", (folder_ / "Cell.json").string().c_str());
  host::Product::Position position = host::Product::kIdentity;
  // Indexes 0 to 8 are the rotation, so 9 is the first number of the translation, and the
  // diagnostic must name that same index.
  position[9] = std::numeric_limits<double>::quiet_NaN();
  Root(cell).AddInstance("Arm.1", cell->NewProduct("Arm"))->SetPlacement(position);
  EXPECT_FALSE(session_.SaveFile(cell));
  EXPECT_THAT(session_.LastSaveDiagnostic(), HasSubstr("root.children[0].position[9]: the number is not finite"));
  // The refusal has to come before the file is created, so that no empty or partial file is left
  // behind.
  EXPECT_FALSE(fs::exists(folder_ / "Cell.json"));
}

// Components inside components nest the file's text: what is written must read back, and
// what would not is refused before it is written.
TEST_F(PositionFileTest, NestedComponentsAreWrittenOnlyWhenTheyReadBack) {
  // In this format each level adds three nestings: the children array, the instance object and the
  // component object. With the document and its root that makes 2 + 3 * 15 = 47 for 15 levels and
  // 2 + 3 * 24 = 74 for 24, so the loop runs on both sides of the limit of 64.
  for (int levels = 1; levels <= 24; ++levels) {
    SCOPED_TRACE(levels);
    host::Document* cell = session_.NewProductDocument("Cell", (folder_ / "Nested.json").string().c_str());
    host::Product* father = &Root(cell);
    for (int i = 0; i < levels; ++i) {
      host::Product* component = cell->NewProduct("Level" + std::to_string(i));
      // The 0.5 keeps the placement from being the identity, which would be left out, so each
      // level also writes its position array.
      father->AddInstance("Level" + std::to_string(i) + ".1", component)
          ->SetPlacement({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.5});
      father = component;
    }
    const bool saved = session_.SaveFile(cell);
    // Clearing comes before the result is examined, so the save diagnostic must survive it. A
    // refused save skips the open, since Nested.json may still hold the text of an earlier,
    // shallower round.
    session_.Clear();
    if (!saved) {
      EXPECT_THAT(session_.LastSaveDiagnostic(), HasSubstr("nesting deeper than the limit of 64"));
      // Refusal is allowed only from 16 levels on; a writer that gave up sooner would fail here.
      EXPECT_GT(levels, 15);
      continue;
    }
    EXPECT_NE(session_.OpenFile((folder_ / "Nested.json").string()), nullptr) << session_.LastOpenDiagnostic();
    session_.Clear();
  }
}

}  // namespace
}  // namespace vlx::test
