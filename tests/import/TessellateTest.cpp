// A part's mesh from its shape: solids made here, tessellated, and their meshes checked
// for what a viewer relies on (triangles that wind counter-clockwise seen from outside,
// normals on the outer side and of unit length, the solid's extent in metres), and for
// what the deflections, the limits and faces that do not tessellate do; the colours of
// faces, solids and parts, from shapes and from XCAF documents, as groups; and the parts
// tessellated at once.
#include <gmock/gmock.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TDF_LabelSequence.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>
#include <cmath>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>
#include <string>

#include "PartMeshes.h"
#include "Tessellate.h"
#include "XcafAssembly.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;
using Vector = std::array<double, 3>;

Vector At(const std::vector<float>& values, std::size_t vertex) {
  return {values[vertex * 3], values[vertex * 3 + 1], values[vertex * 3 + 2]};
}
Vector Minus(const Vector& a, const Vector& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vector Cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

import::Tessellation Millimetres(double linear = 0.5, double angular = 0.5){import::Tessellation tessellation;
tessellation.linearDeflection = linear;
tessellation.angularDeflection = angular;
tessellation.maxVertices = std::size_t{1} << 22;
tessellation.maxTriangles = std::size_t{1} << 23;
return tessellation;
}  // namespace

gp_Trsf Turned(double angle, const gp_Dir& axis, const gp_Vec& shift) {
  gp_Trsf rotation;
  rotation.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), axis), angle);
  gp_Trsf translation;
  translation.SetTranslation(shift);
  return translation * rotation;
}

