// Shapes: the triangle meshes of parts, and their files (binary glTF, .glb).
//
// A part's shape representation is a .glb beside its document holding one mesh: one
// triangle primitive with positions and normals (three floats each, per vertex) and
// indices, and one material of a base colour; or, for a mesh of several colours, one
// primitive a colour, all over the same positions and normals, each with its indices in
// the one view of them and a material of its own. The mesh is in the part's own frame
// (the CAD frame: x, y, z as in the documents' positions), in metres; the file's one node
// turns it into glTF's frame (y up) so that any viewer shows the file upright.
//
// Files are written through tinygltf. They are read by a reader of this library that
// takes exactly what the writer writes and treats the bytes as untrusted: every size,
// count, offset and index is checked against the file and against Limits before use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlx::shapes {

// The colour a mesh has when nothing gives it one (linear RGBA).
inline constexpr std::array<float, 4> kDefaultColour{0.7f, 0.7f, 0.72f, 1.0f};

// A run of a mesh's triangles in one colour: a primitive of its own in the file.
struct Group {
  std::size_t triangles = 0;  // at least one
  std::array<float, 4> colour = kDefaultColour;  // linear RGBA base colour

  friend bool operator==(const Group&, const Group&) = default;
};

// The most groups a mesh has (each is a primitive and a material of the file).
inline constexpr std::size_t kMaxGroups = 1024;

struct Mesh {
  std::vector<float> positions;         // x, y, z of each vertex (metres, the part's frame)
  std::vector<float> normals;           // a unit normal per vertex, x, y, z
  std::vector<std::uint32_t> indices;   // three a triangle, each below the vertex count
  std::array<float, 4> colour = kDefaultColour;  // linear RGBA base colour
  // Empty: every triangle is in `colour`. Otherwise 2 to kMaxGroups runs that cover the
  // triangles in order, each in its own colour; `colour` is then the first one's (a read
  // sets it so; the writer does not use it).
  std::vector<Group> groups;

  std::size_t Vertices() const noexcept { return positions.size() / 3; }
  std::size_t Triangles() const noexcept { return indices.size() / 3; }
};

// An axis-aligned box of points, empty until a point is added.
struct Box {
  std::array<double, 3> min{}, max{};
  bool empty = true;
  void Add(const std::array<double, 3>& point) noexcept;
  void Add(const Box& box) noexcept;
};
Box BoundsOf(const Mesh& mesh) noexcept;

// What a read accepts at most.
struct Limits {
  std::size_t fileBytes = std::size_t{256} << 20;
  std::size_t jsonBytes = std::size_t{1} << 20;
  std::size_t vertices = std::size_t{1} << 24;
  std::size_t triangles = std::size_t{1} << 25;
};

// Why a mesh is no mesh: a mesh with a ragged array, no triangles, an index past the
// vertices, a number that is not finite, a normal whose length is not 1 (within 0.005),
// a colour component outside 0 to 1, groups that are one or more than kMaxGroups, that
// have a group without triangles or that do not add up to the triangles. Empty when the
// mesh can be written.
std::string Flaw(const Mesh& mesh);

// The .glb of the mesh, whose mesh and node are named `name`. Throws
// std::invalid_argument for a mesh with a flaw or a name that is not UTF-8.
std::string GlbBytes(const Mesh& mesh, std::string_view name);
// Writes it to file atomically (a temporary beside it, renamed over it). Throws
// std::invalid_argument for a flaw, std::runtime_error when the file cannot be written.
void StoreGlb(const std::filesystem::path& file, const Mesh& mesh, std::string_view name);

struct ReadResult {
  std::optional<Mesh> mesh;  // set when the bytes are a mesh file
  std::string reason;        // why not, otherwise ("accessors[2]: 96 bytes past the end of bufferViews[1]")
};
// Reads meshes[0] of a .glb: primitives[0]'s positions, normals and indices (all
// vertices three a triangle without indices) and its material's base colour (glTF's
// white for a material without one, kDefaultColour without a material). Of a mesh of
// several primitives (at most kMaxGroups), each is a group: each has indices into the
// same POSITION and NORMAL accessors as the first, and its triangles follow those of the
// one before. A mesh read has no flaw. Members that it does not use are ignored.
ReadResult ReadGlb(std::span<const std::byte> bytes, const Limits& limits = {});
// Reads the file, a regular file (refused before it is read when larger than
// limits.fileBytes), once; it is never changed.
ReadResult LoadGlb(const std::filesystem::path& file, const Limits& limits = {});

// Simple solids for generated parts, in millimetres given and metres made: each with
// flat-shaded faces (a normal per face), in the part's frame.
// Both throw std::invalid_argument for a number that is not finite, the cylinder also
// for a radius that is not positive or fewer than 3 or more than 4096 sides.
// A box from corner `min` to corner `max` (mm).
Mesh BoxMesh(const std::array<double, 3>& min, const std::array<double, 3>& max);
// A cylinder along z from z0 to z1 (mm) of radius r about (x, y), with `segments` sides.
Mesh CylinderMesh(double x, double y, double z0, double z1, double r, int segments = 24);
// Appends b to a (its vertices after a's, its indices shifted). When neither has groups
// a's colour stays for all; otherwise each keeps its colours, a mesh without groups as one
// group (throws std::length_error past kMaxGroups, as past 32-bit indices).
void Append(Mesh& a, const Mesh& b);

}  // namespace vlx::shapes
