// The parts' shape representations the import writes: one .glb per part beside its
// document, which names it; the part's colour; a part without faces left without one and
// told; the deflections' effect and their checks; and the public AS1 sample, whose
// placed meshes fill Open CASCADE's own box of the whole file within the deflection.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostControl.h"
#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"
#include "VLXImport.h"
#include "VLXShapes.h"
#include "XcafAssembly.h"

// Open CASCADE's Handle macro after the host's headers, whose objects have a Handle().
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax1.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using Position = host::Product::Position;

gp_Trsf Placement(double angleAboutZ, double x, double y, double z) {
  gp_Trsf rotation;
  rotation.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), angleAboutZ);
  gp_Trsf translation;
  translation.SetTranslation(gp_Vec(x, y, z));
  return translation * rotation;
}

std::set<std::string> GlbFiles(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".glb") names.insert(entry.path().filename().string());
  return names;
}

// a then b: the placement of b's frame in a's frame's father.
Position Compose(const Position& a, const Position& b) {
  Position out{};
  for (std::size_t column = 0; column < 4; ++column)
    for (std::size_t row = 0; row < 3; ++row) {
      double value = column == 3 ? a[9 + row] : 0;
      for (std::size_t k = 0; k < 3; ++k) value += a[k * 3 + row] * b[column * 3 + k];
      out[column * 3 + row] = value;
    }
  return out;
}

// The shape representation of each part document the walk meets, read once, and the box
// of every instance's mesh placed in the root's frame (mm).
class PlacedMeshes {
 public:
  ::testing::AssertionResult Walk(const host::Product& product, const Position& placed) {
    for (const auto& child : product.Children()) {
      const host::Product* reference = child->Reference();
      if (!reference) return ::testing::AssertionFailure() << "an instance whose reference is not loaded";
      const Position here = Compose(placed, child->Placement());
      if (!reference->Children().empty()) {
        if (auto walked = Walk(*reference, here); !walked) return walked;
        continue;
      }
      const std::string& file = reference->OwnerDocument()->ShapeRepresentation(reference);
      if (file.empty()) return ::testing::AssertionFailure() << "a part document that names no .glb";
      auto found = meshes_.find(file);
      if (found == meshes_.end()) {
        shapes::ReadResult read = shapes::LoadGlb(file);
        if (!read.mesh) return ::testing::AssertionFailure() << file << ": " << read.reason;
        found = meshes_.emplace(file, std::move(*read.mesh)).first;
      }
      const std::vector<float>& points = found->second.positions;
      for (std::size_t i = 0; i < points.size(); i += 3) {
        std::array<double, 3> point{};
        for (std::size_t row = 0; row < 3; ++row) {
          point[row] = here[9 + row];
          for (std::size_t k = 0; k < 3; ++k)
            point[row] += here[k * 3 + row] * 1000.0 * static_cast<double>(points[i + k]);
        }
        box.Add(point);
      }
      ++instances;
    }
    return ::testing::AssertionSuccess();
  }

  shapes::Box box;
  std::size_t instances = 0;
  std::size_t Files() const { return meshes_.size(); }

 private:
  std::map<std::string, shapes::Mesh> meshes_;
};

class ImportShapesTest : public WithFolder<LeakCheckedTest> {
 protected:
  ImportShapesTest() : WithFolder("vlx-import-shapes") {}
  void TearDown() override {
    host::CurrentSession().Clear();
    WithFolder::TearDown();
  }

  // A cell of a red plate, a bolt (a cylinder) used six times in two sub-assemblies, and
  // a wire (an edge, no faces) used once.
  fs::path WriteCell() {
    xcaf::Builder builder;
    const TDF_Label bolt = builder.Part("BOLT", BRepPrimAPI_MakeCylinder(4, 40).Shape());
    const TDF_Label plate = builder.Part("PLATE", BRepPrimAPI_MakeBox(200, 100, 5).Shape());
    builder.Colour(plate, 0.8, 0.1, 0.05);
    const TDF_Label wire = builder.Part("WIRE", BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(0, 0, 80)).Shape());
    const TDF_Label bracket = builder.Assembly("BRACKET");
    builder.Add(bracket, bolt, Placement(0, 10, 0, 5), "BOLT_1");
    builder.Add(bracket, bolt, Placement(M_PI / 3, 30, 0, 5), "BOLT_2");
    const TDF_Label rod = builder.Assembly("ROD");
    builder.Add(rod, bolt, Placement(0, 0, 0, 0), "BOLT_1");
    builder.Add(rod, wire, Placement(0, 0, 0, 0), "WIRE_1");
    const TDF_Label cell = builder.Assembly("CELL");
    builder.Add(cell, plate, Placement(0, 0, 0, 0), "PLATE_1");
    builder.Add(cell, bracket, Placement(M_PI / 2, 10, 20, 30), "BRACKET_1");
    builder.Add(cell, bracket, Placement(-M_PI / 2, 150, 20, 30), "BRACKET_2");
    builder.Add(cell, rod, Placement(0.25, -7.5, 0, 12), "ROD_1");
    builder.Add(cell, rod, Placement(0, 50, 50, 5), "ROD_2");
    const fs::path path = folder_ / "cell.stp";
    std::string why;
    EXPECT_TRUE(builder.Write(path, why)) << why;
    return path;
  }
};

