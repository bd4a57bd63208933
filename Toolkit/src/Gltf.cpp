#include "VLXToolkitGltf.h"

#include <fmt/format.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitExtraction.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitGltfPose.h"
#include "Placement.h"
#include "HostDocument.h"
#include "VLXToolkitPlot.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXShapes.h"

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;
using gltf::Matrix;
using placement::Node;
using placement::Scene;
using placement::Move;
using placement::Moves;
using placement::Animator;

// The most bytes of the binary chunk (the meshes and the animations), past which the
// export is refused: a .glb's lengths are 32-bit.
constexpr std::size_t kMaxBinaryBytes = std::size_t{1} << 30;


std::array<double, 3> Apply(const Matrix& m, const std::array<double, 3>& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// An octahedron of that half-diagonal (m), flat-shaded, about the origin.
vlx::shapes::Mesh Marker(double size) {
  vlx::shapes::Mesh mesh;
  mesh.colour = {0.9f, 0.45f, 0.1f, 1.0f};
  const std::array<double, 3> tips[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int sx : {0, 1})
    for (int sy : {2, 3})
      for (int sz : {4, 5}) {
        std::array<int, 3> corner{sx, sy, sz};
        // Counter-clockwise seen from outside: the order flips with each negative axis.
        const int negatives = (sx == 1) + (sy == 3) + (sz == 5);
        if (negatives % 2 == 1) std::swap(corner[1], corner[2]);
        const float n = static_cast<float>(1 / std::sqrt(3.0));
        const float normal[3] = {sx == 0 ? n : -n, sy == 2 ? n : -n, sz == 4 ? n : -n};
        for (const int tip : corner) {
          for (int k = 0; k < 3; ++k) {
            mesh.positions.push_back(static_cast<float>(tips[tip][static_cast<std::size_t>(k)] * size));
            mesh.normals.push_back(normal[k]);
          }
          mesh.indices.push_back(static_cast<std::uint32_t>(mesh.indices.size()));
        }
      }
  return mesh;
}

// The glTF model being made: its one buffer grows with each view.
class Builder {
 public:
  Builder() {
    model_.asset.version = "2.0";
    model_.asset.generator = "vlxdoc export-gltf";
    model_.buffers.emplace_back();
  }

  int Mesh(const vlx::shapes::Mesh& mesh, const std::string& name) {
    const std::size_t vertices = mesh.Vertices();
    std::array<double, 3> low{}, high{};
    for (int k = 0; k < 3; ++k) {
      low[static_cast<std::size_t>(k)] = std::numeric_limits<double>::infinity();
      high[static_cast<std::size_t>(k)] = -std::numeric_limits<double>::infinity();
    }
    for (std::size_t v = 0; v < vertices; ++v)
      for (std::size_t k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], static_cast<double>(mesh.positions[v * 3 + k]));
        high[k] = std::max(high[k], static_cast<double>(mesh.positions[v * 3 + k]));
      }
    const int positions =
        Accessor(View(mesh.positions.data(), mesh.positions.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                 TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices, {low.begin(), low.end()},
                 {high.begin(), high.end()});
    const int normals =
        Accessor(View(mesh.normals.data(), mesh.normals.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                 TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
    // A primitive a group of colour (one of every triangle without groups), each with its
    // indices in the one view of them and a material of its own.
    const int indexView =
        View(mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    const std::vector<vlx::shapes::Group> groups =
        mesh.groups.empty() ? std::vector<vlx::shapes::Group>{{mesh.Triangles(), mesh.colour}} : mesh.groups;
    tinygltf::Mesh& out = model_.meshes.emplace_back();
    out.name = name;
    std::size_t first = 0;
    for (const vlx::shapes::Group& group : groups) {
      const int indices =
          Accessor(indexView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 3 * group.triangles);
      model_.accessors[static_cast<std::size_t>(indices)].byteOffset = 3 * first * sizeof(std::uint32_t);
      first += group.triangles;
      tinygltf::Material& material = model_.materials.emplace_back();
      material.name = name;
      material.pbrMetallicRoughness.baseColorFactor.assign(group.colour.begin(), group.colour.end());
      material.pbrMetallicRoughness.metallicFactor = 0;
      material.pbrMetallicRoughness.roughnessFactor = 0.8;
      tinygltf::Primitive& primitive = out.primitives.emplace_back();
      primitive.attributes["POSITION"] = positions;
      primitive.attributes["NORMAL"] = normals;
      primitive.indices = indices;
      primitive.material = static_cast<int>(model_.materials.size()) - 1;
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
    }
    return static_cast<int>(model_.meshes.size()) - 1;
  }

  // Animation data: times (with their range) and values, in views of no target.
  int Times(const std::vector<float>& times) {
    return Accessor(View(times.data(), times.size() * sizeof(float), 0), TINYGLTF_COMPONENT_TYPE_FLOAT,
                    TINYGLTF_TYPE_SCALAR, times.size(), {static_cast<double>(times.front())},
                    {static_cast<double>(times.back())});
  }
  int Values(const std::vector<float>& values, int type, std::size_t count) {
    return Accessor(View(values.data(), values.size() * sizeof(float), 0), TINYGLTF_COMPONENT_TYPE_FLOAT, type, count);
  }

  tinygltf::Model& Model() { return model_; }
  std::size_t BinaryBytes() const { return model_.buffers.front().data.size(); }

 private:
  int View(const void* bytes, std::size_t size, int target) {
    std::vector<unsigned char>& data = model_.buffers.front().data;
    if (size > kMaxBinaryBytes - data.size())
      throw Failure(fmt::format("the glTF's binary data would be larger than {} bytes", kMaxBinaryBytes));
    const std::size_t offset = data.size();
    data.resize(offset + ((size + 3) & ~std::size_t{3}), 0);
    if (size != 0) std::memcpy(data.data() + offset, bytes, size);
    tinygltf::BufferView& view = model_.bufferViews.emplace_back();
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = size;
    view.target = target;
    return static_cast<int>(model_.bufferViews.size()) - 1;
  }
  int Accessor(int view, int component, int type, std::size_t count, std::vector<double> low = {},
               std::vector<double> high = {}) {
    tinygltf::Accessor& accessor = model_.accessors.emplace_back();
    accessor.bufferView = view;
    accessor.byteOffset = 0;
    accessor.componentType = component;
    accessor.type = type;
    accessor.count = count;
    accessor.minValues = std::move(low);
    accessor.maxValues = std::move(high);
    return static_cast<int>(model_.accessors.size()) - 1;
  }

  tinygltf::Model model_;
};


std::string Hex(const plot::Colour& colour) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(colour.r), byte(colour.g), byte(colour.b));
}


tinygltf::Value Object(tinygltf::Value::Object members) { return tinygltf::Value(std::move(members)); }

// The export's steps, in the order ExportGltf takes them: the tree walked (Walk), the
// shapes read into meshes, the marker sized and placed, the replays' moves gathered and
// bounded, each replay made an animation, the nodes written, the file serialised.

// Each node's mesh: one per representation file, read once; a node whose file cannot be
// read is marked for the marker, with a warning. Returns each mesh's bounds.
std::vector<std::pair<int, vlx::shapes::Box>> ReadMeshes(Scene& scene, Builder& builder,
                                                         std::vector<std::string>& warnings) {
  std::unordered_map<std::string, int> meshOf;
  std::vector<std::pair<int, vlx::shapes::Box>> boxes;
  for (Node& node : scene.nodes) {
    if (node.shape.empty()) continue;
    auto [found, made] = meshOf.try_emplace(node.shape, -1);
    if (made) {
      vlx::shapes::ReadResult read = vlx::shapes::LoadGlb(node.shape);
      if (read.mesh && read.mesh->Triangles() == 0) read = {std::nullopt, "it holds no triangle"};
      if (read.mesh) {
        found->second = builder.Mesh(*read.mesh, node.partNumber);
        boxes.emplace_back(found->second, vlx::shapes::BoundsOf(*read.mesh));
      } else {
        warnings.push_back(fmt::format("{}: the shape of {} could not be read: {}; a marker stands for it",
                                       Printable(node.shape), Printable(node.partNumber), read.reason));
      }
    }
    node.mesh = found->second;
    if (node.mesh < 0) node.marker = true;
  }
  for (Node& node : scene.nodes)
    if (node.shape.empty() && node.reference && node.children.empty()) node.marker = true;
  return boxes;
}

// The marker, when a node shows it: sized to a fiftieth of the assembly's largest extent
// (the meshes placed and the products' origins), a centimetre when it has none.
void AddMarker(Scene& scene, Builder& builder, const std::vector<std::pair<int, vlx::shapes::Box>>& boxes) {
  if (std::none_of(scene.nodes.begin(), scene.nodes.end(), [](const Node& n) { return n.marker; })) return;
  const std::vector<Matrix> world = placement::WorldAtRest(scene);
  std::unordered_map<int, vlx::shapes::Box> boxOf(boxes.begin(), boxes.end());
  vlx::shapes::Box all;
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    all.Add(Apply(world[i], {0, 0, 0}));
    const auto box = boxOf.find(scene.nodes[i].mesh);
    if (box == boxOf.end() || box->second.empty) continue;
    for (int corner = 0; corner < 8; ++corner)
      all.Add(Apply(world[i], {(corner & 1) ? box->second.max[0] : box->second.min[0],
                               (corner & 2) ? box->second.max[1] : box->second.min[1],
                               (corner & 4) ? box->second.max[2] : box->second.min[2]}));
  }
  double extent = 0;
  for (std::size_t k = 0; k < 3; ++k) extent = std::max(extent, all.max[k] - all.min[k]);
  const int marker = builder.Mesh(Marker(extent > 0 ? extent / 50 : 0.01), "marker");
  for (Node& node : scene.nodes)
    if (node.marker) node.mesh = marker;
}


