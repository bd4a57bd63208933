// The conventions of different STEP writers, one small fixture each (tests/import/
// conventions, README.md there), imported: the tree of instances (names, part numbers,
// placements in millimetres), the parts' meshes (bounds in metres, a colour per
// primitive), the counts and the warnings; and the damage that must still refuse a file.
// Optional names left unset, blank names, the schema of the header, the length unit,
// repeated and nested assemblies, colours on solids and faces, parts without a shape or
// of several solids, names beyond ASCII in each of the file's encodings. And the reader's
// set-up done ahead of the imports, once, from any thread.
#include <gmock/gmock.h>
#include <utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostControl.h"
#include "LeakCheckedTest.h"
#include "ReaderSetUp.h"
#include "TemporaryFolder.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXImport.h"
#include "VLXShapes.h"

// Open CASCADE's headers after the host's: its Handle macro would rename their members.
#include <Message.hxx>
#include <Message_Messenger.hxx>

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using Position = host::Product::Position;
using Rgb = std::array<float, 3>;

constexpr double kMillimetres = 1e-6;  // placements, in mm
constexpr double kMetres = 1e-7;       // mesh bounds, in m (single precision)
constexpr float kColour = 1e-3f;

std::string Narrow(const CVlxString& text) {
  std::string out;
  utf8::utf16to8(text.Wide().begin(), text.Wide().end(), std::back_inserter(out));
  return out;
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Position At(double x, double y, double z) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}; }
// A quarter turn about z (x to y), then the translation.
Position Turned(double x, double y, double z) { return {0, 1, 0, -1, 0, 0, 0, 0, 1, x, y, z}; }

// The colours of a mesh's primitives (one glTF primitive per colour): one per group where
// the mesh has groups of triangles by colour, else its one colour.
template <class M>
std::vector<Rgb> PrimitiveColours(const M& mesh) {
  std::vector<Rgb> colours;
  if constexpr (requires { mesh.groups.front().colour; }) {
    for (const auto& group : mesh.groups) colours.push_back({group.colour[0], group.colour[1], group.colour[2]});
  }
  if (colours.empty()) colours.push_back({mesh.colour[0], mesh.colour[1], mesh.colour[2]});
  std::sort(colours.begin(), colours.end());
  return colours;
}

const Rgb kDefault = PrimitiveColours(shapes::Mesh{}).front();

// A COLOUR_RGB component of the file (sRGB, as writers and Open CASCADE take it) as the
// linear value of glTF's base colour.
float Linear(float srgb) {
  return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}

// An instance of the imported tree, depth first: its depth below the root (1 for the
// root's children), instance name, part number and placement in its father.
struct Placed {
  int depth;
  std::string name;
  std::string partNumber;
  Position position;
};

// A part's mesh: its bounds in its own frame, in metres, and the colours of its
// primitives (sorted); no colours: the part has no mesh.
struct PartMesh {
  std::string partNumber;
  std::array<double, 3> min, max;
  std::vector<Rgb> colours;
};

struct Expected {
  std::size_t assemblies, parts, instances, representations, triangles;
};

struct Case {
  const char* file;     // in the conventions folder
  std::string refused;  // part of the reason of a refusal; empty: it imports
  std::string root;     // the root's part number
  std::vector<Placed> tree;
  std::vector<PartMesh> meshes;
  std::vector<std::string> warnings;  // each in one warning, as many as there are; none: no warning
  Expected counts;
};