TEST_F(ImportShapesTest, EachPartWithFacesIsOneGlbBesideItsDocumentWhichNamesIt) {
  const fs::path step = WriteCell();
  for (const bool components : {false, true}) {
    SCOPED_TRACE(components ? "components" : "files");
    const fs::path out = folder_ / (components ? "components" : "files");
    import::Options options;
    options.components = components;
    const import::Result result = import::ImportStep(step, out, options);
    ASSERT_TRUE(result.ok) << result.reason;
    // One file per distinct part with faces, however often it is used.
    EXPECT_EQ(result.counts.parts, 3U);
    EXPECT_EQ(result.counts.representations, 2U);
    EXPECT_EQ(GlbFiles(out), (std::set<std::string>{"BOLT.glb", "PLATE.glb"}));
    EXPECT_THAT(result.warnings, Contains("the part \"WIRE\" has no shape representation: it has no faces"));

    std::size_t triangles = 0;
    std::map<std::string, shapes::Mesh> meshes;
    for (const std::string part : {"BOLT", "PLATE", "WIRE"}) {
      host::Document* document = host::CurrentSession().OpenFile((out / (part + ".json")).string());
      ASSERT_NE(document, nullptr) << host::CurrentSession().LastOpenDiagnostic();
      const auto* root = dynamic_cast<const host::Product*>(document->Roots().at(0).get());
      const std::string& named = document->ShapeRepresentation(root);
      if (part == std::string("WIRE")) {
        EXPECT_EQ(named, "");
        continue;
      }
      EXPECT_EQ(fs::path(named), out / (part + ".glb"));
      shapes::ReadResult read = shapes::LoadGlb(named);
      ASSERT_TRUE(read.mesh) << read.reason;
      triangles += read.mesh->Triangles();
      meshes.emplace(part, std::move(*read.mesh));
    }
    EXPECT_EQ(result.counts.triangles, triangles);
    // The plate in its own frame, in metres; its colour the file's, the bolt's the default.
    const shapes::Box plate = shapes::BoundsOf(meshes.at("PLATE"));
    const std::array<double, 3> max{0.2, 0.1, 0.005};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(plate.min[i], 0, 1e-7) << i;
      EXPECT_NEAR(plate.max[i], max[i], 1e-7) << i;
    }
    const std::array<float, 4> red{0.8f, 0.1f, 0.05f, 1};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(meshes.at("PLATE").colour[i], red[i], 1e-3) << i;
    EXPECT_EQ(meshes.at("BOLT").colour, shapes::Mesh{}.colour);
    host::CurrentSession().Clear();
  }
}

TEST_F(ImportShapesTest, APartWithColouredFacesIsAGlbOfAPrimitiveAColour) {
  xcaf::Builder builder;
  BRepPrimAPI_MakeBox box(10, 20, 30);
  const TDF_Label cube = builder.Part("CUBE", box.Shape());
  builder.Colour(cube, 1, 0, 0);
  builder.ColourInside(cube, box.TopFace(), 0, 0, 1);
  builder.ColourInside(cube, box.BottomFace(), 0, 0, 1);
  builder.ColourInside(cube, box.FrontFace(), 0, 1, 0);
  const TDF_Label cell = builder.Assembly("CELL");
  builder.Add(cell, cube, Placement(0, 0, 0, 0), "CUBE_1");
  const fs::path step = folder_ / "cube.stp";
  std::string why;
  ASSERT_TRUE(builder.Write(step, why)) << why;

  const import::Result result = import::ImportStep(step, folder_ / "out");
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(result.warnings.empty());
  const shapes::ReadResult read = shapes::LoadGlb(folder_ / "out" / "CUBE.glb");
  ASSERT_TRUE(read.mesh) << read.reason;
  const shapes::Mesh& mesh = *read.mesh;
  EXPECT_EQ(mesh.Triangles(), 12U);
  EXPECT_EQ(mesh.Vertices(), 24U);
  // Three colours, each one primitive: the two blue faces, the green one, the red rest.
  std::map<std::array<int, 4>, std::size_t> triangles;
  for (const shapes::Group& group : mesh.groups) {
    std::array<int, 4> colour{};
    for (std::size_t i = 0; i < 4; ++i) colour[i] = static_cast<int>(std::lround(group.colour[i] * 100));
    triangles[colour] += group.triangles;
  }
  EXPECT_EQ(mesh.groups.size(), 3U);
  EXPECT_EQ(triangles, (std::map<std::array<int, 4>, std::size_t>{
                           {{100, 0, 0, 100}, 6}, {{0, 100, 0, 100}, 2}, {{0, 0, 100, 100}, 4}}));
}

