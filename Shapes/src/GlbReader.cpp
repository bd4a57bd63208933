// Reading a mesh from binary glTF. The bytes are untrusted: the header, the chunks and
// every member used are checked before use, with overflow-safe arithmetic, against the
// file and against the limits; a refusal says where.
#include <algorithm>
#include <array>
#include <bit>
#include <boost/json.hpp>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ShapesInternal.h"
#include "VLXPlatform.h"
#include "VLXShapes.h"

namespace vlx::shapes {

// Word, Vectors and Indices copy the file's bytes straight into integers and floats with no
// swapping, so a big-endian build has to stop here rather than misread every number.
static_assert(std::endian::native == std::endian::little, "the files' numbers are little-endian, as this machine's");

namespace {

namespace json = boost::json;
using detail::Number;

constexpr std::uint32_t kMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kBinChunk = 0x004E4942;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
// How deep the JSON may nest: the members read are four levels down, extensions and
// extras a few more.
constexpr std::size_t kJsonDepth = 32;

// These are compared with the componentType and mode that the file gives. Resolve takes only the
// component types its caller lists, and a primitive without a mode counts as kTriangles.
constexpr int kUnsignedByte = 5121;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kFloat = 5126;
constexpr int kTriangles = 4;

// Why the bytes are no mesh file; thrown inside the reader and caught at its door.
struct Refusal {
  // Becomes ReadResult::reason unchanged, so it has to name the place in the file by itself, such
  // as "bufferViews[1]".
  std::string reason;
};

// Being noreturn lets the checks read as plain guards: the code after a failed check is not
// reached, and Whole can end in a call to it without returning a value.
[[noreturn]] void Refuse(std::string reason) { throw Refusal{std::move(reason)}; }

// Picks the singular for exactly 1: Count(1, "byte", "bytes") gives "1 byte", and 0 gives "0
// bytes".
std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The caller must have made sure that four bytes are left at `at`; nothing is checked here. The
// memcpy makes the read valid at any alignment.
std::uint32_t Word(std::span<const std::byte> bytes, std::size_t at) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

// The text takes 11 chars at most: "0x", eight digits and the terminating zero.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The members of the JSON read, each checked as it is taken.
const json::object& ObjectAt(const json::value& value, const std::string& where) {
  // `where` is the path of the value in the JSON and starts the refusal, so callers pass the full
  // path and not just the member's name.
  if (!value.is_object()) Refuse(where + " is not an object");
  return value.get_object();
}

const json::array& ArrayAt(const json::value& value, const std::string& where) {
  if (!value.is_array()) Refuse(where + " is not an array");
  return value.get_array();
}

// A member that is an index, a count or a length: a non-negative integer.
std::optional<std::uint64_t> Whole(const json::object& object, std::string_view key, const std::string& where) {
  // A missing member gives nullopt, so that each caller decides whether to use a default, as for
  // byteOffset, or to refuse, as RequiredWhole does. A member that is present but of the wrong
  // kind is refused either way.
  const json::value* value = object.if_contains(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_uint64()) return value->get_uint64();
  // Boost.JSON parses a whole number that fits as int64 and uses uint64 only above that range, so
  // both kinds must be taken. A number written as 96.0 or 1e2 is parsed as a double and is
  // refused.
  if (value->is_int64() && value->get_int64() >= 0) return static_cast<std::uint64_t>(value->get_int64());
  Refuse(where + "." + std::string(key) + " is not a non-negative integer");
}

std::uint64_t RequiredWhole(const json::object& object, std::string_view key, const std::string& where) {
  const std::optional<std::uint64_t> value = Whole(object, key, where);
  if (!value) Refuse(where + " has no " + std::string(key));
  return *value;
}

// Element `index` of the top-level array `name`, an object.
const json::object& Element(const json::object& root, std::string_view name, std::uint64_t index) {
  const std::string where = std::string(name) + "[" + std::to_string(index) + "]";
  const json::value* value = root.if_contains(name);
  // A missing array counts as one of size 0, so any index into it is refused on the next line.
  // That is also what makes the use of `value` in the return valid: it is not null once index <
  // size.
  const std::size_t size = value == nullptr ? 0 : ArrayAt(*value, std::string(name)).size();
  if (index >= size) Refuse(where + " does not exist (the file has " + std::to_string(size) + ")");
  return ObjectAt(value->get_array()[static_cast<std::size_t>(index)], where);
}

// Both members are views into the bytes given to the reader and own nothing, so those bytes must
// outlive them. `bin` stays unset when the file's second chunk is not a binary one, which differs
// from a binary chunk of length 0.
struct Chunks {
  std::string_view json;
  std::optional<std::span<const std::byte>> bin;
};

// Walks the chunks from byte 12 to the end of the file, keeping `at` <= `size` throughout so that
// `size - at` cannot wrap. The whole chain is checked, also past the two chunks that are kept: a
// broken length in a later chunk refuses the file.
Chunks SplitChunks(std::span<const std::byte> bytes, const Limits& limits) {
  const std::size_t size = bytes.size();
  // The size limit comes first and the header's length next, before Word reads at bytes 0, 4 and
  // 8.
  if (size > limits.fileBytes)
    Refuse("the file is " + std::to_string(size) + " bytes, past the limit of " + std::to_string(limits.fileBytes));
  if (size < kHeaderBytes)
    Refuse("the file is " + Count(size, "byte", "bytes") + ", shorter than binary glTF's header of 12");
  if (Word(bytes, 0) != kMagic) Refuse("the file does not start as binary glTF does (\"glTF\")");
  if (const std::uint32_t version = Word(bytes, 4); version != 2)
    Refuse("the header's version is " + std::to_string(version) + ", not 2");
  // The two must be equal, so bytes after the glTF data are refused just as a cut-off file is. The
  // field has 32 bits, so a larger file cannot match it.
  if (const std::uint32_t length = Word(bytes, 8); length != size)
    Refuse("the header's length is " + std::to_string(length) + " bytes, the file's " + std::to_string(size));

  Chunks chunks;
  std::size_t at = kHeaderBytes;
  // Each round moves `at` by at least the 8 bytes of a chunk header, so chunks of length 0 cannot
  // keep the loop from ending.
  for (int index = 0; at < size; ++index) {
    // Named only for a refusal: a file may hold many small chunks.
    const auto where = [&, start = at] {
      return "chunk " + std::to_string(index) + " (at byte " + std::to_string(start) + ")";
    };
    if (size - at < kChunkHeaderBytes)
      Refuse(where() + ": " + Count(size - at, "byte", "bytes") + " left, too few for a chunk's header");
    const std::uint32_t length = Word(bytes, at);
    const std::uint32_t type = Word(bytes, at + 4);
    at += kChunkHeaderBytes;
    // Compared with what is left rather than as at + length, which could wrap where size_t has 32
    // bits. With 100 bytes in the file, `at` at 20 and a length of 90, 90 > 80 refuses it as 10
    // bytes past the end.
    if (length > size - at)
      Refuse(where() + ": its length " + std::to_string(length) + " reaches " + std::to_string(length - (size - at)) +
             " bytes past the end of the file");
    const std::span<const std::byte> data = bytes.subspan(at, length);
    if (index == 0) {
      // The first chunk must be the JSON one. Its length is held to limits.jsonBytes here, before
      // ParseJson builds anything from it.
      if (type != kJsonChunk) Refuse(where() + ": of type " + Hex(type) + ", not the JSON chunk");
      if (length > limits.jsonBytes)
        Refuse(where() + ": the JSON chunk is " + std::to_string(length) + " bytes, past the limit of " +
               std::to_string(limits.jsonBytes));
      // Padded to four bytes, so that the binary chunk's data is aligned.
      if (length % 4 != 0)
        Refuse(where() + ": the JSON chunk's length " + std::to_string(length) + " is not a multiple of 4");
      // The text still includes the chunk's padding, and it is a view with no terminating zero.
      chunks.json = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
    } else if (index == 1 && type == kBinChunk) {
      // Only a chunk directly after the JSON is taken; a binary chunk further on is skipped like
      // the unknown types. With a JSON chunk of 96 bytes its data start at 12 + 8 + 96 + 8 = 124,
      // a multiple of four, which the alignment check in Resolve builds on.
      chunks.bin = data;
    }
    // Chunks of other types are for extensions and are skipped.
    at += length;
  }
  if (at == kHeaderBytes) Refuse("the file has no JSON chunk");
  return chunks;
}

// Returns an object that owns its contents, so the text is not needed afterwards. Parsing reports
// through `error` instead of throwing, and each failure is turned into a Refusal.
json::object ParseJson(std::string_view text) {
  json::parse_options options;
  options.max_depth = kJsonDepth;
  boost::system::error_code error;
  json::value value = json::parse(json::string_view(text.data(), text.size()), error, {}, options);
  // Tested before the general error, since too much nesting also sets `error` and would otherwise
  // be reported as text that is not JSON.
  if (error == json::error::too_deep) Refuse("the JSON chunk nests deeper than " + std::to_string(kJsonDepth));
  if (error) Refuse("the JSON chunk is not JSON: " + error.message());
  if (!value.is_object()) Refuse("the JSON chunk is not an object");
  return std::move(value.get_object());
}

// An accessor resolved to its bytes in the binary chunk.
struct Elements {
  // Filled in by Resolve once all its checks have passed. From then on `count` is at least 1 and
  // each element i below it lies at first + i * stride inside the binary chunk, so Vectors and
  // Indices read without bounds checks of their own. The pointer is into the caller's bytes.
  const std::byte* first = nullptr;
  std::uint64_t count = 0;
  std::uint64_t stride = 0;
  int componentType = 0;
};

// Follows the file's chain from accessor to buffer view to buffer 0 and copies the numbers out. It
// keeps a reference to the JSON root and a view of the binary chunk, so both must outlive it;
// ReadMesh holds them as locals declared earlier.
class Reader {
 public:
  Reader(const json::object& root, std::optional<std::span<const std::byte>> bin) : root_(root), bin_(bin) {}