// The tree below product through the library, and the .glb of each part met by part number.
::testing::AssertionResult Walk(const CATBaseUnknown_var& product, int depth, std::vector<Placed>& tree,
                                std::map<std::string, std::string>& glbs) {
  std::vector<CATBaseUnknown_var> children;
  if (!VLXGetChildrenProduct(product, children).IsNull()) return ::testing::AssertionFailure() << "no children listed";
  for (const CATBaseUnknown_var& child : children) {
    CVlxString name;
    CVlxString partNumber;
    if (!VLXProductGetInstanceName(child, name).IsNull() || !VLXProductPartNumber(child, partNumber).IsNull())
      return ::testing::AssertionFailure() << "a name could not be read";
    const auto& instance = dynamic_cast<const host::Product&>(*child.get());
    tree.push_back({depth, Narrow(name), Narrow(partNumber), instance.Placement()});
    const host::Product* reference = instance.Reference();
    if (reference && reference->Children().empty())
      glbs[tree.back().partNumber] = reference->OwnerDocument()->ShapeRepresentation(reference);
    if (auto walked = Walk(child, depth + 1, tree, glbs); !walked) return walked;
  }
  return ::testing::AssertionSuccess();
}

std::string Shown(const std::vector<Placed>& tree) {
  std::string out;
  for (const Placed& placed : tree) {
    out +=
        std::string(static_cast<std::size_t>(placed.depth) * 2, ' ') + placed.name + " [" + placed.partNumber + "] at";
    for (const double v : placed.position) out += ' ' + std::to_string(v);
    out += '\n';
  }
  return out;
}

// The cell of the schema and unit fixtures: two boxes (the second turned), a bracket of
// two pins. In millimetres whatever the file's unit.
const std::vector<Placed> kCellTree{
    {1, "BOX_1", "BOX", At(0, 0, 0)},           {1, "BOX_2", "BOX", Turned(100, 0, 0)},
    {1, "BRACKET_1", "BRACKET", At(0, 50, 10)}, {2, "PIN_1", "PIN", At(5, 0, 0)},
    {2, "PIN_2", "PIN", At(15, 0, 0)},
};
const std::vector<PartMesh> kCellMeshes{
    {"BOX", {0, 0, 0}, {0.02, 0.01, 0.005}, {kDefault}},
    {"PIN", {0, 0, 0}, {0.002, 0.002, 0.03}, {kDefault}},
};
constexpr Expected kCellCounts{2, 2, 5, 2, 24};

// A case by its file in a test's message.
void PrintTo(const Case& c, std::ostream* out) { *out << c.file; }