// The animation of one replay, its channels keyed at its samples and its extras' paths in
// the plot's order; none (a warning) when the replay places no product.
void AddAnimation(const Scene& scene, const std::string& alias, std::vector<Move>& list, Builder& builder,
                  std::vector<std::string>& warnings) {
  Animator animator(scene);
  std::vector<std::pair<std::size_t, tinygltf::Value>> paths;  // by the plot's index of the path
  placement::Animate(scene, alias, list, animator, warnings, [&](const Move& move) {
    paths.emplace_back(move.colour, Object({{"node", tinygltf::Value(move.node)},
                                            {"name", tinygltf::Value(move.name)},
                                            {"colour", tinygltf::Value(Hex(plot::PathColour(move.colour)))}}));
  });
  if (animator.Channels().empty()) {
    warnings.push_back(fmt::format("replay {} places no product: no animation for it", Printable(alias)));
    return;
  }
  // The paths in the plot's order (a document's several occurrences in the tree's).
  std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  tinygltf::Value::Array listed;
  for (auto& entry : paths) listed.push_back(std::move(entry.second));
  tinygltf::Animation& animation = builder.Model().animations.emplace_back();
  animation.name = alias;
  for (const auto& [node, channel] : animator.Channels()) {
    std::vector<float> times, translations, rotations;
    times.reserve(channel.times.size());
    for (const double t : channel.times) times.push_back(static_cast<float>(t));
    for (const auto& t : channel.translations)
      for (const double v : t) translations.push_back(static_cast<float>(v));
    for (const auto& q : channel.rotations)
      for (const double v : q) rotations.push_back(static_cast<float>(v));
    const int input = builder.Times(times);
    const int translation = builder.Values(translations, TINYGLTF_TYPE_VEC3, times.size());
    const int rotation = builder.Values(rotations, TINYGLTF_TYPE_VEC4, times.size());
    for (const auto& [output, target] : {std::pair{translation, "translation"}, std::pair{rotation, "rotation"}}) {
      tinygltf::AnimationSampler& sampler = animation.samplers.emplace_back();
      sampler.input = input;
      sampler.output = output;
      sampler.interpolation = "LINEAR";
      tinygltf::AnimationChannel& out = animation.channels.emplace_back();
      out.sampler = static_cast<int>(animation.samplers.size()) - 1;
      out.target_node = node;
      out.target_path = target;
    }
  }
  animation.extras = Object({{"paths", tinygltf::Value(std::move(listed))}});
}

