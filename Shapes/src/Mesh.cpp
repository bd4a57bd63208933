// Meshes: their bounds, their flaws, simple solids and joining two.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ShapesInternal.h"
#include "VLXShapes.h"

namespace vlx::shapes {

// Builds simple solids as indexed triangle meshes, measures their bounds, joins two and checks
// whether a mesh is well formed. BoxMesh and CylinderMesh put their flat faces together through
// AddQuad, which gives each face vertices of its own so that normals are not shared across an
// edge. Append puts one mesh's triangles after another's and keeps the colour groups as runs in
// that same order. Flaw tests the arrays, normals, colours and groups and returns the first
// problem as text; GlbBytes calls it before writing and takes the position bounds from BoundsOf.
void Box::Add(const std::array<double, 3>& point) noexcept {
  if (empty) {
    min = max = point;
    empty = false;
    return;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    min[i] = std::min(min[i], point[i]);
    max[i] = std::max(max[i], point[i]);
  }
}

// The two extreme corners are enough to cover a whole box. An empty one is skipped, because its
// corners bound nothing and would stretch this box to points that no mesh has.
void Box::Add(const Box& box) noexcept {
  if (box.empty) return;
  Add(box.min);
  Add(box.max);
}

// Goes through all the positions, whether or not a triangle uses them. A mesh without positions
// gives a box that is still empty, and one or two numbers left over at the end are ignored.
Box BoundsOf(const Mesh& mesh) noexcept {
  using detail::Wide;
  Box box;
  for (std::size_t i = 0; i + 3 <= mesh.positions.size(); i += 3)
    box.Add(std::array<double, 3>{Wide(mesh.positions[i]), Wide(mesh.positions[i + 1]), Wide(mesh.positions[i + 2])});
  return box;
}

namespace detail {

std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
  char text[32];
  // Nine significant digits are enough to tell any two floats apart, so a component just past 1 is
  // not printed as 1. The longest result, such as -1.23456789e-308, fits the buffer with room to
  // spare.
  const int length = std::snprintf(text, sizeof text, "%.9g", value);
  return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace detail

namespace {

// Why a colour is none: a component outside 0 to 1.
std::string ColourFlaw(const std::array<float, 4>& colour) {
  // The test is written as a negated "within" so that NaN, which fails both comparisons, counts as
  // a flaw too.
  for (std::size_t i = 0; i < 4; ++i)
    if (!(colour[i] >= 0.0f && colour[i] <= 1.0f))
      return "component " + std::to_string(i) + " (" + detail::Number(detail::Wide(colour[i])) +
             ") is not within 0 to 1";
  return {};
}

}  // namespace

// Returns an empty string for a mesh without flaws, otherwise a sentence about the first one
// found. The order matters: the array sizes are settled first, since the later loops index by
// vertex without checking bounds again.
std::string Flaw(const Mesh& mesh) {
  using detail::Number;
  using detail::Wide;
  const std::size_t vertices = mesh.Vertices();
  if (mesh.positions.size() % 3 != 0)
    return std::to_string(mesh.positions.size()) + " position numbers are not three a vertex";
  if (mesh.normals.size() != mesh.positions.size())
    return std::to_string(mesh.normals.size()) + " normal numbers for " + std::to_string(vertices) +
           " vertices (three a vertex)";
  if (mesh.indices.size() % 3 != 0) return std::to_string(mesh.indices.size()) + " indices are not three a triangle";
  if (mesh.indices.empty()) return "the mesh has no triangles";
  // An index is 32 bits, and the largest one marks a restart in glTF: the vertices are
  // fewer.
  if (vertices >= std::numeric_limits<std::uint32_t>::max())
    return std::to_string(vertices) + " vertices are more than 32-bit indices reach";
  for (std::size_t i = 0; i < mesh.indices.size(); ++i)
    if (mesh.indices[i] >= vertices)
      return "index " + std::to_string(i) + " (" + std::to_string(mesh.indices[i]) + ") is past the " +
             std::to_string(vertices) + " vertices";
  for (std::size_t i = 0; i < mesh.positions.size(); ++i)
    if (!std::isfinite(mesh.positions[i]))
      return "vertex " + std::to_string(i / 3) + "'s position is not finite (" + Number(Wide(mesh.positions[i])) + ")";
  for (std::size_t v = 0; v < vertices; ++v) {
    const float* n = &mesh.normals[3 * v];
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]))
      return "vertex " + std::to_string(v) + "'s normal is not finite";
    const double x = Wide(n[0]), y = Wide(n[1]), z = Wide(n[2]);
    // The squares are summed in double, where even the largest finite float does not overflow. A
    // length off by exactly kUnitTolerance still passes.
    const double length = std::sqrt(x * x + y * y + z * z);
    if (std::abs(length - 1.0) > kUnitTolerance)
      return "vertex " + std::to_string(v) + "'s normal has length " + Number(length) + ", not 1";
  }
  if (std::string flaw = ColourFlaw(mesh.colour); !flaw.empty()) return "colour " + flaw;
  if (mesh.groups.empty()) return {};
  if (mesh.groups.size() == 1) return "one group (a mesh of one colour has none)";
  if (mesh.groups.size() > kMaxGroups)
    return std::to_string(mesh.groups.size()) + " groups, more than " + std::to_string(kMaxGroups);
  // Triangles claimed by the groups so far. It never exceeds the mesh's total, so the subtraction
  // below cannot wrap, whereas adding a huge group count to it could. With 12 triangles and groups
  // of 5 and 8, the second is refused because 8 > 12 - 5.
  std::size_t covered = 0;
  for (std::size_t g = 0; g < mesh.groups.size(); ++g) {
    const Group& group = mesh.groups[g];
    const std::string where = "group " + std::to_string(g);
    if (group.triangles == 0) return where + " has no triangles";
    if (group.triangles > mesh.Triangles() - covered)
      return where + " reaches past the " + std::to_string(mesh.Triangles()) + " triangles";
    covered += group.triangles;
    if (std::string flaw = ColourFlaw(group.colour); !flaw.empty()) return where + "'s colour " + flaw;
  }
  // Reaching past the end has already returned above, so a difference here means triangles at the
  // end that belong to no group.
  if (covered != mesh.Triangles())
    return "the groups cover " + std::to_string(covered) + " of the " + std::to_string(mesh.Triangles()) + " triangles";
  return {};
}

