// The clash along the replays, against cases whose answer is known: two boxes meeting at a
// known time, a sphere's mesh passing a box at a known distance, a part on its plate
// allowed, one sample, products without a shape, open meshes and degenerate triangles,
// the limits; and the command's exit codes and JSON.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "VLXShapes.h"
#include "VLXToolkitClash.h"
#include "VLXToolkitEnvironment.h"
#include "VLXToolkitFailure.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr double kPi = 3.14159265358979323846;

void Write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// A translation as a document's position.
std::string At(double x, double y, double z) { return fmt::format("[1, 0, 0, 0, 1, 0, 0, 0, 1, {}, {}, {}]", x, y, z); }

// Samples of a translation from a to b, at n + 1 evenly spaced times from 0 to duration.
std::string Line(std::array<double, 3> a, std::array<double, 3> b, int n, double duration = 1) {
  std::string text = "[";
  for (int k = 0; k <= n; ++k) {
    const double u = n ? static_cast<double>(k) / n : 0;
    text += fmt::format("{}[{}, 1, 0, 0, 0, 1, 0, 0, 0, 1, {}, {}, {}]", k ? ", " : "", u * duration,
                        a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1]), a[2] + u * (b[2] - a[2]));
  }
  return text + "]";
}

// A sphere of radius r (mm) about the origin, `segments` around and segments / 2 from pole
// to pole, its meridians turned by half a segment so that no vertex lies on the x or y
// axis. Its faces lie within r (1 - cos(pi / segments)) of the sphere on the equator.
vlx::shapes::Mesh Sphere(double r, int segments) {
  vlx::shapes::Mesh mesh;
  const int rings = segments / 2;
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j <= segments; ++j) {
      const double theta = kPi * i / rings, phi = 2 * kPi * (j + 0.5) / segments;
      const double n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
      for (int k = 0; k < 3; ++k) {
        mesh.positions.push_back(static_cast<float>(r * n[k] / 1000));
        mesh.normals.push_back(static_cast<float>(n[k]));
      }
    }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const auto v = [&](int a, int b) { return static_cast<std::uint32_t>(a * (segments + 1) + b); };
      if (i != 0) mesh.indices.insert(mesh.indices.end(), {v(i, j), v(i + 1, j), v(i, j + 1)});
      if (i != rings - 1) mesh.indices.insert(mesh.indices.end(), {v(i, j + 1), v(i + 1, j), v(i + 1, j + 1)});
    }
  return mesh;
}

// A square sheet in z = 0 from -s to s (mm): two triangles, open; with `degenerate`, two
// more without area (a corner repeated, three corners on a line).
vlx::shapes::Mesh Sheet(double s, bool degenerate) {
  vlx::shapes::Mesh mesh;
  const float m = static_cast<float>(s / 1000);
  mesh.positions = {-m, -m, 0, m, -m, 0, m, m, 0, -m, m, 0, 0, -m, 0};
  mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  if (degenerate) mesh.indices.insert(mesh.indices.end(), {0, 0, 2, 0, 4, 1});
  return mesh;
}

class ClashTest : public FolderTest {
 protected:
  ClashTest() : FolderTest("clash_test") {}

  // A part document of that name whose shape is mesh (none when mesh is null).
  void Part(const std::string& name, const vlx::shapes::Mesh* mesh) {
    if (mesh) vlx::shapes::StoreGlb(folder_ / (name + ".glb"), *mesh, name);
    Write(folder_ / (name + ".json"),
          fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATPart", "root": {{"partNumber": "{}"{}}},
 "part": {{}}}})",
                      name, mesh ? fmt::format(R"(, "shapeRepresentation": "{}.glb")", name) : ""));
  }

  // The assembly Top: its children's JSON, its replays' and any other member.
  fs::path Top(const std::string& children, const std::string& replays, const std::string& more = "") {
    Write(folder_ / "Top.json", fmt::format(R"({{"format": "vlx-document", "version": 1, "class": "CATProduct",
 "root": {{"partNumber": "Top", "children": [{}]}}{}{}}})",
                                            children, replays.empty() ? "" : ", \"replays\": [" + replays + "]",
                                            more));
    return folder_ / "Top.json";
  }

  static vlxdoc::ClashResult Run(const fs::path& file, const vlxdoc::ClashOptions& options = {}) {
    const vlxdoc::SessionScope session;
    return vlxdoc::Clash(file.string(), options, nullptr);
  }

  // Two boxes of 100 mm: A.1 at rest at the origin, B.1 moving along x from 300 to 50 mm
  // in 1 s; they meet when B's near face reaches A's far face, at 0.8 s.
  fs::path MeetingBoxes(int samples) {
    const vlx::shapes::Mesh box = vlx::shapes::BoxMesh({0, 0, 0}, {100, 100, 100});
    Part("Box", &box);
    return Top(R"({"instance": "A.1", "file": "Box.json"}, {"instance": "B.1", "file": "Box.json"})",
               fmt::format(R"({{"alias": "Go", "channels": [{{"productMove": "B.1", "samples": {}}}]}})",
                           Line({300, 0, 0}, {50, 0, 0}, samples)));
  }
};