TEST(TessellateTest, TrianglesWindOutwardAndNormalsPointOutOfConvexSolids) {
  const gp_Trsf turned = Turned(0.7, gp_Dir(1, 1, 0), gp_Vec(100, -20, 5));
  // A box's faces come half of them reversed; a location moves every face.
  struct Case {
    const char* what;
    TopoDS_Shape shape;
    gp_Pnt centre;    // inside the solid (mm)
    Vector min, max;  // its extent (mm)
    double within;    // how far the mesh's extent may fall inside it (mm)
  };
  const Case cases[] = {
      {"box", BRepPrimAPI_MakeBox(20, 30, 40).Shape(), gp_Pnt(10, 15, 20), {0, 0, 0}, {20, 30, 40}, 1e-4},
      {"cylinder", BRepPrimAPI_MakeCylinder(10, 50).Shape(), gp_Pnt(0, 0, 25), {-10, -10, 0}, {10, 10, 50}, 0.5},
      {"sphere", BRepPrimAPI_MakeSphere(15).Shape(), gp_Pnt(0, 0, 0), {-15, -15, -15}, {15, 15, 15}, 0.5},
      {"box under a location",
       BRepPrimAPI_MakeBox(20, 30, 40).Shape().Moved(TopLoc_Location(turned)),
       gp_Pnt(10, 15, 20).Transformed(turned),
       {},
       {},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    std::string partly;
    const shapes::Mesh mesh = import::Tessellate(c.shape, Millimetres(), reason, partly);
    ASSERT_GT(mesh.Triangles(), 0U) << reason;
    EXPECT_EQ(partly, "");
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    const Vector centre{c.centre.X() / 1000, c.centre.Y() / 1000, c.centre.Z() / 1000};
    std::size_t inward = 0;
    std::size_t against = 0;
    for (std::size_t t = 0; t < mesh.Triangles(); ++t) {
      const std::uint32_t* corner = &mesh.indices[t * 3];
      const Vector a = At(mesh.positions, corner[0]);
      const Vector area = Cross(Minus(At(mesh.positions, corner[1]), a), Minus(At(mesh.positions, corner[2]), a));
      if (Dot(area, Minus(a, centre)) <= 0) ++inward;
      for (int k = 0; k < 3; ++k)
        if (Dot(area, At(mesh.normals, corner[k])) <= 0) ++against;
    }
    EXPECT_EQ(inward, 0U) << "triangles that wind inward";
    EXPECT_EQ(against, 0U) << "corners whose normal points to the triangle's back";
    for (std::size_t v = 0; v < mesh.Vertices(); ++v) {
      const Vector normal = At(mesh.normals, v);
      EXPECT_NEAR(Dot(normal, normal), 1.0, 1e-6) << v;
      EXPECT_GT(Dot(normal, Minus(At(mesh.positions, v), centre)), 0) << v;
    }
    if (c.within < 0) continue;
    const shapes::Box box = shapes::BoundsOf(mesh);
    for (std::size_t i = 0; i < 3; ++i) {
      // Metres in the mesh; its corners lie on the surface, at most a deflection inside it.
      EXPECT_LE(box.min[i] * 1000, c.min[i] + c.within) << i;
      EXPECT_GE(box.min[i] * 1000, c.min[i] - 1e-4) << i;
      EXPECT_GE(box.max[i] * 1000, c.max[i] - c.within) << i;
      EXPECT_LE(box.max[i] * 1000, c.max[i] + 1e-4) << i;
    }
  }
}

TEST(TessellateTest, FinerDeflectionsMakeMoreTriangles) {
  // A cylinder of radius 50: at 0.5 mm its sides bend 0.28 rad a segment, so that the
  // angle of 0.5 rad does not bind and one of 0.1 rad does.
  struct Case {
    const char* what;
    double linear, angular;
  };
  const Case coarse{"0.5 mm, 0.5 rad", 0.5, 0.5};
  const Case finer[] = {
      {"0.05 mm, 0.5 rad", 0.05, 0.5}, {"0.5 mm, 0.1 rad", 0.5, 0.1}, {"0.01 mm, 0.05 rad", 0.01, 0.05}};
  std::string reason;
  std::string partly;
  const auto triangles = [&](const Case& c) {
    // A new solid each time: the mesher keeps a finer triangulation a shape already has.
    return import::Tessellate(BRepPrimAPI_MakeCylinder(50, 10).Shape(), Millimetres(c.linear, c.angular), reason,
                              partly)
        .Triangles();
  };
  const std::size_t base = triangles(coarse);
  ASSERT_GT(base, 0U) << reason;
  for (const Case& c : finer) EXPECT_GT(triangles(c), base) << c.what;
  // Coarser than the coarse one: fewer.
  EXPECT_LT(triangles({"5 mm, 1 rad", 5, 1}), base);
  // The unit: a box of 1000 units of 1 inch is 25.4 m wide.
  import::Tessellation inches = Millimetres();
  inches.metresPerUnit = 0.0254;
  const shapes::Box box =
      shapes::BoundsOf(import::Tessellate(BRepPrimAPI_MakeBox(1000, 1, 1).Shape(), inches, reason, partly));
  EXPECT_NEAR(box.max[0], 25.4, 1e-5);
}

TopoDS_Compound CompoundOf(const std::vector<TopoDS_Shape>& shapes) {
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const TopoDS_Shape& shape : shapes) builder.Add(compound, shape);
  return compound;
}

TEST(TessellateTest, AShapeWithoutAMeshWithinTheLimitsIsNoneWithItsReason) {
  const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(15).Shape();
  struct Case {
    const char* what;
    TopoDS_Shape shape;
    std::size_t maxVertices, maxTriangles;
    const char* reason;
  };
  const Case cases[] = {
      {"an edge", BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0)).Shape(), 1000, 1000, "it has no faces"},
      {"an empty shape", TopoDS_Shape(), 1000, 1000, "it has no faces"},
      {"too many vertices", sphere, 10, 1000000, "its mesh would have more than 10 vertices"},
      {"too many triangles", sphere, 1000000, 10, "its mesh would have more than 10 triangles"},
      {"a face without area", xcaf::FaceWithoutArea(), 1000, 1000, "its face did not tessellate"},
      {"two faces without area", CompoundOf({xcaf::FaceWithoutArea(), xcaf::FaceWithoutArea()}), 1000, 1000,
       "none of its 2 faces tessellated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    import::Tessellation tessellation = Millimetres();
    tessellation.maxVertices = c.maxVertices;
    tessellation.maxTriangles = c.maxTriangles;
    std::string reason;
    std::string partly;
    const shapes::Mesh mesh = import::Tessellate(c.shape, tessellation, reason, partly);
    EXPECT_EQ(mesh.Vertices(), 0U);
    EXPECT_EQ(mesh.Triangles(), 0U);
    EXPECT_THAT(reason, HasSubstr(c.reason));
  }
}

