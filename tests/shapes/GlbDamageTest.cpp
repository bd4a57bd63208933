// Damaged .glb files are refused with a reason that says where, from the bytes and from
// the file (which stays as it was); files like the writer's that glTF allows are read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include <limits>
#include <ostream>
#include <string>

#include "FileBytes.h"
#include "GlbTestFiles.h"
#include "TemporaryFolder.h"
#include "VLXShapes.h"

namespace vlx::shapes::test {
namespace {

namespace json = boost::json;

// The box the cases damage: 24 vertices (288 bytes of positions, then as many of
// normals), 36 16-bit indices from byte 576 of the buffer.
const Mesh& Sample() {
  // Built on the first call and shared by the cases after that. It is const because cases damage
  // the bytes written from it, or a copy of the mesh.
  static const Mesh box = BoxMesh({0, 0, 0}, {10, 20, 30});
  return box;
}

// Overwrites four bytes in place and never grows the string, so at + 4 must not exceed its size.
// The word goes in with the host's byte order, which must be little-endian to match binary glTF.
// memcpy is used because at need not be aligned for a 32-bit write.
void PutWord(std::string& bytes, std::size_t at, std::uint32_t word) { std::memcpy(bytes.data() + at, &word, 4); }

// The helpers from here to Primitive return references into parts.json, so a change through them
// is a change of the file. Because at throws on a missing member or element, a case that no longer
// fits the writer's layout fails instead of quietly adding a member, as operator[] would. A
// push_back to the same array can invalidate the reference.
json::object& Accessor(GlbParts& parts, std::size_t i) { return parts.json.at("accessors").at(i).as_object(); }
json::object& View(GlbParts& parts, std::size_t i) { return parts.json.at("bufferViews").at(i).as_object(); }
json::array& Primitives(GlbParts& parts) { return parts.json.at("meshes").at(0).at("primitives").as_array(); }
json::object& Primitive(GlbParts& parts) { return Primitives(parts).at(0).as_object(); }
// A second primitive, the first one again changed by change.
void AddPrimitive(GlbParts& parts, const std::function<void(json::object&)>& change = {}) {
  // A copy, not a reference: the change must leave the first primitive alone, and the push_back
  // below may move the array's elements while it grows.
  json::object primitive = Primitive(parts);
  // Calling an empty std::function throws, so the default argument is tested for here; without a
  // change the new primitive is an exact repeat.
  if (change) change(primitive);
  Primitives(parts).push_back(std::move(primitive));
}

// The offset counts bytes from the start of the binary data, not floats. Positions start at 0 and
// normals at 288, so 4 * 10 is float 10, the y of position 3, and 288 + 4 * 4 is the y of normal
// 1.
void PutFloat(GlbParts& parts, std::size_t at, float value) { std::memcpy(parts.bin.data() + at, &value, 4); }
// Here i counts indices, not bytes: index 5 lies at 576 + 2 * 5 = 586. The value is written as 16
// bits, the width the writer uses for this box.
void PutIndex(GlbParts& parts, std::size_t i, std::uint16_t value) {
  std::memcpy(parts.bin.data() + 576 + 2 * i, &value, 2);
}

// A JSON chunk of the given text, padded, in place of the writer's.
std::string WithJsonText(std::string text) {
  // Rounds the length up to a multiple of 4 and fills with spaces, which JSON ignores as
  // whitespace. "{}" grows from 2 bytes to 4, "[1, 2]" from 6 to 8, and an empty text stays empty.
  text.resize((text.size() + 3) / 4 * 4, ' ');
  std::string out = "glTF";
  // Room for the 12-byte file header and the 8-byte chunk header. The size must be set before the
  // words are put, since PutWord writes only into bytes that exist.
  out.resize(20);
  PutWord(out, 4, 2);
  // The whole file's length, both headers included, whereas the word at 12 counts the chunk's text
  // alone. For "{}" these are 24 and 4. No binary chunk follows, so the cases built on this text
  // expect a refusal that comes from the header or the JSON.
  PutWord(out, 8, static_cast<std::uint32_t>(20 + text.size()));
  PutWord(out, 12, static_cast<std::uint32_t>(text.size()));
  PutWord(out, 16, 0x4E4F534A);
  return out + text;
}

// One row of the damage table. Just one of json and bytes is set and the other is left as {};
// DamagedBytes looks at bytes first, and would call an empty json function if neither were set.
struct DamageCase {
  const char* name;
  std::function<void(GlbParts&)> json;      // changes the parts, which are joined again; or
  std::function<void(std::string&)> bytes;  // changes the writer's bytes
  // Compared as a substring, so a row may give only the telling part of the message. It should
  // still be specific enough that a refusal for another cause does not match.
  const char* reason;                       // the refusal's reason holds this
  // Last and with a default, so that only the rows about limits need to name it.
  Limits limits = {};
  // Cases show as their names.
  friend void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }
};

// The four arguments have the same type, so swapped ones compile: the order is file bytes, JSON
// bytes, vertices, triangles. A row that tests one limit keeps the others large enough not to
// refuse the file first.
Limits Small(std::size_t fileBytes, std::size_t jsonBytes, std::size_t vertices, std::size_t triangles) {
  Limits limits;
  limits.fileBytes = fileBytes;
  limits.jsonBytes = jsonBytes;
  limits.vertices = vertices;
  limits.triangles = triangles;
  return limits;
}

// Takes the limits out of the way so that the reader's own arithmetic is tested. With a count of
// 2^62, 12 bytes an element make 3 * 2^64, which wraps to 0 in 64 bits; a plain product would seem
// to fit the view.
Limits Unbounded() {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  return Small(most, most, most, most);
}

// A bytes case gets the file exactly as it leaves it, so one that changes the size must also put
// the new length at byte 8 if the header is not what it tests. A json case works on the split
// parts, which Join makes into a file again.
std::string DamagedBytes(const DamageCase& damage) {
  const std::string bytes = GlbBytes(Sample(), "box");
  if (damage.bytes) {
    std::string changed = bytes;
    damage.bytes(changed);
    return changed;
  }
  GlbParts parts = Split(bytes);
  damage.json(parts);
  return Join(parts.json, parts.bin);
}

// Adds a folder for the test's file to the parameterized fixture; the test reaches it as folder_.
class GlbDamage : public vlx::test::WithFolder<::testing::TestWithParam<DamageCase>> {
 protected:
  GlbDamage() : WithFolder("glb-damage") {}
};

// Runs each row twice, through ReadGlb on the bytes in memory and through LoadGlb on a file
// holding the same bytes. Both must refuse with the same words, so the reason cannot depend on the
// file's path.
TEST_P(GlbDamage, IsRefusedSayingWhereAndTheFileStaysAsItWas) {
  const DamageCase& damage = GetParam();
  const std::string bytes = DamagedBytes(damage);
  const ReadResult read = ReadGlb(AsBytes(bytes), damage.limits);
  EXPECT_FALSE(read.mesh);
  // The full reason is printed on a mismatch, since the row holds only part of it.
  EXPECT_NE(read.reason.find(damage.reason), std::string::npos) << read.reason;

  const std::filesystem::path file = folder_ / "damaged.glb";
  vlx::test::WriteBytes(file, bytes);
  // The word struct is needed because the function stat has the same name and would hide the type.
  struct stat before {};
  // Taken after the write and before the load, so that a later difference can only come from what
  // happens in between. ASSERT, because comparing times that were never filled in would mean
  // nothing.
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const ReadResult loaded = LoadGlb(file, damage.limits);
  EXPECT_FALSE(loaded.mesh);
  EXPECT_EQ(loaded.reason, read.reason);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(vlx::test::Bytes(file), bytes);
  // The bytes alone would not show a file rewritten with the same content; the modification time
  // does. Both its parts are compared, as a rewrite within the same second changes only the
  // nanoseconds.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// At namespace scope, so that the table's lambdas can use it without a capture, which a conversion
// to a plain value would otherwise need spelled out in each row.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each row damages one thing and keeps the rest consistent, so that the expected reason comes from
// the check it is meant for. The numbers in the reasons follow from the box: 24 vertices, 36
// indices, 648 bytes of buffer. The names become parts of the tests' names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, GlbDamage,
    ::testing::Values(
        // The header and the chunks.
        DamageCase{"empty", {}, [](std::string& b) { b.clear(); }, "the file is 0 bytes, shorter than binary glTF's header"},
        DamageCase{"shortHeader", {}, [](std::string& b) { b.resize(11); }, "11 bytes, shorter than"},
        DamageCase{"magic", {}, [](std::string& b) { b[1] = 'l'; b[0] = 'G'; }, "does not start as binary glTF does"},
        DamageCase{"version", {}, [](std::string& b) { PutWord(b, 4, 1); }, "the header's version is 1, not 2"},
        DamageCase{"lengthLonger", {}, [](std::string& b) { PutWord(b, 8, static_cast<std::uint32_t>(b.size() + 4)); },
                   "the header's length is"},
        DamageCase{"lengthShorter", {}, [](std::string& b) { PutWord(b, 8, static_cast<std::uint32_t>(b.size() - 1)); },
                   "the header's length is"},
        DamageCase{"truncated",
                   {},
                   [](std::string& b) {
                     // Cuts 8 bytes off the binary chunk and then corrects the header's length.
                     // Without the second step the header's check would refuse the file, and the
                     // chunk's length would not be tested.
                     b.resize(b.size() - 8);
                     PutWord(b, 8, static_cast<std::uint32_t>(b.size()));
                   },
                   "chunk 1 (at byte"},
        DamageCase{"noChunk", {}, [](std::string& b) { b = WithJsonText("").substr(0, 12); PutWord(b, 8, 12); },
                   "the file has no JSON chunk"},
        DamageCase{"jsonChunkPastEnd", {}, [](std::string& b) { PutWord(b, 12, static_cast<std::uint32_t>(b.size())); },
                   "chunk 0 (at byte 12): its length"},
        DamageCase{"jsonChunkLengthHuge", {}, [](std::string& b) { PutWord(b, 12, 0xFFFFFFFC); },
                   "bytes past the end of the file"},
        DamageCase{"jsonChunkType", {}, [](std::string& b) { PutWord(b, 16, 0x004E4942); },
                   "of type 0x004E4942, not the JSON chunk"},
        DamageCase{"jsonChunkUnpadded",
                   {},
                   [](std::string& b) {
                     // The padded file has 24 bytes. Setting the chunk's length to 2, cutting the
                     // file to 22 and putting 22 in the header makes the lengths agree with each
                     // other, which leaves the missing padding as the one fault.
                     b = WithJsonText("{}");
                     PutWord(b, 12, 2);
                     b.resize(22);
                     PutWord(b, 8, 22);
                   },
                   "the JSON chunk's length 2 is not a multiple of 4"},
        DamageCase{"strayBytes",
                   {},
                   [](std::string& b) {
                     // Four bytes after the last chunk, counted in the header's length. They are
                     // fewer than the 8 bytes of a chunk's header, so they cannot be read as a
                     // chunk.
                     b += "abcd";
                     PutWord(b, 8, static_cast<std::uint32_t>(b.size()));
                   },
                   "4 bytes left, too few for a chunk's header"},
        DamageCase{"binChunkPastEnd",
                   {},
                   [](std::string& b) {
                     // The second chunk starts after the 12-byte header, the first chunk's 8-byte
                     // header and its text, so its length word is at 20 plus the first chunk's
                     // length, which is read from byte 12.
                     std::uint32_t json = 0;
                     std::memcpy(&json, b.data() + 12, 4);
                     // The size of the whole file is surely too much for a chunk that begins after
                     // the JSON, and it leaves the header's own length right.
                     PutWord(b, 20 + json, static_cast<std::uint32_t>(b.size()));
                   },
                   "chunk 1 (at byte"},
        DamageCase{"fileLimit", {}, [](std::string&) {}, "past the limit of 100", Small(100, 1 << 20, 100, 100)},
        DamageCase{"jsonLimit", {}, [](std::string&) {}, "the JSON chunk is", Small(1 << 20, 64, 100, 100)},
        // The JSON.
        DamageCase{"notJson", {}, [](std::string& b) { b = WithJsonText("{\"asset\": {\"version\": \"2.0\"},"); },
                   "the JSON chunk is not JSON"},
        DamageCase{"jsonNotUtf8", {}, [](std::string& b) { b = WithJsonText("{\"asset\": \"\xC3(\"}"); },
                   "the JSON chunk is not JSON"},
        DamageCase{"jsonTooDeep",
                   {},
                   [](std::string& b) { b = WithJsonText("{\"extras\":" + std::string(40, '[') + std::string(40, ']') + "}"); },
                   "the JSON chunk nests deeper than 32"},
        DamageCase{"jsonNotObject", {}, [](std::string& b) { b = WithJsonText("[1, 2]"); }, "the JSON chunk is not an object"},
        DamageCase{"noAsset", [](GlbParts& p) { p.json.erase("asset"); }, {}, "the file has no asset"},
        DamageCase{"assetVersion", [](GlbParts& p) { p.json["asset"].as_object()["version"] = "1.0"; }, {},
                   "asset.version is 1.0, not 2.x"},
        DamageCase{"extensionRequired",
                   [](GlbParts& p) {
                     // glTF wants a required extension listed as used too, so both lists are set
                     // and only the requirement is at odds with the reader. The case otherMembers
                     // below shows that an unknown extension which is merely used is accepted.
                     p.json["extensionsUsed"] = json::array{"KHR_draco_mesh_compression"};
                     p.json["extensionsRequired"] = json::array{"KHR_draco_mesh_compression"};
                   },
                   {}, "requires the extension KHR_draco_mesh_compression"},
        DamageCase{"noMeshes", [](GlbParts& p) { p.json["meshes"] = json::array{}; }, {}, "the file has no mesh"},
        DamageCase{"meshesNotArray", [](GlbParts& p) { p.json["meshes"] = 3; }, {}, "meshes is not an array"},
        DamageCase{"noPrimitives", [](GlbParts& p) { p.json["meshes"].as_array()[0].as_object().erase("primitives"); }, {},
                   "meshes[0] has no primitives"},
        DamageCase{"modeLines", [](GlbParts& p) { Primitive(p)["mode"] = 1; }, {}, "mode 1, not triangles (4)"},
        DamageCase{"noPosition", [](GlbParts& p) { Primitive(p)["attributes"].as_object().erase("POSITION"); }, {},
                   "meshes[0].primitives[0] has no POSITION"},
        DamageCase{"noNormal", [](GlbParts& p) { Primitive(p)["attributes"].as_object().erase("NORMAL"); }, {},
                   "meshes[0].primitives[0] has no NORMAL"},
        DamageCase{"negativeIndex", [](GlbParts& p) { Primitive(p)["indices"] = -1; }, {},
                   "meshes[0].primitives[0].indices is not a non-negative integer"},
        DamageCase{"fractionalIndex", [](GlbParts& p) { Accessor(p, 0)["bufferView"] = 0.5; }, {},
                   "accessors[0].bufferView is not a non-negative integer"},
        DamageCase{"noAccessor", [](GlbParts& p) { Primitive(p)["attributes"].as_object()["NORMAL"] = 9; }, {},
                   "accessors[9] does not exist"},
        DamageCase{"noView", [](GlbParts& p) { Accessor(p, 1)["bufferView"] = 7; }, {}, "bufferViews[7] does not exist"},
        DamageCase{"accessorWithoutView", [](GlbParts& p) { Accessor(p, 1).erase("bufferView"); }, {},
                   "accessors[1] has no bufferView"},
        DamageCase{"sparse", [](GlbParts& p) { Accessor(p, 0)["sparse"] = json::object{{"count", 1}}; }, {},
                   "accessors[0]: sparse accessors are not read"},
        // Accessors, views and the buffer against each other.
        DamageCase{"accessorPastView", [](GlbParts& p) { Accessor(p, 0)["count"] = 25; }, {},
                   "accessors[0]: 12 bytes past the end of bufferViews[0]"},
        DamageCase{"accessorOffsetPastView", [](GlbParts& p) { Accessor(p, 1)["byteOffset"] = 8; }, {},
                   "accessors[1]: 8 bytes past the end of bufferViews[1]"},
        DamageCase{"accessorCountHuge", [](GlbParts& p) { Accessor(p, 0)["count"] = std::uint64_t{1} << 62; }, {},
                   "accessors[0]: its 4611686018427387904 elements reach far past the end of bufferViews[0]", Unbounded()},
        DamageCase{"accessorOffsetHuge",
                   [](GlbParts& p) { Accessor(p, 0)["byteOffset"] = std::numeric_limits<std::uint64_t>::max() - 3; }, {},
                   "far past the end of bufferViews[0]"},
        DamageCase{"accessorCountZero", [](GlbParts& p) { Accessor(p, 0)["count"] = 0; }, {}, "accessors[0]: count is 0"},
        DamageCase{"misaligned",
                   [](GlbParts& p) {
                     // The offset alone would push the last position out of the view: 2 + 288 =
                     // 290 bytes, past 288. The view is therefore lengthened to 292, still inside
                     // the buffer, and only the alignment is wrong.
                     Accessor(p, 0)["byteOffset"] = 2;
                     View(p, 0)["byteLength"] = 292;
                   },
                   {}, "accessors[0]: its data at byte 0 + 2 of buffers[0] is not aligned to its 4-byte numbers"},
        DamageCase{"viewPastBuffer",
                   [](GlbParts& p) { View(p, 2)["byteLength"] = View(p, 2)["byteLength"].to_number<int>() + 4; }, {},
                   "bufferViews[2]: 4 bytes past the end of buffers[0]"},
        DamageCase{"viewOffsetHuge", [](GlbParts& p) { View(p, 1)["byteOffset"] = std::numeric_limits<std::uint64_t>::max(); },
                   {}, "bufferViews[1]: far past the end of buffers[0]"},
        DamageCase{"viewOfOtherBuffer", [](GlbParts& p) { View(p, 1)["buffer"] = 1; }, {},
                   "bufferViews[1]: buffer 1 is not the file's own"},
        DamageCase{"strideUneven", [](GlbParts& p) { View(p, 0)["byteStride"] = 14; }, {},
                   "bufferViews[0]: byteStride 14 is not a multiple of 4 from 4 to 252"},
        DamageCase{"strideShort", [](GlbParts& p) { View(p, 0)["byteStride"] = 8; }, {},
                   "bufferViews[0]: byteStride 8 is less than accessors[0]'s 12 bytes an element"},
        DamageCase{"bufferPastChunk",
                   [](GlbParts& p) {
                     json::object& buffer = p.json["buffers"].as_array()[0].as_object();
                     // The box's buffer is 288 + 288 + 72 = 648 bytes, so the JSON now claims 656
                     // while the binary chunk keeps its size.
                     buffer["byteLength"] = buffer["byteLength"].to_number<int>() + 8;
                   },
                   {}, "buffers[0]: its byteLength 656 is 8 bytes past the end of the binary chunk"},
        DamageCase{"bufferUri", [](GlbParts& p) { p.json["buffers"].as_array()[0].as_object()["uri"] = "box.bin"; }, {},
                   "buffers[0] has a uri"},
        DamageCase{"noBinChunk", [](GlbParts& p) { p.bin.clear(); }, {}, "the file has no binary chunk"},
        // What the accessors hold.
        DamageCase{"positionsAsShorts", [](GlbParts& p) { Accessor(p, 0)["componentType"] = 5123; }, {},
                   "accessors[0]: componentType 5123 is not one for vertices"},
        DamageCase{"indicesAsFloats", [](GlbParts& p) { Accessor(p, 2)["componentType"] = 5126; }, {},
                   "accessors[2]: componentType 5126 is not one for indices"},
        DamageCase{"indicesSigned", [](GlbParts& p) { Accessor(p, 2)["componentType"] = 5122; }, {},
                   "componentType 5122 is not one for indices"},
        DamageCase{"normalsVec4", [](GlbParts& p) { Accessor(p, 1)["type"] = "VEC4"; }, {},
                   "accessors[1]: type VEC4, not VEC3 for normals"},
        DamageCase{"indicesVec3", [](GlbParts& p) { Accessor(p, 2)["type"] = "VEC3"; }, {},
                   "accessors[2]: type VEC3, not SCALAR for indices"},
        DamageCase{"normalized", [](GlbParts& p) { Accessor(p, 0)["normalized"] = true; }, {},
                   "accessors[0]: normalized numbers are not read"},
        DamageCase{"indexPastVertices", [](GlbParts& p) { PutIndex(p, 5, 24); }, {},
                   "accessors[2]: index 5 (24) is past the 24 vertices"},
        DamageCase{"indicesRagged", [](GlbParts& p) { Accessor(p, 2)["count"] = 35; }, {},
                   "accessors[2]: 35 indices are not three a triangle"},
        DamageCase{"normalsFewer", [](GlbParts& p) { Accessor(p, 1)["count"] = 23; }, {}, "23 normals for 24 vertices"},
        DamageCase{"normalsMore", [](GlbParts& p) { Accessor(p, 1)["count"] = 25; }, {},
                   "accessors[1]: 25 normals, past the limit of 24"},
        DamageCase{"positionNaN", [](GlbParts& p) { PutFloat(p, 4 * 10, kNaN); }, {},
                   "accessors[0]: element 3 is not finite (NaN)"},
        DamageCase{"normalInfinite", [](GlbParts& p) { PutFloat(p, 288 + 4 * 4, -std::numeric_limits<float>::infinity()); },
                   {}, "accessors[1]: element 1 is not finite (-infinity)"},
        DamageCase{"normalNotUnit", [](GlbParts& p) { PutFloat(p, 288, -0.5f); }, {},
                   "meshes[0]: vertex 0's normal has length 0.5, not 1"},
        DamageCase{"colourThree",
                   [](GlbParts& p) {
                     // Each value is within range, so the number of components is the only fault.
                     p.json["materials"].as_array()[0].as_object()["pbrMetallicRoughness"].as_object()["baseColorFactor"] =
                         json::array{1, 1, 1};
                   },
                   {}, "materials[0].pbrMetallicRoughness.baseColorFactor has 3 numbers, not 4"},
        DamageCase{"colourPastOne",
                   [](GlbParts& p) {
                     // Four components, with the second one too large; the reason must name it by
                     // its index from 0, as baseColorFactor[1].
                     p.json["materials"].as_array()[0].as_object()["pbrMetallicRoughness"].as_object()["baseColorFactor"] =
                         json::array{1, 2, 1, 1};
                   },
                   {}, "baseColorFactor[1] (2) is not within 0 to 1"},
        DamageCase{"noMaterial", [](GlbParts& p) { Primitive(p)["material"] = 3; }, {}, "materials[3] does not exist"},
        // Meshes of several primitives.
        DamageCase{"otherPrimitivesPosition",
                   [](GlbParts& p) { AddPrimitive(p, [](json::object& o) { o["attributes"].as_object()["POSITION"] = 1; }); },
                   {},
                   "meshes[0].primitives[1]: its POSITION and NORMAL are accessors[1] and accessors[1], not "
                   "primitives[0]'s accessors[0] and accessors[1]"},
        DamageCase{"otherPrimitivesNormal",
                   [](GlbParts& p) {
                     // The same numbers, through an accessor of their own.
                     p.json["accessors"].as_array().push_back(Accessor(p, 1));
                     // The box has accessors 0 to 2, so the copy pushed above is accessors[3].
                     // Equal content is not enough: the primitives of a mesh must name the same
                     // accessors, since the mesh read has one set of vertices.
                     AddPrimitive(p, [](json::object& o) { o["attributes"].as_object()["NORMAL"] = 3; });
                   },
                   {}, "meshes[0].primitives[1]: its POSITION and NORMAL are accessors[0] and accessors[3]"},
        DamageCase{"otherPrimitiveWithoutNormal",
                   [](GlbParts& p) { AddPrimitive(p, [](json::object& o) { o["attributes"].as_object().erase("NORMAL"); }); },
                   {}, "meshes[0].primitives[1] has no NORMAL"},
        DamageCase{"otherPrimitiveWithoutIndices",
                   [](GlbParts& p) { AddPrimitive(p, [](json::object& o) { o.erase("indices"); }); }, {},
                   "meshes[0].primitives[1] has no indices, which a primitive of several needs"},
        DamageCase{"firstPrimitiveWithoutIndices",
                   [](GlbParts& p) {
                     // The copy is made before the erase, so that the second primitive keeps its
                     // indices and only the first is without them.
                     AddPrimitive(p);
                     Primitive(p).erase("indices");
                   },
                   {}, "meshes[0].primitives[0] has no indices, which a primitive of several needs"},
        DamageCase{"otherPrimitiveLines", [](GlbParts& p) { AddPrimitive(p, [](json::object& o) { o["mode"] = 1; }); }, {},
                   "meshes[0].primitives[1]: mode 1, not triangles (4)"},
        DamageCase{"otherPrimitiveNoObject", [](GlbParts& p) { Primitives(p).push_back(3); }, {},
                   "meshes[0].primitives[1] is not an object"},
        DamageCase{"otherPrimitivesIndexPastVertices",
                   [](GlbParts& p) {
                     // Its own indices, after the first one's, one of them past the vertices.
                     const std::size_t at = p.bin.size();
                     // Appends a copy of the 36 indices, 72 bytes from byte 576. The old size,
                     // 648, was kept in at beforehand, as it is where the copy begins.
                     p.bin.append(p.bin, 576, 72);
                     // The vertices are 0 to 23, so 24 is the smallest index out of range. It
                     // replaces index 7 of the copy, at byte 648 + 14 = 662, and the first
                     // primitive's indices stay valid.
                     std::uint16_t past = 24;
                     std::memcpy(p.bin.data() + at + 2 * 7, &past, 2);
                     // The buffer's and the view's lengths must grow with the data, to 720 and 144
                     // bytes; otherwise the new accessor would be refused for its place before its
                     // indices were looked at.
                     p.json["buffers"].as_array()[0].as_object()["byteLength"] = p.bin.size();
                     View(p, 2)["byteLength"] = 144;
                     // A copy again, so that accessors[2] keeps its offset and the push_back
                     // cannot pull the object away.
                     json::object indices = Accessor(p, 2);
                     // Relative to the view, not the buffer: 576 + 72 = 648, where the appended
                     // indices start. The count of 36 is copied along.
                     indices["byteOffset"] = 72;
                     p.json["accessors"].as_array().push_back(indices);
                     AddPrimitive(p, [](json::object& o) { o["indices"] = 3; });
                   },
                   {}, "accessors[3]: index 7 (24) is past the 24 vertices"},
        DamageCase{"otherPrimitivesMaterial",
                   [](GlbParts& p) { AddPrimitive(p, [](json::object& o) { o["material"] = 1; }); }, {},
                   "materials[1] does not exist"},
        DamageCase{"otherPrimitivesColour",
                   [](GlbParts& p) {
                     // This becomes materials[1], beside the writer's materials[0]. Only the
                     // second primitive uses it, so the refusal shows that the colours of later
                     // primitives are checked as well. The negative number is the third, hence [2]
                     // in the reason.
                     p.json["materials"].as_array().push_back(json::object{
                         {"pbrMetallicRoughness", json::object{{"baseColorFactor", json::array{1, 1, -1, 1}}}}});
                     AddPrimitive(p, [](json::object& o) { o["material"] = 1; });
                   },
                   {}, "materials[1].pbrMetallicRoughness.baseColorFactor[2] (-1) is not within 0 to 1"},
        DamageCase{"tooManyPrimitives",
                   [](GlbParts& p) {
                     // With the primitive already there this makes kMaxGroups + 1, that is 1025,
                     // one more than allowed.
                     for (std::size_t i = 0; i < kMaxGroups; ++i) AddPrimitive(p);
                   },
                   {}, "meshes[0] has 1025 primitives, more than 1024"},
        DamageCase{"primitivesPastTheTrianglesLimit",
                   [](GlbParts& p) {
                     // Three primitives of 12 triangles share one index accessor, and the limit of
                     // 32 holds for their sum. After the first two 32 - 24 = 8 are left, which is
                     // the limit the third one's reason names, although there are only 12
                     // different triangles in the file.
                     AddPrimitive(p);
                     AddPrimitive(p);
                   },
                   {}, "accessors[2]: 12 triangles, past the limit of 8", Small(1 << 20, 1 << 20, 100, 32)},
        // Counts past small limits.
        DamageCase{"verticesLimit", {}, [](std::string&) {}, "accessors[0]: 24 vertices, past the limit of 23",
                   Small(1 << 20, 1 << 20, 23, 100)},
        DamageCase{"trianglesLimit", {}, [](std::string&) {}, "accessors[2]: 12 triangles, past the limit of 11",
                   Small(1 << 20, 1 << 20, 100, 11)}),
    [](const auto& param) { return std::string(param.param.name); });

// Files as other writers may make them, within what glTF allows, read as meant.
struct SimilarCase {
  const char* name;
  // Must be set, since the test calls it without looking; expected may be left empty.
  std::function<void(GlbParts&)> change;
  // Empty means that the change must make no difference to the mesh read.
  std::function<void(Mesh&)> expected;  // the mesh read, from the box
};
// Cases show as their names.
void PrintTo(const SimilarCase& c, std::ostream* out) { *out << c.name; }

// Needs no folder, unlike GlbDamage, because these files are read from memory only.
class GlbSimilar : public ::testing::TestWithParam<SimilarCase> {};

// The expected mesh starts as a copy of the box and gets the row's expected change, so a row
// states only what differs. The comparisons are exact, floats included, because the values are
// meant to pass through the file unaltered.
TEST_P(GlbSimilar, IsReadAsMeant) {
  GlbParts parts = Split(GlbBytes(Sample(), "box"));
  GetParam().change(parts);
  const std::string bytes = Join(parts.json, parts.bin);
  const ReadResult read = ReadGlb(AsBytes(bytes));
  // ASSERT rather than EXPECT, as the lines below dereference the mesh; the reason printed tells
  // which check was too strict.
  ASSERT_TRUE(read.mesh) << read.reason;
  Mesh expected = Sample();
  if (GetParam().expected) GetParam().expected(expected);
  EXPECT_EQ(read.mesh->positions, expected.positions);
  EXPECT_EQ(read.mesh->normals, expected.normals);
  EXPECT_EQ(read.mesh->indices, expected.indices);
  EXPECT_EQ(read.mesh->colour, expected.colour);
  EXPECT_EQ(read.mesh->groups, expected.groups);
}

INSTANTIATE_TEST_SUITE_P(
    Files, GlbSimilar,
    ::testing::Values(SimilarCase{"otherMembers",
                                  [](GlbParts& p) {
                                    // None of these members bears on the triangles, so the box
                                    // must come back unchanged: an unknown extension that is used
                                    // but not required, extras, animations, a further attribute
                                    // and a name.
                                    p.json["extensionsUsed"] = json::array{"EXT_unknown"};
                                    p.json["extras"] = json::object{{"note", "kept out"}};
                                    p.json["animations"] = json::array{};
                                    Primitive(p)["attributes"].as_object()["COLOR_0"] = 0;
                                    Accessor(p, 0)["name"] = "positions";
                                    // A second mesh without primitives would be refused if it were
                                    // the first. Here it must not matter, since the mesh read is
                                    // meshes[0].
                                    p.json["meshes"].as_array().push_back(json::object{{"primitives", json::array{}}});
                                  },
                                  {}},
                      SimilarCase{"modeGivenOrNot", [](GlbParts& p) { Primitive(p).erase("mode"); }, {}},
                      SimilarCase{"primitivesOfOneIndexAccessor",
                                  [](GlbParts& p) {
                                    // The same triangles twice, the second time without a material.
                                    AddPrimitive(p, [](json::object& o) {
                                      // Without a material this primitive gets kDefaultColour,
                                      // while the first keeps the box's colour, so the two groups
                                      // can be told apart.
                                      o.erase("material");
                                      // Primitives must agree on POSITION and NORMAL only; one
                                      // that has an additional attribute is still accepted.
                                      o["attributes"].as_object()["TEXCOORD_0"] = 0;
                                    });
                                  },
                                  [](Mesh& m) {
                                    // A copy is needed because a vector must not be given its own
                                    // elements as the range to insert: growing would invalidate
                                    // the iterators.
                                    const std::vector<std::uint32_t> once = m.indices;
                                    m.indices.insert(m.indices.end(), once.begin(), once.end());
                                    // The vertices are shared and not repeated; only the indices
                                    // double, from 36 to 72. Each group counts triangles, 36 / 3 =
                                    // 12, in the order of the primitives.
                                    m.groups = {{12, m.colour}, {12, kDefaultColour}};
                                  }},
                      SimilarCase{"noMaterial", [](GlbParts& p) { Primitive(p).erase("material"); },
                                  [](Mesh& m) { m.colour = Mesh{}.colour; }},
                      SimilarCase{"materialWithoutFactor",
                                  [](GlbParts& p) {
                                    // Replaces the whole material, so that pbrMetallicRoughness is
                                    // missing and not just the factor within it.
                                    p.json["materials"].as_array()[0] = json::object{{"name", "plain"}};
                                  },
                                  [](Mesh& m) {
                                    // A material that gives no factor has glTF's default of four
                                    // ones. That differs in origin from the case above, where no
                                    // material is named and a new Mesh's colour is expected.
                                    m.colour = {1.0f, 1.0f, 1.0f, 1.0f};
                                  }},
                      SimilarCase{"integerColour",
                                  [](GlbParts& p) {
                                    // Written without decimal points, these are integers to the
                                    // JSON parser, which keeps them apart from doubles; the reader
                                    // must take either kind.
                                    p.json["materials"]
                                        .as_array()[0]
                                        .as_object()["pbrMetallicRoughness"]
                                        .as_object()["baseColorFactor"] = json::array{0, 1, 0, 1};
                                  },
                                  [](Mesh& m) {
                                    m.colour = {0.0f, 1.0f, 0.0f, 1.0f};
                                  }},
                      SimilarCase{"bytesAsIndices",
                                  [](GlbParts& p) {
                                    // The indices again as bytes, after the 16-bit ones.
                                    const std::size_t at = p.bin.size();
                                    // The indices are at most 23, so each fits in one byte. The 36
                                    // bytes are appended at 648 and bring the buffer to 684; the
                                    // 16-bit ones stay where they were, unused.
                                    for (std::uint32_t index : Sample().indices)
                                      p.bin.push_back(static_cast<char>(index));
                                    p.json["buffers"].as_array()[0].as_object()["byteLength"] = p.bin.size();
                                    p.json["bufferViews"].as_array().push_back(
                                        json::object{{"buffer", 0}, {"byteOffset", at}, {"byteLength", 36}});
                                    // The box has views 0 to 2, so the one just added is 3. The
                                    // accessor keeps its count of 36 and changes only the place
                                    // and the width of its numbers; 5121 is glTF's unsigned byte.
                                    Accessor(p, 2)["bufferView"] = 3;
                                    Accessor(p, 2)["componentType"] = 5121;
                                  },
                                  {}},
                      SimilarCase{"interleaved",
                                  [](GlbParts& p) {
                                    // Positions and normals in one view, 24 bytes a vertex, in place of the
                                    // positions' view (288 bytes) and the normals' (288).
                                    std::string mixed;
                                    // Vertex v takes its position from 12 * v and its normal from
                                    // 288 + 12 * v. For v = 1 these are bytes 12 and 300, which
                                    // land at 24 and 36 of the mixed data.
                                    for (std::size_t v = 0; v < 24; ++v) {
                                      mixed.append(p.bin, 12 * v, 12);
                                      mixed.append(p.bin, 288 + 12 * v, 12);
                                    }
                                    // The mixed data is 24 * 24 = 576 bytes, as long as what it
                                    // replaces, so the indices stay at byte 576 and their view
                                    // needs no change.
                                    p.bin.replace(0, 576, mixed);
                                    View(p, 0)["byteLength"] = 576;
                                    View(p, 0)["byteStride"] = 24;
                                    // Both accessors now read the same view, the normals 12 bytes
                                    // into each stride. The last normal starts at 12 + 23 * 24 =
                                    // 564 and ends at 576, exactly the view's end, so a reader
                                    // that counted a full stride for the last element would refuse
                                    // it wrongly.
                                    Accessor(p, 1)["bufferView"] = 0;
                                    Accessor(p, 1)["byteOffset"] = 12;
                                  },
                                  {}},
                      SimilarCase{"withoutIndices",
                                  [](GlbParts& p) {
                                    // Each triangle's vertices in turn, the indices gone.
                                    std::string positions, normals;
                                    // Writes a vertex for each of the 36 indices, repeating those
                                    // that triangles share, because without indices each three
                                    // vertices in a row are a triangle.
                                    for (std::uint32_t index : Sample().indices) {
                                      positions.append(p.bin, 12 * index, 12);
                                      normals.append(p.bin, 288 + 12 * index, 12);
                                    }
                                    // The index data goes too: 36 positions and 36 normals of 12
                                    // bytes each make 864 bytes, and the normals start at 432. The
                                    // index accessor stays in the JSON, but no primitive names it.
                                    p.bin = positions + normals;
                                    p.json["buffers"].as_array()[0].as_object()["byteLength"] = p.bin.size();
                                    View(p, 0)["byteLength"] = 432;
                                    View(p, 1)["byteOffset"] = 432;
                                    View(p, 1)["byteLength"] = 432;
                                    Accessor(p, 0)["count"] = 36;
                                    Accessor(p, 1)["count"] = 36;
                                    Primitive(p).erase("indices");
                                  },
                                  [](Mesh& m) {
                                    // Starts from a new Mesh because vertices are repeated here,
                                    // so nothing of the box's arrays can be kept as it is.
                                    Mesh flat;
                                    for (std::uint32_t index : m.indices) {
                                      flat.positions.insert(flat.positions.end(), m.positions.begin() + 3 * index,
                                                            m.positions.begin() + 3 * index + 3);
                                      flat.normals.insert(flat.normals.end(), m.normals.begin() + 3 * index,
                                                          m.normals.begin() + 3 * index + 3);
                                      // The size before the push is the next number, which gives
                                      // 0, 1, 2 up to 35: the reader is expected to supply the
                                      // indices that the file leaves out.
                                      flat.indices.push_back(static_cast<std::uint32_t>(flat.indices.size()));
                                    }
                                    flat.colour = m.colour;
                                    m = flat;
                                  }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(GlbSimilar, ExtraChunksAfterTheBinaryOneAreSkipped) {
  std::string bytes = GlbBytes(Sample(), "box");
  // The length 12 is given because the text holds zero bytes, at the first of which a plain
  // conversion would stop. It is a whole chunk: its length 4, the type XTRA and 4 bytes of data.
  bytes += std::string("\x04\x00\x00\x00XTRA\x01\x02\x03\x04", 12);
  // The header's length has to cover the added chunk, or the file would be refused before the
  // chunk was reached.
  PutWord(bytes, 8, static_cast<std::uint32_t>(bytes.size()));
  const ReadResult read = ReadGlb(AsBytes(bytes));
  ASSERT_TRUE(read.mesh) << read.reason;
  EXPECT_EQ(read.mesh->indices, Sample().indices);
}

}  // namespace
}  // namespace vlx::shapes::test