TEST_F(ClashTest, TwoBoxesMeetAtTheKnownTimeWithinAStep) {
  vlxdoc::ClashOptions options;
  options.step = 0.01;
  const vlxdoc::ClashResult result = Run(MeetingBoxes(4), options);
  ASSERT_EQ(result.products.size(), 2u);
  EXPECT_EQ(result.products[0].path, "A.1");
  EXPECT_EQ(result.products[1].path, "B.1");
  EXPECT_EQ(result.products[1].file, "Box.json");
  EXPECT_EQ(result.times.first, 0);
  EXPECT_EQ(result.times.last, 1);
  EXPECT_EQ(result.times.samples, 101u);
  ASSERT_EQ(result.contacts.size(), 1u);
  EXPECT_EQ(result.contacts[0].pair, (vlxdoc::ClashPair{0, 1}));
  ASSERT_EQ(result.contacts[0].intervals.size(), 1u);
  const vlxdoc::ClashInterval& interval = result.contacts[0].intervals[0];
  EXPECT_GE(interval.first, 0.8 - 1e-9);
  EXPECT_LE(interval.first, 0.81 + 1e-9);
  EXPECT_DOUBLE_EQ(interval.last, 1);
  EXPECT_GE(interval.contacts, 1u);
  // Meshes give no true depth (FCL's would be their triangles' 100 mm for 50 mm of overlap).
  EXPECT_FALSE(interval.depth.has_value());
  EXPECT_TRUE(result.Clashes());
}

TEST_F(ClashTest, WithoutAStepOnlyTheSamplesAreChecked) {
  // Samples at 0, 0.5 and 1 s: B's near face at 300, 175 and 50 mm; in contact only at 1 s.
  const vlxdoc::ClashResult result = Run(MeetingBoxes(2));
  EXPECT_EQ(result.times.samples, 3u);
  EXPECT_FALSE(result.times.step.has_value());
  ASSERT_EQ(result.contacts.size(), 1u);
  ASSERT_EQ(result.contacts[0].intervals.size(), 1u);
  EXPECT_DOUBLE_EQ(result.contacts[0].intervals[0].first, 1);
  EXPECT_DOUBLE_EQ(result.contacts[0].intervals[0].last, 1);
}

TEST_F(ClashTest, ASpheresMeshPassesABoxAtTheDistanceWithinItsDeflection) {
  // The sphere (r 50) runs along x through y = 0; the box's face is at y = 80: 30 mm at
  // closest, as the sphere passes x = 0 at 0.5 s.
  constexpr int kSegments = 24;
  const vlx::shapes::Mesh sphere = Sphere(50, kSegments);
  const vlx::shapes::Mesh box = vlx::shapes::BoxMesh({-50, 80, -50}, {50, 180, 50});
  Part("Ball", &sphere);
  Part("Block", &box);
  const fs::path top =
      Top(R"({"instance": "Ball.1", "file": "Ball.json"}, {"instance": "Block.1", "file": "Block.json"})",
          fmt::format(R"({{"alias": "Pass", "channels": [{{"productMove": "Ball.1", "samples": {}}}]}})",
                      Line({-500, 0, 0}, {500, 0, 0}, 10)));
  const double deflection = 50 * (1 - std::cos(kPi / kSegments));
  for (const double clearance : {40.0, 20.0}) {
    vlxdoc::ClashOptions options;
    options.clearance = clearance;
    const vlxdoc::ClashResult result = Run(top, options);
    EXPECT_TRUE(result.contacts.empty());
    if (clearance < 30) {
      EXPECT_TRUE(result.clearances.empty()) << clearance;
      continue;
    }
    ASSERT_EQ(result.clearances.size(), 1u);
    EXPECT_EQ(result.clearances[0].pair, (vlxdoc::ClashPair{0, 1}));
    EXPECT_NEAR(result.clearances[0].time, 0.5, 1e-9);
    EXPECT_GE(result.clearances[0].distance, 30 - 1e-3);
    EXPECT_LE(result.clearances[0].distance, 30 + deflection + 1e-3);
  }
}

