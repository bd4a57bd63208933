// The plotting module on synthetic trajectories: the SVG is well-formed XML holding the
// paths, the PNG reads back at its size with the paths' colours, a path along one axis
// lies whole inside each view, a marker is drawn at every multiple of the step however
// the samples' times were reached, and pictures are written atomically.
#include <cairo.h>
#include <expat.h>
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VLXToolkitPlot.h"
#include "TemporaryFolder.h"

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
namespace plot = vlxdoc::plot;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Cairo and fontconfig keep font caches for the whole process; they are released once
// the tests are done, so that the leak checker sees only what the tests left.
class ReleaseFontCaches : public ::testing::Environment {
 public:
  void TearDown() override { plot::ReleaseCaches(); }
};
const auto* const kReleaseFontCaches = ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

// n samples over `seconds` along a helix (radius r mm about (cx, cy), rising to h mm).
plot::Trajectory Helix(std::string name, double cx, double cy, double r, double h, double seconds, int n) {
  plot::Trajectory t{std::move(name), {}};
  for (int i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / (n - 1);
    const double angle = 2 * M_PI * f;
    plot::Sample s;
    s.time = seconds * f;
    s.values = {std::cos(angle), std::sin(angle), 0, -std::sin(angle), std::cos(angle), 0, 0, 0, 1,
                cx + r * std::cos(angle), cy + r * std::sin(angle), h * f};
    t.samples.push_back(s);
  }
  return t;
}

std::vector<plot::Trajectory> ThreePaths() {
  return {Helix("Robot.1", 0, 0, 400, 300, 10, 1000), Helix("Conveyor.1", 900, -200, 150, 0, 10, 1000),
          Helix("Gripper.1", -300, 500, 80, 600, 8, 1000)};
}

struct Xml {
  bool wellFormed = false;
  std::string error;
  std::string root;
  std::map<std::string, std::string> rootAttributes;
  std::map<std::string, int> elements;
};

Xml ParseXml(const std::string& text) {
  Xml xml;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &xml);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& x = *static_cast<Xml*>(data);
    if (x.root.empty()) {
      x.root = name;
      for (int i = 0; attributes[i]; i += 2) x.rootAttributes[attributes[i]] = attributes[i + 1];
    }
    ++x.elements[name];
  });
  xml.wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  if (!xml.wellFormed) xml.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return xml;
}

TEST(PlotTest, SvgIsWellFormedWithTheCanvasSizeAndAPathPerTrajectoryAndView) {
  plot::Options options;
  options.title = "Robot cell";
  const std::string empty = plot::Render({}, options, plot::Format::Svg);
  const std::string three = plot::Render(ThreePaths(), options, plot::Format::Svg);
  Xml none = ParseXml(empty);
  Xml xml = ParseXml(three);
  ASSERT_TRUE(none.wellFormed) << none.error;
  ASSERT_TRUE(xml.wellFormed) << xml.error;
  EXPECT_EQ(xml.root, "svg");
  EXPECT_THAT(xml.rootAttributes["width"], StartsWith("1200"));
  EXPECT_THAT(xml.rootAttributes["height"], StartsWith("600"));
  // Two views of three paths, three legend lines, and the time markers: each a path more
  // than the bare axes have.
  EXPECT_GE(xml.elements["path"] - none.elements["path"], 2 * 3 + 3);
  // Text (tick labels, names, marker times) is drawn as glyphs.
  EXPECT_GT(xml.elements["use"], none.elements["use"]);
}

// The number of pixels of a colour (within a small tolerance for antialiasing).
int PixelsOf(cairo_surface_t* image, double r, double g, double b) {
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  int count = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      auto near = [](std::uint32_t channel, double want) { return std::fabs(channel / 255.0 - want) < 0.02; };
      if (near((pixel >> 16) & 0xff, r) && near((pixel >> 8) & 0xff, g) && near(pixel & 0xff, b)) ++count;
    }
  return count;
}

cairo_surface_t* ReadPng(const std::string& bytes) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&bytes};
  return cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto& r = *static_cast<Reader*>(closure);
        if (r.bytes->size() - r.at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r.bytes->data() + r.at, length);
        r.at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
}

TEST(PlotTest, PngReadsBackAtItsSizeWithEachTrajectorysColour) {
  plot::Options options;
  options.width = 900;
  options.height = 450;
  const std::vector<plot::Trajectory> paths = ThreePaths();
  const std::string bytes = plot::Render(paths, options, plot::Format::Png);
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  cairo_surface_t* image = ReadPng(bytes);
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 900);
  EXPECT_EQ(cairo_image_surface_get_height(image), 450);
  // The first and third colours of the palette: the first and third paths.
  EXPECT_GT(PixelsOf(image, 0.0, 0.447, 0.698), 200);
  EXPECT_GT(PixelsOf(image, 0.0, 0.620, 0.451), 200);
  cairo_surface_destroy(image);

  cairo_surface_t* one = ReadPng(plot::Render({paths.front()}, options, plot::Format::Png));
  EXPECT_EQ(PixelsOf(one, 0.0, 0.620, 0.451), 0);
  cairo_surface_destroy(one);
}

