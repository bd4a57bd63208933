// Meshes: what makes one unwritable, the generated solids (bounds, outward unit
// normals, closed surfaces), joining two, and boxes of points.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "VLXShapes.h"

namespace vlx::shapes {
namespace {

using Point = std::array<float, 3>;

// Vertex v takes the numbers 3v to 3v + 2 of the flat list. Nothing is checked, so `vertex` must
// be below a third of the list's size.
Point At(const std::vector<float>& values, std::size_t vertex) {
  return {values[3 * vertex], values[3 * vertex + 1], values[3 * vertex + 2]};
}

// The floats are widened before subtracting, so the difference is not rounded to float.
std::array<double, 3> Minus(const Point& a, const Point& b) {
  return {double{a[0]} - double{b[0]}, double{a[1]} - double{b[1]}, double{a[2]} - double{b[2]}};
}

// Right-handed: x cross y gives z. The winding test in SolidFlaw rests on this order of the
// arguments.
std::array<double, 3> Cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Why the mesh is no closed, consistently wound surface with outward flat-face normals,
// or empty: every edge (by its end points) bounds exactly two triangles, once in each
// direction; each triangle turns counter-clockwise about the unit normals of its
// vertices; the volume it encloses is `volume` (m^3).
std::string SolidFlaw(const Mesh& mesh, double volume) {
  // Counts each edge by its start and end. The key holds points and not indices, because flat
  // faces repeat a corner's vertex with another normal: a box has 24 vertices for 8 corners.
  // Neighbouring faces must therefore give exactly equal coordinates for a shared corner.
  std::map<std::pair<Point, Point>, int> directed;
  double enclosed = 0;
  for (std::size_t t = 0; t < mesh.Triangles(); ++t) {
    const std::array<std::uint32_t, 3> v{mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
    const std::array<Point, 3> p{At(mesh.positions, v[0]), At(mesh.positions, v[1]), At(mesh.positions, v[2])};
    // Points to the side from which the triangle turns counter-clockwise, and its length is twice
    // the triangle's area.
    const auto face = Cross(Minus(p[1], p[0]), Minus(p[2], p[0]));
    const double area2 = std::sqrt(Dot(face, face));
    // Also keeps the division by area2 below from dividing by zero.
    if (area2 == 0) return "triangle " + std::to_string(t) + " is degenerate";
    for (std::size_t k = 0; k < 3; ++k) {
      const Point n = At(mesh.normals, v[k]);
      const std::array<double, 3> normal{n[0], n[1], n[2]};
      // Much stricter than Flaw, which lets a length of about 1.004 pass: generated solids should
      // have normals exact to float precision. The angle to the face is tested next, where a
      // cosine of 1 - 1e-4 allows about 0.8 degrees.
      if (std::abs(std::sqrt(Dot(normal, normal)) - 1) > 1e-6)
        return "a normal of triangle " + std::to_string(t) + " is not unit";
      // Flat faces: the normal is the face's own.
      if (Dot(normal, face) / area2 < 1 - 1e-4)
        return "triangle " + std::to_string(t) + " does not turn about its normals";
      // The remainder closes the loop, giving the edges 0 to 1, 1 to 2 and 2 to 0.
      ++directed[{p[k], p[(k + 1) % 3]}];
    }
    // The signed volume of the tetrahedron from the origin.
    const std::array<double, 3> a{p[0][0], p[0][1], p[0][2]}, b{p[1][0], p[1][1], p[1][2]},
        c{p[2][0], p[2][1], p[2][2]};
    // Triangles that face away from the origin add volume and those that face it take some away,
    // so on a closed surface the sum is the enclosed volume wherever the origin lies. An
    // inside-out solid would come out negative.
    enclosed += Dot(a, Cross(b, c)) / 6;
  }
  // Done after all triangles are counted, since an edge's partner may come last. A count of 2
  // means two triangles run along the edge the same way, and a missing reverse means a hole. This
  // comes before the volume, which means little for an open surface.
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    if (count != 1 || back == directed.end() || back->second != 1)
      return "an edge is not shared by exactly two triangles, one each way";
  }
  // The tolerance is relative, one part in a million, because the solids here enclose only tiny
  // parts of a cubic metre.
  if (std::abs(enclosed - volume) > 1e-6 * std::abs(volume))
    return "encloses " + std::to_string(enclosed) + " m^3, not " + std::to_string(volume);
  return {};
}

// One way to change a good box, and what Flaw should then say.
struct FlawCase {
  const char* name;
  std::function<void(Mesh&)> damage;
  const char* reason;  // a part of the reason, empty for a mesh without a flaw
};
// Cases show as their names.
void PrintTo(const FlawCase& c, std::ostream* out) { *out << c.name; }

class MeshFlaw : public ::testing::TestWithParam<FlawCase> {};

TEST_P(MeshFlaw, SaysWhyAMeshCannotBeWritten) {
  // Each case starts from a new box of 24 vertices (72 position and 72 normal numbers) and 12
  // triangles (36 indices). The numbers in the expected reasons come from these.
  Mesh mesh = BoxMesh({0, 0, 0}, {1, 2, 3});
  GetParam().damage(mesh);
  const std::string flaw = Flaw(mesh);
  // The empty reason needs its own branch, as find("") succeeds in every string and would accept
  // any flaw.
  if (std::string(GetParam().reason).empty()) {
    EXPECT_EQ(flaw, "");
  } else {
    EXPECT_NE(flaw.find(GetParam().reason), std::string::npos) << flaw;
    // The writer must refuse the same meshes that Flaw finds fault with.
    EXPECT_THROW(GlbBytes(mesh, "part"), std::invalid_argument);
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();
constexpr std::array<float, 4> kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr std::array<float, 4> kBlue{0.0f, 0.0f, 1.0f, 1.0f};

// Places in the flat lists turn into vertices by dividing by three: position 13 belongs to vertex
// 4, normal number 5 to vertex 1. In groupsPastByFar, 4 plus the largest size_t wraps round to 3,
// so a plain running sum would seem to fit the 12 triangles, and the group must still be refused.
// In tooManyGroups, 1025 groups cannot share 12 triangles either, so the count has to be reported
// before the groups are looked at one by one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeshFlaw,
    ::testing::Values(
        FlawCase{"none", [](Mesh&) {}, ""}, FlawCase{"normalNearlyUnit", [](Mesh& m) { m.normals[0] = -1.004f; }, ""},
        FlawCase{"colourAtItsEnds",
                 [](Mesh& m) {
                   // Both ends of the range are allowed.
                   m.colour = {0.0f, 1.0f, 0.0f, 1.0f};
                 },
                 ""},
        FlawCase{"raggedPositions", [](Mesh& m) { m.positions.push_back(0); },
                 "73 position numbers are not three a vertex"},
        FlawCase{"fewerNormals", [](Mesh& m) { m.normals.resize(69); }, "69 normal numbers for 24 vertices"},
        FlawCase{"raggedIndices", [](Mesh& m) { m.indices.pop_back(); }, "35 indices are not three a triangle"},
        FlawCase{"empty", [](Mesh& m) { m = Mesh{}; }, "no triangles"},
        FlawCase{"verticesWithoutTriangles", [](Mesh& m) { m.indices.clear(); }, "no triangles"},
        FlawCase{"indexPastVertices", [](Mesh& m) { m.indices[7] = 24; }, "index 7 (24) is past the 24 vertices"},
        FlawCase{"nanPosition", [](Mesh& m) { m.positions[13] = kNaN; }, "vertex 4's position is not finite (NaN)"},
        FlawCase{"infinitePosition", [](Mesh& m) { m.positions[0] = -kInfinity; },
                 "vertex 0's position is not finite (-infinity)"},
        FlawCase{"nanNormal", [](Mesh& m) { m.normals[5] = kNaN; }, "vertex 1's normal is not finite"},
        FlawCase{"shortNormal", [](Mesh& m) { m.normals[3 * 2 + 0] = 0.5f; }, "vertex 2's normal has length"},
        FlawCase{"zeroNormal", [](Mesh& m) { std::fill_n(m.normals.begin() + 9, 3, 0.0f); },
                 "vertex 3's normal has length 0, not 1"},
        FlawCase{"colourPastOne", [](Mesh& m) { m.colour[1] = 1.5f; }, "colour component 1 (1.5) is not within 0 to 1"},
        FlawCase{"colourNegative", [](Mesh& m) { m.colour[3] = -0.25f; }, "colour component 3 (-0.25)"},
        FlawCase{"colourNaN", [](Mesh& m) { m.colour[0] = kNaN; }, "colour component 0 (NaN)"},
        // Groups of the box's 12 triangles.
        FlawCase{"groups", [](Mesh& m) { m.groups = {{4, kRed}, {2, kDefaultColour}, {6, kRed}}; }, ""},
        FlawCase{"oneGroup", [](Mesh& m) { m.groups = {{12, kRed}}; }, "one group (a mesh of one colour has none)"},
        FlawCase{"groupWithoutTriangles", [](Mesh& m) { m.groups = {{12, kRed}, {0, kRed}}; },
                 "group 1 has no triangles"},
        FlawCase{"groupsShort", [](Mesh& m) { m.groups = {{4, kRed}, {7, kRed}}; },
                 "the groups cover 11 of the 12 triangles"},
        FlawCase{"groupsPast", [](Mesh& m) { m.groups = {{4, kRed}, {9, kRed}}; }, "group 1 reaches past the 12 triangles"},
        FlawCase{"groupsPastByFar", [](Mesh& m) { m.groups = {{4, kRed}, {std::numeric_limits<std::size_t>::max(), kRed}}; },
                 "group 1 reaches past the 12 triangles"},
        FlawCase{"groupColour", [](Mesh& m) { m.groups = {{4, kRed}, {8, {0.0f, 0.0f, kNaN, 1.0f}}}; },
                 "group 1's colour component 2 (NaN) is not within 0 to 1"},
        FlawCase{"tooManyGroups", [](Mesh& m) { m.groups.assign(kMaxGroups + 1, Group{}); },
                 "1025 groups, more than 1024"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BoxMesh, IsAClosedBoxWithOutwardFacesInMetres) {
  // Corners in any order give the same box.
  for (const auto& [a, b] : {std::pair<std::array<double, 3>, std::array<double, 3>>{{-10, 20, 5}, {30, 60, 105}},
                             {{30, 20, 105}, {-10, 60, 5}}}) {
    // The second pair has x and z swapped and y in order, so the corners must be sorted on each
    // axis by itself.
    const Mesh mesh = BoxMesh(a, b);
    // Four vertices for each of six faces, as corners are not shared between faces with different
    // normals.
    EXPECT_EQ(mesh.Vertices(), 24u);
    EXPECT_EQ(mesh.Triangles(), 12u);
    const Box box = BoundsOf(mesh);
    // The millimetres become metres in float, so the expected bounds are floats widened to double:
    // -10 gives double{-0.01f}, which is not the double -0.01.
    EXPECT_EQ(box.min, (std::array<double, 3>{double{-0.01f}, double{0.02f}, double{0.005f}}));
    EXPECT_EQ(box.max, (std::array<double, 3>{double{0.03f}, double{0.06f}, double{0.105f}}));
    // The sides are 40, 40 and 100 mm, so the volume is 0.00016 m^3.
    EXPECT_EQ(SolidFlaw(mesh, 0.04 * 0.04 * 0.1), "");
    EXPECT_EQ(Flaw(mesh), "");
  }
}

class CylinderSides : public ::testing::TestWithParam<int> {};

TEST_P(CylinderSides, IsAClosedPrismWithOutwardFacesInMetres) {
  const int sides = GetParam();
  // The axis stands at x = 100, y = -50, the ends lie at z = 40 and z = 10, and the radius is 20.
  // The higher end is given first, and the solid must still not be inside out.
  const Mesh mesh = CylinderMesh(100, -50, 40, 10, 20, sides);
  const double pi = std::acos(-1.0);
  // A prism on a regular polygon of `sides` corners on the circle.
  const double area = 0.5 * sides * 0.02 * 0.02 * std::sin(2 * pi / sides);
  // The height is 30 mm. With 4 sides the area is 0.5 * 4 * 0.0004 * 1 = 0.0008 m^2 and the volume
  // 0.000024 m^3, less than that of the round cylinder.
  EXPECT_EQ(SolidFlaw(mesh, area * 0.03), "");
  EXPECT_EQ(Flaw(mesh), "");
  const Box box = BoundsOf(mesh);
  EXPECT_FLOAT_EQ(static_cast<float>(box.min[2]), 0.01f);
  EXPECT_FLOAT_EQ(static_cast<float>(box.max[2]), 0.04f);
  EXPECT_FLOAT_EQ(static_cast<float>(box.max[0]), 0.12f);  // the corner at angle 0
  // Only limits, not equalities, because the polygon need not reach the circle on these sides:
  // with 3 sides the lowest x is 0.09, not 0.08. The 1e-7 leaves room for rounding to float.
  EXPECT_GE(box.min[0], 0.08 - 1e-7);
  EXPECT_LE(box.max[1], -0.03 + 1e-7);
  EXPECT_GE(box.min[1], -0.07 - 1e-7);
  // Flat sides: four vertices a side and a fan a cap.
  EXPECT_EQ(mesh.Vertices(), static_cast<std::size_t>(4 * sides + 2 * (sides + 1)));
  // Two triangles for each side and one for each side in both caps: 12 triangles for 3 sides.
  EXPECT_EQ(mesh.Triangles(), static_cast<std::size_t>(4 * sides));
}

// 3 is the fewest sides a prism can have. 97 is odd, so no corner lies opposite another.
INSTANTIATE_TEST_SUITE_P(Sides, CylinderSides, ::testing::Values(3, 4, 24, 97));

TEST(Solids, RefuseWhatIsNoSolid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(BoxMesh({0, nan, 0}, {1, 1, 1}), std::invalid_argument);
  // Two sides enclose nothing, and the next line shows that there is an upper limit too.
  EXPECT_THROW(CylinderMesh(0, 0, 0, 1, 1, 2), std::invalid_argument);
  EXPECT_THROW(CylinderMesh(0, 0, 0, 1, 1, 1 << 20), std::invalid_argument);
  // The last argument here is the radius, which must be above zero.
  EXPECT_THROW(CylinderMesh(0, 0, 0, 1, 0), std::invalid_argument);
  EXPECT_THROW(CylinderMesh(0, 0, 0, 1, -1), std::invalid_argument);
  EXPECT_THROW(CylinderMesh(0, 0, 0, std::numeric_limits<double>::infinity(), 1), std::invalid_argument);
}

TEST(Append, JoinsMeshesKeepingTheFirstColour) {
  Mesh joined = BoxMesh({0, 0, 0}, {10, 10, 10});
  joined.colour = {1.0f, 0.0f, 0.0f, 1.0f};
  // Its lowest x is 45 mm, well clear of the box's 10, so the two surfaces share no edge and
  // SolidFlaw can take them together.
  const Mesh cylinder = CylinderMesh(50, 0, 0, 10, 5, 8);
  Append(joined, cylinder);
  // Neither mesh has groups, so the cylinder takes on the colour of the mesh it is added to.
  EXPECT_EQ(joined.colour, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(joined.Vertices(), 24 + cylinder.Vertices());
  ASSERT_EQ(joined.Triangles(), 12 + cylinder.Triangles());
  // The box brought 36 indices and 24 vertices, so the cylinder's indices start at place 36 and
  // each is raised by 24.
  for (std::size_t i = 0; i < cylinder.indices.size(); ++i)
    ASSERT_EQ(joined.indices[36 + i], cylinder.indices[i] + 24) << i;
  EXPECT_EQ(Flaw(joined), "");
  const double pi = std::acos(-1.0);
  // The box's 1e-6 m^3 plus the volume of a prism of 8 sides, radius 5 mm and height 10 mm.
  EXPECT_EQ(SolidFlaw(joined, 1e-6 + 0.5 * 8 * 25e-6 * std::sin(2 * pi / 8) * 0.01), "");
  Mesh empty;
  Append(empty, cylinder);
  // With no vertices before them the indices are taken over unchanged.
  EXPECT_EQ(empty.indices, cylinder.indices);
}

TEST(Append, KeepsEachMeshsColoursWhenEitherHasGroups) {
  Mesh box = BoxMesh({0, 0, 0}, {10, 10, 10});
  box.colour = kRed;
  Mesh grouped = BoxMesh({20, 0, 0}, {30, 10, 10});
  grouped.groups = {{2, kBlue}, {10, kDefaultColour}};
  // Matches the first group's colour. The empty mesh below is expected to take this colour over
  // along with the groups.
  grouped.colour = kBlue;

  Mesh joined = box;
  Append(joined, grouped);
  // The box had no groups, so its 12 triangles first become one group of its own colour. Without
  // it the groups would not cover the joined triangles.
  EXPECT_EQ(joined.groups, (std::vector<Group>{{12, kRed}, {2, kBlue}, {10, kDefaultColour}}));
  EXPECT_EQ(joined.colour, kRed);
  EXPECT_EQ(Flaw(joined), "");
  // Now the other way round: the added mesh has no groups, and becomes one at the end.
  Append(joined, box);
  EXPECT_EQ(joined.groups.back(), (Group{12, kRed}));
  EXPECT_EQ(joined.Triangles(), 36u);
  EXPECT_EQ(Flaw(joined), "");

  // A mesh without triangles adds no group; joined to one, a grouped mesh stays as it was.
  Mesh empty;
  Append(empty, grouped);
  EXPECT_EQ(empty.groups, grouped.groups);
  EXPECT_EQ(empty.colour, kBlue);
  Mesh kept = grouped;
  Append(kept, Mesh{});
  EXPECT_EQ(kept.groups, grouped.groups);

  // Past the most groups the meshes stay as they were.
  Mesh many = BoxMesh({0, 0, 0}, {1, 1, 1});
  Mesh fan;
  // 1024 / 12 is 85 in whole numbers, so 86 boxes are joined and give 1032 triangles, just more
  // than the most groups.
  for (std::size_t i = 0; i < kMaxGroups / 12 + 1; ++i) Append(fan, many);
  fan.groups.assign(fan.Triangles(), Group{1, kRed});
  ASSERT_GT(fan.groups.size(), kMaxGroups);
  // Cuts the 1032 groups of one triangle to 1024, which leaves 8 triangles without a group.
  fan.groups.resize(kMaxGroups);
  // The last group takes up the rest, 1032 - 1023 = 9 triangles, so that the groups cover the mesh
  // again.
  fan.groups.back().triangles = fan.Triangles() - (kMaxGroups - 1);
  // The mesh must be good at exactly the limit, or the throw below could have another cause.
  ASSERT_EQ(Flaw(fan), "");
  const Mesh before = fan;
  // The box would need one group more, the 1025th. The lines after this check that nothing was
  // added before the throw: no indices, no groups and no positions that widen the bounds.
  EXPECT_THROW(Append(fan, box), std::length_error);
  EXPECT_EQ(fan.indices, before.indices);
  EXPECT_EQ(fan.groups, before.groups);
  EXPECT_EQ(BoundsOf(fan).max, BoundsOf(before).max);
}

TEST(Box, GrowsByPointsAndBoxes) {
  Box box;
  EXPECT_TRUE(box.empty);
  EXPECT_TRUE(BoundsOf(Mesh{}).empty);
  // The first point must replace the starting bounds and not be merged with them: merged with
  // zeros, the lowest x would be 0 instead of 1.
  box.Add(std::array<double, 3>{1, -2, 3});
  EXPECT_FALSE(box.empty);
  EXPECT_EQ(box.min, (std::array<double, 3>{1, -2, 3}));
  EXPECT_EQ(box.max, (std::array<double, 3>{1, -2, 3}));
  // Taken as a point or a real box at zero, it would pull the highest y from -2 up to 0.
  box.Add(Box{});  // an empty box adds nothing
  EXPECT_EQ(box.max, (std::array<double, 3>{1, -2, 3}));
  Box other;
  other.Add(std::array<double, 3>{-5, 0, 0});
  other.Add(std::array<double, 3>{0, 7, 2});
  // Each axis is widened by itself. The other box spans (-5, 0, 0) to (0, 7, 2), so x and z get a
  // new lowest value and only y a new highest.
  box.Add(other);
  EXPECT_EQ(box.min, (std::array<double, 3>{-5, -2, 0}));
  EXPECT_EQ(box.max, (std::array<double, 3>{1, 7, 3}));
  Box fresh;
  // An empty box takes over the bounds of the first box added, as it does with a first point.
  fresh.Add(other);
  EXPECT_EQ(fresh.min, other.min);
  EXPECT_EQ(fresh.max, other.max);
}

}  // namespace
}  // namespace vlx::shapes