TEST_F(ClashTest, APartOnItsPlateIsAllowedByTheDocumentAFileOrAsAChild) {
  // The part sinks 1 mm into the plate, so that they touch for certain.
  const vlx::shapes::Mesh plate = vlx::shapes::BoxMesh({0, 0, -20}, {1000, 1000, 0});
  const vlx::shapes::Mesh part = vlx::shapes::BoxMesh({100, 100, -1}, {200, 200, 100});
  Part("Plate", &plate);
  Part("Part", &part);
  const std::string side = R"({"instance": "Plate.1", "file": "Plate.json"}, {"instance": "Part.1", "file": "Part.json"})";
  const std::string allowed = R"([{"first": "Plate.1", "second": "Part.1"}])";
  Write(folder_ / "allow.json", allowed);
  struct Case {
    const char* name;
    std::string children;
    std::string more;
    bool file;
    std::optional<vlxdoc::ClashAllowance> why;
  };
  const Case cases[] = {
      {"side by side", side, "", false, std::nullopt},
      {"in the document", side, ", \"allowedContacts\": " + allowed, false, vlxdoc::ClashAllowance::Document},
      {"in a file", side, "", true, vlxdoc::ClashAllowance::File},
      {"a child", R"({"instance": "Plate.1", "component": {"partNumber": "Plate", "shapeRepresentation": "Plate.glb",
          "children": [{"instance": "Part.1", "file": "Part.json"}]}})",
       "", false, vlxdoc::ClashAllowance::Parent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vlxdoc::ClashOptions options;
    if (c.file) options.allowFile = (folder_ / "allow.json").string();
    const vlxdoc::ClashResult result = Run(Top(c.children, "", c.more), options);
    ASSERT_EQ(result.products.size(), 2u);
    EXPECT_EQ(result.times.samples, 1u);
    if (!c.why) {
      EXPECT_EQ(result.contacts.size(), 1u);
      EXPECT_TRUE(result.allowed.empty());
      continue;
    }
    EXPECT_TRUE(result.contacts.empty());
    ASSERT_EQ(result.allowed.size(), 1u);
    EXPECT_EQ(result.allowed[0].pair, (vlxdoc::ClashPair{0, 1}));
    EXPECT_EQ(result.allowed[0].why, *c.why);
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  }
}

TEST_F(ClashTest, AnAllowanceNamingNoProductIsWarnedAndABadFileRefused) {
  const vlx::shapes::Mesh box = vlx::shapes::BoxMesh({0, 0, 0}, {100, 100, 100});
  Part("Box", &box);
  const fs::path top = Top(R"({"instance": "A.1", "file": "Box.json"})", "",
                           R"(, "allowedContacts": [{"first": "A.1", "second": "Nowhere.1"}])");
  const vlxdoc::ClashResult result = Run(top);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_THAT(result.warnings[0], HasSubstr("Nowhere.1"));
  for (const char* text : {"{}", "[{\"first\": \"A.1\"}]", "[{\"first\": \"A.1\", \"second\": \"A.1\", \"third\": 1}]",
                           "[1]", "not json"}) {
    Write(folder_ / "bad.json", text);
    vlxdoc::ClashOptions options;
    options.allowFile = (folder_ / "bad.json").string();
    EXPECT_THROW(Run(top, options), vlxdoc::Failure) << text;
  }
}

