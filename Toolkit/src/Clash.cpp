/*
 * Finds which parts of an assembly touch, or come closer than a clearance, while its replays move
 * them. Clash loads the shapes, collects the pairs allowed to touch and the motion, then drives a
 * ClashSweep through the merged sample and step times. At each time the sweep places its bodies,
 * lets FCL's tree propose pairs and runs the exact mesh tests on those, adding to the per-pair
 * records that Finish turns into results. One number names a product throughout: its place in the
 * products, its mesh, its body and its half of a pair. Shapes and placements are in metres, while
 * clearances are asked for and reported in millimetres.
 */
#include "VLXToolkitClash.h"

#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>
#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "Placement.h"
#include "VLXShapes.h"
#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"
#include "VLXToolkitGltf.h"
#include "VLXToolkitProgress.h"

namespace vlxdoc {
namespace {

namespace fs = std::filesystem;
using Model = fcl::BVHModel<fcl::OBBRSSd>;

// The most bytes of an --allow file.
constexpr std::size_t kMaxAllowBytes = std::size_t{16} << 20;

// The same key whichever order the two come in: Key(7, 3) and Key(3, 7) both hold 3 in the high
// half and 7 in the low. Both indices must fit in 32 bits, or two pairs would share a key. Sorting
// keys as numbers sorts the pairs by first index, then second, which Finish relies on.
std::uint64_t Key(std::size_t a, std::size_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint64_t>(b);
}
// Undoes Key; the smaller index comes first, whatever order Key was given.
ClashPair PairOf(std::uint64_t key) {
  return {static_cast<std::size_t>(key >> 32), static_cast<std::size_t>(key & 0xffffffffu)};
}

// A body of the sweep: FCL's object, its index, and its AABB as FCL computed it before it
// was grown by half the clearance (the broad phase's box, so that two bodies closer than
// the clearance meet in the tree).
class Body : public fcl::CollisionObjectd {
 public:
  // The index must be the body's position in the sweep's list, since it is what goes into the pair
  // keys.
  Body(const std::shared_ptr<fcl::CollisionGeometryd>& geometry, std::size_t index)
      : fcl::CollisionObjectd(geometry), index_(index) {}

  // Has to run for each body before the tree is built or updated. The tight box stays exact, so
  // that Check can tell bodies whose own boxes meet from those that meet only through the margin.
  void Place(const fcl::Transform3d& transform, double grow) {
    setTransform(transform);
    // Recomputes the box from the geometry and the new transform. Without it the growth below
    // would add up from one time to the next.
    computeAABB();
    tight_ = aabb;
    if (grow > 0) {
      aabb.min_ -= fcl::Vector3d::Constant(grow);
      aabb.max_ += fcl::Vector3d::Constant(grow);
    }
  }
  std::size_t Index() const noexcept { return index_; }
  const fcl::AABBd& Tight() const noexcept { return tight_; }

 private:
  std::size_t index_;
  fcl::AABBd tight_;
};

// The BVH of a mesh (metres), its degenerate triangles (two corners the same, or no
// area) left out; null when none is left.
std::shared_ptr<Model> ModelOf(const vlx::shapes::Mesh& mesh, std::size_t& degenerate) {
  std::vector<fcl::Vector3d> points(mesh.Vertices());
  for (std::size_t v = 0; v < points.size(); ++v)
    points[v] = {mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]};
  std::vector<fcl::Triangle> triangles;
  triangles.reserve(mesh.Triangles());
  for (std::size_t t = 0; t < mesh.Triangles(); ++t) {
    const std::uint32_t a = mesh.indices[t * 3], b = mesh.indices[t * 3 + 1], c = mesh.indices[t * 3 + 2];
    // The cross product is exactly zero when two corners coincide or the three lie on a line as
    // computed; a sliver with the smallest area left is kept. HasArea makes the same test, so a
    // mesh that passes there gets a model here.
    if ((points[b] - points[a]).cross(points[c] - points[a]).squaredNorm() == 0) {
      ++degenerate;
      continue;
    }
    triangles.emplace_back(a, b, c);
  }
  if (triangles.empty()) return nullptr;
  auto model = std::make_shared<Model>();
  // The points go in whole, those that only dropped triangles used included, because the
  // triangles' corner numbers refer to the mesh's own vertex list.
  model->beginModel(static_cast<int>(triangles.size()), static_cast<int>(points.size()));
  model->addSubModel(points, triangles);
  model->endModel();
  return model;
}

// Whether a mesh has a triangle with an area (one FCL can hold).
bool HasArea(const vlx::shapes::Mesh& mesh) {
  // Stops at the first triangle with an area, so a usual mesh costs one test; an empty mesh gives
  // false.
  for (std::size_t t = 0; t < mesh.Triangles(); ++t) {
    const auto corner = [&](std::size_t k) {
      const std::size_t v = mesh.indices[t * 3 + k];
      return fcl::Vector3d(mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]);
    };
    if ((corner(1) - corner(0)).cross(corner(2) - corner(0)).squaredNorm() != 0) return true;
  }
  return false;
}