  // The accessor `index`, of `components` numbers an element of one of the component
  // types allowed, with at most `most` elements (`kind`), or of triangles, three
  // elements each, with at most `most` of them.
  Elements Resolve(std::uint64_t index, std::size_t components, std::initializer_list<int> componentTypes,
                   std::uint64_t most, const char* kind, bool triangles = false) const {
    const std::string where = "accessors[" + std::to_string(index) + "]";
    const json::object& accessor = Element(root_, "accessors", index);
    // Refused rather than ignored: a sparse accessor replaces some of its elements, so reading
    // only its base data would give a wrong mesh.
    if (accessor.contains("sparse")) Refuse(where + ": sparse accessors are not read");
    const std::optional<std::uint64_t> viewIndex = Whole(accessor, "bufferView", where);
    if (!viewIndex) Refuse(where + " has no bufferView");
    const std::uint64_t componentType = RequiredWhole(accessor, "componentType", where);
    // Compared at its full 64 bits, so a huge value cannot match by being cut short, and the cast
    // to int at the end loses nothing.
    if (std::find(componentTypes.begin(), componentTypes.end(), componentType) == componentTypes.end())
      Refuse(where + ": componentType " + std::to_string(componentType) + " is not one for " + kind);
    // The final 4 covers both kUnsignedInt and kFloat. It holds only because the check above let
    // through nothing but the listed types; a new type of another size needs a case here.
    const std::uint64_t componentBytes = componentType == kUnsignedByte ? 1 : componentType == kUnsignedShort ? 2 : 4;
    const json::value* type = accessor.if_contains("type");
    if (type == nullptr || !type->is_string()) Refuse(where + " has no type");
    const std::string_view wanted = components == 3 ? "VEC3" : "SCALAR";
    if (type->get_string() != wanted)
      Refuse(where + ": type " + std::string(type->get_string()) + ", not " + std::string(wanted) + " for " + kind);
    // An explicit false is the same as no member. True, or a value that is no boolean, is refused,
    // since the numbers are used as stored and not scaled.
    if (const json::value* normalized = accessor.if_contains("normalized");
        normalized != nullptr && !(normalized->is_bool() && !normalized->get_bool()))
      Refuse(where + ": normalized numbers are not read for " + kind);
    const std::uint64_t count = RequiredWhole(accessor, "count", where);
    // Must come before the range arithmetic below, which uses count - 1.
    if (count == 0) Refuse(where + ": count is 0");
    if (triangles && count % 3 != 0) Refuse(where + ": " + std::to_string(count) + " indices are not three a triangle");
    // Bounds the vectors that Vectors and Indices allocate from `count`. For triangles the limit
    // is in triangles: with `most` at 4, 15 indices are 5 triangles and are refused, while 12
    // pass.
    if ((triangles ? count / 3 : count) > most)
      Refuse(where + ": " + std::to_string(triangles ? count / 3 : count) + " " + (triangles ? "triangles" : kind) +
             ", past the limit of " + std::to_string(most));
    const std::uint64_t offset = Whole(accessor, "byteOffset", where).value_or(0);

    const std::string viewWhere = "bufferViews[" + std::to_string(*viewIndex) + "]";
    const json::object& view = Element(root_, "bufferViews", *viewIndex);
    const std::span<const std::byte> buffer = Buffer(RequiredWhole(view, "buffer", viewWhere), viewWhere);
    const std::uint64_t viewOffset = Whole(view, "byteOffset", viewWhere).value_or(0);
    const std::uint64_t viewLength = RequiredWhole(view, "byteLength", viewWhere);
    // The offset is tested first so that the subtraction cannot wrap, and the sum of the two is
    // not formed: it could overflow for numbers taken from the file.
    if (viewOffset > buffer.size() || viewLength > buffer.size() - viewOffset)
      Refuse(viewWhere + ": " + Past(viewOffset, viewLength, buffer.size()) + " past the end of buffers[0]");
    const std::uint64_t elementBytes = components * componentBytes;
    std::uint64_t stride = elementBytes;
    // A stride lets several accessors share one view: positions and normals interleaved have
    // elements of 12 bytes, 24 apart. Without one the elements are packed, and elementBytes is the
    // step.
    if (const std::optional<std::uint64_t> byteStride = Whole(view, "byteStride", viewWhere)) {
      if (*byteStride < 4 || *byteStride > 252 || *byteStride % 4 != 0)
        Refuse(viewWhere + ": byteStride " + std::to_string(*byteStride) + " is not a multiple of 4 from 4 to 252");
      if (*byteStride < elementBytes)
        Refuse(viewWhere + ": byteStride " + std::to_string(*byteStride) + " is less than " + where + "'s " +
               std::to_string(elementBytes) + " bytes an element");
      stride = *byteStride;
    }
    // The views' data start on a multiple of four bytes in the file (the binary chunk's
    // data does), so this aligns each number in memory as in the file.
    if ((viewOffset + offset) % componentBytes != 0)
      Refuse(where + ": its data at byte " + std::to_string(viewOffset) + " + " + std::to_string(offset) +
             " of buffers[0] is not aligned to its " + std::to_string(componentBytes) + "-byte numbers");
    // The last element ends at offset + stride (count - 1) + elementBytes.
    std::uint64_t end = 0;
    // A worked case: stride 24, count 4, offset 12 and elements of 12 bytes give 24 * 3 + 12 + 12
    // = 96, so a view of 96 bytes is just long enough. The last element needs only its own bytes,
    // not a whole stride. All three values come from the file, so every step is checked for
    // overflow.
    if (__builtin_mul_overflow(stride, count - 1, &end) || __builtin_add_overflow(end, offset, &end) ||
        __builtin_add_overflow(end, elementBytes, &end))
      Refuse(where + ": its " + std::to_string(count) + " elements reach far past the end of " + viewWhere);
    if (end > viewLength)
      Refuse(where + ": " + std::to_string(end - viewLength) + " bytes past the end of " + viewWhere);
    Elements elements;
    // Formed only now, when the view is known to lie in the buffer and the elements in the view.
    elements.first = buffer.data() + viewOffset + offset;
    elements.count = count;
    elements.stride = stride;
    elements.componentType = static_cast<int>(componentType);
    return elements;
  }

