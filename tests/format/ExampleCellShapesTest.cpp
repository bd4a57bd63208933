// The robot cell example's shapes: every product of the cell but the robot's root (an
// assembly of parts that have their own) names a .glb beside its document that the
// shapes library reads, and placed by the instances' positions and the replays' samples
// the shapes make the cell: all of it on the floor plate at every sample, and the
// wrist's gripper over the belt, above its top, in the middle of the sweep.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HostControl.h"
#include "LeakCheckedTest.h"
#include "VLXShapes.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using Position = host::Product::Position;
using Point = std::array<double, 3>;

const fs::path kExample = fs::path(VLX_SOURCE_DIR) / "examples" / "robot-cell";

// a then b: the placement of b's frame, given in a's frame, in a's father's frame.
Position Compose(const Position& a, const Position& b) {
  Position out{};
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t k = 0; k < 3; ++k) out[3 * c + r] += a[3 * k + r] * b[3 * c + k];
  for (std::size_t r = 0; r < 3; ++r) {
    out[9 + r] = a[9 + r];
    for (std::size_t k = 0; k < 3; ++k) out[9 + r] += a[3 * k + r] * b[9 + k];
  }
  return out;
}

Point Apply(const Position& m, const Point& p) {
  Point out{};
  for (std::size_t r = 0; r < 3; ++r) out[r] = m[9 + r] + m[r] * p[0] + m[3 + r] * p[1] + m[6 + r] * p[2];
  return out;
}

// A product's shape in millimetres, in its own frame.
std::vector<Point> Vertices(const shapes::Mesh& mesh) {
  std::vector<Point> points;
  for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3)
    points.push_back(
        {double{mesh.positions[i]} * 1000, double{mesh.positions[i + 1]} * 1000, double{mesh.positions[i + 2]} * 1000});
  return points;
}

// Where each shape of the cell is: its vertices, in the cell's frame, at rest and at every
// sample of the moved products.
class ExampleCellShapesTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    cell_ = session_.OpenFile((kExample / "RobotCell.json").string());
    ASSERT_NE(cell_, nullptr) << session_.LastOpenDiagnostic();
    // Each moved product by its channel's samples, in the frame of the root of the
    // document that holds the replay.
    for (const host::Ref<host::Document>& document : session_.Documents())
      for (const auto& replay : document->Replays())
        for (const auto& channel : replay->Channels())
          if (channel->IsProductMove()) moves_[channel->Moved()] = channel.get();
    Walk(Root(*cell_), host::Product::kIdentity, true);
    // A moved product lies where its samples say, whatever its fathers do.
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const auto [instance, document] = pending_[i];
      const std::vector<double>& samples = moves_.at(instance)->Samples();
      for (std::size_t s = 0; s + 13 <= samples.size(); s += 13) {
        Position sample{};
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(s + 1), 12, sample.begin());
        Walk(*instance->Reference(), Compose(rootWorld_.at(document), sample), s == 0);
      }
    }
  }

  static const host::Product& Root(const host::Document& document) {
    return dynamic_cast<const host::Product&>(*document.Roots().at(0).get());
  }

  // The shape of a reference product, read from its file.
  shapes::Mesh ShapeOf(const host::Product& reference) {
    const std::string& file = reference.OwnerDocument()->ShapeRepresentation(&reference);
    shapes::ReadResult read = shapes::LoadGlb(file);
    EXPECT_TRUE(read.mesh) << file << ": " << read.reason;
    return read.mesh ? *read.mesh : shapes::Mesh{};
  }

  // reference, placed at world in the cell, and what lies below it but the moved
  // products, which are left to their samples (and gathered once, when first).
  void Walk(const host::Product& reference, const Position& world, bool first) {
    const host::Document* document = reference.OwnerDocument();
    ASSERT_NE(document, nullptr);
    if (&reference == &Root(*document)) rootWorld_[document] = world;
    if (!document->ShapeRepresentation(&reference).empty()) {
      auto [vertices, made] = vertices_.try_emplace(&reference);
      if (made) vertices->second = Vertices(ShapeOf(reference));
      placed_[reference.PartNumber().Bytes()].push_back({world, &vertices->second});
    }
    for (const host::Ref<host::Product>& child : reference.Children()) {
      const host::Product* next = child->Reference();
      if (!next) continue;  // not loaded: the fence
      if (!moves_.count(child.get()))
        Walk(*next, Compose(world, child->Placement()), first);
      else if (first)
        pending_.push_back({child.get(), document});
    }
  }

  struct Placed {
    Position world;
    const std::vector<Point>* vertices;  // in the product's frame
  };
  host::Session& session_ = host::CurrentSession();
  host::Document* cell_ = nullptr;
  std::map<const host::Product*, const host::ReplayChannel*> moves_;
  std::map<const host::Document*, Position> rootWorld_;                          // the frame of each document's samples
  std::vector<std::pair<const host::Product*, const host::Document*>> pending_;  // moved, and whose samples
  std::map<const host::Product*, std::vector<Point>> vertices_;                  // of each shape read
  std::map<std::string, std::vector<Placed>> placed_;  // by part number: at rest, or at each sample
};

