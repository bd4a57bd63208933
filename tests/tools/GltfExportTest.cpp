// The glTF export: the scene (a node per product, shared meshes, markers, references not
// loaded), and the animations, whose nodes' world placements, evaluated from the file as
// glTF defines them, are the samples composed with their frame's placement.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <tiny_gltf.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitExtraction.h"
#include "VLXToolkitGltf.h"
#include "VLXToolkitGltfPose.h"
#include "ToolTest.h"
#include "VLXShapes.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vlxdoc::gltf::Matrix;

using Position = std::array<double, 12>;

constexpr double kPi = 3.14159265358979323846;

Position AboutZ(double degrees, double x, double y, double z) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  return {c, s, 0, -s, c, 0, 0, 0, 1, x, y, z};
}
Position AboutX(double degrees, double x, double y, double z) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  return {1, 0, 0, 0, c, s, 0, -s, c, x, y, z};
}

std::string Json(const Position& p) {
  std::string text = "[";
  for (std::size_t i = 0; i < p.size(); ++i) text += (i ? ", " : "") + fmt::format("{}", p[i]);
  return text + "]";
}

struct Sample {
  double time;
  Position position;
};
std::string Json(const std::vector<Sample>& samples) {
  std::string text = "[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    text += i ? ", [" : "[";
    text += fmt::format("{}", samples[i].time);
    for (const double v : samples[i].position) text += fmt::format(", {}", v);
    text += "]";
  }
  return text + "]";
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// The CAD frame turned to glTF's: z up becomes y up.
Matrix Upright() { return {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}; }

Matrix Of(const Position& p) { return vlxdoc::gltf::MatrixOfPosition(p.data()); }

double Distance(const Matrix& a, const Matrix& b, bool translation) {
  double most = 0;
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t r = 0; r < 3; ++r)
      if ((c == 3) == translation) most = std::max(most, std::fabs(a[c * 4 + r] - b[c * 4 + r]));
  return most;
}

// The file read back, its animations evaluated as glTF defines them.
class Gltf {
 public:
  explicit Gltf(const std::string& glb) {
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    loaded_ = loader.LoadBinaryFromMemory(&model_, &error, &warning, reinterpret_cast<const unsigned char*>(glb.data()),
                                          static_cast<unsigned int>(glb.size()));
    error_ = error + warning;
    parent_.assign(model_.nodes.size(), -1);
    for (std::size_t i = 0; i < model_.nodes.size(); ++i)
      for (const int child : model_.nodes[i].children) parent_[static_cast<std::size_t>(child)] = static_cast<int>(i);
  }
  bool Loaded() const { return loaded_; }
  const std::string& Error() const { return error_; }
  const tinygltf::Model& Model() const { return model_; }
  int Parent(int node) const { return parent_[static_cast<std::size_t>(node)]; }

  int Find(const std::string& name) const {
    for (std::size_t i = 0; i < model_.nodes.size(); ++i)
      if (model_.nodes[i].name == name) return static_cast<int>(i);
    return -1;
  }
  std::string Extra(int node, const char* key) const {
    const tinygltf::Value& value = model_.nodes[static_cast<std::size_t>(node)].extras.Get(key);
    return value.IsString() ? value.Get<std::string>() : std::string();
  }

  vlxdoc::gltf::Trs Rest(int node) const {
    const tinygltf::Node& n = model_.nodes[static_cast<std::size_t>(node)];
    vlxdoc::gltf::Trs trs;
    if (!n.translation.empty()) trs.translation = {n.translation[0], n.translation[1], n.translation[2]};
    if (!n.rotation.empty()) trs.rotation = {n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]};
    if (!n.scale.empty()) trs.scale = {n.scale[0], n.scale[1], n.scale[2]};
    return trs;
  }

  std::vector<float> Floats(int accessor) const {
    const tinygltf::Accessor& a = model_.accessors[static_cast<std::size_t>(accessor)];
    const tinygltf::BufferView& view = model_.bufferViews[static_cast<std::size_t>(a.bufferView)];
    const std::size_t count =
        a.count * static_cast<std::size_t>(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)));
    std::vector<float> values(count);
    std::memcpy(values.data(), model_.buffers[0].data.data() + view.byteOffset + a.byteOffset, count * sizeof(float));
    return values;
  }

  // The animation's channels by node, from the file's floats.
  std::map<int, vlxdoc::gltf::Channel> Channels(const tinygltf::Animation& animation) const {
    std::map<int, vlxdoc::gltf::Channel> channels;
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
      const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<std::size_t>(channel.sampler)];
      EXPECT_EQ(sampler.interpolation, "LINEAR");
      vlxdoc::gltf::Channel& c = channels[channel.target_node];
      const std::vector<float> times = Floats(sampler.input), values = Floats(sampler.output);
      c.times.assign(times.begin(), times.end());
      if (channel.target_path == "translation") {
        c.translations.resize(times.size());
        for (std::size_t k = 0; k < times.size(); ++k)
          c.translations[k] = {values[k * 3], values[k * 3 + 1], values[k * 3 + 2]};
      } else {
        EXPECT_EQ(channel.target_path, "rotation");
        c.rotations.resize(times.size());
        for (std::size_t k = 0; k < times.size(); ++k)
          c.rotations[k] = {values[k * 4], values[k * 4 + 1], values[k * 4 + 2], values[k * 4 + 3]};
      }
    }
    return channels;
  }

  // The node's world matrix at time under those channels (none: at rest).
  Matrix World(int node, double time, const std::map<int, vlxdoc::gltf::Channel>& channels = {}) const {
    std::vector<int> chain;
    for (int at = node; at >= 0; at = Parent(at)) chain.push_back(at);
    Matrix world = vlxdoc::gltf::kIdentity;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const auto found = channels.find(*it);
      const vlxdoc::gltf::Trs local =
          found == channels.end() ? Rest(*it) : vlxdoc::gltf::Evaluate(found->second, Rest(*it), time);
      world = vlxdoc::gltf::Multiply(world, vlxdoc::gltf::MatrixOf(local));
    }
    return world;
  }

 private:
  tinygltf::Model model_;
  bool loaded_ = false;
  std::string error_;
  std::vector<int> parent_;
};

