// The clash along the bundled example's cycle: the cell as shipped touches only where its
// document allows it and reports how close the gripper comes over the belt and the arm
// past the fence; a fence post moved into the wrist's path is met when the wrist reaches
// it. The times are worked out from the generator's motion: the wrist at angle
// 10 + 120 ease(t / 12) degrees about the robot's axis, ease(u) = u^2 (3 - 2u).
#include <gmock/gmock.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "ToolTest.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::HasSubstr;

constexpr double kSample = 0.01;  // the replays' sampling interval, s
constexpr const char* kWrist = "Robot.1/Shoulder.1/Forearm.1/Wrist.1";

// The time (s) at which the wrist's sweep reaches the angle (degrees), by bisection.
double TimeAtAngle(double degrees) {
  const double u = (degrees - 10) / 120;
  double lo = 0, hi = 1;
  for (int k = 0; k < 60; ++k) {
    const double s = (lo + hi) / 2;
    (s * s * (3 - 2 * s) < u ? lo : hi) = s;
  }
  return 12 * lo;
}

class ExampleClashTest : public FolderTest {
 protected:
  ExampleClashTest() : FolderTest("example-clash") {}

  // vlxdoc clash's JSON of the file, and its exit code.
  json::object Clash(const fs::path& file, const std::vector<std::string>& more, int& exitCode) {
    std::vector<std::string> args{"clash", file.string(), "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    const ProgramRun run = Vlxdoc(args);
    exitCode = run.exitCode;
    EXPECT_EQ(run.err, "");
    return json::parse(run.out).as_object();
  }

  // The index of the product at path in the result's products.
  static std::int64_t Index(const json::object& result, const std::string& path) {
    for (const json::value& product : result.at("products").as_array())
      if (product.at("path").as_string() == path) return product.at("index").as_int64();
    ADD_FAILURE() << "no product " << path;
    return -1;
  }

  static bool HasPair(const json::array& list, std::int64_t a, std::int64_t b) {
    for (const json::value& entry : list) {
      const json::array& pair = entry.at("pair").as_array();
      if (pair[0].as_int64() == std::min(a, b) && pair[1].as_int64() == std::max(a, b)) return true;
    }
    return false;
  }
};

TEST_F(ExampleClashTest, TheCycleTouchesOnlyWhereAllowedAndReportsItsClearances) {
  int exitCode = 0;
  const json::object result = Clash(kExample / "RobotCell.json", {"--clearance", "900"}, exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(result.at("contacts").as_array().empty()) << json::serialize(result.at("contacts"));
  EXPECT_TRUE(result.at("warnings").as_array().empty()) << json::serialize(result.at("warnings"));
  // The turret stands on the plinth and the motor on the floor (the root's own shape), by
  // the document's allowance.
  const json::array& allowed = result.at("allowed").as_array();
  for (const auto& [first, second] : {std::pair{"Base.1", "Robot.1/Shoulder.1"}, std::pair{"", "Conveyor.1/Motor.1"}}) {
    const std::int64_t a = Index(result, first), b = Index(result, second);
    bool byDocument = false;
    for (const json::value& entry : allowed) {
      const json::array& pair = entry.at("pair").as_array();
      byDocument |= pair[0].as_int64() == std::min(a, b) && pair[1].as_int64() == std::max(a, b) &&
                    entry.at("why").as_string() == "document";
    }
    EXPECT_TRUE(byDocument) << first << " / " << second;
  }
  const json::array& clearances = result.at("clearances").as_array();
  const std::int64_t wrist = Index(result, kWrist);
  // The gripper over the belt.
  EXPECT_TRUE(HasPair(clearances, wrist, Index(result, "Conveyor.1/Belt.1")));
  // The arm past the fence: the post behind the belt (0, 2200), its face 2170 mm from the
  // robot's axis, and the gripper reaching 1370 mm out, closest when the sweep points at
  // it (90 degrees); within the deflection of the gripper's 32-sided cylinder of 70 mm.
  const std::int64_t post = Index(result, "Post.8");
  bool found = false;
  for (const json::value& entry : clearances) {
    const json::array& pair = entry.at("pair").as_array();
    if (pair[0].as_int64() != std::min(wrist, post) || pair[1].as_int64() != std::max(wrist, post)) continue;
    found = true;
    EXPECT_NEAR(entry.at("distance").to_number<double>(), 800, 70 * (1 - std::cos(std::numbers::pi / 32)) + 0.01);
    EXPECT_NEAR(entry.at("time").to_number<double>(), TimeAtAngle(90), kSample);
  }
  EXPECT_TRUE(found) << json::serialize(clearances);
}

TEST_F(ExampleClashTest, AFencePostMovedIntoTheWristsPathIsMetWhenTheWristReachesIt) {
  // Post.8 moved 1100 mm out from the robot's axis at 50 degrees, turned to face it, where
  // it stands across the wrist's arm out to the gripper (70 mm either side of the arm's
  // axis, 900 mm to 1300 mm out) and clear of everything else.
  const fs::path cell = CopyOfExample();
  json::object document = json::parse(Content(cell / "RobotCell.json")).as_object();
  constexpr double kAt = 50, kRadius = 1100, kHalf = 30, kArm = 70;
  const double phi = kAt * std::numbers::pi / 180, c = std::cos(phi), s = std::sin(phi);
  bool moved = false;
  for (json::value& child : document.at("root").at("children").as_array())
    if (child.at("instance").as_string() == "Post.8") {
      child.as_object()["position"] = json::array{c, s, 0, -s, c, 0, 0, 0, 1, kRadius * c, kRadius * s, 0};
      moved = true;
    }
  ASSERT_TRUE(moved);
  std::ofstream(cell / "RobotCell.json", std::ios::binary) << json::serialize(document);

  // The arm's leading face (at 70 mm) meets the post's inner corner, at angle d ahead of
  // the arm: (R - 30) sin d - 30 cos d = 70; it leaves the trailing corner as far past.
  double lo = 0, hi = 0.5;
  for (int k = 0; k < 60; ++k) {
    const double d = (lo + hi) / 2;
    ((kRadius - kHalf) * std::sin(d) - kHalf * std::cos(d) < kArm ? lo : hi) = d;
  }
  const double ahead = lo * 180 / std::numbers::pi;
  const double meets = TimeAtAngle(kAt - ahead), leaves = TimeAtAngle(kAt + ahead);

  int exitCode = 0;
  const json::object result = Clash(cell / "RobotCell.json", {}, exitCode);
  EXPECT_EQ(exitCode, 3);
  const json::array& contacts = result.at("contacts").as_array();
  ASSERT_EQ(contacts.size(), 1U) << json::serialize(contacts);
  const json::array& pair = contacts[0].at("pair").as_array();
  const std::int64_t wrist = Index(result, kWrist), post = Index(result, "Post.8");
  EXPECT_EQ(pair[0].as_int64(), std::min(wrist, post));
  EXPECT_EQ(pair[1].as_int64(), std::max(wrist, post));
  const json::array& intervals = contacts[0].at("intervals").as_array();
  ASSERT_EQ(intervals.size(), 1U) << json::serialize(intervals);
  // The first sample at or after the meeting, the last at or before the parting.
  const double first = intervals[0].at("first").to_number<double>(), last = intervals[0].at("last").to_number<double>();
  EXPECT_GE(first, meets - 1e-9);
  EXPECT_LT(first, meets + kSample);
  EXPECT_LE(last, leaves + 1e-9);
  EXPECT_GT(last, leaves - kSample);

  // The text says so too, with the same exit code.
  const ProgramRun text = Vlxdoc({"clash", (cell / "RobotCell.json").string()});
  EXPECT_EQ(text.exitCode, 3);
  EXPECT_THAT(text.out, HasSubstr("Post.8"));
}

}  // namespace
}  // namespace vlx::test
