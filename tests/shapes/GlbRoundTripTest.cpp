// A mesh written as .glb reads back bit for bit, the same mesh gives the same bytes, and
// the file holds what viewers need (the layout, the bounds, the turn to y up).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "GlbTestFiles.h"
#include "TemporaryFolder.h"
#include "VLXShapes.h"

namespace vlx::shapes::test {
namespace {

namespace json = boost::json;

// Bit for bit: -0 is not 0 here.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes are compared first, so memcmp reads within both vectors. The empty case is settled
  // before it, because data() of an empty vector may be null and memcmp must not be given a null
  // pointer even for zero bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// One mesh and how its indices should be stored. The name is used twice, as the suffix of the test
// and as the mesh name written into the file, so it must be unique and made of letters, digits or
// underscores.
struct RoundTripCase {
  const char* name;
  Mesh mesh;
  int indexType;  // the glTF component type the indices are written as
};
// Cases show as their names.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

Mesh Odd() {
  // Negative zeros, tiny and large numbers, a colour of every kind of component.
  Mesh mesh;
  // -0.0f == 0.0f holds, so a lost sign shows only because the test compares bytes.
  mesh.positions = {-0.0f, 1e-30f, 3.0e7f, 1.0f, -2.5f, 0.1f, 0.3f, 0.7f, -1e-3f};
  // Each normal has unit length (0.6 and 0.8 give 0.36 + 0.64 = 1), since the writer refuses a
  // mesh whose normals are clearly not unit.
  mesh.normals = {0.0f, -0.0f, 1.0f, 0.6f, 0.8f, 0.0f, -1.0f, 0.0f, 0.0f};
  mesh.indices = {0, 1, 2};
  mesh.colour = {0.0f, 0.1f, 1.0f, 0.5f};
  return mesh;
}

// The mesh in groups of the given triangles, of colours that take nine digits to write.
Mesh Grouped(Mesh mesh, const std::vector<std::size_t>& triangles) {
  // The caller's counts must add up to the mesh's triangles, or the mesh has a flaw and cannot be
  // written.
  for (std::size_t g = 0; g < triangles.size(); ++g) {
    // Dividing by one more than the number of groups keeps the shade strictly between 0 and 1, so
    // 1 - shade is a valid component too. Three groups get 0.25, 0.5 and 0.75.
    const float shade = static_cast<float>(g + 1) / static_cast<float>(triangles.size() + 1);
    mesh.groups.push_back(Group{triangles[g], {shade, 1.0f - shade, 0.123456789f, g % 2 == 0 ? 1.0f : 0.5f}});
  }
  // The round trip compares the mesh's own colour as well as its groups, and a grouped mesh is
  // expected to come back with the first group's colour there. front() needs at least one group,
  // so `triangles` must not be empty.
  mesh.colour = mesh.groups.front().colour;
  return mesh;
}

// The most groups, two triangles each.
Mesh MostGroups() { return Grouped(Fan(2 * kMaxGroups), std::vector<std::size_t>(kMaxGroups, 2)); }

// Runs the round trip once for each mesh in the list below.
class GlbRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(GlbRoundTrip, ReadsBackBitForBit) {
  const Mesh& mesh = GetParam().mesh;
  // The string has to stay alive while it is read, as AsBytes gives only a view into it.
  const std::string bytes = GlbBytes(mesh, GetParam().name);
  const ReadResult read = ReadGlb(AsBytes(bytes));
  // A refused file has no mesh to look into, so the test stops here and prints the reason.
  ASSERT_TRUE(read.mesh) << read.reason;
  EXPECT_TRUE(SameBits(read.mesh->positions, mesh.positions));
  EXPECT_TRUE(SameBits(read.mesh->normals, mesh.normals));
  // Indices are compared as numbers, whichever width the file stored them in.
  EXPECT_EQ(read.mesh->indices, mesh.indices);
  EXPECT_EQ(std::memcmp(read.mesh->colour.data(), mesh.colour.data(), sizeof mesh.colour), 0);
  EXPECT_EQ(read.mesh->groups, mesh.groups);