Case Refused(const char* file, std::string reason) { return {file, std::move(reason), {}, {}, {}, {}, {}}; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const char* file : {"schema-ap203.stp", "schema-ap214.stp", "schema-ap242.stp", "unit-inch.stp", "unit-m.stp"})
    cases.push_back({file, {}, "CELL", kCellTree, kCellMeshes, {}, kCellCounts});

  // The usages' ids name the usages, not the instances: unnamed instances are named as
  // the host names them.
  cases.push_back({"unset-names.stp",
                   {},
                   "CELL",
                   {{1, "BOX.1", "BOX", At(0, 0, 0)}, {1, "BOX.2", "BOX", At(100, 0, 0)}},
                   {{"BOX", {0, 0, 0}, {0.02, 0.01, 0.005}, {kDefault}}},
                   {},
                   {1, 1, 2, 1, 12}});
  // A blank instance is named as the host names an unnamed one; a blank product name
  // leaves the product its id.
  cases.push_back(
      {"blank-names.stp",
       {},
       "CELL",
       {{1, "BOX.1", "BOX", At(0, 0, 0)},
        {1, "BOX.2", "BOX", At(100, 0, 0)},
        {1, "PIN.1", "PIN", At(0, 50, 0)},
        {1, "PIN_7", "PIN", At(0, 80, 0)}},
       {{"BOX", {0, 0, 0}, {0.02, 0.01, 0.005}, {kDefault}}, {"PIN", {0, 0, 0}, {0.002, 0.002, 0.03}, {kDefault}}},
       {},
       {1, 2, 4, 2, 24}});

  std::vector<Placed> rack;
  for (int i = 0; i < 10; ++i) {
    rack.push_back({1, "PAIR_" + std::to_string(i + 1), "PAIR", At(0, 25.0 * i, 0)});
    rack.push_back({2, "PIN_1", "PIN", At(0, 0, 0)});
    rack.push_back({2, "PIN_2", "PIN", At(10, 0, 0)});
  }
  cases.push_back({"ten-placements.stp",
                   {},
                   "RACK",
                   rack,
                   {{"PIN", {0, 0, 0}, {0.002, 0.002, 0.03}, {kDefault}}},
                   {},
                   {2, 1, 12, 1, 12}});
  cases.push_back({"nesting.stp",
                   {},
                   "LEVEL-0",
                   {{1, "LEVEL-1_1", "LEVEL-1", At(0, 10, 0)},
                    {2, "LEVEL-2_1", "LEVEL-2", Turned(0, 20, 0)},
                    {3, "LEVEL-3_1", "LEVEL-3", At(0, 30, 0)},
                    {4, "PIN_1", "PIN", At(1, 0, 0)}},
                   {{"PIN", {0, 0, 0}, {0.002, 0.002, 0.03}, {kDefault}}},
                   {},
                   {4, 1, 4, 1, 12}});

  // Colours: of a part's solid; of each of two solids; of faces, the rest the solid's.
  cases.push_back(
      {"colour-part.stp",
       {},
       "CELL",
       {{1, "RED_1", "RED", At(0, 0, 0)}, {1, "PLAIN_1", "PLAIN", At(50, 0, 0)}},
       {{"RED", {0, 0, 0}, {0.02, 0.01, 0.005}, {{1, 0, 0}}}, {"PLAIN", {0, 0, 0}, {0.01, 0.01, 0.01}, {kDefault}}},
       {},
       {1, 2, 2, 2, 24}});
  cases.push_back({"colour-solids.stp",
                   {},
                   "CELL",
                   {{1, "TWO_1", "TWO", At(0, 0, 0)}},
                   {{"TWO", {0, 0, 0}, {0.03, 0.01, 0.01}, {{0, 0, 1}, {1, 0, 0}}}},
                   {},
                   {1, 1, 1, 1, 24}});
  cases.push_back({"colour-faces.stp",
                   {},
                   "CELL",
                   {{1, "FACED_1", "FACED", At(0, 0, 0)}},
                   {{"FACED", {0, 0, 0}, {0.02, 0.01, 0.005}, {{0, 0, 1}, {0, 1, 0}, {Linear(0.5f), Linear(0.5f), Linear(0.5f)}}}},
                   {},
                   {1, 1, 1, 1, 12}});

  // A part whose representation holds no item, and one with no shape at all: both kept,
  // without a mesh, each told.
  cases.push_back(
      {"no-shape.stp",
       {},
       "CELL",
       {{1, "BOX_1", "BOX", At(0, 0, 0)}, {1, "EMPTY_1", "EMPTY", At(0, 30, 0)}, {1, "BARE_1", "BARE", At(0, 0, 0)}},
       {{"BOX", {0, 0, 0}, {0.02, 0.01, 0.005}, {kDefault}}, {"EMPTY", {}, {}, {}}, {"BARE", {}, {}, {}}},
       {"the part \"EMPTY\" has no shape representation", "the part \"BARE\" has no shape representation"},
       {1, 3, 3, 1, 12}});
  // Several solids in one representation, bodies of a part each in a representation of
  // its own, a solid with a surface model: one part each, one shape, no sub-assembly.
  cases.push_back({"multi-solid.stp",
                   {},
                   "CELL",
                   {{1, "MULTI_1", "MULTI", At(0, 0, 0)}, {1, "MULTI_2", "MULTI", At(0, 50, 0)}},
                   {{"MULTI", {0, 0, 0}, {0.07, 0.01, 0.01}, {kDefault}}},
                   {},
                   {1, 1, 2, 1, 36}});
  // Bodies in representations of their own, related to the part's or mapped into it.
  for (const char* partNumber : {"BODIES", "MAPPED"}) {
    cases.push_back({partNumber == std::string("BODIES") ? "related-bodies.stp" : "mapped-bodies.stp",
                     {},
                     "CELL",
                     {{1, std::string(partNumber) + "_1", partNumber, At(0, 0, 0)}},
                     {{partNumber, {0, 0, 0}, {0.04, 0.01, 0.01}, {kDefault}}},
                     {},
                     {1, 1, 1, 1, 24}});
  }
  cases.push_back({"compound.stp",
                   {},
                   "CELL",
                   {{1, "MIXED_1", "MIXED", At(0, 0, 0)}},
                   {{"MIXED", {0, 0, 0}, {0.03, 0.01, 0.01}, {kDefault}}},
                   {},
                   {1, 1, 1, 1, 14}});

  // \X2\ (UTF-16), \X\ (ISO 8859-1), \X4\ (UTF-32) and raw UTF-8 bytes, all as UTF-8.
  cases.push_back({"non-ascii.stp",
                   {},
                   "CELL",
                   {{1, "CAF\u00c9_1", "BOX", At(0, 0, 0)},
                    {1, "CAF\u00c9_2", "BOX", At(30, 0, 0)},
                    {1, "SMILE\U0001F600_3", "BOX", At(60, 0, 0)},
                    {1, "CAF\u00c9_4", "\u00c9CROU", At(90, 0, 0)}},
                   {{"BOX", {0, 0, 0}, {0.02, 0.01, 0.005}, {kDefault}},
                    {"\u00c9CROU", {0, 0, 0}, {0.004, 0.004, 0.003}, {kDefault}}},
                   {},
                   {1, 2, 4, 2, 24}});

  // What loses an instance, or the file, refuses it.
  const std::string whole = "its assembly structure did not load whole: ";
  cases.push_back(Refused("misspelt-product-definition.stp", whole + "#61: unknown entity PRODUKT_DEFINITION"));
  cases.push_back(Refused("garbled-usage.stp",
                          whole + "#151: NEXT_ASSEMBLY_USAGE_OCCURRENCE did not load (Count of Parameters is not 6"));
  cases.push_back(Refused("dangling-cdsr.stp", whole + "#132: CONTEXT_DEPENDENT_SHAPE_REPRESENTATION did not load"));
  cases.push_back(Refused("syntax-error.stp", whole +
                                                  "#105: PRODUCT did not load (Count of Parameters is not 4 for "
                                                  "product); the file: Undefined Parsing: Line 113: Incorrect syntax"));
  cases.push_back(Refused("truncated.stp", "is truncated"));
  return cases;
}