TEST(PlotTest, OddInputIsDrawnWithoutFailing) {
  plot::Trajectory odd{"Odd", {}};
  plot::Sample s;
  s.values[9] = std::nan("");
  odd.samples.push_back(s);  // not finite: left out
  s.values[9] = 5;
  s.time = 1;
  odd.samples.push_back(s);  // one point: no span at all
  odd.samples.push_back(s);  // time does not advance
  const std::vector<plot::Trajectory> cases[] = {{}, {plot::Trajectory{"Empty", {}}}, {odd}};
  for (const auto& trajectories : cases) EXPECT_TRUE(ParseXml(plot::Render(trajectories, {}, plot::Format::Svg)).wellFormed);

  // A marker step far too small for the time span: the markers are thinned, not drawn
  // by the billion (the picture's size bounds the work of drawing them).
  plot::Options dense;
  dense.markerEvery = 1e-9;
  const std::string svg = plot::Render(ThreePaths(), dense, plot::Format::Svg);
  EXPECT_LT(svg.size(), std::size_t{8} << 20);

  plot::Options bad;
  bad.width = 10;
  EXPECT_THROW(plot::Render({}, bad, plot::Format::Png), std::invalid_argument);
  bad = {};
  bad.markerEvery = -1;
  EXPECT_THROW(plot::Render({}, bad, plot::Format::Png), std::invalid_argument);
}

// ---- where the paths and their time markers are drawn ---------------------------------

struct Point {
  double x, y;
};

// What an SVG drawing of one path holds: each view's frame, the path's line in each view
// and its dots (their centres), in the order drawn.
struct Drawn {
  struct Frame {
    double left, top, right, bottom;
    bool Holds(const Point& p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  };
  std::vector<Frame> frames;
  std::vector<std::vector<Point>> lines;
  std::vector<Point> dots;
};

// The points after each M and L of an SVG path's data (the curves' are left out).
std::vector<Point> PointsOf(const std::string& data) {
  std::vector<Point> points;
  std::istringstream in(data);
  std::string token;
  while (in >> token) {
    if (token == "M" || token == "L") {
      Point p{};
      in >> p.x >> p.y;
      points.push_back(p);
    } else if (token == "C") {
      double ignored;
      for (int i = 0; i < 6; ++i) in >> ignored;
    }
  }
  return points;
}

// The frames (closed paths in the frame's grey), the lines and the dots in the first
// path's colour, as Cairo writes them.
Drawn ParseDrawn(const std::string& svg) {
  Drawn drawn;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &drawn);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    if (std::strcmp(name, "path") != 0) return;
    std::string style, d;
    for (int i = 0; attributes[i]; i += 2) {
      if (std::strcmp(attributes[i], "style") == 0) style = attributes[i + 1];
      if (std::strcmp(attributes[i], "d") == 0) d = attributes[i + 1];
    }
    auto& x = *static_cast<Drawn*>(data);
    const std::vector<Point> points = PointsOf(d);
    if (points.empty()) return;
    const std::string colour = "rgb(0%,44.7%,69.8%)";  // the palette's first
    if (style.find("stroke:rgb(20%,20%,20%)") != std::string::npos && d.find('Z') != std::string::npos) {
      Drawn::Frame frame{points[0].x, points[0].y, points[0].x, points[0].y};
      for (const Point& p : points) {
        frame.left = std::min(frame.left, p.x);
        frame.right = std::max(frame.right, p.x);
        frame.top = std::min(frame.top, p.y);
        frame.bottom = std::max(frame.bottom, p.y);
      }
      x.frames.push_back(frame);
    } else if (style.find("stroke-width:2;") != std::string::npos &&
               style.find("stroke:" + colour) != std::string::npos) {
      x.lines.push_back(points);
    } else if (style.find("fill:" + colour) != std::string::npos) {
      x.dots.push_back({points[0].x - 3.5, points[0].y});  // a circle of radius 3.5 begins at its right
    }
  });
  EXPECT_EQ(XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1), XML_STATUS_OK);
  XML_ParserFree(parser);
  return drawn;
}

// A straight path from `from` to `to` (mm), its sample k at time(k), k from 0 to 10.
plot::Trajectory Straight(const std::array<double, 3>& from, const std::array<double, 3>& to,
                          const std::function<double(int)>& time) {
  plot::Trajectory t{"Slider.1", {}};
  for (int k = 0; k <= 10; ++k) {
    plot::Sample s;
    s.time = time(k);
    s.values = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) s.values[9 + i] = from[i] + (to[i] - from[i]) * k / 10;
    t.samples.push_back(s);
  }
  return t;
}

