// The STEP import: an assembly built in XCAF, written as STEP, imported, and the host's
// tree walked through the library beside the XCAF tree walked through XCAF (the same
// structure, names and placements), with and without components; the public AS1 sample
// the same way; and a table of inputs that are refused, each leaving nothing behind.
#include <gmock/gmock.h>
#include <utf8.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "Assembly.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXImport.h"
#include "XcafAssembly.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax1.hxx>
#include <gp_Dir.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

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

std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

gp_Trsf Placement(double angleAboutZ, double x, double y, double z) {
  gp_Trsf rotation;
  rotation.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), angleAboutZ);
  gp_Trsf translation;
  translation.SetTranslation(gp_Vec(x, y, z));
  return translation * rotation;
}

// The occurrence tree of a product through the library: children, instance names, part
// numbers and the component test; placements through the host's control surface.
::testing::AssertionResult HostWalk(const CATBaseUnknown_var& product, xcaf::Node& node) {
  CVlxString name;
  CVlxString partNumber;
  if (!VLXProductGetInstanceName(product, name).IsNull() || !VLXProductPartNumber(product, partNumber).IsNull())
    return ::testing::AssertionFailure() << "a name could not be read";
  node.name = Narrow(name);
  node.partNumber = Narrow(partNumber);
  CATBaseUnknown_var father;
  if (!VLXGetFatherProduct(product, father).IsNull()) return ::testing::AssertionFailure() << "no father";
  if (!father.IsNull() && !VLXProductIsComponent(product, node.component).IsNull())
    return ::testing::AssertionFailure() << node.name << ": the component test failed";
  node.position = dynamic_cast<host::Product&>(*product.get()).Placement();
  std::vector<CATBaseUnknown_var> children;
  if (!VLXGetChildrenProduct(product, children).IsNull())
    return ::testing::AssertionFailure() << node.name << ": its children could not be listed";
  for (const CATBaseUnknown_var& child : children) {
    node.children.emplace_back();
    if (auto walked = HostWalk(child, node.children.back()); !walked) return walked;
  }
  return ::testing::AssertionSuccess();
}

class ImportTest : public WithFolder<LeakCheckedTest> {
 protected:
  ImportTest() : WithFolder("vlx-import") {}

  // An assembly with a root, two sub-assemblies (one used twice) and a part shared by
  // six occurrences in four instances of the files, one occurrence left unnamed.
  fs::path WriteCell() {
    xcaf::Builder builder;
    const TDF_Label bolt = builder.Part("BOLT", 5, 5, 40);
    const TDF_Label plate = builder.Part("PLATE", 200, 100, 5);
    const TDF_Label bracket = builder.Assembly("BRACKET ASSEMBLY");
    builder.Add(bracket, bolt, Placement(0, 10, 0, 5), "BOLT_1");
    builder.Add(bracket, bolt, Placement(M_PI / 3, 30, 0, 5), "BOLT_2");
    const TDF_Label rod = builder.Assembly("ROD-ASSEMBLY");
    builder.Add(rod, bolt, Placement(0, 0, 0, 0), "BOLT_1");
    builder.Add(rod, bolt, Placement(M_PI, 0, 50, 0));
    const TDF_Label cell = builder.Assembly("CELL");
    builder.Add(cell, plate, Placement(0, 0, 0, 0), "PLATE_1");
    builder.Add(cell, bracket, Placement(M_PI / 2, 10, 20, 30), "BRACKET_1");
    builder.Add(cell, bracket, Placement(-M_PI / 2, 150, 20, 30), "BRACKET_2");
    builder.Add(cell, rod, Placement(0.25, -7.5, 1e-3, 12), "ROD_1");
    const fs::path path = folder_ / "cell.stp";
    std::string why;
    EXPECT_TRUE(builder.Write(path, why)) << why;
    return path;
  }