// Runs the Khronos validator on the file when the build has it: 0 errors, 0 warnings.
void ExpectValid(const fs::path& glb) {
#ifdef VLX_GLTF_VALIDATOR
  const ProgramRun run = RunProgram(VLX_NODE, {VLX_GLTF_VALIDATOR, "--modules", VLX_NODE_MODULES, glb.string()});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
#else
  (void)glb;
#endif
}

class GltfExportTest : public FolderTest {
 protected:
  GltfExportTest() : FolderTest("gltf_export_test") {}

  // An assembly with every case: a component whose child is a reference, a part used
  // four times (three instances of it here, one in a sub-assembly), a reference not
  // loaded, a part whose .glb is missing and one whose .glb is no glTF; replays moving a
  // component and the reference below it at different times, a product of the
  // sub-assembly in its own document's frame, and a rotation that turns past half a turn.
  fs::path MakeAssembly() {
    StoreGlb(folder_ / "post.glb", vlx::shapes::BoxMesh({-20, -20, 0}, {20, 20, 300}), "Post");
    Write(folder_ / "broken.glb", "glTF but not really");
    auto part = [&](const char* name, const char* shape) {
      Write(folder_ / (std::string(name) + ".json"),
            fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATPart",
 "root": {{"partNumber": "{}", "shapeRepresentation": "{}"}}, "part": {{}}}})",
                        name, shape));
    };
    part("Post", "post.glb");
    part("Hand", "missing.glb");
    part("Broken", "broken.glb");
    Write(folder_ / "Sub.json", fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
 "root": {{"partNumber": "Sub", "children": [
   {{"instance": "Slider.1", "file": "Post.json", "partNumber": "Post", "position": {}}}]}},
 "replays": [{{"alias": "Move", "channels": [{{"productMove": "Slider.1", "samples": {}}}]}}]}})",
                                            Json(AboutZ(90, 0, 10, 0)), Json(slider_)));
    Write(folder_ / "Top.json",
          fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
 "root": {{"partNumber": "Top", "children": [
   {{"instance": "Arm.1", "position": {}, "component": {{"partNumber": "Arm", "children": [
     {{"instance": "Hand.1", "file": "Hand.json", "partNumber": "Hand", "position": {}}}]}}}},
   {{"instance": "Post.1", "file": "Post.json", "partNumber": "Post", "position": {}}},
   {{"instance": "Post.2", "file": "Post.json", "partNumber": "Post", "position": {}}},
   {{"instance": "Post.3", "file": "Post.json", "partNumber": "Post", "position": {}}},
   {{"instance": "Ghost.1", "file": "Missing.json", "partNumber": "Ghost"}},
   {{"instance": "Broken.1", "file": "Broken.json", "partNumber": "Broken"}},
   {{"instance": "Sub.1", "file": "Sub.json", "partNumber": "Sub", "position": {}}}]}},
 "replays": [
   {{"alias": "Move", "channels": [{{"productMove": "Arm.1", "samples": {}}}, {{"productMove": "Hand.1", "samples": {}}}]}},
   {{"alias": "Turn", "channels": [{{"productMove": "Post.2", "samples": {}}}]}}]}})",
                      Json(AboutX(30, 0, 0, 400)), Json(AboutZ(15, 250, 0, 0)), Json(post1_), Json(post2_),
                      Json(AboutZ(45, -500, 500, 0)), Json(sub_), Json(arm_), Json(hand_), Json(turn_)));
    return folder_ / "Top.json";
  }

  static vlxdoc::GltfExport Export(const fs::path& file, const vlxdoc::GltfOptions& options = {}) {
    const vlxdoc::SessionScope session;
    return vlxdoc::ExportGltf(file.string(), options, nullptr);
  }

  const Position post1_ = AboutZ(0, 1000, 0, 0), post2_ = AboutZ(90, 0, 1000, 0), sub_ = AboutZ(-60, 800, -300, 25);
  // Arm.1 and Hand.1 in Top's frame, at times of their own (Hand.1's last after Arm.1's).
  const std::vector<Sample> arm_{{0, AboutZ(0, 0, 0, 400)}, {0.5, AboutZ(40, 10, 0, 410)}, {1, AboutZ(80, 30, 0, 420)}};
  const std::vector<Sample> hand_{{0, AboutZ(15, 250, 0, 400)},
                                  {0.25, AboutX(20, 240, 60, 420)},
                                  {0.6, AboutX(50, 200, 120, 450)},
                                  {0.9, AboutZ(100, 100, 200, 470)},
                                  {1.2, AboutZ(120, 50, 230, 480)}};
  // Slider.1 in Sub's frame.
  const std::vector<Sample> slider_{{0, AboutZ(90, 0, 10, 0)}, {1, AboutZ(90, 0, 200, 0)}, {2, AboutZ(90, 0, 400, 50)}};
  // Past half a turn: the rotation's quaternion changes sign unless it is kept on one side.
  const std::vector<Sample> turn_{{0, AboutZ(90, 0, 1000, 0)},
                                  {1, AboutZ(170, 0, 1000, 0)},
                                  {2, AboutZ(190, 0, 1000, 0)},
                                  {3, AboutZ(350, 0, 1000, 0)}};
};

