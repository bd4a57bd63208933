// A cell of parts whose faces and solids are coloured apart (tests/gltf/coloured-cell.stp,
// made with Open CASCADE through tests/import/XcafAssembly.h), imported and exported:
// each part's mesh in the glTF is a primitive a colour of its .glb, over the same
// vertices, each of its own material in that colour.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <filesystem>
#include <map>
#include <string>

#include "RunProgram.h"
#include "TemporaryFolder.h"
#include "VLXShapes.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;

TEST(ColouredCellTest, EachPartsMeshIsAPrimitiveAColourOfItsGlb) {
  const TemporaryFolder folder("gltf_coloured_cell_test");
  const ProgramRun import =
      RunProgram(VLXDOC_PROGRAM, {"import-step", VLX_COLOURED_CELL, (folder / "cell").string()});
  ASSERT_EQ(import.exitCode, 0) << import.err;
  const fs::path glb = folder / "cell.glb";
  const ProgramRun exported =
      RunProgram(VLXDOC_PROGRAM, {"export-gltf", (folder / "cell" / "COLOURED-CELL.json").string(), glb.string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.err.find("warning"), std::string::npos) << exported.err;
  tinygltf::Model model;
  std::string error, warning;
  ASSERT_TRUE(tinygltf::TinyGLTF().LoadBinaryFromFile(&model, &error, &warning, glb.string())) << error;

  // The cube: four colours (the part's and three faces'); the post: two (the default and
  // its coloured solid's).
  const std::map<std::string, std::size_t> colours{{"CUBE", 4}, {"POST", 2}};
  ASSERT_EQ(model.meshes.size(), colours.size());
  for (const tinygltf::Mesh& mesh : model.meshes) {
    SCOPED_TRACE(mesh.name);
    ASSERT_EQ(colours.count(mesh.name), 1U);
    const shapes::ReadResult read = shapes::LoadGlb(folder / "cell" / (mesh.name + ".glb"));
    ASSERT_TRUE(read.mesh) << read.reason;
    const std::vector<shapes::Group>& groups = read.mesh->groups;
    ASSERT_EQ(groups.size(), colours.at(mesh.name));
    ASSERT_EQ(mesh.primitives.size(), groups.size());
    std::size_t offset = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      SCOPED_TRACE(g);
      const tinygltf::Primitive& primitive = mesh.primitives[g];
      EXPECT_EQ(primitive.attributes.at("POSITION"), mesh.primitives[0].attributes.at("POSITION"));
      EXPECT_EQ(primitive.attributes.at("NORMAL"), mesh.primitives[0].attributes.at("NORMAL"));
      const tinygltf::Accessor& indices = model.accessors.at(static_cast<std::size_t>(primitive.indices));
      EXPECT_EQ(indices.count, 3 * groups[g].triangles);
      EXPECT_EQ(indices.byteOffset, offset);
      offset += indices.count * 4;
      const std::vector<double>& factor =
          model.materials.at(static_cast<std::size_t>(primitive.material)).pbrMetallicRoughness.baseColorFactor;
      ASSERT_EQ(factor.size(), 4U);
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(static_cast<float>(factor[k]), groups[g].colour[k]) << k;
    }
  }
}

}  // namespace
}  // namespace vlx::test