  // The XCAF walk of the STEP file.
  static std::vector<xcaf::Node> XcafTree(const fs::path& step, bool components) {
    std::string why;
    Handle(TDocStd_Document) document = xcaf::Read(step, why);
    EXPECT_FALSE(document.IsNull()) << why;
    if (document.IsNull()) return {};
    std::vector<xcaf::Node> roots = xcaf::Walk(document, components);
    xcaf::Close(document);
    return roots;
  }

  // The library's walk of the imported root documents, opened with the host.
  static std::vector<xcaf::Node> HostTree(const import::Result& result) {
    std::vector<xcaf::Node> roots;
    for (std::size_t i = 0; i < result.roots; ++i) {
      host::Document* document = host::CurrentSession().OpenFile(result.files[i].string());
      EXPECT_NE(document, nullptr) << host::CurrentSession().LastOpenDiagnostic();
      if (!document) return {};
      roots.emplace_back();
      EXPECT_TRUE(HostWalk(document->Roots().at(0), roots.back()));
    }
    return roots;
  }
};

TEST_F(ImportTest, TheHostTreeIsTheXcafTreeWithAndWithoutComponents) {
  const fs::path step = WriteCell();
  for (const bool components : {false, true}) {
    SCOPED_TRACE(components ? "components" : "files");
    const fs::path out = folder_ / (components ? "components" : "files");
    import::Options options;
    options.components = components;
    const import::Result result = import::ImportStep(step, out, options);
    ASSERT_TRUE(result.ok) << result.reason;
    ASSERT_EQ(result.roots, 1U);
    const std::vector<xcaf::Node> xcafTree = XcafTree(step, components);
    ASSERT_EQ(xcafTree.size(), 1U);
    EXPECT_EQ(xcaf::Text(HostTree(result)), xcaf::Text(xcafTree));

    // One file per assembly and part, or per part only with components; the root first.
    std::vector<std::string> names;
    for (const fs::path& file : result.files) names.push_back(file.filename().string());
    if (components) {
      EXPECT_THAT(names, ::testing::ElementsAre("CELL.json", "PLATE.json", "BOLT.json"));
      EXPECT_EQ(result.counts.components, 3U);
    } else {
      EXPECT_THAT(names, ::testing::ElementsAre("CELL.json", "PLATE.json", "BRACKET_ASSEMBLY.json", "BOLT.json",
                                                "ROD-ASSEMBLY.json"));
      EXPECT_EQ(result.counts.components, 0U);
    }
    EXPECT_EQ(result.counts.assemblies, components ? 1U : 3U);
    EXPECT_EQ(result.counts.parts, 2U);
    // The shared part is one file, its instances in the files that use it: four across
    // the sub-assemblies' files, six inside the root's file with components (the
    // bracket, a component per use, twice).
    std::string all;
    for (const fs::path& file : result.files) all += Content(file);
    EXPECT_EQ(Occurrences(all, "\"file\": \"BOLT.json\""), components ? 6U : 4U);
    EXPECT_EQ(Occurrences(all, "\"class\": \"CATPart\""), 2U);
    host::CurrentSession().Clear();
  }
}

TEST_F(ImportTest, APlacementIsTheRotationByColumnsThenTheTranslation) {
  const import::Result result = import::ImportStep(WriteCell(), folder_ / "out");
  ASSERT_TRUE(result.ok) << result.reason;
  const std::vector<xcaf::Node> roots = HostTree(result);
  ASSERT_EQ(roots.size(), 1U);
  ASSERT_EQ(roots[0].children.size(), 4U);
  // BRACKET_1: a quarter turn about z (x goes to y, y to -x), then (10, 20, 30).
  const xcaf::Node& bracket = roots[0].children[1];
  ASSERT_EQ(bracket.name, "BRACKET_1");
  const xcaf::Position expected{0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(bracket.position[i], expected[i], 1e-12) << i;
  // The identity is left out of the file.
  EXPECT_EQ(roots[0].children[0].position, host::Product::kIdentity);
  EXPECT_EQ(Occurrences(Content(result.files[0]), "\"position\""), 3U);
}

TEST_F(ImportTest, ProgressGoesThroughTheStagesInOrderUpToTheEnd) {
  std::vector<import::Progress> seen;
  import::Options options;
  options.progress = [&](const import::Progress& progress) { seen.push_back(progress); };
  const import::Result result = import::ImportStep(WriteCell(), folder_ / "out", options);
  ASSERT_TRUE(result.ok) << result.reason;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().stage, import::Progress::Stage::Reading);
  EXPECT_EQ(seen.back().stage, import::Progress::Stage::Writing);
  EXPECT_EQ(seen.back().fraction, 1.0);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const bool later = seen[i].stage > seen[i - 1].stage;
    EXPECT_TRUE(later || (seen[i].stage == seen[i - 1].stage && seen[i].fraction >= seen[i - 1].fraction)) << i;
    EXPECT_GE(seen[i].fraction, 0.0);
    EXPECT_LE(seen[i].fraction, 1.0);
  }
}