  // Returns the numbers packed three an element whatever the stride, so interleaved and packed
  // files give the same vector. `most` counts elements, not floats.
  std::vector<float> Vectors(std::uint64_t index, std::uint64_t most, const char* kind) const {
    const Elements elements = Resolve(index, 3, {kFloat}, most, kind);
    std::vector<float> values(static_cast<std::size_t>(elements.count) * 3);
    for (std::size_t i = 0; i < elements.count; ++i) {
      // Copied rather than read through a float pointer, since the source is an array of bytes.
      std::memcpy(&values[3 * i], elements.first + i * elements.stride, 3 * sizeof(float));
      for (std::size_t k = 0; k < 3; ++k)
        if (!std::isfinite(values[3 * i + k]))
          Refuse("accessors[" + std::to_string(index) + "]: element " + std::to_string(i) + " is not finite (" +
                 Number(detail::Wide(values[3 * i + k])) + ")");
    }
    return values;
  }

  // Widens every index to 32 bits whatever its size in the file. `most` is in triangles, while
  // `vertices` is the bound each index must stay below.
  std::vector<std::uint32_t> Indices(std::uint64_t index, std::uint64_t most, std::uint64_t vertices) const {
    const Elements elements = Resolve(index, 1, {kUnsignedByte, kUnsignedShort, kUnsignedInt}, most, "indices", true);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(elements.count));
    for (std::size_t i = 0; i < elements.count; ++i) {
      const std::byte* at = elements.first + i * elements.stride;
      std::uint32_t value = 0;
      if (elements.componentType == kUnsignedByte) {
        value = std::to_integer<std::uint32_t>(*at);
      } else if (elements.componentType == kUnsignedShort) {
        std::uint16_t narrow = 0;
        std::memcpy(&narrow, at, sizeof narrow);
        value = narrow;
      } else {
        std::memcpy(&value, at, sizeof value);
      }
      // With 8 vertices, 7 is the last index taken and 8 is refused. Without this check an index
      // could lead users of the mesh past the end of its positions.
      if (value >= vertices)
        Refuse("accessors[" + std::to_string(index) + "]: index " + std::to_string(i) + " (" + std::to_string(value) +
               ") is past the " + Count(vertices, "vertex", "vertices"));
      values[i] = value;
    }
    return values;
  }