TEST_F(ClashTest, AReplayOfOneSampleIsCheckedAtItsTime) {
  const vlx::shapes::Mesh box = vlx::shapes::BoxMesh({0, 0, 0}, {100, 100, 100});
  Part("Box", &box);
  const fs::path top = Top(R"({"instance": "A.1", "file": "Box.json"}, {"instance": "B.1", "file": "Box.json"})",
                           R"({"alias": "Once", "channels": [{"productMove": "B.1",
                               "samples": [[2.5, 1, 0, 0, 0, 1, 0, 0, 0, 1, 50, 0, 0]]}]})");
  for (const std::optional<double> step : {std::optional<double>(), std::optional<double>(0.1)}) {
    vlxdoc::ClashOptions options;
    options.step = step;
    const vlxdoc::ClashResult result = Run(top, options);
    EXPECT_EQ(result.times.first, 2.5);
    EXPECT_EQ(result.times.last, 2.5);
    EXPECT_EQ(result.times.samples, 1u);
    ASSERT_EQ(result.contacts.size(), 1u);
    EXPECT_EQ(result.contacts[0].intervals[0].first, 2.5);
  }
}

TEST_F(ClashTest, ProductsWithoutAShapeAreLeftOut) {
  const vlx::shapes::Mesh box = vlx::shapes::BoxMesh({0, 0, 0}, {100, 100, 100});
  Part("Box", &box);
  Part("Bare", nullptr);
  Write(folder_ / "Broken.json", R"({"format": "vlx-document", "version": 1, "class": "CATPart",
 "root": {"partNumber": "Broken", "shapeRepresentation": "missing.glb"}, "part": {}})");
  const vlxdoc::ClashResult result =
      Run(Top(R"({"instance": "Bare.1", "file": "Bare.json"}, {"instance": "A.1", "file": "Box.json"},
                 {"instance": "Broken.1", "file": "Broken.json"}, {"instance": "Ghost.1", "file": "Ghost.json"},
                 {"instance": "B.1", "file": "Box.json", "position": )" +
                  At(50, 0, 0) + "}",
              ""));
  ASSERT_EQ(result.products.size(), 2u);
  EXPECT_EQ(result.products[0].path, "A.1");
  EXPECT_EQ(result.products[1].path, "B.1");
  EXPECT_EQ(result.contacts.size(), 1u);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_THAT(result.warnings[0], HasSubstr("missing.glb"));

  const vlxdoc::ClashResult none = Run(Top(R"({"instance": "Bare.1", "file": "Bare.json"})", ""));
  EXPECT_TRUE(none.products.empty());
  EXPECT_TRUE(none.contacts.empty());
  EXPECT_EQ(none.times.samples, 0u);
  EXPECT_THAT(none.warnings, ::testing::Contains(HasSubstr("no product has a shape")));
}

TEST_F(ClashTest, AnOpenMeshWithDegenerateTrianglesStillMeetsABox) {
  const vlx::shapes::Mesh sheet = Sheet(200, true);
  const vlx::shapes::Mesh box = vlx::shapes::BoxMesh({-50, -50, -50}, {50, 50, 50});
  Part("Sheet", &sheet);
  Part("Box", &box);
  // The box falls through the sheet: in contact while a face crosses z = 0 (its centre
  // within 50 mm of it), not while the sheet lies inside it (a surface crossing none).
  const vlxdoc::ClashResult result =
      Run(Top(R"({"instance": "Sheet.1", "file": "Sheet.json"}, {"instance": "Box.1", "file": "Box.json"})",
              fmt::format(R"({{"alias": "Fall", "channels": [{{"productMove": "Box.1", "samples": {}}}]}})",
                          Line({0, 0, 200}, {0, 0, -200}, 40))));
  ASSERT_EQ(result.contacts.size(), 1u);
  ASSERT_FALSE(result.contacts[0].intervals.empty());
  EXPECT_NEAR(result.contacts[0].intervals.front().first, 0.375, 1e-9);  // the centre at 50 mm
  EXPECT_NEAR(result.contacts[0].intervals.back().last, 0.625, 1e-9);    // at -50 mm
  EXPECT_THAT(result.warnings, ::testing::Contains(HasSubstr("2 degenerate triangles")));

  // A shape of degenerate triangles alone is no shape: left out, with a warning.
  vlx::shapes::Mesh flat = Sheet(200, true);
  flat.indices.erase(flat.indices.begin(), flat.indices.begin() + 6);
  Part("Flat", &flat);
  const vlxdoc::ClashResult left =
      Run(Top(R"({"instance": "Flat.1", "file": "Flat.json"}, {"instance": "Box.1", "file": "Box.json"})", ""));
  ASSERT_EQ(left.products.size(), 1u);
  EXPECT_EQ(left.products[0].path, "Box.1");
  EXPECT_THAT(left.warnings, ::testing::Contains(HasSubstr("no triangle with an area")));
}