// The scene's nodes at rest, with their meshes, children and extras, and the one scene.
void AddNodes(const Scene& scene, tinygltf::Model& model) {
  for (const Node& node : scene.nodes) {
    tinygltf::Node& out = model.nodes.emplace_back();
    out.name = node.name;
    const auto& t = node.rest.translation;
    if (t[0] != 0 || t[1] != 0 || t[2] != 0) out.translation = {t[0], t[1], t[2]};
    const auto& r = node.rest.rotation;
    if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 1) out.rotation = {r[0], r[1], r[2], r[3]};
    if (node.scaled) out.scale = {node.rest.scale[0], node.rest.scale[1], node.rest.scale[2]};
    out.mesh = node.mesh;
    out.children = node.children;
    tinygltf::Value::Object extras{{"partNumber", tinygltf::Value(node.partNumber)},
                                   {"kind", tinygltf::Value(std::string(node.kind))}};
    if (!node.file.empty()) extras.emplace("file", tinygltf::Value(node.file));
    out.extras = Object(std::move(extras));
  }
  model.scenes.emplace_back().nodes = {0};
  model.defaultScene = 0;
}

// The model's file: binary glTF, or glTF JSON with its one buffer as a data: URI (the
// buffer's uri is empty, so that tinygltf writes it so when it writes to a stream).
std::string Serialise(const tinygltf::Model& model, GltfFile format) {
  std::ostringstream bytes;
  tinygltf::TinyGLTF writer;
  const bool binary = format == GltfFile::Binary;
  if (!writer.WriteGltfSceneToStream(&model, bytes, false, binary)) throw Failure("the glTF could not be made");
  return std::move(bytes).str();
}

}  // namespace

