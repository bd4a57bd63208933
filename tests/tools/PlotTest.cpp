// The plotting module on synthetic trajectories: the SVG is well-formed XML holding the
// paths, the PNG reads back at its size with the paths' colours, and pictures are
// written atomically.
#include <cairo.h>
#include <expat.h>
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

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