TEST_F(GltfExportTest, TheSceneHasANodePerProductWithItsNameExtrasAndSharedMeshes) {
  const vlxdoc::GltfExport exported = Export(MakeAssembly());
  Write(folder_ / "Top.glb", exported.glb);
  ExpectValid(folder_ / "Top.glb");
  const Gltf gltf(exported.glb);
  ASSERT_TRUE(gltf.Loaded()) << gltf.Error();
  const tinygltf::Model& model = gltf.Model();

  struct Expected {
    const char* name;
    const char* partNumber;
    const char* kind;
    const char* file;
    const char* mesh;  // "Post", "marker" or "" (none)
  };
  const Expected expected[] = {
      {"Top", "Top", "root", "Top.json", ""},
      {"Arm.1", "Arm", "component", "", ""},
      {"Hand.1", "Hand", "reference", "Hand.json", "marker"},
      {"Post.1", "Post", "reference", "Post.json", "Post"},
      {"Post.2", "Post", "reference", "Post.json", "Post"},
      {"Post.3", "Post", "reference", "Post.json", "Post"},
      {"Ghost.1", "Ghost", "notLoaded", "Missing.json", ""},
      {"Broken.1", "Broken", "reference", "Broken.json", "marker"},
      {"Sub.1", "Sub", "reference", "Sub.json", ""},
      {"Slider.1", "Post", "reference", "Post.json", "Post"},
  };
  ASSERT_EQ(model.nodes.size(), std::size(expected));
  EXPECT_EQ(exported.nodes, std::size(expected));
  // One mesh for the part used four times, and the marker.
  ASSERT_EQ(model.meshes.size(), 2U);
  EXPECT_EQ(exported.meshes, 2U);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const int node = static_cast<int>(i);
    EXPECT_EQ(model.nodes[i].name, expected[i].name);
    EXPECT_EQ(gltf.Extra(node, "partNumber"), expected[i].partNumber);
    EXPECT_EQ(gltf.Extra(node, "kind"), expected[i].kind);
    EXPECT_EQ(gltf.Extra(node, "file"), expected[i].file);
    const int mesh = model.nodes[i].mesh;
    EXPECT_EQ(mesh < 0 ? "" : model.meshes[static_cast<std::size_t>(mesh)].name, expected[i].mesh);
  }
  EXPECT_TRUE(model.nodes[6].children.empty());  // not loaded: an empty node
  ASSERT_EQ(model.scenes.size(), 1U);
  EXPECT_EQ(model.scenes[0].nodes, std::vector<int>{0});

  // The missing and the broken .glb are warned of, each once.
  ASSERT_EQ(exported.warnings.size(), 2U) << ::testing::PrintToString(exported.warnings);
  EXPECT_THAT(exported.warnings[0], HasSubstr("missing.glb"));
  EXPECT_THAT(exported.warnings[1], HasSubstr("broken.glb"));

  // The placements at rest: the root's turn times the positions along the path, in metres.
  const std::pair<const char*, Matrix> rest[] = {
      {"Post.2", vlxdoc::gltf::Multiply(Upright(), Of(post2_))},
      {"Hand.1",
       vlxdoc::gltf::Multiply(Upright(), vlxdoc::gltf::Multiply(Of(AboutX(30, 0, 0, 400)), Of(AboutZ(15, 250, 0, 0))))},
      {"Slider.1", vlxdoc::gltf::Multiply(Upright(), vlxdoc::gltf::Multiply(Of(sub_), Of(AboutZ(90, 0, 10, 0))))},
  };
  for (const auto& [name, world] : rest) {
    SCOPED_TRACE(name);
    const Matrix found = gltf.World(gltf.Find(name), 0);
    EXPECT_LT(Distance(found, world, false), 1e-12);
    EXPECT_LT(Distance(found, world, true), 1e-12);
  }

  // The marker is sized to the assembly: a fiftieth of its largest extent.
  const tinygltf::Accessor& marker = model.accessors[static_cast<std::size_t>(
      model.meshes[static_cast<std::size_t>(model.nodes[2].mesh)].primitives[0].attributes.at("POSITION"))];
  EXPECT_GT(marker.maxValues[0], 0.01);
  EXPECT_LT(marker.maxValues[0], 0.1);
}