using Colour = import::Colour;
constexpr Colour kRed{1, 0, 0, 1};
constexpr Colour kGreen{0, 1, 0, 1};
constexpr Colour kBlue{0, 0, 1, 0.5f};
constexpr Colour kYellow{1, 1, 0, 1};

// Each triangle's colour, by its group (the mesh's colour without groups).
std::vector<Colour> TriangleColours(const shapes::Mesh& mesh) {
  std::vector<Colour> colours;
  if (mesh.groups.empty()) return std::vector<Colour>(mesh.Triangles(), mesh.colour);
  for (const shapes::Group& group : mesh.groups) colours.insert(colours.end(), group.triangles, group.colour);
  return colours;
}

// A triangle's centre (mm) and its face's outward axis, of boxes' flat faces.
struct Side {
  Vector centre;
  int axis;   // 0, 1, 2
  int sign;   // +1 or -1
};
Side SideOf(const shapes::Mesh& mesh, std::size_t t) {
  const std::uint32_t* corner = &mesh.indices[t * 3];
  const Vector a = At(mesh.positions, corner[0]), b = At(mesh.positions, corner[1]), c = At(mesh.positions, corner[2]);
  const Vector normal = Cross(Minus(b, a), Minus(c, a));
  Side side{{(a[0] + b[0] + c[0]) / 3 * 1000, (a[1] + b[1] + c[1]) / 3 * 1000, (a[2] + b[2] + c[2]) / 3 * 1000}, 0, 1};
  for (int k = 1; k < 3; ++k)
    if (std::abs(normal[static_cast<std::size_t>(k)]) > std::abs(normal[static_cast<std::size_t>(side.axis)]))
      side.axis = k;
  side.sign = normal[static_cast<std::size_t>(side.axis)] > 0 ? 1 : -1;
  return side;
}

// Each triangle in the colour expected of its side, the distinct colours one group each
// (in the order the faces first come), and the vertices those of the uncoloured mesh.
void ExpectColours(const shapes::Mesh& mesh, const shapes::Mesh& plain, const std::function<Colour(const Side&)>& expected) {
  ASSERT_EQ(shapes::Flaw(mesh), "");
  EXPECT_EQ(mesh.positions, plain.positions);
  EXPECT_EQ(mesh.Triangles(), plain.Triangles());
  const std::vector<Colour> colours = TriangleColours(mesh);
  std::vector<Colour> distinct;
  for (std::size_t t = 0; t < mesh.Triangles(); ++t) {
    const Side side = SideOf(mesh, t);
    EXPECT_EQ(colours[t], expected(side)) << "triangle " << t << " at " << side.centre[0] << ", " << side.centre[1]
                                          << ", " << side.centre[2];
    if (std::find(distinct.begin(), distinct.end(), colours[t]) == distinct.end()) distinct.push_back(colours[t]);
  }
  EXPECT_EQ(mesh.groups.size(), distinct.size() == 1 ? 0 : distinct.size());
  if (!mesh.groups.empty()) {
    EXPECT_EQ(mesh.colour, mesh.groups.front().colour);
  }
}