TEST_F(ClashTest, EachLimitIsRefusedWithItsReason) {
  const vlx::shapes::Mesh box = vlx::shapes::BoxMesh({0, 0, 0}, {100, 100, 100});
  Part("Box", &box);
  const fs::path top =
      Top(R"({"instance": "A.1", "file": "Box.json"}, {"instance": "B.1", "file": "Box.json"},
             {"instance": "C.1", "file": "Box.json", "position": )" +
              At(0, 50, 0) + "}",
          fmt::format(R"({{"alias": "Go", "channels": [{{"productMove": "B.1", "samples": {}}}]}})",
                      Line({50, 0, 0}, {50, 0, 0}, 10)));
  struct Case {
    const char* reason;
    vlxdoc::ClashOptions options;
  };
  std::vector<Case> cases(4);
  cases[0] = {"parts with a shape", {}};
  cases[0].options.limits.parts = 2;
  cases[1] = {"triangles", {}};
  cases[1].options.limits.trianglesPerPart = 11;
  cases[2] = {"times", {}};
  cases[2].options.step = 1e-7;
  cases[3] = {"pairs", {}};
  cases[3].options.limits.pairsReported = 2;
  for (const Case& c : cases) {
    try {
      Run(top, c.options);
      ADD_FAILURE() << c.reason << ": not refused";
    } catch (const vlxdoc::Failure& failure) {
      EXPECT_THAT(failure.what(), HasSubstr(c.reason));
      EXPECT_THAT(failure.what(), HasSubstr("limit")) << failure.what();
    }
  }
  // Within the limits: three pairs in contact.
  EXPECT_EQ(Run(top).contacts.size(), 3u);
}

TEST_F(ClashTest, TheCommandExitsThreeOnAContactAndWritesItsJson) {
  const fs::path meeting = MeetingBoxes(2);
  const ProgramRun clash = Vlxdoc({"clash", meeting.string(), "--format", "json", "--clearance", "5"});
  EXPECT_EQ(clash.exitCode, 3) << clash.err;
  const boost::json::object json = boost::json::parse(clash.out).as_object();
  EXPECT_EQ(json.at("version").as_int64(), 1);
  EXPECT_EQ(json.at("assembly").as_string(), "Top.json");
  EXPECT_EQ(json.at("times").at("samples").as_int64(), 3);
  EXPECT_TRUE(json.at("times").at("step").is_null());
  EXPECT_EQ(json.at("products").as_array().size(), 2u);
  EXPECT_EQ(json.at("products").at(1).at("path").as_string(), "B.1");
  const boost::json::value& interval = json.at("contacts").at(0).at("intervals").at(0);
  EXPECT_EQ(interval.at("first").as_double(), 1);
  EXPECT_TRUE(json.at("clearances").is_array());
  EXPECT_TRUE(json.at("allowed").as_array().empty());

  const fs::path apart = Top(R"({"instance": "A.1", "file": "Box.json"},
                                {"instance": "B.1", "file": "Box.json", "position": )" +
                                 At(500, 0, 0) + "}",
                             "");
  const ProgramRun free = Vlxdoc({"clash", apart.string(), "--out", (folder_ / "clash.csv").string(), "--format", "csv"});
  EXPECT_EQ(free.exitCode, 0) << free.err;
  EXPECT_EQ(Content(folder_ / "clash.csv"), "kind,first,second,time,last,depth_mm,contacts,distance_mm\n");
  EXPECT_EQ(Vlxdoc({"clash", (folder_ / "Missing.json").string()}).exitCode, 1);
  EXPECT_EQ(Vlxdoc({"clash", apart.string(), "--replay", "Nothing"}).exitCode, 1);
}

}  // namespace
}  // namespace vlx::test