// Products that all stand at the assembly's origin and have no shape: the assembly has no
// extent, and its markers are a centimetre across, not a point.
TEST_F(GltfExportTest, TheMarkersOfAnAssemblyWithoutExtentAreVisible) {
  Write(folder_ / "Leaf.json", R"({"format": "vlx-document", "version": 1, "class": "CATPart",
 "root": {"partNumber": "Leaf"}, "part": {}})");
  Write(folder_ / "Origin.json", R"({"format": "vlx-document", "version": 1, "class": "CATProduct",
 "root": {"partNumber": "Origin", "children": [
   {"instance": "Leaf.1", "file": "Leaf.json", "partNumber": "Leaf"},
   {"instance": "Leaf.2", "file": "Leaf.json", "partNumber": "Leaf"}]}})");
  const vlxdoc::GltfExport exported = Export(folder_ / "Origin.json");
  Write(folder_ / "Origin.glb", exported.glb);
  ExpectValid(folder_ / "Origin.glb");
  const Gltf gltf(exported.glb);
  ASSERT_TRUE(gltf.Loaded()) << gltf.Error();
  const tinygltf::Model& model = gltf.Model();
  for (const char* name : {"Leaf.1", "Leaf.2"}) {
    SCOPED_TRACE(name);
    const int node = gltf.Find(name);
    ASSERT_GE(node, 0);
    const int mesh = model.nodes[static_cast<std::size_t>(node)].mesh;
    ASSERT_GE(mesh, 0);
    EXPECT_EQ(model.meshes[static_cast<std::size_t>(mesh)].name, "marker");
    const tinygltf::Accessor& positions = model.accessors[static_cast<std::size_t>(
        model.meshes[static_cast<std::size_t>(mesh)].primitives[0].attributes.at("POSITION"))];
    ASSERT_EQ(positions.maxValues.size(), 3U);
    ASSERT_EQ(positions.minValues.size(), 3U);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(positions.maxValues[k], 0.01, 1e-6) << k;
      EXPECT_NEAR(positions.minValues[k], -0.01, 1e-6) << k;
    }
  }
}