TEST(TessellateTest, FacesTakeTheirOwnColourElseTheirSolidsElseTheShapes) {
  // Two boxes of 10 mm: a at the origin, b (placed by a location) 20 mm along x.
  BRepPrimAPI_MakeBox makeA(10, 10, 10);
  BRepPrimAPI_MakeBox makeB(10, 10, 10);
  const TopoDS_Shape a = makeA.Shape();
  const TopoDS_Shape b = makeB.Shape();
  gp_Trsf along;
  along.SetTranslation(gp_Vec(20, 0, 0));
  const TopoDS_Shape shape = CompoundOf({a, b.Moved(TopLoc_Location(along))});
  const TopoDS_Shape aTop = makeA.TopFace();
  const TopoDS_Shape bTop = makeB.TopFace();
  TopoDS_Shape bShell;
  for (TopExp_Explorer it(b, TopAbs_SHELL); it.More() && bShell.IsNull(); it.Next()) bShell = it.Current();
  const auto inB = [](const Side& side) { return side.centre[0] > 15; };
  const auto top = [](const Side& side) { return side.axis == 2 && side.sign > 0; };

  std::string reason;
  std::string partly;
  const shapes::Mesh plain = import::Tessellate(shape, Millimetres(), reason, partly);
  ASSERT_GT(plain.Triangles(), 0U) << reason;

  struct Case {
    const char* what;
    import::Colouring colouring;
    std::function<Colour(const Side&)> expected;
  };
  const Case cases[] = {
      {"none", {}, [](const Side&) { return shapes::kDefaultColour; }},
      {"the shape's own", {kRed, {}}, [](const Side&) { return kRed; }},
      {"a face's", {kRed, {{aTop, kBlue}}}, [&](const Side& s) { return !inB(s) && top(s) ? kBlue : kRed; }},
      // b's faces are found whatever the location of what names them.
      {"a solid's, and a face of it its own",
       {kRed, {{bTop.Moved(TopLoc_Location(along)), kBlue}, {b, kGreen}}},
       [&](const Side& s) { return inB(s) ? (top(s) ? kBlue : kGreen) : kRed; }},
      {"a shell's before its solid's", {kRed, {{b, kGreen}, {bShell, kYellow}}},
       [&](const Side& s) { return inB(s) ? kYellow : kRed; }},
      {"the later of two solids' colours", {kRed, {{b, kGreen}, {b, kYellow}}},
       [&](const Side& s) { return inB(s) ? kYellow : kRed; }},
      {"the compound's before the shape's own", {kRed, {{shape, kGreen}, {aTop, kBlue}}},
       [&](const Side& s) { return !inB(s) && top(s) ? kBlue : kGreen; }},
      {"every face but one of one colour", {kRed, {{b, kRed}, {aTop, kGreen}}},
       [&](const Side& s) { return !inB(s) && top(s) ? kGreen : kRed; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> warnings;
    const shapes::Mesh mesh = import::Tessellate(shape, Millimetres(), c.colouring, reason, warnings);
    EXPECT_TRUE(warnings.empty());
    ExpectColours(mesh, plain, c.expected);
  }
}

TEST(TessellateTest, ColoursPastTheMostGroupsTakeTheNearestAndAreWarned) {
  // 171 boxes, 1026 faces of as many colours, each a little redder than the one before.
  std::vector<TopoDS_Shape> boxes;
  import::Colouring colouring;
  for (int i = 0; i < 171; ++i) {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(20.0 * i, 0, 0), 10, 10, 10).Shape();
    boxes.push_back(box);
    for (TopExp_Explorer it(box, TopAbs_FACE); it.More(); it.Next()) {
      const float red = static_cast<float>(colouring.inside.size()) / 2048.0f;
      colouring.inside.emplace_back(it.Current(), Colour{red, 0, 0, 1});
    }
  }
  std::string reason;
  std::vector<std::string> warnings;
  const shapes::Mesh mesh = import::Tessellate(CompoundOf(boxes), Millimetres(), colouring, reason, warnings);
  ASSERT_EQ(shapes::Flaw(mesh), "") << reason;
  EXPECT_EQ(mesh.Triangles(), 2U * 1026);
  ASSERT_EQ(mesh.groups.size(), shapes::kMaxGroups);
  EXPECT_THAT(warnings, ::testing::ElementsAre(HasSubstr("its faces have 1026 colours, more than 1024")));
  // The last two faces join the last colour kept, the nearest of them.
  for (std::size_t g = 0; g + 1 < shapes::kMaxGroups; ++g) EXPECT_EQ(mesh.groups[g].triangles, 2U) << g;
  EXPECT_EQ(mesh.groups.back().triangles, 6U);
  EXPECT_EQ(mesh.groups.back().colour, (Colour{1023.0f / 2048, 0, 0, 1}));
}

TEST(TessellateTest, AFaceThatDoesNotTessellateLeavesTheOthersWithAWarning) {
  std::string reason;
  std::string partly;
  const shapes::Mesh box = import::Tessellate(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), Millimetres(), reason, partly);
  ASSERT_EQ(box.Triangles(), 12U) << reason;
  ASSERT_EQ(partly, "");
  const shapes::Mesh mesh =
      import::Tessellate(xcaf::BoxWithAFaceWithoutArea(10, 20, 30), Millimetres(), reason, partly);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(partly, "1 of its 7 faces did not tessellate");
  EXPECT_EQ(shapes::Flaw(mesh), "");
  EXPECT_EQ(mesh.positions, box.positions);
  EXPECT_EQ(mesh.indices, box.indices);
  // The same in colours.
  std::vector<std::string> warnings;
  import::Tessellate(xcaf::BoxWithAFaceWithoutArea(10, 20, 30), Millimetres(), {kRed, {}}, reason, warnings);
  EXPECT_THAT(warnings, ::testing::ElementsAre("1 of its 7 faces did not tessellate"));
}