namespace {

// The solids take their measures in millimetres and store metres, glTF's unit of length: 25
// becomes 0.025. GlbBytes copies positions unscaled, so the conversion has to happen here.
constexpr double kMetresPerMillimetre = 0.001;

void RequireFinite(std::initializer_list<double> values, const char* what) {
  for (double value : values)
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(what) + ": a coordinate is not finite");
}

// Adds a flat face of four corners, given counter-clockwise as seen from outside, as two
// triangles.
void AddQuad(Mesh& mesh, const std::array<std::array<float, 3>, 4>& corners, const std::array<float, 3>& normal) {
  // Taken before the corners are added, so it is the index of the first of them. With four
  // vertices already present, the face's triangles are 4, 5, 6 and 4, 6, 7.
  const auto first = static_cast<std::uint32_t>(mesh.Vertices());
  for (const auto& corner : corners) {
    mesh.positions.insert(mesh.positions.end(), corner.begin(), corner.end());
    mesh.normals.insert(mesh.normals.end(), normal.begin(), normal.end());
  }
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(first + i);
}

}  // namespace

// The two corners may come in any order, as each axis is sorted by itself: 10 and -5 give the ends
// -0.005 and 0.01. Six faces of four vertices make 24 vertices, and their twelve triangles 36
// indices.
Mesh BoxMesh(const std::array<double, 3>& min, const std::array<double, 3>& max) {
  RequireFinite({min[0], min[1], min[2], max[0], max[1], max[2]}, "box");
  std::array<std::array<float, 2>, 3> ends{};  // low and high end of each axis, in metres
  for (std::size_t a = 0; a < 3; ++a) {
    ends[a][0] = static_cast<float>(std::min(min[a], max[a]) * kMetresPerMillimetre);
    ends[a][1] = static_cast<float>(std::max(min[a], max[a]) * kMetresPerMillimetre);
  }
  Mesh mesh;
  mesh.positions.reserve(24 * 3);
  mesh.normals.reserve(24 * 3);
  mesh.indices.reserve(36);
  // A face across axis a at its end `side`, spanned by the two following axes u and v
  // (u x v = a): its corners (0,0), (1,0), (1,1), (0,1) in (u, v) turn counter-clockwise
  // about +a, so the low face takes them the other way round.
  static constexpr std::array<std::array<int, 2>, 4> kTurn{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  for (std::size_t a = 0; a < 3; ++a) {
    const std::size_t u = (a + 1) % 3, v = (a + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      std::array<std::array<float, 3>, 4> corners{};
      for (std::size_t k = 0; k < 4; ++k) {
        // For the low side the turn is read backwards, (0,1), (1,1), (1,0), (0,0), which reverses
        // the winding to match the negative normal set below.
        const auto& uv = kTurn[side == 1 ? k : 3 - k];
        corners[k][a] = ends[a][static_cast<std::size_t>(side)];
        corners[k][u] = ends[u][static_cast<std::size_t>(uv[0])];
        corners[k][v] = ends[v][static_cast<std::size_t>(uv[1])];
      }
      std::array<float, 3> normal{};
      normal[a] = side == 1 ? 1.0f : -1.0f;
      AddQuad(mesh, corners, normal);
    }
  }
  return mesh;
}

Mesh CylinderMesh(double x, double y, double z0, double z1, double r, int segments) {
  RequireFinite({x, y, z0, z1, r}, "cylinder");
  if (!(r > 0)) throw std::invalid_argument("cylinder: the radius is not positive");
  if (segments < 3 || segments > kMaxSegments)
    throw std::invalid_argument("cylinder: " + std::to_string(segments) + " sides, not 3 to " +
                                std::to_string(kMaxSegments));
  const auto s = static_cast<std::size_t>(segments);
  const float bottom = static_cast<float>(std::min(z0, z1) * kMetresPerMillimetre);
  const float top = static_cast<float>(std::max(z0, z1) * kMetresPerMillimetre);
  const float cx = static_cast<float>(x * kMetresPerMillimetre), cy = static_cast<float>(y * kMetresPerMillimetre);
  // The rim's points, computed once so that the sides and the caps meet exactly.
  std::vector<std::array<float, 2>> rim(s);
  const double pi = std::acos(-1.0);
  for (std::size_t i = 0; i < s; ++i) {
    const double angle = 2 * pi * static_cast<double>(i) / static_cast<double>(s);
    rim[i] = {static_cast<float>((x + r * std::cos(angle)) * kMetresPerMillimetre),
              static_cast<float>((y + r * std::sin(angle)) * kMetresPerMillimetre)};
  }
  Mesh mesh;
  // Four vertices a side, and for each cap its rim and a centre. Eight sides give 32 + 18 = 50
  // vertices and 96 indices, half of them for the sides and half for the caps.
  const std::size_t vertices = 4 * s + 2 * (s + 1);
  mesh.positions.reserve(3 * vertices);
  mesh.normals.reserve(3 * vertices);
  mesh.indices.reserve(12 * s);
  // The sides: a flat quad a segment, facing out at the middle of its arc.
  for (std::size_t i = 0; i < s; ++i) {
    const auto& p = rim[i];
    // The remainder joins the last side to the first rim point, closing the ring without a
    // duplicate point that rounding might shift.
    const auto& q = rim[(i + 1) % s];
    // With four sides, the first spans 0 to 90 degrees and its normal points to 45, perpendicular
    // to the flat quad.
    const double middle = 2 * pi * (static_cast<double>(i) + 0.5) / static_cast<double>(s);
    AddQuad(mesh, {{{p[0], p[1], bottom}, {q[0], q[1], bottom}, {q[0], q[1], top}, {p[0], p[1], top}}},
            {static_cast<float>(std::cos(middle)), static_cast<float>(std::sin(middle)), 0.0f});
  }
  // The caps: a fan about the axis, the top facing +z, the bottom -z.
  for (const float z : {top, bottom}) {
    const float nz = z == top ? 1.0f : -1.0f;
    // The centre's index, read before it is added; rim point i then follows at centre + 1 + i.
    // Each cap repeats the rim because its normals differ from those of the sides.
    const auto centre = static_cast<std::uint32_t>(mesh.Vertices());
    mesh.positions.insert(mesh.positions.end(), {cx, cy, z});
    mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, nz});
    for (const auto& p : rim) {
      mesh.positions.insert(mesh.positions.end(), {p[0], p[1], z});
      mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, nz});
    }
    for (std::size_t i = 0; i < s; ++i) {
      // With three sides and the centre at 12, the top's triangles are 12, 13, 14, then 12, 14,
      // 15, then 12, 15, 13. The bottom swaps the last two of each, so that it winds
      // counter-clockwise as seen from below.
      const auto a = centre + 1 + static_cast<std::uint32_t>(i);
      const auto b = centre + 1 + static_cast<std::uint32_t>((i + 1) % s);
      if (nz > 0)
        mesh.indices.insert(mesh.indices.end(), {centre, a, b});
      else
        mesh.indices.insert(mesh.indices.end(), {centre, b, a});
    }
  }
  return mesh;
}