TEST_F(GltfExportTest, EveryMovedNodesWorldPlacementIsItsSampleInItsFramesPlacement) {
  const vlxdoc::GltfExport exported = Export(MakeAssembly());
  const Gltf gltf(exported.glb);
  ASSERT_TRUE(gltf.Loaded()) << gltf.Error();
  const tinygltf::Model& model = gltf.Model();
  ASSERT_EQ(model.animations.size(), 2U);
  EXPECT_EQ(model.animations[0].name, "Move");
  EXPECT_EQ(model.animations[1].name, "Turn");

  // Each moved product: its animation, its samples and its frame's placement in the root.
  struct Moved {
    const char* animation;
    const char* name;
    const std::vector<Sample>* samples;
    Matrix frame;
  };
  const Moved moved[] = {{"Move", "Arm.1", &arm_, vlxdoc::gltf::kIdentity},
                         {"Move", "Hand.1", &hand_, vlxdoc::gltf::kIdentity},
                         {"Move", "Slider.1", &slider_, Of(sub_)},
                         {"Turn", "Post.2", &turn_, vlxdoc::gltf::kIdentity}};
  // The file's values are floats: a float's step at a metre is 1.2e-7, and the rounding
  // adds up along the path and over its lever arms; the composition itself, in double, holds
  // to 1e-9.
  constexpr double kStored = 1e-6, kComposed = 1e-9;
  for (const Moved& m : moved) {
    SCOPED_TRACE(m.name);
    const tinygltf::Animation* animation = nullptr;
    for (const tinygltf::Animation& a : model.animations)
      if (a.name == m.animation) animation = &a;
    ASSERT_NE(animation, nullptr);
    const auto channels = gltf.Channels(*animation);
    const int node = gltf.Find(m.name);
    ASSERT_EQ(channels.count(node), 1U);
    const vlxdoc::gltf::Channel& channel = channels.at(node);
    ASSERT_EQ(channel.times.size(), m.samples->size());
    ASSERT_EQ(channel.rotations.size(), m.samples->size());
    for (std::size_t k = 0; k < m.samples->size(); ++k) {
      SCOPED_TRACE(k);
      const Sample& sample = (*m.samples)[k];
      EXPECT_EQ(channel.times[k], static_cast<float>(sample.time));
      const Matrix target = vlxdoc::gltf::Multiply(Upright(), vlxdoc::gltf::Multiply(m.frame, Of(sample.position)));
      const Matrix world = gltf.World(node, sample.time, channels);
      EXPECT_LT(Distance(world, target, true), kStored);
      EXPECT_LT(Distance(world, target, false), kStored);
      // In double: the node's local placement from its parent's placement then, composed.
      const Matrix parent = gltf.World(gltf.Parent(node), sample.time, channels);
      const vlxdoc::gltf::Decomposition local =
          vlxdoc::gltf::Decompose(vlxdoc::gltf::Multiply(vlxdoc::gltf::InverseAffine(parent), target));
      EXPECT_TRUE(local.exact);
      const Matrix composed = vlxdoc::gltf::Multiply(parent, vlxdoc::gltf::MatrixOf(local.trs));
      EXPECT_LT(Distance(composed, target, true), kComposed);
      EXPECT_LT(Distance(composed, target, false), kComposed);
      // Unit quaternions, on one side from key to key.
      const auto& q = channel.rotations[k];
      EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-6);
      if (k > 0) {
        const auto& p = channel.rotations[k - 1];
        EXPECT_GE(q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] * p[3], 0.0);
      }
    }
  }

  // The paths as the plot draws them: named by replay and moved product, in its colours
  // (the plot's fourth path is Slider.1: Top's replays come before Sub's).
  const tinygltf::Value& paths = model.animations[0].extras.Get("paths");
  ASSERT_TRUE(paths.IsArray());
  ASSERT_EQ(paths.ArrayLen(), 3U);
  const std::pair<const char*, const char*> names[] = {
      {"Move: Arm.1", "#0072b2"}, {"Move: Hand.1", "#d55e00"}, {"Move: Slider.1", "#cc79a7"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const tinygltf::Value& path = paths.Get(static_cast<int>(i));
    EXPECT_EQ(path.Get("name").Get<std::string>(), names[i].first);
    EXPECT_EQ(path.Get("colour").Get<std::string>(), names[i].second);
    EXPECT_EQ(model.nodes[static_cast<std::size_t>(path.Get("node").GetNumberAsInt())].name,
              std::string(names[i].first).substr(6));
  }
}