TEST(TessellateTest, TheMesherInParallelMakesTheSameMesh) {
  const auto shape = [] {
    return CompoundOf({BRepPrimAPI_MakeSphere(15).Shape(), BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(40, 0, 0), gp_Dir(0, 0, 1)), 10, 30).Shape(),
                       BRepPrimAPI_MakeBox(gp_Pnt(-50, 0, 0), 10, 20, 30).Shape()});
  };
  std::string reason;
  std::string partly;
  const shapes::Mesh alone = import::Tessellate(shape(), Millimetres(0.05, 0.1), reason, partly);
  ASSERT_GT(alone.Triangles(), 1000U) << reason;
  import::Tessellation parallel = Millimetres(0.05, 0.1);
  parallel.parallel = true;
  for (int run = 0; run < 3; ++run) {
    const shapes::Mesh mesh = import::Tessellate(shape(), parallel, reason, partly);
    EXPECT_EQ(mesh.positions, alone.positions) << run;
    EXPECT_EQ(mesh.normals, alone.normals) << run;
    EXPECT_EQ(mesh.indices, alone.indices) << run;
  }
}

std::string PartName(std::size_t i) {
  std::string name = "P";
  name += std::to_string(i);
  return name;
}

// The parts of an XCAF document tessellated, in parallel, as TessellateParts does it for
// the reader: each part's mesh in its colours as XCAF gives them.
class PartMeshesTest : public ::testing::Test {
 protected:
  // Tessellates the parts, labels[i] of reference i, and checks the progress reports.
  import::Assembly Tessellated(const std::vector<TDF_Label>& labels) {
    import::Assembly assembly;
    for (std::size_t i = 0; i < labels.size(); ++i) assembly.references.push_back({PartName(i), false, {}});
    std::vector<double> reported;
    import::Options options;
    options.progress = [&](const import::Progress& progress) {
      EXPECT_EQ(progress.stage, import::Progress::Stage::Tessellating);
      reported.push_back(progress.fraction);
    };
    import::TessellateParts(builder_.Document(), XCAFDoc_DocumentTool::ShapeTool(builder_.Document()->Main()), labels,
                            options, assembly);
    EXPECT_EQ(reported.size(), labels.size());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    if (!reported.empty()) {
      EXPECT_EQ(reported.back(), 1.0);
    }
    return assembly;
  }

  xcaf::Builder builder_;
};