// The matrix is stored column by column: row 0 of column 1 is m[4], and the translation is m[12]
// to m[14]. The bottom row is not read. The linear part is copied without a check that it is a
// rotation, so the caller must keep scaled or sheared placements out.
fcl::Transform3d TransformOf(const gltf::Matrix& m) {
  fcl::Transform3d transform = fcl::Transform3d::Identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) transform.linear()(r, c) = m[static_cast<std::size_t>(c * 4 + r)];
    transform.translation()(r) = m[static_cast<std::size_t>(12 + r)];
  }
  return transform;
}

bool Overlap(const fcl::AABBd& a, const fcl::AABBd& b) { return a.overlap(b); }

}  // namespace

// The sweep's state: the bodies in FCL's tree, the pairs found so far. A pair's intervals
// grow while it is in contact at consecutive times, so that no time scans every pair.
struct ClashSweep::State {
  struct Found {
    std::vector<ClashInterval> intervals;
    // Compared with tick to see whether a contact goes on from the time just before or starts
    // anew.
    std::size_t lastTick = 0;  // the time (its count) the pair was last in contact at
    bool inContact = false;    // it has been in contact at some time
    bool close = false;        // it has come within the clearance
    double closest = 0, closestTime = 0;  // metres, seconds
  };

  std::vector<std::shared_ptr<Model>> models;
  // Held by pointer because the manager keeps the bodies' raw addresses, which must not move when
  // this vector grows.
  std::vector<std::unique_ptr<Body>> bodies;
  // Declared after the bodies, so it is destroyed before the objects it points to.
  fcl::DynamicAABBTreeCollisionManagerd manager;
  std::unordered_set<std::uint64_t> allowed;
  std::optional<double> clearance;  // metres
  ClashLimits limits;
  std::unordered_map<std::uint64_t, Found> found;
  // The intervals of all pairs together, which is what limits.intervals bounds.
  std::size_t intervals = 0;
  Counts counts;
  std::size_t degenerate = 0;
  // The number of calls of At so far, 1 during the first. Intervals are joined by this count and
  // not by seconds, as the times may be unevenly spaced.
  std::size_t tick = 0;
  double time = 0;
  bool placed = false;

  // The record of a pair, made at its first contact or approach. Both kinds count towards the one
  // limit on pairs, and a pair that has both counts once.
  Found& Pair(std::uint64_t key) {
    auto [it, made] = found.try_emplace(key);
    if (made && found.size() > limits.pairsReported)
      throw Failure(fmt::format("more pairs in contact or within the clearance than the limit of {}",
                                limits.pairsReported));
    return it->second;
  }