GltfFile GltfFileOf(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".gltf" ? GltfFile::Embedded : GltfFile::Binary;
}

GltfExport ExportGltf(const std::string& file, const GltfOptions& options, std::ostream* progress) {
  const CATBaseUnknown_var document = OpenDocument(file);
  Scene scene = placement::Walk(document, options.maxNodes);
  GltfExport result;
  Builder builder;
  AddMarker(scene, builder, ReadMeshes(scene, builder, result.warnings));
  Moves moves = placement::GatherMoves(file, scene, options.replay, progress, result.warnings);
  for (const std::string& alias : moves.aliases)
    AddAnimation(scene, alias, moves.byAlias[alias], builder, result.warnings);
  tinygltf::Model& model = builder.Model();
  AddNodes(scene, model);
  if (builder.BinaryBytes() == 0) model.buffers.clear();

  result.glb = Serialise(model, options.file);
  result.nodes = model.nodes.size();
  result.meshes = model.meshes.size();
  result.animations = model.animations.size();
  result.warnings.insert(result.warnings.begin(), scene.warnings.begin(), scene.warnings.end());
  return result;
}

std::string Counted(const GltfExport& exported) {
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
  };
  return fmt::format("{}, {}, {}", counted(exported.nodes, "node", "nodes"), counted(exported.meshes, "mesh", "meshes"),
                     counted(exported.animations, "animation", "animations"));
}

}  // namespace vlxdoc
