// A part's mesh from its shape: solids made here, tessellated, and their meshes checked
// for what a viewer relies on (triangles that wind counter-clockwise seen from outside,
// normals on the outer side and of unit length, the solid's extent in metres), and for
// what the deflections and the limits do.
#include <gmock/gmock.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <TopLoc_Location.hxx>
#include <array>
#include <cmath>
#include <gp_Ax1.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>
#include <string>

#include "Tessellate.h"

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

}  // namespace vlx::test
}  // namespace vlx::test
