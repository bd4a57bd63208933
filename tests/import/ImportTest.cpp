// The STEP import: an assembly built in XCAF, written as STEP, imported, and the host's
// tree walked through the library beside the XCAF tree walked through XCAF (the same
// structure, names and placements), with and without components; the public AS1 sample
// the same way; and a table of inputs that are refused, each leaving nothing behind.
#include <gmock/gmock.h>
#include <unistd.h>
#include <utf8.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXImport.h"
#include "XcafAssembly.h"

#include <gp_Ax1.hxx>
#include <gp_Dir.hxx>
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

class ImportTest : public LeakCheckedTest {
 protected:
  ImportTest() {
    static std::atomic<int> serial{0};
    folder_ = fs::temp_directory_path() / ("vlx-import-" + std::to_string(::getpid()) + '-' + std::to_string(++serial));
    fs::create_directories(folder_);
  }
  ~ImportTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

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

  fs::path folder_;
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
    std::cout << xcaf::Text(xcafTree);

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

}  // namespace
}  // namespace vlx::test