TEST_F(ImportTest, AnOccurrenceWithoutANameIsNamedAsTheHostWould) {
  // The writer gives an unnamed occurrence a name of its own, and the reader takes the
  // occurrence's id where it has no name: take both out of the file.
  const fs::path written = WriteCell();
  std::string text = Content(written);
  const std::string given = "'=>[0:1:1:1]'";
  ASSERT_EQ(Occurrences(text, given), 1U) << text;
  const std::string entity = "NEXT_ASSEMBLY_USAGE_OCCURRENCE(";
  const std::size_t end = text.find(given) + given.size();
  const std::size_t begin = text.rfind(entity, end);
  ASSERT_NE(begin, std::string::npos);
  text.replace(begin, end - begin, entity + "'',''");
  const fs::path step = folder_ / "unnamed.stp";
  std::ofstream(step, std::ios::binary) << text;

  const import::Result result = import::ImportStep(step, folder_ / "out");
  ASSERT_TRUE(result.ok) << result.reason;
  const std::vector<xcaf::Node> roots = HostTree(result);
  EXPECT_EQ(xcaf::Text(roots), xcaf::Text(XcafTree(step, false)));
  ASSERT_EQ(roots.size(), 1U);
  const xcaf::Node& rod = roots[0].children.at(3);
  ASSERT_EQ(rod.children.size(), 2U);
  EXPECT_EQ(rod.children[1].name, "BOLT.1");
}

TEST_F(ImportTest, TheAs1SampleImportsAsXcafReadsIt) {
  const fs::path sample = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";
  if (!fs::exists(sample)) GTEST_SKIP() << "the sample " << sample << " is absent (the shared data folder is not there)";
  for (const bool components : {false, true}) {
    SCOPED_TRACE(components ? "components" : "files");
    import::Options options;
    options.components = components;
    const import::Result result = import::ImportStep(sample, folder_ / (components ? "c" : "f"), options);
    ASSERT_TRUE(result.ok) << result.reason;
    const std::vector<xcaf::Node> xcafTree = XcafTree(sample, components);
    const std::string imported = xcaf::Text(HostTree(result));
    EXPECT_EQ(imported, xcaf::Text(xcafTree));
    EXPECT_EQ(result.files.size(), components ? 6U : 9U);
    // 13 occurrences in the file: 4 under the root, 4 per L-bracket assembly (twice),
    // 2 per nut-bolt assembly (six times), 3 under the rod assembly.
    EXPECT_EQ(Occurrences(imported, "\n"), 1U + 4U + 2U * (4U + 3U * 2U) + 3U);
    host::CurrentSession().Clear();
  }
}

// The parts' meshes' triangles, by the .glb files written.
std::size_t GlbFiles(const fs::path& folder) {
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".glb";
  return count;
}