class WriterConventionsTest : public WithFolder<LeakCheckedTest>, public ::testing::WithParamInterface<Case> {
 protected:
  WriterConventionsTest() : WithFolder("vlx-writer-conventions") {}
};

void CheckImported(const Case& c, const import::Result& result) {
  EXPECT_EQ(result.counts.assemblies, c.counts.assemblies);
  EXPECT_EQ(result.counts.parts, c.counts.parts);
  EXPECT_EQ(result.counts.instances, c.counts.instances);
  EXPECT_EQ(result.counts.representations, c.counts.representations);
  EXPECT_EQ(result.counts.triangles, c.counts.triangles);
  EXPECT_EQ(result.warnings.size(), c.warnings.size()) << ::testing::PrintToString(result.warnings);
  for (const std::string& warning : c.warnings) EXPECT_THAT(result.warnings, Contains(HasSubstr(warning)));

  ASSERT_EQ(result.roots, 1U);
  host::Document* document = host::CurrentSession().OpenFile(result.files.at(0).string());
  ASSERT_NE(document, nullptr) << host::CurrentSession().LastOpenDiagnostic();
  const CATBaseUnknown_var root = document->Roots().at(0);
  CVlxString rootNumber;
  ASSERT_TRUE(VLXProductPartNumber(root, rootNumber).IsNull());
  EXPECT_EQ(Narrow(rootNumber), c.root);
  std::vector<Placed> tree;
  std::map<std::string, std::string> glbs;
  ASSERT_TRUE(Walk(root, 1, tree, glbs));
  ASSERT_EQ(tree.size(), c.tree.size()) << Shown(tree);
  for (std::size_t i = 0; i < tree.size(); ++i) {
    SCOPED_TRACE(Shown({c.tree[i]}));
    EXPECT_EQ(tree[i].depth, c.tree[i].depth);
    EXPECT_EQ(tree[i].name, c.tree[i].name);
    EXPECT_EQ(tree[i].partNumber, c.tree[i].partNumber);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(tree[i].position[k], c.tree[i].position[k], kMillimetres) << k;
  }

  EXPECT_EQ(glbs.size(), c.meshes.size());
  for (const PartMesh& expected : c.meshes) {
    SCOPED_TRACE(expected.partNumber);
    const auto found = glbs.find(expected.partNumber);
    ASSERT_NE(found, glbs.end()) << "no such part";
    if (expected.colours.empty()) {
      EXPECT_EQ(found->second, "");
      continue;
    }
    ASSERT_NE(found->second, "") << "no mesh";
    shapes::ReadResult read = shapes::LoadGlb(found->second);
    ASSERT_TRUE(read.mesh) << read.reason;
    const shapes::Box box = shapes::BoundsOf(*read.mesh);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(box.min[k], expected.min[k], kMetres) << k;
      EXPECT_NEAR(box.max[k], expected.max[k], kMetres) << k;
    }
    const std::vector<Rgb> colours = PrimitiveColours(*read.mesh);
    ASSERT_EQ(colours.size(), expected.colours.size()) << "primitives by colour";
    for (std::size_t i = 0; i < colours.size(); ++i)
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(colours[i][k], expected.colours[i][k], kColour) << i << ' ' << k;
  }
}

