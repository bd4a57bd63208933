// A part's mesh as the reader's child hands it to the parent: read back as it was sent,
// every message that is cut short, oversized or out of range refused with its reason,
// and the meshes given to the assembly that follows them only for its parts.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AssemblyMessage.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;

// Three vertices and one triangle, valid in every field, so that a case changing one field can be
// refused for that field alone. The third normal is slanted yet of unit length: 0.36 + 0.64 = 1.
shapes::Mesh Triangle() {
  shapes::Mesh mesh;
  mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0.25f};
  mesh.normals = {0, 0, 1, 0, 0, 1, 0.6f, 0, 0.8f};
  mesh.indices = {0, 1, 2};
  mesh.colour = {0.5f, 0.25f, 1, 0.75f};
  return mesh;
}

// The triangle three times over, in groups of one and two triangles.
shapes::Mesh Grouped() {
  shapes::Mesh mesh = Triangle();
  mesh.indices = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  // The group sizes must add up to the mesh's triangles: 1 + 2 = 3, for the nine indices above.
  mesh.groups = {{1, mesh.colour}, {2, {0.0f, 1.0f, 0.0f, 1.0f}}};
  return mesh;
}

// The byte offsets of the message's parts.
constexpr std::size_t kColour = 8;
// Offsets build on one another in the order the fields are sent: 8 bytes of reference, then four
// floats of colour, so the vertex count starts at 24, the positions at 32, the normals at 68, the
// triangle count at 104 and the indices at 112. A change of the message's layout has to be
// repeated here.
constexpr std::size_t kVertices = kColour + 16;
constexpr std::size_t kPositions = kVertices + 8;
constexpr std::size_t kNormals = kPositions + 9 * 4;
constexpr std::size_t kTriangles = kNormals + 9 * 4;
constexpr std::size_t kIndices = kTriangles + 8;
constexpr std::size_t kGroups = kIndices + 3 * 4;  // of Triangle()
// Of Grouped(): its group count, then each group's triangles and colour.
constexpr std::size_t kGroupedGroups = kIndices + 9 * 4;
constexpr std::size_t kGroup0 = kGroupedGroups + 8;
// A group takes 24 bytes, an 8-byte triangle count and four floats of colour, so the second one
// starts at 156 + 24 = 180.
constexpr std::size_t kGroup1 = kGroup0 + 8 + 16;

// Overwrites sizeof(T) bytes in a copy and keeps the length. Callers name T for integers, since a
// plain 0 would be an int and patch only 4 bytes of an 8-byte count. Nothing checks the range: at
// + sizeof(T) must lie within the message.
template <typename T>
std::string With(std::string message, std::size_t at, T value) {
  std::memcpy(message.data() + at, &value, sizeof value);
  return message;
}

TEST(MeshMessageTest, AMeshIsReadBackAsItWasSent) {
  const shapes::Mesh sent = Triangle();
  const std::string message = import::EncodeMesh(7, sent);
  // An ungrouped mesh still ends with a group count of 8 bytes: 124 + 8 = 132.
  ASSERT_EQ(message.size(), kGroups + 8);
  std::size_t reference = 0;
  shapes::Mesh read;
  std::string reason;
  ASSERT_TRUE(import::DecodeMesh(message, reference, read, reason)) << reason;
  EXPECT_EQ(reference, 7U);
  EXPECT_EQ(read.positions, sent.positions);
  EXPECT_EQ(read.normals, sent.normals);
  EXPECT_EQ(read.indices, sent.indices);
  EXPECT_EQ(read.colour, sent.colour);
  EXPECT_TRUE(read.groups.empty());

  const shapes::Mesh grouped = Grouped();
  const std::string groupedMessage = import::EncodeMesh(3, grouped);
  ASSERT_EQ(groupedMessage.size(), kGroup1 + 8 + 16);
  // Decodes into the mesh filled above, so old indices or groups left in place would show up in
  // the comparisons.
  ASSERT_TRUE(import::DecodeMesh(groupedMessage, reference, read, reason)) << reason;
  EXPECT_EQ(reference, 3U);
  EXPECT_EQ(read.indices, grouped.indices);
  EXPECT_EQ(read.colour, grouped.colour);
  EXPECT_EQ(read.groups, grouped.groups);
}