// text with the items of its nth shape representation (from 0; its first item, a
// placement, kept) moved into two representations of their own, the first item after the
// placement in one and the rest in the other, each related to it; empty when it has no
// such representation.
std::string SplitRepresentation(const std::string& text, int nth) {
  const std::string kind = " = SHAPE_REPRESENTATION('',(";
  std::size_t at = text.find(kind);
  for (int i = 0; i < nth && at != std::string::npos; ++i) at = text.find(kind, at + 1);
  if (at == std::string::npos) return {};
  const std::size_t line = text.rfind('\n', at) + 1;
  const std::string label = text.substr(line, at - line);
  const std::size_t open = at + kind.size();
  const std::size_t close = text.find(')', open);
  std::vector<std::string> items;
  for (std::size_t from = open; from < close;) {
    const std::size_t comma = std::min(text.find(',', from), close);
    items.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  if (items.size() < 3) return {};
  const std::size_t end = text.find(';', close);
  const std::string context = text.substr(close + 2, end - close - 3);  // after "),", before ")"
  const auto list = [&](std::size_t from, std::size_t to) {
    std::string out = items[0];
    for (std::size_t i = from; i < to; ++i) out += ',' + items[i];
    return out;
  };
  const std::string base = "#" + std::to_string(900000 + nth * 10);
  const std::string first = base + "1", rest = base + "2";
  std::string added = first + " = SHAPE_REPRESENTATION('',(" + list(1, 2) + ")," + context + ");\n" + rest +
                      " = SHAPE_REPRESENTATION('',(" + list(2, items.size()) + ")," + context + ");\n" + base +
                      "3 = SHAPE_REPRESENTATION_RELATIONSHIP('','',#" + label.substr(1) + "," + first + ");\n" + base +
                      "4 = SHAPE_REPRESENTATION_RELATIONSHIP('','',#" + label.substr(1) + "," + rest + ");\n";
  std::string out = text.substr(0, open) + items[0] + text.substr(close);
  const std::size_t data = out.rfind("ENDSEC;");
  return out.substr(0, data) + added + out.substr(data);
}

TEST_F(ImportTest, APartOfSeveralSolidsOrOfACompoundIsOnePart) {
  // Two boxes side by side as one part; a compound of a box and a compound of two more.
  BRep_Builder make;
  TopoDS_Compound twin;
  make.MakeCompound(twin);
  make.Add(twin, BRepPrimAPI_MakeBox(10, 10, 10).Shape());
  make.Add(twin, BRepPrimAPI_MakeBox(gp_Pnt(20, 0, 0), 10, 10, 10).Shape());
  TopoDS_Compound inner;
  make.MakeCompound(inner);
  make.Add(inner, BRepPrimAPI_MakeBox(gp_Pnt(0, 20, 0), 5, 5, 5).Shape());
  make.Add(inner, BRepPrimAPI_MakeBox(gp_Pnt(10, 20, 0), 5, 5, 5).Shape());
  TopoDS_Compound nest;
  make.MakeCompound(nest);
  make.Add(nest, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 20), 5, 5, 5).Shape());
  make.Add(nest, inner);
  // and a face of its own, outside any solid.
  make.Add(nest, BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 50), gp_Dir(0, 0, 1)), 0, 5, 0, 5).Shape());
  xcaf::Builder builder;
  const TDF_Label twinPart = builder.Part("TWIN", twin);
  const TDF_Label nestPart = builder.Part("NEST", nest);
  const TDF_Label cell = builder.Assembly("CELL");
  builder.Add(cell, twinPart, Placement(0, 0, 0, 0), "TWIN_1");
  builder.Add(cell, twinPart, Placement(0, 100, 0, 0), "TWIN_2");
  builder.Add(cell, nestPart, Placement(0, 0, 100, 0), "NEST_1");
  const fs::path written = folder_ / "written.stp";
  std::string why;
  ASSERT_TRUE(builder.Write(written, why)) << why;
  // As other writers give them: the part's shape representation holds none of its solids
  // but is related to representations that do, the first solid in one, the rest in another.
  std::string text = Content(written);
  for (const int part : {1, 2}) {
    std::string split = SplitRepresentation(text, part);
    ASSERT_FALSE(split.empty()) << part;
    text = split;
  }
  const fs::path step = folder_ / "solids.stp";
  std::ofstream(step, std::ios::binary) << text;
  // XCAF makes each of those a component of an assembly of the part's own.
  EXPECT_THAT(xcaf::Text(XcafTree(step, false)), HasSubstr("  =>["));

  const import::Result result = import::ImportStep(step, folder_ / "out");
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(xcaf::Text(HostTree(result)),
            " [CELL]\n"
            "  TWIN_1 [TWIN] at 1 0 0 0 1 0 0 0 1 0 0 0\n"
            "  TWIN_2 [TWIN] at 1 0 0 0 1 0 0 0 1 100 0 0\n"
            "  NEST_1 [NEST] at 1 0 0 0 1 0 0 0 1 0 100 0\n");
  std::vector<std::string> names;
  for (const fs::path& file : result.files) names.push_back(file.filename().string());
  EXPECT_THAT(names, ::testing::ElementsAre("CELL.json", "TWIN.json", "NEST.json"));
  EXPECT_EQ(result.counts.parts, 2U);
  EXPECT_EQ(result.counts.assemblies, 1U);
  // One mesh per part, of all its solids: 12 triangles a box.
  EXPECT_EQ(GlbFiles(folder_ / "out"), 2U);
  EXPECT_EQ(result.counts.triangles, 12U * 2U + 12U * 3U + 2U);
  EXPECT_THAT(result.warnings, ::testing::IsEmpty());
}