// Adds b's vertices and triangles after a's. Both limits are tested before a is touched, so a mesh
// refused for its size leaves a as it was. If neither has groups, the result has none and keeps
// a's colour.
void Append(Mesh& a, const Mesh& b) {
  // How far b's indices shift, so it must be read before a's positions grow. If a has 24 vertices,
  // b's index 0 becomes 24.
  const std::size_t offset = a.Vertices();
  if (offset + b.Vertices() >= std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("the joined mesh has more vertices than 32-bit indices reach");
  const bool grouped = !a.groups.empty() || !b.groups.empty();
  // Collected apart from a, whose own groups are still being read. An ungrouped a of 12 triangles
  // and a b with groups of 4 and 8 give runs of 12, 4 and 8, the order in which the indices are
  // joined below.
  std::vector<Group> groups;
  if (grouped) {
    // Each mesh's runs, one of all its triangles for a mesh without groups; a mesh
    // without triangles has none.
    for (const Mesh* mesh : {static_cast<const Mesh*>(&a), &b}) {
      if (!mesh->groups.empty())
        groups.insert(groups.end(), mesh->groups.begin(), mesh->groups.end());
      else if (mesh->Triangles() != 0)
        groups.push_back(Group{mesh->Triangles(), mesh->colour});
    }
    if (groups.size() > kMaxGroups)
      throw std::length_error("the joined mesh has more than " + std::to_string(kMaxGroups) + " groups");
  }
  a.positions.insert(a.positions.end(), b.positions.begin(), b.positions.end());
  a.normals.insert(a.normals.end(), b.normals.begin(), b.normals.end());
  a.indices.reserve(a.indices.size() + b.indices.size());
  for (std::uint32_t index : b.indices) a.indices.push_back(index + static_cast<std::uint32_t>(offset));
  if (grouped) {
    if (!groups.empty()) a.colour = groups.front().colour;
    // A single run is expressed by the mesh's colour alone, since Flaw refuses a mesh with exactly
    // one group.
    if (groups.size() < 2) groups.clear();
    a.groups = std::move(groups);
  }
}

}  // namespace vlx::shapes