  void Contact(std::uint64_t key, const fcl::CollisionResultd& result) {
    Found& pair = Pair(key);
    // FCL's depth of two meshes' contact is that of a triangle's corners past the other
    // triangle's plane, not the shapes' penetration (two boxes 50 mm into each other give
    // their whole 100 mm): it is not reported, the contacts are.
    const std::optional<double> depth;
    // A collision without a listed contact still counts as one, so an interval never shows zero
    // contacts.
    const std::size_t contacts = std::max<std::size_t>(result.numContacts(), 1);
    // Contact at ticks 3, 4, 5 and 8 gives two intervals, from the time of 3 to that of 5 and the
    // time of 8 alone. inContact is needed at the first tick: lastTick starts at 0, so 0 + 1 would
    // match tick 1 and back() would be called on an empty list.
    if (pair.inContact && pair.lastTick + 1 == tick) {
      ClashInterval& interval = pair.intervals.back();
      interval.last = time;
      if (depth) interval.depth = std::max(interval.depth.value_or(0), *depth);
      interval.contacts = std::max(interval.contacts, contacts);
    } else {
      if (++intervals > limits.intervals)
        throw Failure(fmt::format("more intervals of contact than the limit of {}", limits.intervals));
      // An interval starts with the same first and last time, and stays so when the pair is apart
      // at the next time checked.
      pair.intervals.push_back({time, time, depth, contacts});
    }
    pair.inContact = true;
    pair.lastTick = tick;
  }

  void Close(std::uint64_t key, double distance) {
    Found& pair = Pair(key);
    // A new pair's closest is 0, which no distance is below, so close has to be tested first. The
    // strict comparison keeps the earliest time among equal distances.
    if (!pair.close || distance < pair.closest) {
      pair.close = true;
      pair.closest = distance;
      pair.closestTime = time;
    }
  }

  // The narrow phase of a pair that the broad phase found.
  void Check(Body& a, Body& b) {
    ++counts.broadPairs;
    const std::uint64_t key = Key(a.Index(), b.Index());
    // Allowed pairs leave here, before the costly mesh tests; they count as broad pairs, but never
    // as narrow calls or results.
    if (allowed.count(key)) return;
    // Bodies whose tight boxes are apart cannot touch, so the collision test is spared for pairs
    // that met only through the grown boxes.
    if (Overlap(a.Tight(), b.Tight())) {
      ++counts.narrowCalls;
      fcl::CollisionRequestd request(kClashContacts, true);
      fcl::CollisionResultd result;
      fcl::collide(&a, &b, request, result);
      if (result.isCollision()) {
        Contact(key, result);
        // A pair in contact is not measured for clearance at this time. It can still appear in
        // both results, when it is near at one time and touching at another.
        return;
      }
    }
    if (!clearance) return;
    ++counts.narrowCalls;
    fcl::DistanceRequestd request;
    fcl::DistanceResultd result;
    fcl::distance(&a, &b, request, result);
    // A distance equal to the clearance is not recorded: with 5 mm asked, 4.9 mm is and 5 mm is
    // not. A negative distance is stored as 0.
    if (result.min_distance < *clearance) Close(key, std::max(result.min_distance, 0.0));
  }

  static bool Callback(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
    static_cast<State*>(data)->Check(*static_cast<Body*>(a), *static_cast<Body*>(b));
    // False tells FCL to go on to the next pair; true would end the search after this one.
    return false;
  }
};

ClashSweep::ClashSweep(const std::vector<const vlx::shapes::Mesh*>& meshes, const std::vector<ClashPair>& allowed,
                       std::optional<double> clearance, const ClashLimits& limits)
    : state_(new State) {
  // A constructor that throws never reaches the destructor, so this guard owns the state until
  // release() at the end.
  std::unique_ptr<State> state(state_);
  state->limits = limits;
  // Millimetres to the metres of the shapes: 5 becomes 0.005.
  if (clearance) state->clearance = *clearance / 1000;
  if (meshes.size() > limits.parts)
    throw Failure(fmt::format("{} parts with a shape, more than the limit of {}", meshes.size(), limits.parts));
  for (const ClashPair& pair : allowed) state->allowed.insert(Key(pair[0], pair[1]));
  std::unordered_map<const vlx::shapes::Mesh*, std::shared_ptr<Model>> modelOf;
  for (std::size_t b = 0; b < meshes.size(); ++b) {
    // Bodies given the same mesh pointer share one BVH, so a part used a hundred times is built
    // once and its degenerate triangles are counted once.
    auto [it, made] = modelOf.try_emplace(meshes[b]);
    if (made) {
      if (meshes[b]->Triangles() > limits.trianglesPerPart)
        throw Failure(fmt::format("a shape of {} triangles, more than the limit of {} a part", meshes[b]->Triangles(),
                                  limits.trianglesPerPart));
      it->second = ModelOf(*meshes[b], state->degenerate);
      if (!it->second) throw Failure("a shape has no triangle with an area");
      state->models.push_back(it->second);
    }
    state->bodies.push_back(std::make_unique<Body>(it->second, b));
  }
  state.release();
}