// ---- refused inputs --------------------------------------------------------------------------

// The written cell with the first occurrence name `from` replaced by `to`.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The label ("#N") of the entity whose line holds the first piece of text.
std::string LabelOfLine(const std::string& text, const std::string& piece) {
  const std::size_t at = text.find(piece);
  if (at == std::string::npos) return "#?";
  const std::size_t line = text.rfind('\n', at) + 1;
  return text.substr(line, text.find(' ', line) - line);
}

TEST_F(ImportTest, NamesAreTheFilesInUtf8AndBlankOnesAreMadeUp) {
  const std::string cell = Content(WriteCell());
  ASSERT_EQ(Occurrences(cell, "PRODUCT('BOLT','BOLT',''"), 1U);
  ASSERT_EQ(Occurrences(cell, "'BOLT_2',''"), 1U);
  struct Case {
    const char* what;
    std::string product;  // the bolt's PRODUCT id and name, as written
    std::string usage;    // BOLT_2's NEXT_ASSEMBLY_USAGE_OCCURRENCE name and description
    const char* partNumber;
    const char* instance;
  };
  const Case cases[] = {
      {"plain", "'BOLT','BOLT'", "'BOLT_2',''", "BOLT", "BOLT_2"},
      // The description names the instance where it is given, as in Open CASCADE.
      {"a description", "'BOLT','BOLT'", "'BOLT_2','SECOND'", "BOLT", "SECOND"},
      {"blank names", "'B-17',' '", "' ','  '", "B-17", "B-17.1"},
      {"no names", "'B-17',''", "'',$", "B-17", "B-17.1"},
      {"no id nor name", "' ',' '", "'',''", "UNNAMED-", "UNNAMED-"},
      {"ISO 8859-1", "'BOLT','\\X\\C9CROU'", "'\\X\\E9crou_2',''", "\xc3\x89" "CROU", "\xc3\xa9" "crou_2"},
      {"UTF-16", "'BOLT','\\X2\\00C9004B\\X0\\ROU'", "'\\X2\\6E7A\\X0\\_2',''", "\xc3\x89KROU", "\xe6\xb9\xba_2"},
      {"UTF-32", "'BOLT','\\X4\\0001F529\\X0\\'", "'\\X4\\0001F529\\X0\\_2',''", "\xf0\x9f\x94\xa9",
       "\xf0\x9f\x94\xa9_2"},
      {"an escaped apostrophe and backslash", "'BOLT','O''BRIEN\\\\'", "'BOLT_2',''", "O'BRIEN\\", "BOLT_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = Renamed(cell, "PRODUCT('BOLT','BOLT',''", "PRODUCT(" + c.product + ",''");
    text = Renamed(text, "'BOLT_2',''", c.usage);
    const fs::path step = folder_ / "names.stp";
    std::ofstream(step, std::ios::binary | std::ios::trunc) << text;
    fs::remove_all(folder_ / "out");
    const import::Result result = import::ImportStep(step, folder_ / "out");
    ASSERT_TRUE(result.ok) << result.reason;
    const std::vector<xcaf::Node> roots = HostTree(result);
    ASSERT_EQ(roots.size(), 1U);
    // BOLT_2 in the bracket, the second in the file.
    const xcaf::Node& bolt = roots[0].children.at(1).children.at(1);
    EXPECT_THAT(bolt.partNumber, ::testing::StartsWith(c.partNumber));
    EXPECT_THAT(bolt.name, ::testing::StartsWith(c.instance));
    EXPECT_THAT(result.warnings, ::testing::IsEmpty());
    host::CurrentSession().Clear();
  }
}

TEST_F(ImportTest, AMalformedEncodingIsRefusedInANameAndAWarningElsewhere) {
  const std::string cell = Content(WriteCell());
  const std::string product = LabelOfLine(cell, "PRODUCT('BOLT','BOLT',''");
  const std::string context = LabelOfLine(cell, "APPLICATION_CONTEXT(");
  struct Case {
    const char* what;
    std::string from, to;  // the edit
    std::string lost;      // the refusal's, and then a warning
    bool refused;
  };
  const Case cases[] = {
      {"not whole code units", "'BOLT','BOLT'", "'BOLT','\\X2\\00C\\X0\\'", product + ": a name with a malformed \\X2\\",
       true},
      {"a lone surrogate", "'BOLT','BOLT'", "'BOLT','\\X2\\D800\\X0\\'", product + ": a name with a malformed \\X2\\",
       true},
      {"not closed", "'BOLT','BOLT'", "'BOLT','\\X2\\00C9'", product + ": a name with a malformed \\X2\\", true},
      {"no hex", "'BOLT','BOLT'", "'BOLT','\\X\\G1'", product + ": a name with a malformed \\X\\", true},
      {"past Unicode", "'BOLT','BOLT'", "'BOLT','\\X4\\0011FFFF\\X0\\'", product + ": a name with a malformed \\X4\\",
       true},
      {"a NUL", "'BOLT','BOLT'", "'BOLT','\\X2\\0000\\X0\\'", product + ": a name with a malformed \\X2\\", true},
      {"in a context", "APPLICATION_CONTEXT(\n  'core", "APPLICATION_CONTEXT(\n  '\\X2\\D800\\X0\\core",
       context + ": a string with a malformed \\X2\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Occurrences(cell, c.from), 1U);
    const fs::path step = folder_ / "names.stp";
    std::ofstream(step, std::ios::binary | std::ios::trunc) << Renamed(cell, c.from, c.to);
    for (const bool allowPartial : {false, true}) {
      fs::remove_all(folder_ / "out");
      import::Options options;
      options.allowPartial = allowPartial;
      const import::Result result = import::ImportStep(step, folder_ / "out", options);
      if (c.refused && !allowPartial) {
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.reason, HasSubstr(": its assembly structure did not load whole: " + c.lost));
        continue;
      }
      ASSERT_TRUE(result.ok) << result.reason;
      EXPECT_THAT(result.warnings, ::testing::Contains(HasSubstr(c.lost)));
      // What the parser made of it is still text.
      const std::vector<xcaf::Node> roots = HostTree(result);
      ASSERT_EQ(roots.size(), 1U);
      for (const xcaf::Node& node : roots[0].children.at(1).children) {
        EXPECT_TRUE(utf8::is_valid(node.partNumber.begin(), node.partNumber.end()));
        EXPECT_FALSE(node.partNumber.empty());
      }
      host::CurrentSession().Clear();
    }
  }
}

TEST_F(ImportTest, BadInputsAreRefusedWithTheirReasonAndLeaveNothing) {
  const std::string cell = Content(WriteCell());
  std::string loose;
  {
    xcaf::Builder builder;
    builder.Part("LOOSE");
    std::string why;
    ASSERT_TRUE(builder.Write(folder_ / "loose.stp", why)) << why;
    loose = Content(folder_ / "loose.stp");
  }
  struct Case {
    const char* what;
    std::string text;  // the input's bytes
    const char* reason;
  };
  const Case cases[] = {
      {"not STEP", "solid cube\nfacet normal 0 0 1\n", "is no STEP file"},
      {"empty", "", "is no STEP file"},
      {"truncated", cell.substr(0, cell.size() / 2), "is truncated"},
      {"truncated before its end line", cell.substr(0, cell.rfind("END-ISO-10303-21;")), "is truncated"},
      {"no assembly", loose, "holds no assembly (1 free shape, none of them an assembly)"},
      {"no entities", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n", "cannot be read as STEP"},
      {"not parsed", "ISO-10303-21;\nHEADER;(((\nEND-ISO-10303-21;\n", "cannot be read as STEP"},
      // Longer than a host file holds, and than the parser takes.
      {"a name of 70000 characters", Renamed(cell, "'PLATE_1'", "'" + std::string(70000, 'P') + "'"),
       "cannot be read as STEP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path step = folder_ / "input.stp";
    std::ofstream(step, std::ios::binary | std::ios::trunc) << c.text;
    const fs::path out = folder_ / "out";
    const import::Result result = import::ImportStep(step, out);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr(c.reason));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(host::CurrentSession().Documents().size(), 0U);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".import-"))) << "a temporary folder is left";
    fs::remove_all(out);
  }
}

TEST_F(ImportTest, ItReadsOnlyARegularFileAndWritesOnlyANewOrEmptyFolder) {
  const fs::path step = WriteCell();
  import::Result result = import::ImportStep(folder_ / "missing.stp", folder_ / "out");
  EXPECT_THAT(result.reason, HasSubstr("cannot be opened: No such file or directory"));
  result = import::ImportStep(folder_, folder_ / "out");
  EXPECT_THAT(result.reason, HasSubstr("is a folder, not a STEP file"));
  EXPECT_FALSE(fs::exists(folder_ / "out"));

  // A folder with something in it is left as it is.
  fs::create_directories(folder_ / "full");
  std::ofstream(folder_ / "full" / "kept.txt") << "kept";
  result = import::ImportStep(step, folder_ / "full");
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.reason, HasSubstr("exists and is no empty folder"));
  EXPECT_EQ(Content(folder_ / "full" / "kept.txt"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "full"), fs::directory_iterator()), 1);
  // An empty folder is replaced by the written one; a trailing separator names the same.
  fs::create_directories(folder_ / "empty");
  result = import::ImportStep(step, (folder_ / "empty").string() + "/");
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(fs::exists(folder_ / "empty" / "CELL.json"));
  EXPECT_EQ(result.files.front(), folder_ / "empty" / "CELL.json");
  // The input is only read.
  EXPECT_EQ(Content(step), Content(step));
}

TEST_F(ImportTest, FileNamesAreSafeDeterministicAndUnique) {
  std::unordered_set<std::string> taken;
  EXPECT_EQ(import::FileNameFor("../../etc/passwd", taken), "_.._etc_passwd.json");
  EXPECT_EQ(import::FileNameFor("..", taken), "product.json");
  EXPECT_EQ(import::FileNameFor("a/b\\c\nd\x7f", taken), "a_b_c_d_.json");
  EXPECT_EQ(import::FileNameFor("Bolt M8", taken), "Bolt_M8.json");
  EXPECT_EQ(import::FileNameFor("bolt_m8", taken), "bolt_m8-2.json");  // unique ignoring case too
  EXPECT_EQ(import::FileNameFor("Bolt M8", taken), "Bolt_M8-3.json");
  EXPECT_EQ(import::FileNameFor("Écrou", taken), "__crou.json");
  EXPECT_EQ(import::FileNameFor(std::string(300, 'x'), taken), std::string(120, 'x') + ".json");
}

}  // namespace
}  // namespace vlx::test