TEST_F(ImportShapesTest, FinerDeflectionsMakeMoreTriangles) {
  const fs::path step = WriteCell();
  const auto triangles = [&](double linear, double angular) -> std::size_t {
    import::Options options;
    options.linearDeflection = linear;
    options.angularDeflection = angular;
    const fs::path out = folder_ / ("out-" + std::to_string(linear) + "-" + std::to_string(angular));
    const import::Result result = import::ImportStep(step, out, options);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.counts.representations, 2U);
    return result.counts.triangles;
  };
  // The bolt's radius of 4 mm bends 0.63 rad a segment at 0.05 mm (so that the angle
  // binds below that), and 1.4 rad at 0.5 mm.
  const std::size_t coarse = triangles(0.5, 0.5);
  const std::size_t finerLinear = triangles(0.005, 0.5);
  const std::size_t finerAngle = triangles(0.5, 0.1);
  EXPECT_GT(finerLinear, coarse);
  EXPECT_GT(finerAngle, coarse);
  EXPECT_GT(triangles(0.005, 0.05), std::max(finerLinear, finerAngle));
}

TEST_F(ImportShapesTest, DeflectionsThatAreNoPositiveFiniteNumberAreRefusedAndWriteNothing) {
  const fs::path step = WriteCell();
  const double bad[] = {0, -0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (const bool linear : {true, false})
    for (const double value : bad) {
      SCOPED_TRACE(std::string(linear ? "linear " : "angular ") + std::to_string(value));
      import::Options options;
      (linear ? options.linearDeflection : options.angularDeflection) = value;
      const fs::path out = folder_ / "out";
      const import::Result result = import::ImportStep(step, out, options);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.reason,
                std::string("the ") + (linear ? "linear" : "angular") + " deflection must be a positive finite number");
      EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ImportShapesTest, TheAs1SamplesPlacedMeshesFillOpenCascadesBoxWithinTheDeflection) {
  const fs::path sample = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";
  if (!fs::exists(sample))
    GTEST_SKIP() << "the sample " << sample << " is absent (the shared data folder is not there)";
  const import::Options options;  // the default deflections
  const import::Result result = import::ImportStep(sample, folder_ / "as1", options);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_THAT(result.warnings, ::testing::IsEmpty());
  // Five parts (plate, L-bracket, bolt, nut, rod), each one file.
  EXPECT_EQ(result.counts.representations, 5U);
  EXPECT_EQ(GlbFiles(folder_ / "as1").size(), 5U);

  ASSERT_EQ(result.roots, 1U);
  host::Document* document = host::CurrentSession().OpenFile(result.files.at(0).string());
  ASSERT_NE(document, nullptr) << host::CurrentSession().LastOpenDiagnostic();
  PlacedMeshes placed;
  ASSERT_TRUE(
      placed.Walk(*dynamic_cast<const host::Product*>(document->Roots().at(0).get()), host::Product::kIdentity));
  // 18 part instances: the plate, 2 L-brackets, 6 bolts and 8 nuts, the rod.
  EXPECT_EQ(placed.instances, 18U);
  EXPECT_EQ(placed.Files(), 5U);

  // Open CASCADE's box of the exact geometry (not of a triangulation, and not enlarged by
  // the shapes' tolerances, with no gap): the meshes' corners lie on the surfaces, so
  // their box lies inside it, at most the linear deflection inside. 1e-3 mm more is for
  // the meshes' single-precision metres and the box's own search for its extremes.
  std::string why;
  std::array<double, 3> min{}, max{};
  ASSERT_TRUE(xcaf::ExactBox(sample, min, max, why)) << why;
  constexpr double kRounding = 1e-3;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(placed.box.min[i], min[i] - kRounding);
    EXPECT_LE(placed.box.min[i], min[i] + options.linearDeflection + kRounding);
    EXPECT_LE(placed.box.max[i], max[i] + kRounding);
    EXPECT_GE(placed.box.max[i], max[i] - options.linearDeflection - kRounding);
  }
}

}  // namespace
}  // namespace vlx::test
