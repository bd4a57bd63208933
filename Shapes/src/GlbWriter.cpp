// Writing a mesh as binary glTF, through tinygltf.
#include <tiny_gltf.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "VLXPlatform.h"
#include "VLXShapes.h"

namespace vlx::shapes {

namespace {

// Turns a checked mesh into one binary glTF image in memory and stores that image on disk so that
// readers find either the old file or the complete new one. GlbBytes validates, packs positions,
// normals and indices into a single buffer, then describes them through views, accessors, a
// material, a mesh, a node and a scene, which refer to each other by index. StoreGlb calls it
// before touching the file system, so a rejected mesh leaves the disk as it was. It then creates,
// fills, syncs and closes a temporary file and renames it, in that order. The process-wide serial
// counter is the only state shared between calls.
constexpr const char* kGenerator = "VLXCommonDocument";
constexpr double kRoughness = 0.6;

// Whether text is well-formed UTF-8 (the JSON writer refuses anything else).
bool IsUtf8(std::string_view text) {
  // Walks one sequence at a time, with i on a lead byte. For C3 A9 the lead gives extra 1 and code
  // 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9. Empty text passes.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // The range starts at C2 because C0 and C1 could only encode values below 0x80. Two-byte
      // overlong forms therefore end here, and the later check needs to cover just the longer
      // ones.
      extra = 1, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code = lead & 0x07u;
    } else {
      return false;
    }
    // Catches a sequence cut off by the end of the text before the loop reads past it. A lone C3
    // as last byte leaves 1 byte, and 1 <= 1 fails.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

template <class T>
void AppendBytes(std::vector<unsigned char>& out, const std::vector<T>& values) {
  // Copies the raw bytes of the values, so T must be trivially copyable. An empty vector may have
  // a null data pointer, hence the guard around memcpy.
  const std::size_t at = out.size();
  out.resize(at + values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

// Returns the view's index, which is how accessors name it. The offset counts from the start of
// buffer 0, so the model must hold its data in that one buffer.
int AddView(tinygltf::Model& model, std::size_t offset, std::size_t length, int target) {
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = offset;
  view.byteLength = length;
  view.target = target;
  model.bufferViews.push_back(view);
  return static_cast<int>(model.bufferViews.size() - 1);
}

// The accessor's own byte offset stays at its default of zero, so its elements begin where the
// view begins. The count is in elements, not bytes: a VEC3 accessor counts vertices.
int AddAccessor(tinygltf::Model& model, int view, int componentType, int type, std::size_t count) {
  tinygltf::Accessor accessor;
  accessor.bufferView = view;
  accessor.componentType = componentType;
  accessor.type = type;
  accessor.count = count;
  model.accessors.push_back(accessor);
  return static_cast<int>(model.accessors.size() - 1);
}

}  // namespace

std::string GlbBytes(const Mesh& mesh, std::string_view name) {
  if (std::string flaw = Flaw(mesh); !flaw.empty()) throw std::invalid_argument("the mesh cannot be written: " + flaw);
  if (!IsUtf8(name)) throw std::invalid_argument("the mesh's name is not UTF-8");
  const std::size_t vertices = mesh.Vertices();
  const bool shortIndices = vertices < 65536;
  const std::size_t indexBytes = mesh.indices.size() * (shortIndices ? 2 : 4);
  // The file's lengths are 32-bit; the JSON chunk and the headers take far less than a
  // megabyte.
  constexpr std::size_t kMostBin = std::numeric_limits<std::uint32_t>::max() - (std::size_t{1} << 20);
  if (vertices > kMostBin / 24 || indexBytes > kMostBin - 24 * vertices)
    throw std::invalid_argument("the mesh is too large for a binary glTF file (4 GiB)");
  // The writer gives an accessor's byteOffset as an int.
  if (!mesh.groups.empty() && indexBytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("the mesh's groups are too large for a binary glTF file (2 GiB of indices)");

  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = kGenerator;

  tinygltf::Buffer buffer;
  // Positions, normals, indices: each view starts on a multiple of four bytes (twelve a
  // vertex before the indices); the chunk's padding comes from the writer.
  buffer.data.reserve(24 * vertices + indexBytes);
  AppendBytes(buffer.data, mesh.positions);
  AppendBytes(buffer.data, mesh.normals);
  if (shortIndices) {
    std::vector<std::uint16_t> narrow(mesh.indices.begin(), mesh.indices.end());
    AppendBytes(buffer.data, narrow);
  } else {
    AppendBytes(buffer.data, mesh.indices);
  }
  model.buffers.push_back(std::move(buffer));

  const std::size_t vertexBytes = 12 * vertices;
  const int positionView = AddView(model, 0, vertexBytes, TINYGLTF_TARGET_ARRAY_BUFFER);
  const int normalView = AddView(model, vertexBytes, vertexBytes, TINYGLTF_TARGET_ARRAY_BUFFER);
  const int indexView = AddView(model, 2 * vertexBytes, indexBytes, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);

  const int position = AddAccessor(model, positionView, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
  {
    // The format asks for the bounds of the positions, exactly as the floats are.
    const Box box = BoundsOf(mesh);
    tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(position)];
    accessor.minValues.assign(box.min.begin(), box.min.end());
    accessor.maxValues.assign(box.max.begin(), box.max.end());
  }
  const int normal = AddAccessor(model, normalView, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
  // One primitive a group (one of all the triangles without groups), each with its
  // indices as an accessor into the one view of them, and a material of its own.
  const std::size_t indexSize = shortIndices ? 2 : 4;
  const std::vector<Group> groups =
      mesh.groups.empty() ? std::vector<Group>{Group{mesh.Triangles(), mesh.colour}} : mesh.groups;
  tinygltf::Mesh gltfMesh;
  gltfMesh.name = std::string(name);
  std::size_t first = 0;  // the group's first triangle
  for (const Group& group : groups) {
    const int indices = AddAccessor(
        model, indexView, shortIndices ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
        TINYGLTF_TYPE_SCALAR, 3 * group.triangles);
    model.accessors.back().byteOffset = 3 * first * indexSize;
    first += group.triangles;

    tinygltf::Material material;
    material.pbrMetallicRoughness.baseColorFactor.assign(group.colour.begin(), group.colour.end());
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = kRoughness;
    model.materials.push_back(material);

    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] = normal;
    primitive.indices = indices;
    primitive.material = static_cast<int>(model.materials.size() - 1);
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    gltfMesh.primitives.push_back(primitive);
  }
  model.meshes.push_back(gltfMesh);

  // The part's frame has z up, glTF's y: a quarter turn about x takes z to y.
  tinygltf::Node node;
  node.name = std::string(name);
  node.mesh = 0;
  node.rotation = {-std::sqrt(0.5), 0.0, 0.0, std::sqrt(0.5)};
  model.nodes.push_back(node);

  tinygltf::Scene scene;
  scene.nodes.push_back(0);
  model.scenes.push_back(scene);
  model.defaultScene = 0;

  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToStream(&model, out, false, true) || !out)
    throw std::runtime_error("the binary glTF could not be written");
  return std::move(out).str();
}

namespace {

std::string SystemError(int error) { return std::strerror(error); }

// The temporary files' serial numbers in this process.
std::atomic<unsigned> serial{0};

}  // namespace

void StoreGlb(const std::filesystem::path& file, const Mesh& mesh, std::string_view name) {
  const std::string bytes = GlbBytes(mesh, name);
  // Through a symbolic link its target is replaced, the link stays.
  std::error_code linkError;
  const bool link = std::filesystem::symlink_status(file, linkError).type() == std::filesystem::file_type::symlink;
  const std::filesystem::path resolved = link ? std::filesystem::weakly_canonical(file, linkError) : file;
  if (link && linkError)
    throw std::runtime_error(platform::TextOf(file) + ": its link cannot be followed: " + linkError.message());
  const std::string target = platform::TextOf(resolved);
  const auto failed = [&](const std::string& step, int error) {
    throw std::runtime_error(target + ": " + step + ": " + SystemError(error));
  };
  platform::Status status;
  const bool exists = platform::StatusOf(target, status);
  if (exists && status.type != platform::Type::Regular)
    throw std::runtime_error(target + ": is no regular file, so it is not replaced");

  // A temporary beside the file, under a name of this process's own, renamed over it once
  // written and synced: the file is the old one or the whole new one, never a part.
  const std::filesystem::path folder = resolved.has_parent_path() ? resolved.parent_path() : std::filesystem::path(".");
  const std::string stem = platform::TextOf(
      folder / platform::PathOf("." + platform::TextOf(resolved.filename()) + "." + std::to_string(platform::ProcessId()) + "."));
  std::string temporary;
  platform::File out;
  for (int attempt = 0; attempt < 100 && !out.IsOpen(); ++attempt) {
    temporary = stem + std::to_string(serial.fetch_add(1)) + ".tmp";
    if (!out.Create(temporary) && errno != EEXIST && errno != EINTR) break;
  }
  if (!out.IsOpen()) failed("cannot create a temporary file beside it", errno);
  const auto drop = [&](const std::string& step) {
    const int error = errno;
    out.Close();
    platform::Remove(temporary);
    failed(step, error);
  };
  // A replaced file keeps its mode.
  if (exists && !out.SetMode(status.mode)) drop("cannot give the new file the old one's mode");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long written = out.Write(bytes.data() + done, bytes.size() - done);
    if (written <= 0) drop("cannot write " + temporary);
    done += static_cast<std::size_t>(written);
  }
  if (!out.Sync()) drop("cannot sync " + temporary);
  if (!out.Close()) drop("cannot close " + temporary);
  if (!platform::Replace(temporary, target)) drop("cannot rename " + temporary + " over it");
}

}  // namespace vlx::shapes