 private:
  // What the bytes past a range's end are, for a reason.
  static std::string Past(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Called only for a range known to reach past `size`, so end - size cannot wrap. An offset of
    // 80 and a length of 40 in 100 bytes give "20 bytes"; a sum that overflows gives "far", which
    // still fits the caller's sentence.
    std::uint64_t end = 0;
    if (__builtin_add_overflow(offset, length, &end)) return "far";
    return std::to_string(end - size) + " bytes";
  }

  // Buffer `index`: only buffer 0 is read, the binary chunk's data.
  std::span<const std::byte> Buffer(std::uint64_t index, const std::string& user) const {
    if (index != 0) Refuse(user + ": buffer " + std::to_string(index) + " is not the file's own (buffers[0])");
    const json::object& buffer = Element(root_, "buffers", 0);
    if (buffer.contains("uri")) Refuse("buffers[0] has a uri: only the data in the file itself is read");
    if (!bin_) Refuse("buffers[0]: the file has no binary chunk to hold it");
    const std::uint64_t length = RequiredWhole(buffer, "byteLength", "buffers[0]");
    // The declared length may be less than the chunk's, as when 97 bytes of data are padded to
    // 100. The span returned has the declared length, so a view that reaches into the padding is
    // refused.
    if (length > bin_->size())
      Refuse("buffers[0]: its byteLength " + std::to_string(length) + " is " + std::to_string(length - bin_->size()) +
             " bytes past the end of the binary chunk");
    return bin_->first(static_cast<std::size_t>(length));
  }