TEST(MeshMessageTest, AMalformedMeshIsRefusedWithItsReason) {
  const std::string good = import::EncodeMesh(0, Triangle());
  const std::string grouped = import::EncodeMesh(0, Grouped());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::string message;
    const char* reason;
  };
  // Each edit leaves the rest of the message valid. 1000 vertices is a permitted count, but the
  // bytes run out; 1 << 40 is refused as a count. The single group comes with a complete record of
  // 24 bytes, and the case past kMaxGroups appends kMaxGroups - 1 records to the two present, so
  // length cannot be the cause of either refusal. Groups of 1 + 1 and 1 + 3 miss the 3 triangles
  // on either side, and 1 + (2^64 - 1) would wrap to 0 in a 64-bit sum.
  const Case cases[] = {
      {"empty", "", "it ends within a mesh's reference"},
      {"cut in its indices", good.substr(0, kGroups - 1), "it ends within a mesh's indices"},
      {"cut in its group count", good.substr(0, good.size() - 1), "it ends within a mesh's groups"},
      {"cut in its positions", good.substr(0, kPositions + 5), "it ends within a mesh's positions"},
      {"a byte more", good + '\0', "bytes after its end"},
      {"no vertices", With<std::uint64_t>(good, kVertices, 0), "vertex count out of range"},
      {"a vertex count past the bound", With<std::uint64_t>(good, kVertices, std::uint64_t{1} << 40),
       "vertex count out of range"},
      {"more vertices than it holds", With<std::uint64_t>(good, kVertices, 1000), "it ends within"},
      {"no triangles", With<std::uint64_t>(good, kTriangles, 0), "triangle count out of range"},
      {"a triangle count past the bound", With<std::uint64_t>(good, kTriangles, ~std::uint64_t{0}),
       "triangle count out of range"},
      {"an index past the vertices", With<std::uint32_t>(good, kIndices + 8, 3), "index past its vertices"},
      {"a position that is NaN", With(good, kPositions + 4, nan), "position that is no finite number"},
      {"an infinite position", With(good, kPositions, std::numeric_limits<float>::infinity()),
       "position that is no finite number"},
      {"a normal that is NaN", With(good, kNormals + 8, nan), "normal of no unit length"},
      {"a normal of no unit length", With(good, kNormals, 0.5f), "normal of no unit length"},
      {"a colour above 1", With(good, kColour + 4, 1.5f), "colour out of range"},
      {"a colour that is NaN", With(good, kColour + 12, nan), "colour out of range"},
      {"one group", With<std::uint64_t>(good, kGroups, 1) + With<std::uint64_t>(std::string(8, '\0'), 0, 1) +
                        std::string(16, '\0'),
       "group count out of range"},
      {"more groups than it holds", With<std::uint64_t>(grouped, kGroupedGroups, 3), "a count of a mesh's groups too large"},
      {"more groups than the most", With<std::uint64_t>(grouped, kGroupedGroups, shapes::kMaxGroups + 1) +
                                        std::string(24 * (shapes::kMaxGroups - 1), '\0'),
       "group count out of range"},
      {"a group without triangles", With<std::uint64_t>(grouped, kGroup0, 0), "groups that do not cover its triangles"},
      {"groups short of the triangles", With<std::uint64_t>(grouped, kGroup1, 1), "groups that do not cover its triangles"},
      {"groups past the triangles", With<std::uint64_t>(grouped, kGroup1, 3), "groups that do not cover its triangles"},
      {"a group past the triangles by far", With<std::uint64_t>(grouped, kGroup1, ~std::uint64_t{0}),
       "groups that do not cover its triangles"},
      {"a group's colour past 1", With(grouped, kGroup1 + 8 + 4, 1.25f), "group's colour out of range"},
      {"a group's colour that is NaN", With(grouped, kGroup0 + 8, nan), "group's colour out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t reference = 0;
    // Starts out filled, so that finding no vertices after the refusal proves that DecodeMesh
    // emptied it.
    shapes::Mesh read = Triangle();
    std::string reason;
    EXPECT_FALSE(import::DecodeMesh(c.message, reference, read, reason));
    EXPECT_THAT(reason, HasSubstr("its answer is malformed"));
    EXPECT_THAT(reason, HasSubstr(c.reason));
    EXPECT_EQ(read.Vertices(), 0U);
  }
}