TEST_F(GltfExportTest, OneReplayIsExportedAloneAndAnUnknownOneIsRefused) {
  const fs::path top = MakeAssembly();
  vlxdoc::GltfOptions only;
  only.replay = "Turn";
  const vlxdoc::GltfExport exported = Export(top, only);
  EXPECT_EQ(exported.animations, 1U);
  Write(folder_ / "turn.glb", exported.glb);
  ExpectValid(folder_ / "turn.glb");
  const Gltf gltf(exported.glb);
  ASSERT_EQ(gltf.Model().animations.size(), 1U);
  // Alone, a path is named by its moved product only, as the plot names it.
  EXPECT_EQ(gltf.Model().animations[0].extras.Get("paths").Get(0).Get("name").Get<std::string>(), "Post.2");

  const fs::path out = folder_ / "out.glb";
  const ProgramRun refused = Vlxdoc({"export-gltf", top.string(), out.string(), "--replay", "Nope"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("has no replay Nope"));
  EXPECT_THAT(refused.err, HasSubstr("Move, Turn"));
  EXPECT_FALSE(fs::exists(out));

  const ProgramRun big = Vlxdoc({"export-gltf", top.string(), out.string(), "--max-nodes", "9"});
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_THAT(big.err, HasSubstr("more than 9 products"));
  EXPECT_FALSE(fs::exists(out));

  const ProgramRun written = Vlxdoc({"export-gltf", top.string(), out.string()});
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_THAT(written.out, HasSubstr("10 nodes, 2 meshes, 2 animations"));
  EXPECT_THAT(written.err, HasSubstr("warning: "));
  EXPECT_EQ(Content(out), Export(top).glb);
  ExpectValid(out);
  // A file that cannot be written leaves nothing.
  const ProgramRun nowhere = Vlxdoc({"export-gltf", top.string(), (folder_ / "no" / "out.glb").string()});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_FALSE(fs::exists(folder_ / "no"));
}

// A name ending in .gltf gets glTF JSON whose one buffer is a data: URI: the same model as
// the binary glTF, read back alike, and valid alone.
TEST_F(GltfExportTest, AGltfNameGetsJsonWithItsBufferInside) {
  const fs::path top = MakeAssembly();
  EXPECT_EQ(vlxdoc::GltfFileOf("out.gltf"), vlxdoc::GltfFile::Embedded);
  EXPECT_EQ(vlxdoc::GltfFileOf("a/OUT.GLTF"), vlxdoc::GltfFile::Embedded);
  EXPECT_EQ(vlxdoc::GltfFileOf("out.glb"), vlxdoc::GltfFile::Binary);
  EXPECT_EQ(vlxdoc::GltfFileOf("gltf"), vlxdoc::GltfFile::Binary);
  EXPECT_EQ(vlxdoc::GltfFileOf("out.gltf.glb"), vlxdoc::GltfFile::Binary);

  vlxdoc::GltfOptions embedded;
  embedded.file = vlxdoc::GltfFile::Embedded;
  const vlxdoc::GltfExport json = Export(top, embedded);
  const vlxdoc::GltfExport binary = Export(top);
  EXPECT_EQ(Counted(json), Counted(binary));
  EXPECT_EQ(json.warnings, binary.warnings);
  const boost::json::value parsed = boost::json::parse(json.glb);
  const boost::json::array& buffers = parsed.at("buffers").as_array();
  ASSERT_EQ(buffers.size(), 1U);
  EXPECT_THAT(std::string(buffers[0].at("uri").as_string()),
              ::testing::StartsWith("data:application/octet-stream;base64,"));

  tinygltf::TinyGLTF loader;
  tinygltf::Model fromJson;
  std::string error, warning;
  ASSERT_TRUE(loader.LoadASCIIFromString(&fromJson, &error, &warning, json.glb.data(),
                                         static_cast<unsigned int>(json.glb.size()), ""))
      << error << warning;
  const Gltf fromGlb(binary.glb);
  ASSERT_TRUE(fromGlb.Loaded()) << fromGlb.Error();
  const tinygltf::Model& expected = fromGlb.Model();
  EXPECT_EQ(fromJson.nodes, expected.nodes);
  EXPECT_EQ(fromJson.meshes, expected.meshes);
  EXPECT_EQ(fromJson.materials, expected.materials);
  EXPECT_EQ(fromJson.accessors, expected.accessors);
  EXPECT_EQ(fromJson.bufferViews, expected.bufferViews);
  EXPECT_EQ(fromJson.animations, expected.animations);
  EXPECT_EQ(fromJson.scenes, expected.scenes);
  ASSERT_EQ(fromJson.buffers.size(), 1U);
  EXPECT_EQ(fromJson.buffers[0].data, expected.buffers[0].data);

  // vlxdoc writes that form for such a name, and binary glTF for any other.
  for (const char* name : {"out.gltf", "OUT.GLTF"}) {
    const fs::path out = folder_ / name;
    const ProgramRun written = Vlxdoc({"export-gltf", top.string(), out.string()});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_THAT(written.out, HasSubstr(fmt::format("10 nodes, 2 meshes, 2 animations, {} bytes", json.glb.size())));
    EXPECT_EQ(Content(out), json.glb);
    ExpectValid(out);
  }
  const fs::path other = folder_ / "out.bin";
  EXPECT_EQ(Vlxdoc({"export-gltf", top.string(), other.string()}).exitCode, 0);
  EXPECT_EQ(Content(other), binary.glb);
}

TEST_F(GltfExportTest, TheExamplesMovedProductsFollowTheirSamples) {
  const vlxdoc::GltfExport exported = Export(kExample / "RobotCell.json");
  Write(folder_ / "cell.glb", exported.glb);
  ExpectValid(folder_ / "cell.glb");
  const Gltf gltf(exported.glb);
  ASSERT_TRUE(gltf.Loaded()) << gltf.Error();
  ASSERT_EQ(gltf.Model().animations.size(), 1U);
  const auto channels = gltf.Channels(gltf.Model().animations[0]);

  const vlxdoc::SessionScope session;
  const vlxdoc::Extraction extraction = vlxdoc::Extract((kExample / "RobotCell.json").string(), nullptr);
  ASSERT_FALSE(extraction.tables.empty());
  // The moved products' frames: the roots of the documents that hold the replays.
  const std::map<std::string, std::string> frames{{"Robot", "Robot.1"}, {"Conveyor", "Conveyor.1"}};
  for (const vlxdoc::Table& table : extraction.tables) {
    SCOPED_TRACE(table.moved);
    const int node = gltf.Find(table.moved), frame = gltf.Find(frames.at(table.product));
    ASSERT_GE(node, 0);
    ASSERT_EQ(channels.count(node), 1U);
    ASSERT_EQ(channels.at(node).times.size(), table.track->Size());
    double worst = 0;
    for (std::size_t k = 0; k < table.track->Size(); ++k) {
      const double time = table.track->Time(k);
      const Matrix target = vlxdoc::gltf::Multiply(gltf.World(frame, time, channels),
                                                   vlxdoc::gltf::MatrixOfPosition(table.track->Values(k)));
      const Matrix world = gltf.World(node, time, channels);
      worst = std::max({worst, Distance(world, target, true), Distance(world, target, false)});
      const Matrix parent = gltf.World(gltf.Parent(node), time, channels);
      const Matrix composed = vlxdoc::gltf::Multiply(
          parent,
          vlxdoc::gltf::MatrixOf(
              vlxdoc::gltf::Decompose(vlxdoc::gltf::Multiply(vlxdoc::gltf::InverseAffine(parent), target)).trs));
      ASSERT_LT(Distance(composed, target, true), 1e-9) << k;
      ASSERT_LT(Distance(composed, target, false), 1e-9) << k;
    }
    EXPECT_LT(worst, 1e-6);
  }
}

// The binary chunk's length of a .glb (its second chunk), 0 when it has none.
std::uint32_t BinaryChunkBytes(const std::string& glb) {
  if (glb.size() < 20) return 0;
  std::uint32_t json = 0, binary = 0;
  std::memcpy(&json, glb.data() + 12, 4);
  if (glb.size() < 28 + std::size_t{json}) return 0;
  std::memcpy(&binary, glb.data() + 20 + json, 4);
  return binary;
}

// The meshes are shared: 100 parts at 10^3 and at 10^4 instances make one binary chunk of
// one size, 100 meshes, and a node per instance.
TEST_F(GltfExportTest, TheBinaryChunkGrowsWithThePartsNotTheInstances) {
  constexpr int kParts = 100;
  for (int i = 0; i < kParts; ++i) {
    StoreGlb(folder_ / fmt::format("part{}.glb", i), vlx::shapes::BoxMesh({0, 0, 0}, {10.0 + i, 10, 10}),
             fmt::format("Part{}", i));
    Write(folder_ / fmt::format("Part{}.json", i),
          fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATPart",
 "root": {{"partNumber": "Part{0}", "shapeRepresentation": "part{0}.glb"}}, "part": {{}}}})",
                      i));
  }
  std::vector<std::uint32_t> chunks;
  for (const int instances : {1000, 10000}) {
    SCOPED_TRACE(instances);
    std::string children;
    for (int i = 0; i < instances; ++i)
      children += fmt::format(R"({}{{"instance": "P.{}", "file": "Part{}.json", "position": {}}})", i ? ", " : "", i,
                              i % kParts, Json(AboutZ(i, i * 10.0, 0, 0)));
    const fs::path root = folder_ / fmt::format("Root{}.json", instances);
    Write(root, fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
 "root": {{"partNumber": "Root", "children": [{}]}}}})",
                            children));
    const vlxdoc::GltfExport exported = Export(root);
    EXPECT_EQ(exported.meshes, std::size_t{kParts});
    EXPECT_EQ(exported.nodes, std::size_t(instances) + 1);
    EXPECT_TRUE(exported.warnings.empty());
    chunks.push_back(BinaryChunkBytes(exported.glb));
    if (instances == 1000) {
      Write(folder_ / "many.glb", exported.glb);
      ExpectValid(folder_ / "many.glb");
    }
  }
  EXPECT_GT(chunks[0], 0U);
  EXPECT_EQ(chunks[0], chunks[1]);
}