  const json::object file = Split(bytes).json;
  // Accessors 0 and 1 are the positions and normals, so 2 is the first one of indices, for meshes
  // with groups as well.
  const json::value& indices = file.at("accessors").at(2);
  EXPECT_EQ(indices.at("componentType").to_number<int>(), GetParam().indexType);
  // The same mesh, copied, gives the same bytes.
  const Mesh copy = mesh;
  // The copy keeps its numbers in other memory, so equal bytes also show that no address or
  // leftover state gets into the file.
  EXPECT_EQ(GlbBytes(copy, GetParam().name), bytes);
}

// Fan(65533) has 65535 vertices and a highest index of 65534. One more triangle brings index
// 65535, which would fit 16 bits, but glTF keeps the highest value of an index type out of use (it
// restarts a primitive), so 5125, the 32-bit type, is expected from there on. The counts given to
// Grouped add up to each mesh's triangles: 2 + 9 + 1 = 12 and 1 + 69998 + 1 = 70000.
INSTANTIATE_TEST_SUITE_P(Meshes, GlbRoundTrip,
                         ::testing::Values(RoundTripCase{"triangle", Odd(), 5123},
                                           RoundTripCase{"box", BoxMesh({-10, -20, -30}, {40, 50, 60}), 5123},
                                           RoundTripCase{"cylinder", CylinderMesh(5, 6, -7, 8, 9, 32), 5123},
                                           // The most vertices that 16-bit indices take, and one more.
                                           RoundTripCase{"fan65535", Fan(65533), 5123},
                                           RoundTripCase{"fan65536", Fan(65534), 5125},
                                           RoundTripCase{"fan", Fan(100000), 5125},
                                           RoundTripCase{"boxInGroups", Grouped(BoxMesh({0, 0, 0}, {1, 2, 3}), {2, 9, 1}),
                                                         5123},
                                           RoundTripCase{"fanInGroups", Grouped(Fan(70000), {1, 69998, 1}), 5125},
                                           RoundTripCase{"mostGroups", MostGroups(), 5123}),
                         [](const auto& param) { return std::string(param.param.name); });

// What a viewer needs of the file, member by member.
TEST(GlbLayout, HoldsTheMeshAsViewersNeedIt) {
  const Mesh mesh = BoxMesh({0, 0, 0}, {100, 200, 300});
  // The last two bytes are one letter in UTF-8, so the name also shows that text beyond ASCII
  // arrives unchanged, on the node and on the mesh.
  const std::string bytes = GlbBytes(mesh, "Bracket \xC3\xA4");
  // The format pads its chunks to four bytes, so the whole file is a multiple of four long.
  ASSERT_EQ(bytes.size() % 4, 0u);
  const GlbParts parts = Split(bytes);
  const json::object& file = parts.json;
  EXPECT_EQ(file.at("asset").at("generator"), "VLXCommonDocument");
  EXPECT_EQ(file.at("asset").at("version"), "2.0");
  EXPECT_EQ(file.at("scene").to_number<int>(), 0);
  EXPECT_EQ(file.at("scenes").at(0).at("nodes"), json::parse("[0]"));
  const json::value& node = file.at("nodes").at(0);
  EXPECT_EQ(node.at("name"), "Bracket \xC3\xA4");
  EXPECT_EQ(node.at("mesh").to_number<int>(), 0);
  // A quaternion in the order x, y, z, w: a turn of -90 degrees about x, which takes the mesh's up
  // (0, 0, 1) to glTF's up (0, 1, 0). The vertices themselves stay z up.
  const json::array& rotation = node.at("rotation").as_array();
  ASSERT_EQ(rotation.size(), 4u);
  EXPECT_DOUBLE_EQ(rotation[0].to_number<double>(), -std::sqrt(0.5));
  EXPECT_EQ(rotation[1].to_number<double>(), 0.0);
  EXPECT_EQ(rotation[2].to_number<double>(), 0.0);
  EXPECT_DOUBLE_EQ(rotation[3].to_number<double>(), std::sqrt(0.5));
  EXPECT_EQ(file.at("meshes").at(0).at("name"), "Bracket \xC3\xA4");
  const json::value& primitive = file.at("meshes").at(0).at("primitives").at(0);
  EXPECT_EQ(primitive.at("mode").to_number<int>(), 4);
  EXPECT_EQ(primitive.at("material").to_number<int>(), 0);
  const json::value& pbr = file.at("materials").at(0).at("pbrMetallicRoughness");
  EXPECT_EQ(pbr.at("metallicFactor").to_number<double>(), 0.0);
  // The tolerance is tighter than a float: 0.6f widened to double is about 2.4e-8 away from 0.6
  // and would fail.
  EXPECT_NEAR(pbr.at("roughnessFactor").to_number<double>(), 0.6, 1e-9);
  EXPECT_EQ(pbr.at("baseColorFactor").at(0).to_number<double>(), double{mesh.colour[0]});

  // One buffer, the binary chunk; views of targets by kind, aligned, inside it.
  ASSERT_EQ(file.at("buffers").as_array().size(), 1u);
  // A buffer without a uri is how glTF refers to the binary chunk of the same file.
  EXPECT_FALSE(file.at("buffers").at(0).as_object().contains("uri"));
  const auto bufferLength = file.at("buffers").at(0).at("byteLength").to_number<std::size_t>();
  // 24 vertices of 12 bytes of position and 12 of normal make 576 bytes, and 36 indices of 2 bytes
  // make 72, so 648 in all.
  EXPECT_EQ(bufferLength, 24 * 24 + 36 * 2u);
  // The chunk may be longer than the buffer, as its padding is not counted in byteLength.
  EXPECT_LE(bufferLength, parts.bin.size());
  // In glTF 34962 marks vertex data and 34963 indices, so the views come in the order positions,
  // normals, indices.
  const std::vector<int> targets{34962, 34962, 34963};
  const json::array& views = file.at("bufferViews").as_array();
  ASSERT_EQ(views.size(), targets.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(views[i].at("target").to_number<int>(), targets[i]);
    // glTF lets a byteOffset of 0 be left out, and at() would throw on the missing member.
    const auto offset = views[i].as_object().contains("byteOffset") ? views[i].at("byteOffset").to_number<std::size_t>()
                                                                    : std::size_t{0};
    EXPECT_EQ(offset % 4, 0u);
    EXPECT_LE(offset + views[i].at("byteLength").to_number<std::size_t>(), bufferLength);
  }
  // The positions' bounds, as the floats are.
  const Box box = BoundsOf(mesh);
  // The accessor is found through the primitive, as a viewer finds it, instead of by a fixed
  // number.
  const json::value& position =
      file.at("accessors").at(primitive.at("attributes").at("POSITION").to_number<std::size_t>());
  for (std::size_t k = 0; k < 3; ++k) {
    // Compared exactly: the bounds in the file must be the stored floats widened to double, not
    // the rounded decimal numbers they came from.
    EXPECT_EQ(position.at("min").at(k).to_number<double>(), box.min[k]);
    EXPECT_EQ(position.at("max").at(k).to_number<double>(), box.max[k]);
  }
  // The corners are given in millimetres and stored in metres, so 300 becomes 0.3f. As a double
  // that is about 0.300000012, not 0.3.
  EXPECT_EQ(box.max[2], double{0.3f});
}

// A mesh in groups: a primitive a group over the one position and normal accessor, its
// indices an accessor into the one view of them, a material a group.
TEST(GlbLayout, HoldsAPrimitiveAGroupOverTheSameVertices) {
  const Mesh mesh = Grouped(BoxMesh({0, 0, 0}, {100, 200, 300}), {3, 1, 8});
  const json::object file = Split(GlbBytes(mesh, "box")).json;
  const json::array& primitives = file.at("meshes").at(0).at("primitives").as_array();
  ASSERT_EQ(primitives.size(), 3u);
  ASSERT_EQ(file.at("materials").as_array().size(), 3u);
  // Still three views, as for a mesh without groups: groups add accessors and materials but no
  // views.
  ASSERT_EQ(file.at("bufferViews").as_array().size(), 3u);
  // The number of triangles in the groups before this one, which gives where its indices begin.
  std::size_t first = 0;
  for (std::size_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    const json::value& primitive = primitives[g];
    EXPECT_EQ(primitive.at("attributes").at("POSITION").to_number<int>(), 0);
    EXPECT_EQ(primitive.at("attributes").at("NORMAL").to_number<int>(), 1);
    EXPECT_EQ(primitive.at("mode").to_number<int>(), 4);
    const json::object& indices =
        file.at("accessors").at(primitive.at("indices").to_number<std::size_t>()).as_object();
    EXPECT_EQ(indices.at("bufferView").to_number<int>(), 2);
    // A triangle takes three indices of 2 bytes, so the groups of 3, 1 and 8 triangles begin at
    // bytes 0, 18 and 24. An offset of 18 is fine here, as 16-bit indices need only even offsets.
    EXPECT_EQ(indices.contains("byteOffset") ? indices.at("byteOffset").to_number<std::size_t>() : 0u, 6 * first);
    EXPECT_EQ(indices.at("count").to_number<std::size_t>(), 3 * mesh.groups[g].triangles);
    first += mesh.groups[g].triangles;
    const json::value& factor = file.at("materials")
                                    .at(primitive.at("material").to_number<std::size_t>())
                                    .at("pbrMetallicRoughness")
                                    .at("baseColorFactor");
    // The factor is narrowed to float before the comparison, so its decimal text only has to round
    // to the same float.
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(static_cast<float>(factor.at(k).to_number<double>()), mesh.groups[g].colour[k]) << k;
  }
  // The most groups still read within the default limits (of the JSON chunk too).
  EXPECT_TRUE(ReadGlb(AsBytes(GlbBytes(MostGroups(), "most"))).mesh);
}

TEST(GlbWrite, RefusesAFlawOrANameThatIsNoText) {
  Mesh ragged = BoxMesh({0, 0, 0}, {1, 1, 1});
  // Leaves 71 normal numbers for 24 vertices, which need 72.
  ragged.normals.pop_back();
  EXPECT_THROW(GlbBytes(ragged, "box"), std::invalid_argument);
  EXPECT_THROW(GlbBytes(Mesh{}, "empty"), std::invalid_argument);
  // \xC3 starts a letter of two bytes, but "(" cannot be its second, so the name is not valid
  // UTF-8.
  EXPECT_THROW(GlbBytes(BoxMesh({0, 0, 0}, {1, 1, 1}), "\xC3("), std::invalid_argument);
  EXPECT_THROW(GlbBytes(BoxMesh({0, 0, 0}, {1, 1, 1}), "\xED\xA0\x80"), std::invalid_argument);  // a surrogate
}

// Gives each test a folder to write in. Names() shows what lies directly in it, which is how the
// tests notice a leftover temporary file.
class GlbFile : public vlx::test::WithFolder<::testing::Test> {
 protected:
  GlbFile() : WithFolder("glb-file") {}
};

TEST_F(GlbFile, StoredReplacesAtomicallyAndLoadsBack) {
  const std::filesystem::path file = folder_ / "part.glb";
  const Mesh box = BoxMesh({0, 0, 0}, {10, 20, 30});
  StoreGlb(file, box, "part");
  EXPECT_EQ(vlx::test::Bytes(file), GlbBytes(box, "part"));
  ::chmod(file.c_str(), 0640);

  // The second store meets an existing file, whose mode was just changed, so replacing is tested
  // and not only creating.
  const Mesh cylinder = CylinderMesh(0, 0, 0, 10, 5);
  StoreGlb(file, cylinder, "part");
  const ReadResult read = LoadGlb(file);
  ASSERT_TRUE(read.mesh) << read.reason;
  EXPECT_EQ(read.mesh->indices, cylinder.indices);
  // The word struct is needed, as stat is also the name of the function called next.
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the bits for the kind of file and leaves the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(Names(), std::vector<std::string>{"part.glb"}) << "no temporary is left";

  // A mesh with a flaw leaves the file as it was.
  const std::string before = vlx::test::Bytes(file);
  // The mesh has no triangles, so the store must throw before the existing file is touched.
  EXPECT_THROW(StoreGlb(file, Mesh{}, "part"), std::invalid_argument);
  EXPECT_EQ(vlx::test::Bytes(file), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"part.glb"});
}

TEST_F(GlbFile, StoredThroughALinkReplacesItsTarget) {
  std::filesystem::create_directory(folder_ / "shapes");
  StoreGlb(folder_ / "shapes" / "part.glb", BoxMesh({0, 0, 0}, {1, 1, 1}), "part");
  // A relative target is resolved from the folder of the link, not from the working directory.
  std::filesystem::create_symlink("shapes/part.glb", folder_ / "link.glb");
  const Mesh cylinder = CylinderMesh(0, 0, 0, 10, 5);
  StoreGlb(folder_ / "link.glb", cylinder, "part");
  // Renaming a new file onto the link's own path would put a plain file in its place and leave the
  // target old, so both the link and the target are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.glb"));
  EXPECT_EQ(vlx::test::Bytes(folder_ / "shapes" / "part.glb"), GlbBytes(cylinder, "part"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.glb", "shapes"}));
}

TEST_F(GlbFile, StoreThatCannotWriteSaysWhyAndLeavesNothing) {
  EXPECT_THROW(StoreGlb(folder_ / "missing" / "part.glb", BoxMesh({0, 0, 0}, {1, 1, 1}), "part"), std::runtime_error);
  std::filesystem::create_directory(folder_ / "part.glb");
  // Caught by hand instead of with EXPECT_THROW, because the message is checked as well.
  try {
    StoreGlb(folder_ / "part.glb", BoxMesh({0, 0, 0}, {1, 1, 1}), "part");
    ADD_FAILURE() << "a folder was replaced";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no regular file"), std::string::npos) << error.what();
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"part.glb"});
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "part.glb"));
}