TEST_F(PartMeshesTest, EachPartIsInTheColoursOfItsFacesSolidsAndItself) {
  BRepPrimAPI_MakeBox makeA(10, 10, 10);
  BRepPrimAPI_MakeBox makeB(gp_Pnt(20, 0, 0), 10, 10, 10);
  const TopoDS_Shape a = makeA.Shape();
  const TopoDS_Shape b = makeB.Shape();
  const auto inB = [](const Side& side) { return side.centre[0] > 15; };
  const auto top = [](const Side& side) { return side.axis == 2 && side.sign > 0; };

  // A box whose top face is coloured, in a part coloured as a whole.
  const TDF_Label faces = builder_.Part("FACES", a);
  builder_.Colour(faces, 1, 0, 0);
  builder_.ColourInside(faces, makeA.TopFace(), 0, 0, 1);
  // A compound of two solids, the second one coloured; no colour of its own.
  const TopoDS_Shape two = CompoundOf({BRepPrimAPI_MakeBox(10, 10, 10).Shape(), b});
  const TDF_Label solids = builder_.Part("SOLIDS", two);
  TopoDS_Shape second;
  for (TopExp_Explorer it(two, TopAbs_SOLID); it.More(); it.Next()) second = it.Current();
  builder_.ColourInside(solids, second, 0, 1, 0);
  // A part that XCAF made an assembly of its two solids: the first solid's label green,
  // the second's component yellow and a face of the second's label blue.
  BRepPrimAPI_MakeBox makeC(gp_Pnt(20, 0, 0), 10, 10, 10);
  const TDF_Label assembled = builder_.PartOfSolids("ASSEMBLED", CompoundOf({BRepPrimAPI_MakeBox(10, 10, 10).Shape(), makeC.Shape()}));
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(builder_.Document()->Main());
  ASSERT_TRUE(shapes->IsAssembly(assembled));
  TDF_LabelSequence components;
  shapes->GetComponents(assembled, components, false);
  ASSERT_EQ(components.Length(), 2);
  TDF_Label first, last;
  ASSERT_TRUE(shapes->GetReferredShape(components.First(), first));
  ASSERT_TRUE(shapes->GetReferredShape(components.Last(), last));
  builder_.Colour(first, 0, 1, 0);
  builder_.Colour(components.Last(), 1, 1, 0);
  builder_.ColourInside(last, makeC.TopFace(), 0, 0, 1);

  const import::Assembly assembly = Tessellated({faces, solids, assembled});
  ASSERT_TRUE(assembly.warnings.empty()) << assembly.warnings.front();
  ASSERT_EQ(assembly.meshes.size(), 3U);
  constexpr Colour kOpaqueBlue{0, 0, 1, 1};
  std::string reason;
  std::string partly;
  SCOPED_TRACE("faces");
  ExpectColours(assembly.meshes[0], import::Tessellate(a, Millimetres(), reason, partly),
                [&](const Side& s) { return top(s) ? kOpaqueBlue : kRed; });
  SCOPED_TRACE("solids");
  ExpectColours(assembly.meshes[1], import::Tessellate(two, Millimetres(), reason, partly),
                [&](const Side& s) { return inB(s) ? kGreen : shapes::kDefaultColour; });
  SCOPED_TRACE("assembled");
  // Every face under the label, located.
  ExpectColours(assembly.meshes[2], import::Tessellate(XCAFDoc_ShapeTool::GetShape(assembled), Millimetres(), reason, partly),
                [&](const Side& s) { return inB(s) ? (top(s) ? kOpaqueBlue : kYellow) : kGreen; });
  EXPECT_EQ(assembly.meshes[2].Triangles(), 24U);
}

TEST_F(PartMeshesTest, PartsTessellatedAtOnceGiveTheMeshesOfOneAtATime) {
  std::vector<TDF_Label> labels;
  std::vector<TopoDS_Shape> shapes;
  for (int i = 0; i < 12; ++i) {
    shapes.push_back(i % 2 == 0 ? BRepPrimAPI_MakeSphere(5.0 + i).Shape()
                                : BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 3.0 + i, 20).Shape());
    labels.push_back(builder_.Part(PartName(static_cast<std::size_t>(i)), shapes.back()));
    builder_.Colour(labels.back(), 0.05 * i, 0.5, 0.5);
  }
  const import::Assembly once = Tessellated(labels);
  const import::Assembly again = Tessellated(labels);
  ASSERT_EQ(once.meshes.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(i);
    std::string reason;
    std::string partly;
    const shapes::Mesh alone = import::Tessellate(shapes[i], Millimetres(), reason, partly);
    ASSERT_GT(alone.Triangles(), 0U) << reason;
    EXPECT_EQ(once.meshes[i].positions, alone.positions);
    EXPECT_EQ(once.meshes[i].indices, alone.indices);
    EXPECT_EQ(once.meshes[i].normals, again.meshes[i].normals);
    EXPECT_EQ(once.meshes[i].colour, (Colour{static_cast<float>(0.05 * static_cast<double>(i)), 0.5f, 0.5f, 1}));
  }
}

}  // namespace
}  // namespace vlx::test