  const json::object& root_;
  std::optional<std::span<const std::byte>> bin_;
};

// Has three outcomes: no material gives the mesh's own default, a material without a factor gives
// white, and a factor is checked and taken. A material index that does not exist is refused by
// Element, not replaced by a default.
std::array<float, 4> BaseColour(const json::object& root, const json::object& primitive, const std::string& where) {
  const std::optional<std::uint64_t> index = Whole(primitive, "material", where);
  if (!index) return Mesh{}.colour;
  const std::string materialWhere = "materials[" + std::to_string(*index) + "]";
  const json::object& material = Element(root, "materials", *index);
  // glTF's own default where the material gives no factor.
  std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
  const json::value* pbr = material.if_contains("pbrMetallicRoughness");
  if (pbr == nullptr) return colour;
  const std::string pbrWhere = materialWhere + ".pbrMetallicRoughness";
  const json::value* factor = ObjectAt(*pbr, pbrWhere).if_contains("baseColorFactor");
  if (factor == nullptr) return colour;
  const std::string factorWhere = pbrWhere + ".baseColorFactor";
  const json::array& numbers = ArrayAt(*factor, factorWhere);
  if (numbers.size() != 4) Refuse(factorWhere + " has " + std::to_string(numbers.size()) + " numbers, not 4");
  for (std::size_t i = 0; i < 4; ++i) {
    if (!numbers[i].is_number()) Refuse(factorWhere + "[" + std::to_string(i) + "] is not a number");
    // Converts whole numbers too, so a factor written as [1, 0, 0, 1] is read like one with
    // decimals.
    const double value = numbers[i].to_number<double>();
    // Written as a negated "within", so that a NaN would fail it as well; value < 0 || value > 1
    // would let one through.
    if (!(value >= 0.0 && value <= 1.0))
      Refuse(factorWhere + "[" + std::to_string(i) + "] (" + Number(value) + ") is not within 0 to 1");
    colour[i] = static_cast<float>(value);
  }
  return colour;
}

// Goes from the bytes to chunks, JSON and file-wide requirements, then to the shared vertices, the
// triangles and colours, and a last check of the whole. Each step relies on the ones before, and
// the first fault ends it by a throw, so no partly read mesh is returned.
Mesh ReadMesh(std::span<const std::byte> bytes, const Limits& limits) {
  const Chunks chunks = SplitChunks(bytes, limits);
  const json::object root = ParseJson(chunks.json);

  const json::value* asset = root.if_contains("asset");
  if (asset == nullptr) Refuse("the file has no asset");
  const json::value* version = ObjectAt(*asset, "asset").if_contains("version");
  if (version == nullptr || !version->is_string()) Refuse("asset has no version");
  // The dot is part of the test: "2.0" and "2.1" pass, while "2" and "20.0" do not.
  if (!version->get_string().starts_with("2."))
    Refuse("asset.version is " + std::string(version->get_string()) + ", not 2.x");
  if (const json::value* required = root.if_contains("extensionsRequired")) {
    const json::array& names = ArrayAt(*required, "extensionsRequired");
    // One required extension of any name is enough to refuse, as the file says it cannot be read
    // properly without it. An empty array passes.
    if (!names.empty())
      Refuse("the file requires the extension " +
             (names[0].is_string() ? std::string(names[0].get_string()) : std::string("extensionsRequired[0]")) +
             ", which is not read");
  }

  const json::value* meshes = root.if_contains("meshes");
  if (meshes == nullptr || ArrayAt(*meshes, "meshes").empty()) Refuse("the file has no mesh");
  // Taken directly from the first mesh, without looking at scenes or nodes, so positions come back
  // as stored and a node's transform is not applied.
  const json::object& mesh = ObjectAt(meshes->get_array()[0], "meshes[0]");
  const json::value* primitives = mesh.if_contains("primitives");
  if (primitives == nullptr || ArrayAt(*primitives, "meshes[0].primitives").empty())
    Refuse("meshes[0] has no primitives");
  const json::array& all = primitives->get_array();
  // Checked before any vertex is read, and it bounds the loop over the primitives and the groups
  // reserved for them.
  if (all.size() > kMaxGroups)
    Refuse("meshes[0] has " + std::to_string(all.size()) + " primitives, more than " + std::to_string(kMaxGroups));
  // The vertex accessors of a primitive: each is a triangle list of positions and normals.
  struct Vertices {
    std::uint64_t position = 0, normal = 0;
  };
  // Returns accessor numbers only and reads no data, so the later primitives can be compared with
  // the first one without copying their vertices again.
  const auto vertexAccessors = [&](const json::object& primitive, const std::string& where) {
    if (const std::optional<std::uint64_t> mode = Whole(primitive, "mode", where); mode && *mode != kTriangles)
      Refuse(where + ": mode " + std::to_string(*mode) + ", not triangles (4)");
    const json::value* attributesValue = primitive.if_contains("attributes");
    if (attributesValue == nullptr) Refuse(where + " has no attributes");
    const json::object& attributes = ObjectAt(*attributesValue, where + ".attributes");
    const std::optional<std::uint64_t> position = Whole(attributes, "POSITION", where + ".attributes");
    if (!position) Refuse(where + " has no POSITION");
    const std::optional<std::uint64_t> normal = Whole(attributes, "NORMAL", where + ".attributes");
    if (!normal) Refuse(where + " has no NORMAL");
    return Vertices{*position, *normal};
  };
  const std::string where = "meshes[0].primitives[0]";
  const json::object& primitive = ObjectAt(all[0], where);
  const Vertices shared = vertexAccessors(primitive, where);

  const Reader reader(root, chunks.bin);
  Mesh result;
  // Positions come first because their count is the bound for the rest: at most that many normals
  // are read, and every index must be below it.
  result.positions = reader.Vectors(shared.position, limits.vertices, "vertices");
  const std::size_t vertices = result.Vertices();
  result.normals = reader.Vectors(shared.normal, vertices, "normals");
  // Resolve has already refused more normals than vertices, so this catches too few.
  if (result.normals.size() != result.positions.size())
    Refuse(where + ": " + Count(result.normals.size() / 3, "normal", "normals") + " for " +
           Count(vertices, "vertex", "vertices"));
  if (const std::optional<std::uint64_t> indices = Whole(primitive, "indices", where)) {
    result.indices = reader.Indices(*indices, limits.triangles, vertices);
  } else {
    // Without indices the vertices are taken three a triangle.
    if (all.size() > 1) Refuse(where + " has no indices, which a primitive of several needs");
    if (vertices % 3 != 0)
      Refuse(where + ": " + Count(vertices, "vertex", "vertices") + " without indices are not three a triangle");
    if (vertices / 3 > limits.triangles)
      Refuse(where + ": " + std::to_string(vertices / 3) + " triangles, past the limit of " +
             std::to_string(limits.triangles));
    // Numbers the vertices in order, so six of them become the triangles 0, 1, 2 and 3, 4, 5.
    // Users of a Mesh then find indices whether or not the file had them.
    result.indices.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i) result.indices[i] = static_cast<std::uint32_t>(i);
  }
  result.colour = BaseColour(root, primitive, where);
  if (all.size() > 1) {
    // The other primitives: groups over the first one's vertices, their triangles after
    // those of the ones before, within the one limit of triangles.
    result.groups.reserve(all.size());
    // Added before the loop appends to the indices, while Triangles() still counts the first
    // primitive's alone. A file with a single primitive gets no groups, only `colour`.
    result.groups.push_back(Group{result.Triangles(), result.colour});
    for (std::size_t p = 1; p < all.size(); ++p) {
      const std::string at = "meshes[0].primitives[" + std::to_string(p) + "]";
      const json::object& other = ObjectAt(all[p], at);
      const Vertices own = vertexAccessors(other, at);
      // Compares the accessors' numbers, not their contents: equal data under another accessor is
      // refused, because the mesh has one set of vertices for all its groups.
      if (own.position != shared.position || own.normal != shared.normal)
        Refuse(at + ": its POSITION and NORMAL are accessors[" + std::to_string(own.position) + "] and accessors[" +
               std::to_string(own.normal) + "], not primitives[0]'s accessors[" + std::to_string(shared.position) +
               "] and accessors[" + std::to_string(shared.normal) + "]");
      const std::optional<std::uint64_t> indices = Whole(other, "indices", at);
      if (!indices) Refuse(at + " has no indices, which a primitive of several needs");
      // The limit passed is what the earlier primitives left over. With a limit of 100 and 60 + 30
      // triangles read, the third may have 10; when nothing is left, any further primitive is
      // refused. This also keeps the subtraction from wrapping.
      const std::vector<std::uint32_t> more =
          reader.Indices(*indices, limits.triangles - result.Triangles(), vertices);
      // The indices need no shift, since they refer to the same vertices. Appending them in the
      // order of the groups is what lets a group be stored as a mere count of triangles.
      result.indices.insert(result.indices.end(), more.begin(), more.end());
      result.groups.push_back(Group{more.size() / 3, BaseColour(root, other, at)});
    }
  }
  // What is read can be written again.
  if (std::string flaw = Flaw(result); !flaw.empty()) Refuse("meshes[0]: " + flaw);
  return result;
}

}  // namespace