ClashSweep::~ClashSweep() { delete state_; }

// Takes one matrix per body, in the constructor's order. Call it in increasing time: an interval's
// last time is simply that of the latest call, and a time passed over cannot be noticed.
void ClashSweep::At(double time, const std::vector<gltf::Matrix>& world) {
  State& s = *state_;
  if (world.size() != s.bodies.size())
    throw std::invalid_argument(fmt::format("{} placements for {} bodies", world.size(), s.bodies.size()));
  // Half the clearance on each side: with 5 mm, two boxes 4 mm apart each grow by 2.5 mm and
  // overlap by 1 mm, so the pair reaches Check.
  const double grow = s.clearance ? *s.clearance / 2 : 0;
  for (std::size_t b = 0; b < s.bodies.size(); ++b) s.bodies[b]->Place(TransformOf(world[b]), grow);
  // The bodies are registered only once they have been placed, so that the tree is first built
  // over their real boxes.
  if (!s.placed) {
    std::vector<fcl::CollisionObjectd*> objects;
    for (const auto& body : s.bodies) objects.push_back(body.get());
    s.manager.registerObjects(objects);
    s.manager.setup();
    s.placed = true;
  } else {
    // Place changes the bodies without telling the tree; until this call it would search the boxes
    // of the time before.
    s.manager.update();
  }
  // The count and the time must be set before collide, whose callback stamps them on what it
  // finds.
  ++s.tick;
  s.time = time;
  ++s.counts.times;
  s.manager.collide(&s, &State::Callback);
}

// To be called once, after the last time, as it moves the intervals out of the state. A pair may
// add to both lists.
void ClashSweep::Finish(std::vector<ClashContact>& contacts, std::vector<ClashClearance>& clearances) {
  std::vector<std::uint64_t> keys;
  keys.reserve(state_->found.size());
  for (const auto& [key, found] : state_->found) keys.push_back(key);
  // The hash map's order is arbitrary; sorting makes the same run give the same output.
  std::sort(keys.begin(), keys.end());
  for (const std::uint64_t key : keys) {
    State::Found& found = state_->found[key];
    if (!found.intervals.empty()) contacts.push_back({PairOf(key), std::move(found.intervals)});
    // Back from metres to millimetres.
    if (found.close) clearances.push_back({PairOf(key), found.closestTime, found.closest * 1000});
  }
}

const ClashSweep::Counts& ClashSweep::Counted() const noexcept { return state_->counts; }
std::size_t ClashSweep::Degenerate() const noexcept { return state_->degenerate; }

namespace {

// The pairs of an --allow file: a JSON array of {"first": PATH, "second": PATH}.
std::vector<std::pair<std::string, std::string>> ReadAllowFile(const std::string& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) throw Failure(fmt::format("{}: cannot be read: {}", Printable(file), error.message()));
  // Checked before the buffer is allocated, so that an oversized file costs no memory.
  if (size > kMaxAllowBytes)
    throw Failure(fmt::format("{}: {} bytes, more than the limit of {}", Printable(file), size, kMaxAllowBytes));
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  // Also catches a file that could not be opened, since reading from such a stream fails, and one
  // that became shorter since its size was taken.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
    throw Failure(fmt::format("{}: cannot be read", Printable(file)));
  boost::json::parse_options options;
  options.max_depth = 8;
  boost::system::error_code parseError;
  const boost::json::value value = boost::json::parse(text, parseError, {}, options);
  if (parseError) throw Failure(fmt::format("{}: no JSON: {}", Printable(file), parseError.message()));
  if (!value.is_array())
    throw Failure(fmt::format("{}: expected an array of {{\"first\": PATH, \"second\": PATH}}", Printable(file)));
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t i = 0;
  for (const boost::json::value& entry : value.get_array()) {
    const std::string at = fmt::format("{}: [{}]", Printable(file), i++);
    const boost::json::object* object = entry.if_object();
    if (!object) throw Failure(at + ": expected an object");
    // An unknown member is refused rather than ignored, so that a misspelt key is named in the
    // message.
    for (const auto& member : *object)
      if (member.key() != "first" && member.key() != "second")
        throw Failure(fmt::format("{}: unknown member {} (the known: first, second)", at,
                                  Printable(std::string(member.key()))));
    const auto path = [&](const char* key) {
      const boost::json::value* v = object->if_contains(key);
      if (!v || !v->is_string())
        throw Failure(fmt::format("{}: {} must be an instance path, a text (the root's: \"\")", at, key));
      return std::string(v->get_string());
    };
    pairs.emplace_back(path("first"), path("second"));
  }
  return pairs;
}

