// Writes the .glb files that the glTF validator checks: a box, a cylinder, a mesh of more
// than 65536 vertices (32-bit indices), one of 65535 (16-bit), a single triangle, a box and
// a fan of 32-bit indices in groups of colours, and damaged.glb, a triangle with a normal
// of length 2 (which the validator has to find).
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "GlbTestFiles.h"
#include "VLXShapes.h"

int main(int argc, char** argv) {
  using namespace vlx::shapes;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    Mesh box = BoxMesh({-50, -25, 0}, {50, 25, 40});
    box.colour = {0.8f, 0.3f, 0.1f, 1.0f};
    StoreGlb(folder / "box.glb", box, "Box");
    StoreGlb(folder / "cylinder.glb", CylinderMesh(10, 20, -5, 95, 12.5, 48), "Cylinder");
    StoreGlb(folder / "fan.glb", test::Fan(70000), "Fan");
    // The most vertices of 16-bit indices: the largest index, 65534, is no restart mark.
    StoreGlb(folder / "fan65535.glb", test::Fan(65533), "Fan");
    Mesh boxInGroups = box;
    boxInGroups.groups = {{4, box.colour}, {6, {0.1f, 0.2f, 0.9f, 1.0f}}, {2, {0.0f, 0.8f, 0.0f, 0.5f}}};
    StoreGlb(folder / "box-groups.glb", boxInGroups, "Box");
    Mesh fanInGroups = test::Fan(70000);
    fanInGroups.groups = {{1, {1.0f, 0.0f, 0.0f, 1.0f}}, {69998, fanInGroups.colour}, {1, {0.0f, 0.0f, 1.0f, 1.0f}}};
    StoreGlb(folder / "fan-groups.glb", fanInGroups, "Fan");
    Mesh triangle;
    triangle.positions = {0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f};
    triangle.normals = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    triangle.indices = {0, 1, 2};
    StoreGlb(folder / "triangle.glb", triangle, "Triangle");

    test::GlbParts damaged = test::Split(GlbBytes(triangle, "Damaged"));
    const float two = 2.0f;
    std::memcpy(damaged.bin.data() + 36 + 8, &two, sizeof two);  // the first normal's z
    FILE* out = std::fopen((folder / "damaged.glb").c_str(), "wb");
    const std::string bytes = test::Join(damaged.json, damaged.bin);
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "damaged.glb cannot be written\n");
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