// An assembly of a root (0) with a part (1) and a sub-assembly (2) holding another part (3).
import::Assembly FourReferences(){import::Assembly assembly;
assembly.references.resize(4);
// The numbers are indices into references, the same ones a mesh is sent under; true marks an
// assembly, which may have no mesh.
assembly.references[0] = {"ROOT", true, {{"P", 1, {}}, {"S", 2, {}}}};
assembly.references[1] = {"PART", false, {}};
assembly.references[2] = {"SUB", true, {{"Q", 3, {}}}};
assembly.references[3] = {"OTHER", false, {}};
assembly.roots = {0};
return assembly;
}  // namespace

TEST(MeshMessageTest, MeshesBeforeTheAssemblyAreTakenOnlyForItsPartsOnceEachAndWithinTheBounds) {
  // Each a triangle of 3 vertices; the bounds 7 vertices and 3 triangles in all.
  struct Case {
    const char* what;
    std::vector<std::size_t> references;
    const char* reason;  // empty: taken
  };
  const Case cases[] = {
      {"one for each part", {3, 1}, ""},
      {"none", {}, ""},
      {"one of an assembly", {1, 2}, "a mesh of no part"},
      {"one of the root", {0}, "a mesh of no part"},
      {"one past the references", {4}, "a mesh of no part"},
      {"two of one part", {1, 3, 1}, "a part with two meshes"},
      {"more vertices than the bounds", {1, 3, 1}, "more than 7 vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same three meshes serve two cases. They hold 9 vertices, so a bound of 7 refuses them
    // for size, while 100 lets the repeated part be the reason. Their 3 triangles just meet the
    // other bound, which therefore never refuses here.
    const bool tight = std::string(c.reason).find("vertices") != std::string::npos;
    import::MeshesBeforeAssembly meshes(tight ? 7 : 100, 3);
    std::string reason;
    bool added = true;
    // Stops adding at the first refusal, so reason stays that of the mesh which caused it.
    for (const std::size_t reference : c.references) added = added && meshes.Add(reference, Triangle(), reason);
    import::Assembly assembly = FourReferences();
    // A refusal may come from Add or from Attach, and both have to give the reason checked below.
    const bool taken = added && meshes.Attach(assembly, reason);
    if (*c.reason == '\0') {
      ASSERT_TRUE(taken) << reason;
      // One entry for each reference, assemblies included; those without a mesh hold an empty one.
      ASSERT_EQ(assembly.meshes.size(), 4U);
      for (std::size_t i = 0; i < 4; ++i) {
        const bool sent = std::find(c.references.begin(), c.references.end(), i) != c.references.end();
        EXPECT_EQ(assembly.meshes[i].Triangles(), sent ? 1U : 0U) << i;
      }
      continue;
    }
    EXPECT_FALSE(taken);
    EXPECT_THAT(reason, HasSubstr("its answer is malformed"));
    EXPECT_THAT(reason, HasSubstr(c.reason));
    // Only Attach gets to see the assembly, and it empties it on refusal. After a refusal by Add
    // the four references are still there.
    if (added) {
      EXPECT_TRUE(assembly.references.empty());
    }
  }
}

}  // namespace vlx::test
}  // namespace vlx::test