// Placements that are no rotation: a rotation times a scale along its axes, and a mirror,
// are written with a scale and give the placement back; a shear, which no TRS makes, is
// written as its axes made orthonormal and their lengths, with a warning.
TEST_F(GltfExportTest, APlacementThatIsNoRotationIsWrittenWithAScaleOrWarned) {
  const Position z = AboutZ(30, 100, 200, 300);
  struct Case {
    const char* name;
    Position position;
    bool exact;
  };
  const Case cases[] = {
      {"scaled", {z[0] * 2, z[1] * 2, 0, z[3] * 3, z[4] * 3, 0, 0, 0, 0.5, 100, 200, 300}, true},
      {"mirrored", {-z[0], -z[1], 0, z[3], z[4], 0, 0, 0, 1, 100, 200, 300}, true},
      {"sheared", {1, 0, 0, 0.5, 1, 0, 0, 0, 1, 100, 200, 300}, false},
  };
  Write(folder_ / "Leaf.json", R"({"format": "vlx-document", "version": 1, "class": "CATPart",
 "root": {"partNumber": "Leaf"}, "part": {}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = folder_ / fmt::format("{}.json", c.name);
    Write(root, fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
 "root": {{"partNumber": "Root", "children": [{{"instance": "Leaf.1", "file": "Leaf.json", "position": {}}}]}}}})",
                            Json(c.position)));
    const vlxdoc::GltfExport exported = Export(root);
    Write(folder_ / "placed.glb", exported.glb);
    ExpectValid(folder_ / "placed.glb");
    const Gltf gltf(exported.glb);
    ASSERT_TRUE(gltf.Loaded()) << gltf.Error();
    const tinygltf::Node& leaf = gltf.Model().nodes.at(1);
    if (c.exact) {
      EXPECT_TRUE(exported.warnings.empty());
      EXPECT_EQ(leaf.scale.size(), 3U);
      const Matrix world = gltf.World(1, 0), expected = vlxdoc::gltf::Multiply(Upright(), Of(c.position));
      EXPECT_LT(Distance(world, expected, false), 1e-12);
      EXPECT_LT(Distance(world, expected, true), 1e-12);
    } else {
      ASSERT_EQ(exported.warnings.size(), 1U);
      EXPECT_THAT(exported.warnings[0], HasSubstr("placement of Leaf.1 is no rotation"));
    }
  }
}

