// The exported AS1 sample, every mesh placed by its node's world matrix and taken back to
// millimetres and the CAD frame, has Open CASCADE's bounding box of the whole STEP shape,
// within the import's linear deflection.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "VLXToolkitGltfPose.h"
#include "RunProgram.h"
#include "TemporaryFolder.h"
#include "XcafAssembly.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using vlxdoc::gltf::Matrix;

constexpr double kLinearDeflection = 0.5;  // mm, given to the import

TEST(As1BoundsTest, TheExportedAssemblysBoxIsTheStepShapesBoxWithinTheDeflection) {
  const fs::path sample = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";
  if (!fs::exists(sample)) GTEST_SKIP() << "the sample " << sample << " is absent (no shared data folder)";
  const TemporaryFolder folder("gltf_as1_bounds_test");
  const ProgramRun import = RunProgram(VLXDOC_PROGRAM, {"import-step", sample.string(), (folder / "as1").string(),
                                                        "--linear-deflection", std::to_string(kLinearDeflection)});
  ASSERT_EQ(import.exitCode, 0) << import.err;

  const fs::path glb = folder / "as1.glb";
  const ProgramRun exported =
      RunProgram(VLXDOC_PROGRAM, {"export-gltf", (folder / "as1" / "AS1-AC-214.json").string(), glb.string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.err.find("warning"), std::string::npos) << exported.err;
  tinygltf::Model model;
  std::string error, warning;
  ASSERT_TRUE(tinygltf::TinyGLTF().LoadBinaryFromFile(&model, &error, &warning, glb.string())) << error;

  // Every vertex through its node's world matrix, back from glTF's frame (y up, metres) to
  // the CAD frame (z up, millimetres).
  std::array<double, 3> low, high;
  low.fill(std::numeric_limits<double>::infinity());
  high.fill(-std::numeric_limits<double>::infinity());
  std::size_t placed = 0;
  struct Pending {
    int node;
    Matrix parent;
  };
  std::vector<Pending> pending{{model.scenes.at(0).nodes.at(0), vlxdoc::gltf::kIdentity}};
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    const tinygltf::Node& node = model.nodes.at(static_cast<std::size_t>(at.node));
    vlxdoc::gltf::Trs trs;
    if (!node.translation.empty()) trs.translation = {node.translation[0], node.translation[1], node.translation[2]};
    if (!node.rotation.empty()) trs.rotation = {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
    if (!node.scale.empty()) trs.scale = {node.scale[0], node.scale[1], node.scale[2]};
    const Matrix world = vlxdoc::gltf::Multiply(at.parent, vlxdoc::gltf::MatrixOf(trs));
    for (const int child : node.children) pending.push_back({child, world});
    if (node.mesh < 0) continue;
    ++placed;
    const tinygltf::Accessor& accessor = model.accessors.at(static_cast<std::size_t>(
        model.meshes.at(static_cast<std::size_t>(node.mesh)).primitives.at(0).attributes.at("POSITION")));
    const tinygltf::BufferView& view = model.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
    std::vector<float> positions(accessor.count * 3);
    std::memcpy(positions.data(), model.buffers.at(0).data.data() + view.byteOffset + accessor.byteOffset,
                positions.size() * sizeof(float));
    for (std::size_t v = 0; v < accessor.count; ++v) {
      const double p[3] = {positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]};
      double y_up[3];
      for (std::size_t r = 0; r < 3; ++r)
        y_up[r] = world[r] * p[0] + world[4 + r] * p[1] + world[8 + r] * p[2] + world[12 + r];
      // y up to z up: (x, y, z) of glTF is (x, z, -y) of the CAD frame.
      const double cad[3] = {y_up[0] * 1000, -y_up[2] * 1000, y_up[1] * 1000};
      for (std::size_t k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], cad[k]);
        high[k] = std::max(high[k], cad[k]);
      }
    }
  }
  // 18 part instances: the plate, 2 L-brackets, 6 bolts and 8 nuts, the rod.
  EXPECT_EQ(placed, 18U);
  EXPECT_EQ(model.meshes.size(), 5U);

  // Open CASCADE's box of the exact geometry (no gap): the meshes' corners lie on the
  // surfaces, so their box lies inside it, at most the linear deflection inside. 1e-3 mm
  // more is for the single-precision metres of the meshes.
  std::string why;
  std::array<double, 3> min{}, max{};
  ASSERT_TRUE(xcaf::ExactBox(sample, min, max, why)) << why;
  constexpr double kRounding = 1e-3;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(low[i], min[i] - kRounding);
    EXPECT_LE(low[i], min[i] + kLinearDeflection + kRounding);
    EXPECT_LE(high[i], max[i] + kRounding);
    EXPECT_GE(high[i], max[i] - kLinearDeflection - kRounding);
  }
}

}  // namespace
}  // namespace vlx::test