TEST_F(GlbFile, LoadRefusesWhatIsNoFileOrTooLargeBeforeReading) {
  const std::filesystem::path file = folder_ / "part.glb";
  StoreGlb(file, BoxMesh({0, 0, 0}, {1, 1, 1}), "part");
  const auto size = std::filesystem::file_size(file);
  Limits limits;
  // The limit is inclusive: a file of exactly this size loads, and with a limit one byte lower it
  // is refused.
  limits.fileBytes = size;
  EXPECT_TRUE(LoadGlb(file, limits).mesh);
  limits.fileBytes = size - 1;
  const ReadResult large = LoadGlb(file, limits);
  EXPECT_FALSE(large.mesh);
  EXPECT_NE(large.reason.find("past the limit of " + std::to_string(size - 1)), std::string::npos) << large.reason;

  // Loading reports a failure in `reason` and gives no mesh, where storing throws.
  const ReadResult missing = LoadGlb(folder_ / "none.glb");
  EXPECT_FALSE(missing.mesh);
  EXPECT_NE(missing.reason.find("cannot be opened"), std::string::npos) << missing.reason;
  EXPECT_NE(LoadGlb(folder_).reason.find("no regular file"), std::string::npos);
  // A FIFO is refused, not waited on.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // here.
  EXPECT_NE(LoadGlb(folder_ / "fifo").reason.find("no regular file"), std::string::npos);
}

}  // namespace
}  // namespace vlx::shapes::test