// glTF's times increase and are not negative: a sample at a negative time, or at one not
// after the time before once stored as a float, is left out and warned of.
TEST_F(GltfExportTest, SamplesWhoseTimesDoNotIncreaseAreLeftOutWithAWarning) {
  Write(folder_ / "Leaf.json", R"({"format": "vlx-document", "version": 1, "class": "CATPart",
 "root": {"partNumber": "Leaf"}, "part": {}})");
  const std::vector<Sample> samples{{-1, AboutZ(0, 0, 0, 0)},        {0, AboutZ(10, 0, 0, 0)},
                                    {0, AboutZ(20, 0, 0, 0)},        {0.5, AboutZ(40, 0, 0, 0)},
                                    {0.25, AboutZ(50, 0, 0, 0)},     {1, AboutZ(60, 10, 0, 0)},
                                    {1 + 1e-9, AboutZ(70, 10, 0, 0)}};
  const fs::path root = folder_ / "Root.json";
  Write(root, fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
 "root": {{"partNumber": "Root", "children": [{{"instance": "Leaf.1", "file": "Leaf.json"}}]}},
 "replays": [{{"alias": "Go", "channels": [{{"productMove": "Leaf.1", "samples": {}}}]}}]}})",
                          Json(samples)));
  const vlxdoc::GltfExport exported = Export(root);
  ASSERT_EQ(exported.warnings.size(), 1U);
  EXPECT_THAT(exported.warnings[0], HasSubstr("4 samples of Leaf.1 left out"));
  const Gltf gltf(exported.glb);
  const auto channels = gltf.Channels(gltf.Model().animations.at(0));
  EXPECT_EQ(channels.at(1).times, (std::vector<double>{0, 0.5, 1}));
  Write(folder_ / "times.glb", exported.glb);
  ExpectValid(folder_ / "times.glb");
}

}  // namespace
}  // namespace vlx::test