TEST_F(ExampleCellShapesTest, EveryProductButTheRobotsRootHasAShapeBesideItsDocument) {
  std::vector<std::string> shaped;
  for (const host::Ref<host::Document>& document : session_.Documents()) {
    const fs::path folder = fs::path(document->Storage().Bytes()).parent_path();
    std::vector<const host::Product*> references{&Root(*document)};
    for (std::size_t i = 0; i < references.size(); ++i)
      for (const host::Ref<host::Product>& child : references[i]->Children())
        if (child->Reference() && child->Reference()->OwnerDocument() == document.get())
          references.push_back(child->Reference());
    for (const host::Product* reference : references) {
      const std::string& file = document->ShapeRepresentation(reference);
      if (file.empty()) continue;
      shaped.push_back(reference->PartNumber().Bytes());
      EXPECT_EQ(fs::path(file).parent_path(), folder) << file;
      EXPECT_TRUE(ShapeOf(*reference).Triangles() > 0) << file;
    }
  }
  EXPECT_THAT(shaped, ::testing::UnorderedElementsAre("RobotCell", "RobotBase", "Shoulder", "Forearm", "Wrist",
                                                      "Controller", "Conveyor", "Belt", "BeltMotor", "FencePost"));
  // Each moved product's shape was placed at every sample.
  EXPECT_EQ(placed_.at("Wrist").size(), 1201U);
  EXPECT_EQ(placed_.at("Belt").size(), 1201U);
}

TEST_F(ExampleCellShapesTest, EveryShapeStaysOnTheFloorPlateAtEverySample) {
  // The floor plate is the cell's own shape, where the cell's root is.
  shapes::Box floor;
  for (const Point& p : *placed_.at("RobotCell").at(0).vertices) floor.Add(p);
  for (const auto& [partNumber, places] : placed_)
    for (const Placed& place : places)
      for (const Point& vertex : *place.vertices) {
        const Point p = Apply(place.world, vertex);
        ASSERT_TRUE(p[0] >= floor.min[0] && p[0] <= floor.max[0] && p[1] >= floor.min[1] && p[1] <= floor.max[1] &&
                    p[2] >= floor.min[2])
            << partNumber << " leaves the floor plate at " << p[0] << ", " << p[1] << ", " << p[2];
      }
}

TEST_F(ExampleCellShapesTest, TheGripperPassesOverTheBeltInTheMiddleOfTheSweep) {
  const std::vector<Placed>& wrist = placed_.at("Wrist");
  const std::vector<Placed>& belt = placed_.at("Belt");
  ASSERT_EQ(wrist.size(), belt.size());
  // The middle of the sweep: the wrist farthest along y, where the belt runs.
  std::size_t middle = 0;
  for (std::size_t s = 0; s < wrist.size(); ++s)
    if (wrist[s].world[10] > wrist[middle].world[10]) middle = s;
  EXPECT_GT(middle, 600U);
  EXPECT_LT(middle, 1000U);
  shapes::Box onBelt;
  for (const Point& vertex : *belt[middle].vertices) onBelt.Add(Apply(belt[middle].world, vertex));
  // The gripper: the wrist's lowest points.
  double lowest = std::numeric_limits<double>::infinity();
  for (const Point& vertex : *wrist[middle].vertices) lowest = std::min(lowest, Apply(wrist[middle].world, vertex)[2]);
  std::size_t tips = 0;
  for (const Point& vertex : *wrist[middle].vertices) {
    const Point p = Apply(wrist[middle].world, vertex);
    if (p[2] > lowest + 1) continue;
    ++tips;
    EXPECT_GT(p[1], onBelt.min[1]) << "the gripper is not over the belt";
    EXPECT_LT(p[1], onBelt.max[1]) << "the gripper is not over the belt";
  }
  EXPECT_GT(tips, 0U);
  EXPECT_GT(lowest, onBelt.max[2]) << "the gripper reaches into the belt";
}

}  // namespace
}  // namespace vlx::test
