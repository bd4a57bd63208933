// The glTF export of an assembly of many instances of few parts (a product document with
// n instances of 100 part documents, each part with a small .glb) beside the walk of its
// tree (`vlxdoc tree --expand-all`'s walk) through the same exported functions, in the same
// run: both open the assembly anew, the export then reads the 100 shapes, builds the scene
// and writes the .glb. After timing, the file is checked: 100 meshes and n + 1 nodes.
// The same pair for the same flat cell with one more instance, of a sub-assembly whose
// replay moves its one part (Cell.json): n + 3 nodes and one animation.
//
//   gltf_export_benchmark [--products=N] [benchmark flags]   (N defaults to 100000)
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VLXToolkitEnvironment.h"
#include "VLXToolkitGltf.h"
#include "Flags.h"
#include "MedianRatioReporter.h"
#include "VLXToolkitTree.h"
#include "VLXShapes.h"

namespace vlx::bench {
namespace {

namespace fs = std::filesystem;

constexpr long kParts = 100;
long gProducts = 100000;

fs::path Folder() { return fs::temp_directory_path() / fmt::format("vlx-gltf-export-{}", ::getpid()); }

// The assembly on disk once: Root.json and Part<i>.json with part<i>.glb.
const fs::path& Assembly() {
  static const fs::path root = [] {
    const fs::path folder = Folder();
    fs::create_directories(folder);
    for (long i = 0; i < kParts; ++i) {
      const double size = 10 + static_cast<double>(i);
      shapes::StoreGlb(folder / fmt::format("part{}.glb", i), shapes::CylinderMesh(0, 0, 0, size, size / 2, 12),
                       fmt::format("Part{}", i));
      std::ofstream(folder / fmt::format("Part{}.json", i))
          << fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATPart", "root": {{"partNumber": )"
                         R"("Part{0}", "shapeRepresentation": "part{0}.glb"}}, "part": {{}}}})",
                         i);
    }
    std::string text = R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": )"
                       R"("Root", "children": [)";
    for (long i = 0; i < gProducts; ++i) {
      const double angle = static_cast<double>(i) * 0.01;
      text += fmt::format(
          R"({}{{"instance": "P.{}", "file": "Part{}.json", "position": [{}, {}, 0, {}, {}, 0, 0, 0, 1, {}, {}, 0]}})",
          i ? ",\n" : "", i, i % kParts, std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle),
          (i % 1000) * 50, (i / 1000) * 50);
    }
    text += "]}}\n";
    std::ofstream(folder / "Root.json") << text;
    // The cell with a replay: Root's instances and one of Sub, whose replay moves Slider.1.
    std::string samples;
    for (int k = 0; k < 100; ++k)
      samples += fmt::format("{}[{}, 1, 0, 0, 0, 1, 0, 0, 0, 1, {}, 0, 0]", k ? ", " : "", k * 0.01, k * 5);
    std::ofstream(folder / "Sub.json")
        << fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {{"partNumber": )"
                       R"("Sub", "children": [{{"instance": "Slider.1", "file": "Part0.json"}}]}}, "replays": )"
                       R"([{{"alias": "Move", "channels": [{{"productMove": "Slider.1", "samples": [{}]}}]}}]}})",
                       samples);
    text.resize(text.size() - 4);  // the children's closing "]}}\n"
    text += R"(,{"instance": "Sub.1", "file": "Sub.json", "position": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 500]}]}})";
    text += "\n";
    std::ofstream(folder / "Cell.json") << text;
    return folder / "Root.json";
  }();
  return root;
}

fs::path Cell() { return Assembly().parent_path() / "Cell.json"; }

// The export of file, which has `children` children below its root, `nodes` nodes and
// `animations` animations.
void MeasureExport(benchmark::State& state, const fs::path& file, std::size_t nodes, std::size_t animations) {
  vlxdoc::GltfExport exported;
  try {
    for (auto _ : state) {
      const vlxdoc::SessionScope session;
      exported = vlxdoc::ExportGltf(file.string(), {}, nullptr);
      benchmark::DoNotOptimize(exported.glb.data());
    }
  } catch (const std::exception& e) {
    state.SkipWithError(fmt::format("the export failed: {}", e.what()).c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nodes));
  if (exported.meshes != kParts || exported.nodes != nodes || exported.animations != animations ||
      !exported.warnings.empty())
    state.SkipWithError(fmt::format("the export has {} meshes, {} nodes and {} animations ({} warnings), not {}, {} "
                                    "and {}",
                                    exported.meshes, exported.nodes, exported.animations, exported.warnings.size(),
                                    kParts, nodes, animations)
                            .c_str());
}

void MeasureTree(benchmark::State& state, const fs::path& file, std::size_t children) {
  std::size_t found = 0;
  for (auto _ : state) {
    const vlxdoc::SessionScope session;
    const vlxdoc::TreeNode root = vlxdoc::ReadTree(vlxdoc::OpenDocument(file.string()), {-1, true, 0});
    found = root.children.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(children + 1));
  if (found != children) state.SkipWithError(fmt::format("the tree has {} children, not {}", found, children).c_str());
}

std::vector<Pair> RegisterPairs() {
  // The export's aim: at most 5 times the walk of the same tree per product.
  constexpr double kAim = 5;
  const auto n = static_cast<std::size_t>(gProducts);
  const std::string exportName = fmt::format("export_gltf/{}", gProducts), treeName = fmt::format("tree/{}", gProducts);
  const std::string cellExport = fmt::format("export_gltf_replay/{}", gProducts),
                    cellTree = fmt::format("tree_replay/{}", gProducts);
  benchmark::RegisterBenchmark(exportName.c_str(), &MeasureExport, Assembly(), n + 1, std::size_t{0})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(treeName.c_str(), &MeasureTree, Assembly(), n)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(cellExport.c_str(), &MeasureExport, Cell(), n + 3, std::size_t{1})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(cellTree.c_str(), &MeasureTree, Cell(), n + 1)->Unit(benchmark::kMillisecond);
  return {Pair{"export-gltf", fmt::format("{} products of {} parts", gProducts, kParts), exportName, treeName, false,
               kAim},
          Pair{"export-gltf", fmt::format("{} products and a replay in a sub-assembly", gProducts), cellExport,
               cellTree, false, kAim}};
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  vlx::bench::Flags flags;
  flags.Number("products", 1, 1000000, vlx::bench::gProducts);
  if (!flags.Take(argc, argv)) return 1;
  const int status = vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "The glTF export of n products of 100 parts beside the walk of the same tree through the same exported\n"
      "functions (both open the assembly): median CPU time per iteration (ms) and their ratio, the same per product.");
  std::error_code error;
  std::filesystem::remove_all(vlx::bench::Folder(), error);
  return status;
}