// The sample times of the animation (each channel's keys, merged), from first to last.
std::vector<double> SampleTimes(const placement::Animator& animator) {
  std::vector<double> times;
  for (const auto& [node, channel] : animator.Channels()) {
    const std::size_t middle = times.size();
    times.insert(times.end(), channel.times.begin(), channel.times.end());
    // Merges the new channel's times into those gathered so far, which needs each channel's own
    // times in increasing order. {0, 1, 2} and {0, 0.5, 2} become {0, 0.5, 1, 2}; only exactly
    // equal times are joined.
    std::inplace_merge(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
  }
  return times;
}

}  // namespace

ClashResult Clash(const std::string& file, const ClashOptions& options, std::ostream* progress) {
  // Written as a negated condition so that NaN, for which each comparison is false, is refused as
  // well.
  if (options.clearance && !(*options.clearance >= 0 && std::isfinite(*options.clearance)))
    throw UsageFailure("the clearance must be a length in mm, 0 or more");
  if (options.step && !(*options.step > 0 && std::isfinite(*options.step)))
    throw UsageFailure("the step must be a time in seconds, more than 0");
  ClashResult result;
  result.assembly = fs::path(file).filename().string();
  result.clearanceAsked = options.clearance.has_value();
  result.times.step = options.step;

  const CATBaseUnknown_var document = OpenDocument(file);
  placement::Scene scene = placement::Walk(document, kDefaultMaxGltfNodes);
  std::vector<std::string>& warnings = result.warnings;
  warnings.insert(warnings.end(), scene.warnings.begin(), scene.warnings.end());

  // The products with a shape: each .glb read once, within the triangles' limit; those
  // placed with a scale or a shear (which FCL's rigid placements cannot hold) left out.
  std::unordered_map<std::string, std::unique_ptr<vlx::shapes::Mesh>> meshOf;
  const std::vector<gltf::Matrix> rest = placement::WorldAtRest(scene);
  std::vector<int> nodeOf;  // by product
  std::vector<const vlx::shapes::Mesh*> meshes;
  std::vector<std::string> paths(scene.nodes.size());
  std::vector<std::string> files(scene.nodes.size());
  std::vector<int> shaped(scene.nodes.size(), -1);  // the product of a node; -1: none
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const placement::Node& node = scene.nodes[i];
    // Reads the parent's path and file, so a parent must come before its children in the scene.
    // Arm.1 under Robot.1 gets the path Robot.1/Arm.1, and a node without a file of its own takes
    // its parent's.
    if (node.parent >= 0) {
      const std::size_t parent = static_cast<std::size_t>(node.parent);
      paths[i] = paths[parent].empty() ? node.name : paths[parent] + "/" + node.name;
      files[i] = node.file.empty() ? files[parent] : node.file;
    } else {
      files[i] = node.file;
    }
    if (node.shape.empty()) continue;
    // A shape that cannot be used leaves a null entry here, so later instances of it are skipped
    // without a second read or warning.
    auto [found, made] = meshOf.try_emplace(node.shape);
    if (made) {
      vlx::shapes::ReadResult read = vlx::shapes::LoadGlb(node.shape);
      if (read.mesh && read.mesh->Triangles() > options.limits.trianglesPerPart)
        throw Failure(fmt::format("{}: the shape of {} has {} triangles, more than the limit of {} a part",
                                  Printable(node.shape), Printable(node.partNumber), read.mesh->Triangles(),
                                  options.limits.trianglesPerPart));
      // Turned into a warning here because the ClashSweep constructor would end the whole check
      // with a Failure for such a mesh.
      if (read.mesh && !HasArea(*read.mesh)) read = {std::nullopt, "it has no triangle with an area"};
      if (read.mesh)
        found->second = std::make_unique<vlx::shapes::Mesh>(std::move(*read.mesh));
      else
        warnings.push_back(fmt::format("{}: the shape of {} could not be read: {}; it is left out of the check",
                                       Printable(node.shape), Printable(node.partNumber), read.reason));
    }
    if (!found->second) continue;
    const gltf::Decomposition placed = gltf::Decompose(rest[i]);
    if (!placed.exact || placed.scaled) {
      warnings.push_back(fmt::format("{} is placed with a scale or a shear: it is left out of the check",
                                     Printable(paths[i].empty() ? node.partNumber : paths[i])));
      continue;
    }
    if (nodeOf.size() >= options.limits.parts)
      throw Failure(fmt::format("the assembly has more parts with a shape than the limit of {}",
                                options.limits.parts));
    // nodeOf, meshes and result.products grow together from here on, and shaped maps the other
    // way; pushing to one without the others would shift the product numbers.
    shaped[i] = static_cast<int>(nodeOf.size());
    nodeOf.push_back(static_cast<int>(i));
    meshes.push_back(found->second.get());
    result.products.push_back({paths[i], node.partNumber, files[i]});
  }

  // The allowed pairs: a product and the nearest product with a shape above it; the
  // document's; the file's.
  std::unordered_map<std::uint64_t, ClashAllowance> allowed;
  for (std::size_t p = 0; p < nodeOf.size(); ++p)
    for (int at = scene.nodes[static_cast<std::size_t>(nodeOf[p])].parent; at >= 0;
         at = scene.nodes[static_cast<std::size_t>(at)].parent)
      if (shaped[static_cast<std::size_t>(at)] >= 0) {
        // Only the nearest product above with a shape is allowed. If A and C have shapes and B
        // between them has none, C may touch A; if B has one, C may touch B, but A and C are
        // checked.
        allowed.emplace(Key(static_cast<std::size_t>(shaped[static_cast<std::size_t>(at)]), p),
                        ClashAllowance::Parent);
        break;
      }
  std::unordered_map<std::string, std::size_t> productOf;
  // When two products have the same path, the first keeps it.
  for (std::size_t p = 0; p < result.products.size(); ++p) productOf.emplace(result.products[p].path, p);
  const auto allow = [&](const std::string& first, const std::string& second, ClashAllowance why, const char* where) {
    const auto a = productOf.find(first), b = productOf.find(second);
    for (const auto& [path, it] : {std::pair{&first, a}, std::pair{&second, b}})
      if (it == productOf.end())
        warnings.push_back(fmt::format("{}: {} names no product with a shape", where, Printable(*path)));
    // Each unknown name has had its warning by now; a pair naming one product twice is dropped
    // silently.
    if (a == productOf.end() || b == productOf.end() || a->second == b->second) return;
    // emplace keeps an existing entry, so the first reason given stands: parent before document
    // before file.
    allowed.emplace(Key(a->second, b->second), why);
  };
  const vlx::host::Product* hostRoot = scene.nodes.front().reference;
  if (const vlx::host::Document* owner = hostRoot ? hostRoot->OwnerDocument() : nullptr)
    for (const auto& pair : owner->AllowedContacts())
      allow(pair.first, pair.second, ClashAllowance::Document, "allowedContacts");
  if (!options.allowFile.empty())
    for (const auto& [first, second] : ReadAllowFile(options.allowFile))
      allow(first, second, ClashAllowance::File, options.allowFile.c_str());
  // The hash map gives the pairs in arbitrary order. The reported list is sorted below; the
  // sweep's list need not be, as it goes into a set.
  std::vector<ClashPair> allowedPairs;
  for (const auto& [key, why] : allowed) {
    result.allowed.push_back({PairOf(key), why});
    allowedPairs.push_back(PairOf(key));
  }
  std::sort(result.allowed.begin(), result.allowed.end(),
            [](const ClashAllowed& a, const ClashAllowed& b) { return a.pair < b.pair; });

  // The motion: every replay's moves (or options.replay's) in one animator.
  placement::Moves moves = placement::GatherMoves(file, scene, options.replay, progress, warnings);
  placement::Animator animator(scene);
  // Every replay must be in the animator before its times are read, or the times of those added
  // later would be missing from the check.
  for (const std::string& alias : moves.aliases)
    placement::Animate(scene, alias, moves.byAlias[alias], animator, warnings, [](const placement::Move&) {});
  std::vector<double> times = SampleTimes(animator);
  // Without motion the assembly is checked once, at time 0.
  if (times.empty()) times.push_back(0);
  result.times.first = times.front();
  result.times.last = times.back();
  std::size_t count = times.size();
  if (options.step) {
    // From 0 to 10 s with a step of 3 s this is 3, for the step times 0, 3, 6 and 9. The first
    // always falls on the first sample, so steps plus samples bounds the times checked. It stays a
    // double until compared, since a tiny step could give a number too large for an integer.
    const double steps = std::floor((result.times.last - result.times.first) / *options.step);
    if (steps + static_cast<double>(times.size()) > static_cast<double>(options.limits.samples))
      throw Failure(fmt::format("a step of {} s checks more times than the limit of {}", *options.step,
                                options.limits.samples));
    // Used only for the bar's fraction. It may exceed the times really checked, as a step that
    // falls on a sample is checked once.
    count += static_cast<std::size_t>(steps) + 1;
  } else if (times.size() > options.limits.samples) {
    throw Failure(fmt::format("the replays have {} sample times, more times than the limit of {}", times.size(),
                              options.limits.samples));
  }

  if (nodeOf.empty()) {
    warnings.push_back("no product has a shape: nothing to check");
    result.times.samples = 0;
    return result;
  }
  ClashSweep sweep(meshes, allowedPairs, options.clearance, options.limits);
  if (sweep.Degenerate())
    warnings.push_back(fmt::format("{} degenerate triangles (without area) left out of the shapes", sweep.Degenerate()));

  // The times in order: the samples', merged with the steps' when asked for.
  std::unique_ptr<ProgressBar> bar;
  // Should the sweep throw part way, the bar's destructor blanks its line before the error is
  // printed.
  if (progress) bar = std::make_unique<ProgressBar>(*progress);
  std::vector<gltf::Matrix> world, bodies(nodeOf.size());
  std::size_t checked = 0, next = 0, step = 0;
  const auto at = [&](double time) {
    animator.WorldOfAll(time, world);
    // Picks the products' matrices out of those of all nodes, in the order the sweep numbers its
    // bodies.
    for (std::size_t p = 0; p < nodeOf.size(); ++p) bodies[p] = world[static_cast<std::size_t>(nodeOf[p])];
    sweep.At(time, bodies);
    ++checked;
    if (bar && checked % 64 == 0)
      bar->Show("clash", static_cast<double>(checked) / static_cast<double>(count), fmt::format("{:.2f} s", time));
  };
  // With samples 0, 1, 2 and a step of 0.8 the times are 0, 0.8, 1, 1.6, 2: step 0 equals the
  // first sample and is taken with it, and step 3 at 2.4 lies past the end. The loop may end with
  // the samples, as no step is later than the last one.
  while (next < times.size()) {
    // Multiplied out each time rather than added up, so that rounding errors do not build up over
    // many steps. Infinity stands for no further step and lets the samples go through alone.
    double stepTime = options.step ? result.times.first + static_cast<double>(step) * *options.step
                                   : std::numeric_limits<double>::infinity();
    if (stepTime > result.times.last) stepTime = std::numeric_limits<double>::infinity();
    if (stepTime < times[next]) {
      at(stepTime);
      ++step;
    } else {
      if (stepTime == times[next]) ++step;
      at(times[next++]);
    }
  }
  if (bar) bar->Clear();
  result.times.samples = checked;
  sweep.Finish(result.contacts, result.clearances);
  return result;
}

}  // namespace vlxdoc