TEST(PlotTest, APathAlongOneAxisIsDrawnWholeInsideEachView) {
  const struct {
    const char* what;
    std::array<double, 3> from, to;
  } cases[] = {
      {"along X", {0, 250, 100}, {1000, 250, 100}},
      {"along Y", {-300, 0, 50}, {-300, 800, 50}},
      {"along Z", {40, 40, 0}, {40, 40, 600}},  // a point in the top view
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn drawn =
        ParseDrawn(plot::Render({Straight(c.from, c.to, [](int k) { return k * 0.1; })}, {}, plot::Format::Svg));
    ASSERT_EQ(drawn.frames.size(), 2U);
    ASSERT_EQ(drawn.lines.size(), 2U);
    for (std::size_t view = 0; view < 2; ++view) {
      SCOPED_TRACE(view == 0 ? "top view" : "side view");
      const std::vector<Point>& line = drawn.lines[view];
      ASSERT_GE(line.size(), 2U);
      EXPECT_TRUE(drawn.frames[view].Holds(line.front())) << line.front().x << ", " << line.front().y;
      EXPECT_TRUE(drawn.frames[view].Holds(line.back())) << line.back().x << ", " << line.back().y;
      // Along the axis the view shows, the path is drawn at its length, not as a point.
      const bool moves = c.from[0] != c.to[0] || (view == 0 ? c.from[1] != c.to[1] : c.from[2] != c.to[2]);
      EXPECT_EQ(std::hypot(line.back().x - line.front().x, line.back().y - line.front().y) > 100, moves);
    }
  }
}

// Times that are tenths of a second however they were reached: a marker at every tenth,
// eleven in each view, evenly along the path.
TEST(PlotTest, EveryTimeMarkerOfSamplesAtTenthsOfASecondIsDrawn) {
  double sum = 0;
  std::vector<double> summed;
  for (int k = 0; k <= 10; ++k, sum += 0.1) summed.push_back(sum);  // 0.30000000000000004, ..., 0.9999999999999999
  const struct {
    const char* what;
    std::function<double(int)> time;
  } cases[] = {
      {"k * 0.1", [](int k) { return k * 0.1; }},
      {"k / 10", [](int k) { return k / 10.0; }},
      {"summed", [&](int k) { return summed[static_cast<std::size_t>(k)]; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn drawn =
        ParseDrawn(plot::Render({Straight({0, 0, 0}, {1000, 500, 200}, c.time)}, {}, plot::Format::Svg));
    ASSERT_EQ(drawn.frames.size(), 2U);
    ASSERT_EQ(drawn.lines.size(), 2U);
    ASSERT_EQ(drawn.dots.size(), 22U);
    for (std::size_t view = 0; view < 2; ++view) {
      SCOPED_TRACE(view == 0 ? "top view" : "side view");
      const Point first = drawn.lines[view].front(), last = drawn.lines[view].back();
      for (std::size_t k = 0; k <= 10; ++k) {
        const Point dot = drawn.dots[view * 11 + k];
        EXPECT_TRUE(drawn.frames[view].Holds(dot)) << k;
        EXPECT_NEAR(dot.x, first.x + (last.x - first.x) * static_cast<double>(k) / 10, 0.01) << k;
        EXPECT_NEAR(dot.y, first.y + (last.y - first.y) * static_cast<double>(k) / 10, 0.01) << k;
      }
    }
  }
}

class PlotFileTest : public WithFolder<::testing::Test> {
 protected:
  PlotFileTest() : WithFolder("vlx_plot_test") {}
};

TEST_F(PlotFileTest, PictureIsWrittenByItsExtensionAndAFailureLeavesNothingBehind) {
  std::string diagnostic;
  const fs::path svg = folder_ / "paths.SVG";
  const fs::path png = folder_ / "paths.png";
  ASSERT_TRUE(plot::WritePicture(svg.string(), ThreePaths(), {}, diagnostic)) << diagnostic;
  ASSERT_TRUE(plot::WritePicture(png.string(), ThreePaths(), {}, diagnostic)) << diagnostic;
  std::ifstream in(png, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(Names(), (std::vector<std::string>{"paths.SVG", "paths.png"}));

  EXPECT_FALSE(plot::WritePicture((folder_ / "paths.pdf").string(), ThreePaths(), {}, diagnostic));
  EXPECT_THAT(diagnostic, HasSubstr(".svg or .png"));
  EXPECT_FALSE(plot::WritePicture((folder_ / "none" / "paths.svg").string(), ThreePaths(), {}, diagnostic));
  EXPECT_THAT(diagnostic, HasSubstr("temporary file"));
  // A name taken by a folder: it is not replaced, the folder stays, no temporary remains.
  fs::create_directory(folder_ / "taken.svg");
  EXPECT_FALSE(plot::WritePicture((folder_ / "taken.svg").string(), ThreePaths(), {}, diagnostic));
  EXPECT_THAT(diagnostic, HasSubstr("is no regular file, so it is not replaced"));
  EXPECT_TRUE(fs::is_directory(folder_ / "taken.svg"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"paths.SVG", "paths.png", "taken.svg"}));
}

}  // namespace
}  // namespace vlx::test