// The door at which a Refusal becomes a reason. `mesh` is assigned only when ReadMesh returns, so
// after a refusal it is unset and `reason` is filled. A new check inside the reader should go
// through Refuse, as other exception types are not turned into reasons, apart from bad_alloc.
ReadResult ReadGlb(std::span<const std::byte> bytes, const Limits& limits) {
  ReadResult result;
  try {
    result.mesh = ReadMesh(bytes, limits);
  } catch (const Refusal& refusal) {
    result.reason = refusal.reason;
  } catch (const std::bad_alloc&) {
    result.reason = "out of memory";
  }
  return result;
}

// Checks the file itself and reads it into memory, then leaves everything about its contents to
// ReadGlb. All the questions go to the one opened file, so the file examined is the file read,
// even if the path is given to another meanwhile.
ReadResult LoadGlb(const std::filesystem::path& file, const Limits& limits) {
  ReadResult result;
  // Fills in the shared result and returns a copy, so each check below can refuse in a single
  // return.
  const auto refused = [&](std::string reason) {
    result.reason = std::move(reason);
    return result;
  };
  // Opened without waiting (a FIFO or a device is refused below, not waited on).
  platform::File opened;
  if (!opened.OpenToRead(platform::TextOf(file)))
    return refused("cannot be opened: " + std::string(std::strerror(errno)));
  // The size first, so that a file past the limit is not read at all.
  platform::Status status;
  if (!opened.StatusOf(status)) return refused("cannot be examined: " + std::string(std::strerror(errno)));
  if (status.type != platform::Type::Regular) return refused("is no regular file");
  const auto size = static_cast<std::uint64_t>(status.size);
  if (size > limits.fileBytes)
    return refused("the file is " + std::to_string(size) + " bytes, past the limit of " +
                   std::to_string(limits.fileBytes));
  // Read once, up to one byte more than it had: a file that grew meanwhile is refused.
  std::vector<std::byte> bytes(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  // A read may give fewer bytes than asked for, so it goes on until the buffer is full or a read
  // returns 0, the end of the file.
  while (got < bytes.size()) {
    const long long n = opened.Read(bytes.data() + got, bytes.size() - got);
    if (n < 0) return refused("cannot be read: " + std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // For a file examined at 1000 bytes the buffer has 1001: 1001 read means that it grew, 990 that
  // it shrank, and both are refused.
  if (got != size)
    return refused("changed while it was read (" + std::to_string(size) + " bytes, then " + std::to_string(got) + ")");
  // Drops the spare byte; with it, the header's length would not equal the size that SplitChunks
  // sees.
  bytes.resize(got);
  return ReadGlb(bytes, limits);
}

}  // namespace vlx::shapes