TEST_P(WriterConventionsTest, ImportsAsItShouldOrIsRefused) {
  const Case& c = GetParam();
  const fs::path step = fs::path(VLX_CONVENTIONS_DIR) / c.file;
  ASSERT_TRUE(fs::is_regular_file(step));
  const std::string before = Content(step);
  const fs::path out = folder_ / "out";
  const import::Result result = import::ImportStep(step, out);
  EXPECT_EQ(Content(step), before) << "the input changed";
  if (!c.refused.empty()) {
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr(c.refused));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(result.files.empty());
  } else {
    ASSERT_TRUE(result.ok) << result.reason;
    CheckImported(c, result);
  }
  host::CurrentSession().Clear();
}

// Each case by its file's name: "schema-ap203.stp" is schema_ap203.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = fs::path(info.param.file).stem().string();
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WriterConventionsTest, ::testing::ValuesIn(Cases()), CaseName);

class ReaderSetUpTest : public WithFolder<LeakCheckedTest> {
 protected:
  ReaderSetUpTest() : WithFolder("vlx-reader-set-up") {}
};

TEST_F(ReaderSetUpTest, PreparingFromSeveralThreadsAtOnceLeavesTheMessagesAndTheImportsAsTheyWere) {
  const Handle(Message_Messenger) messenger = Message::DefaultMessenger();
  const int printers = messenger->Printers().Length();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(import::PrepareStepReader);
  for (std::thread& thread : threads) thread.join();
  import::PrepareStepReader();
  EXPECT_EQ(messenger->Printers().Length(), printers);
  const import::Result result = import::ImportStep(fs::path(VLX_CONVENTIONS_DIR) / "schema-ap214.stp", folder_ / "out");
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.counts.instances, kCellCounts.instances);
  EXPECT_EQ(result.counts.triangles, kCellCounts.triangles);
  EXPECT_THAT(result.warnings, ::testing::IsEmpty());
}

}  // namespace
}  // namespace vlx::test
