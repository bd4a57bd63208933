// The clash's sweep (VLXToolkitClash.h) over parts moving on a grid, each a 24-sided
// cylinder swinging along x and turning about z, so that neighbours in a row touch at
// times:
// - the sweep beside FCL's own calls on the same bodies and placements (its AABB tree
//   updated and collided at each time, each pair it hands on given to fcl::collide):
//   the sweep's own work, its intervals and pairs, within 1.3 times;
// - the pairs that reach the narrow phase a time, beside every pair's (the quadratic
//   loop that the broad phase saves): at most a tenth;
// - the time per part and time at 1000 parts beside that at 10: within twice.
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision.h>
#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Flags.h"
#include "MedianRatioReporter.h"
#include "VLXShapes.h"
#include "VLXToolkitClash.h"

namespace vlx::bench {
namespace {

using vlxdoc::gltf::Matrix;

long gSamples = 10000;
constexpr int kParts = 100;
constexpr int kFewParts = 10, kManyParts = 1000, kScaleSamples = 1000;

const vlx::shapes::Mesh& Part() {
  static const vlx::shapes::Mesh mesh = vlx::shapes::CylinderMesh(0, 0, 0, 100, 50, 24);
  return mesh;
}

// Part p of n at time t (s): on a grid of 200 mm (100 mm between neighbours), swinging
// 120 mm along x out of phase with its neighbours (so that they meet at times), and
// turning.
Matrix Placement(int p, int n, double t) {
  const int columns = static_cast<int>(std::ceil(std::sqrt(n)));
  const double phase = 2.0 * p, angle = 0.5 * t + phase;
  const double x = 0.2 * (p % columns) + 0.12 * std::sin(2 * t + phase), y = 0.2 * (p / columns);
  const double c = std::cos(angle), s = std::sin(angle);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
}

double TimeOf(int k) { return 0.01 * k; }

void Place(std::vector<Matrix>& world, int n, double t) {
  for (int p = 0; p < n; ++p) world[static_cast<std::size_t>(p)] = Placement(p, n, t);
}

void MeasureSweep(benchmark::State& state, int n, int samples) {
  const std::vector<const vlx::shapes::Mesh*> meshes(static_cast<std::size_t>(n), &Part());
  std::vector<Matrix> world(static_cast<std::size_t>(n));
  vlxdoc::ClashSweep::Counts counts;
  std::size_t found = 0;
  for (auto _ : state) {
    vlxdoc::ClashSweep sweep(meshes, {}, std::nullopt, {});
    for (int k = 0; k < samples; ++k) {
      Place(world, n, TimeOf(k));
      sweep.At(TimeOf(k), world);
    }
    std::vector<vlxdoc::ClashContact> contacts;
    std::vector<vlxdoc::ClashClearance> clearances;
    sweep.Finish(contacts, clearances);
    found = contacts.size();
    counts = sweep.Counted();
  }
  if (found == 0) state.SkipWithError("no pair touched: the scene tests nothing");
  state.counters["contact_pairs"] = static_cast<double>(found);
  state.counters["narrow_per_time"] = static_cast<double>(counts.narrowCalls) / static_cast<double>(counts.times);
  state.counters["ns_per_part_time"] =
      benchmark::Counter(static_cast<double>(n) * samples * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

using Model = fcl::BVHModel<fcl::OBBRSSd>;

std::shared_ptr<Model> ModelOfPart() {
  const vlx::shapes::Mesh& mesh = Part();
  std::vector<fcl::Vector3d> points(mesh.Vertices());
  for (std::size_t v = 0; v < points.size(); ++v)
    points[v] = {mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]};
  std::vector<fcl::Triangle> triangles;
  for (std::size_t t = 0; t < mesh.Triangles(); ++t)
    triangles.emplace_back(mesh.indices[t * 3], mesh.indices[t * 3 + 1], mesh.indices[t * 3 + 2]);
  auto model = std::make_shared<Model>();
  model->beginModel(static_cast<int>(triangles.size()), static_cast<int>(points.size()));
  model->addSubModel(points, triangles);
  model->endModel();
  return model;
}

fcl::Transform3d TransformOf(const Matrix& m) {
  fcl::Transform3d transform = fcl::Transform3d::Identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) transform.linear()(r, c) = m[static_cast<std::size_t>(c * 4 + r)];
    transform.translation()(r) = m[static_cast<std::size_t>(12 + r)];
  }
  return transform;
}

struct Tally {
  std::size_t collisions = 0;
};

bool Collide(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
  fcl::CollisionRequestd request(vlxdoc::kClashContacts, true);
  fcl::CollisionResultd result;
  fcl::collide(a, b, request, result);
  if (result.isCollision()) ++static_cast<Tally*>(data)->collisions;
  return false;
}

// FCL's own calls: the model built, the objects placed, the tree updated and collided,
// every pair it hands on collided, at every time.
void MeasureFcl(benchmark::State& state, int n, int samples) {
  std::vector<Matrix> world(static_cast<std::size_t>(n));
  Tally tally;
  for (auto _ : state) {
    const std::shared_ptr<Model> model = ModelOfPart();
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> objects;
    std::vector<fcl::CollisionObjectd*> pointers;
    for (int p = 0; p < n; ++p) pointers.push_back(objects.emplace_back(new fcl::CollisionObjectd(model)).get());
    fcl::DynamicAABBTreeCollisionManagerd manager;
    tally = {};
    for (int k = 0; k < samples; ++k) {
      Place(world, n, TimeOf(k));
      for (int p = 0; p < n; ++p) {
        pointers[static_cast<std::size_t>(p)]->setTransform(TransformOf(world[static_cast<std::size_t>(p)]));
        pointers[static_cast<std::size_t>(p)]->computeAABB();
      }
      if (k == 0) {
        manager.registerObjects(pointers);
        manager.setup();
      } else {
        manager.update();
      }
      manager.collide(&tally, &Collide);
    }
    benchmark::DoNotOptimize(tally.collisions);
  }
  if (tally.collisions == 0) state.SkipWithError("no pair touched: the scene tests nothing");
}

// Every pair's narrow phase at every time, no broad phase: what the AABB tree saves.
void MeasureEveryPair(benchmark::State& state, int n, int samples) {
  std::vector<Matrix> world(static_cast<std::size_t>(n));
  std::size_t calls = 0, times = 0;
  for (auto _ : state) {
    const std::shared_ptr<Model> model = ModelOfPart();
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> objects;
    for (int p = 0; p < n; ++p) objects.emplace_back(new fcl::CollisionObjectd(model));
    Tally tally;
    calls = times = 0;
    for (int k = 0; k < samples; ++k) {
      Place(world, n, TimeOf(k));
      for (int p = 0; p < n; ++p)
        objects[static_cast<std::size_t>(p)]->setTransform(TransformOf(world[static_cast<std::size_t>(p)]));
      for (std::size_t a = 0; a < objects.size(); ++a)
        for (std::size_t b = a + 1; b < objects.size(); ++b, ++calls) Collide(objects[a].get(), objects[b].get(), &tally);
      ++times;
    }
    benchmark::DoNotOptimize(tally.collisions);
  }
  state.counters["narrow_per_time"] = static_cast<double>(calls) / static_cast<double>(times);
}

std::vector<Pair> RegisterPairs() {
  const std::string sweep = fmt::format("clash_sweep/{}/{}", kParts, gSamples);
  const std::string fcl = fmt::format("fcl_calls/{}/{}", kParts, gSamples);
  const std::string sweepScale = fmt::format("clash_sweep/{}/{}", kParts, kScaleSamples);
  const std::string every = fmt::format("every_pair/{}/{}", kParts, kScaleSamples);
  const std::string few = fmt::format("clash_sweep/{}/{}", kFewParts, kScaleSamples);
  const std::string many = fmt::format("clash_sweep/{}/{}", kManyParts, kScaleSamples);
  benchmark::RegisterBenchmark(sweep.c_str(), &MeasureSweep, kParts, static_cast<int>(gSamples))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(fcl.c_str(), &MeasureFcl, kParts, static_cast<int>(gSamples))->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(sweepScale.c_str(), &MeasureSweep, kParts, kScaleSamples)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(every.c_str(), &MeasureEveryPair, kParts, kScaleSamples)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(few.c_str(), &MeasureSweep, kFewParts, kScaleSamples)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(many.c_str(), &MeasureSweep, kManyParts, kScaleSamples)->Unit(benchmark::kMillisecond);
  return {
      Pair{"clash", fmt::format("{} parts, {} times: the sweep beside FCL's own calls", kParts, gSamples), sweep, fcl,
           false, 1.3},
      Pair{"clash", fmt::format("{} parts: pairs in the narrow phase a time, beside every pair", kParts), sweepScale,
           every, false, 0.1, "narrow_per_time"},
      Pair{"clash", fmt::format("time per part and time: {} parts beside {}", kManyParts, kFewParts), many, few, false,
           2.0, "ns_per_part_time"},
  };
}

}  // namespace
}  // namespace vlx::bench

int main(int argc, char** argv) {
  vlx::bench::Flags flags;
  flags.Number("samples", 1L, 1000000L, vlx::bench::gSamples);
  if (!flags.Take(argc, argv)) return 1;
  return vlx::bench::RunPairs(
      argc, argv, vlx::bench::RegisterPairs,
      "The clash's sweep over parts on a grid, swinging and turning: beside FCL's own calls on the same bodies and\n"
      "placements (CPU time), beside every pair's narrow phase (pairs checked a time), and at 1000 parts beside 10\n"
      "(CPU time per part and time).");
}
