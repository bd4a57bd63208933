// Pictures of paths at any coordinates and times the doubles hold: the ticks of an axis
// are few, distinct and labelled readably, and every picture is finished with a bounded
// size, whatever its range (a point far out, the whole of the doubles, neighbouring
// doubles), its number of samples or its number of paths; and vlxdoc plot draws a product
// standing far out.
#include <cairo.h>
#include <expat.h>
#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "VLXToolkitPlot.h"
#include "ToolTest.h"

namespace vlx::test {
namespace {

namespace plot = vlxdoc::plot;

// The span from -kMax to kMax is twice the largest double, so high - low becomes infinity and code
// that takes the plain difference has no finite step to work with.
constexpr double kMax = std::numeric_limits<double>::max();
// The smallest positive double. Half of it rounds to zero or back to itself, so no value lies
// between it and zero.
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();

TEST(PlotRangeTest, TicksAreFewDistinctInsideTheRangeAndLabelledToTheirValue) {
  struct Case {
    double low, high;
  };
  // For neighbouring doubles the two ends are the only values in the range: at 1e16 doubles lie 2
  // apart, so 1e16 and 1e16 + 2 must both be ticks to reach the minimum of two.
  const Case cases[] = {
      {0, 1000},
      {0.1, 0.7},
      {-1, 1},
      {1e16, 1e16 + 2},  // neighbouring doubles
      {9e15, 1.1e16},
      {1, std::nextafter(1.0, 2.0)},
      {1e300, 1.0000001e300},
      {-1e308, 1e308},
      {-kMax, kMax},  // the span overflows
      {kMax / 2, kMax},
      {0, 1e-300},
      {1e-300, 2e-300},
      {kDenormal, 2 * kDenormal},
      {-5e-324, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << " .. " << c.high);
    const plot::Ticks ticks = plot::AxisTicks(c.low, c.high, 6);
    ASSERT_GE(ticks.values.size(), 2u);
    EXPECT_LE(ticks.values.size(), static_cast<std::size_t>(plot::kMaxTicks));
    EXPECT_GT(ticks.step, 0);
    EXPECT_TRUE(std::isfinite(ticks.step));
    std::set<std::string> labels;
    for (std::size_t i = 0; i < ticks.values.size(); ++i) {
      const double v = ticks.values[i];
      // Both bounds hold without a tolerance, so a tick computed as a multiple of the step may not
      // round past an end.
      EXPECT_GE(v, c.low);
      EXPECT_LE(v, c.high);
      if (i > 0) {
        EXPECT_GT(v, ticks.values[i - 1]);
      }
      // -0.0 == 0 is true, so only the sign bit tells them apart; printed with "%g" it would read
      // "-0".
      EXPECT_FALSE(v == 0 && std::signbit(v)) << "a negative zero";
      const std::string label = plot::TickLabel(v, ticks.step);
      // 24 characters are what the longest double needs at 17 digits, as in
      // -1.7976931348623157e+308.
      EXPECT_LE(label.size(), 24u) << label;
      // The label reads back as its value, to a small part of a step.
      EXPECT_LE(std::fabs(std::strtod(label.c_str(), nullptr) - v), ticks.step / 100) << label;
      labels.insert(label);
    }
    // Distinct values can still share a text when too few digits are printed, so the labels are
    // counted apart from the values.
    EXPECT_EQ(labels.size(), ticks.values.size()) << "two ticks with one label";
  }
  // No ticks for a range that is no range.
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // -0.0 and 0.0 compare equal, so that pair is as empty as 5 to 5; the others are reversed, not a
  // number or infinite.
  for (const auto& [low, high] : {std::pair{5.0, 5.0}, {-0.0, 0.0}, {1.0, 0.0}, {nan, 1.0}, {0.0, inf}, {-inf, inf}})
    EXPECT_TRUE(plot::AxisTicks(low, high, 6).values.empty()) << low << " .. " << high;
  // Labels read as "%g" reads, where that is enough.
  EXPECT_EQ(plot::TickLabel(500, 100), "500");
  EXPECT_EQ(plot::TickLabel(-1500, 500), "-1500");
  EXPECT_EQ(plot::TickLabel(0.6000000000000001, 0.2), "0.6");
  EXPECT_EQ(plot::TickLabel(1.02e16, 2e14), "1.02e+16");
  // Six digits, the default of "%g", would give 1e+06, a whole step away from the value; the step
  // of 1 calls for the seventh digit.
  EXPECT_EQ(plot::TickLabel(1000001, 1), "1000001");
  // A rounding residue far below the step reads as zero instead of showing its own exponent.
  EXPECT_EQ(plot::TickLabel(5.5e-17, 0.1), "0");
}

// A path of the given samples: time and x, y, z.
plot::Trajectory Path(std::string name, const std::vector<std::array<double, 4>>& samples) {
  plot::Trajectory t{std::move(name), {}};
  for (const auto& [time, x, y, z] : samples) {
    plot::Sample s;
    s.time = time;
    // The first nine values are an identity rotation and the last three, at indices 9 to 11, the
    // position.
    s.values = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    t.samples.push_back(s);
  }
  return t;
}

// The final argument 1 marks the text as complete, so an element left open or an empty text fails
// too.
bool WellFormedXml(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

TEST(PlotRangeTest, PathsAtAnyCoordinatesAndTimesAreDrawnWithABoundedSize) {
  struct Case {
    const char* name;
    std::vector<plot::Trajectory> paths;
    double markerEvery = 0;
  };
  // The span from -1e308 to 1e308 overflows, and with a marker step of 1e-300 the number of
  // markers is beyond any integer; the going-back case has times that fall between samples.
  std::vector<Case> cases = {
      {"standing still at x = 1e16", {Path("Still", {{0, 1e16, 0, 0}, {1, 1e16, 0, 0}})}},
      {"one sample at 1e300", {Path("Far", {{0, 1e300, 1e300, 1e300}})}},
      {"from -1e308 to 1e308", {Path("Across", {{0, -1e308, -1e308, -1e308}, {1, 1e308, 1e308, 1e308}})}},
      {"the whole of the doubles", {Path("All", {{-kMax, -kMax, -kMax, -kMax}, {kMax, kMax, kMax, kMax}})}},
      {"1e-300 apart", {Path("Tiny", {{0, 0, 1e-300, 0}, {1, 1e-300, 2e-300, 1e-300}})}},
      {"neighbouring doubles", {Path("Ulp", {{0, 1e16, 1, 1}, {1, 1e16 + 2, std::nextafter(1.0, 2.0), 1}})}},
      {"denormal", {Path("Denormal", {{0, kDenormal, 0, 0}, {1, 2 * kDenormal, kDenormal, 0}})}},
      {"negative zero", {Path("Zero", {{-0.0, -0.0, -0.0, -0.0}, {-0.0, -0.0, -0.0, -0.0}})}},
      {"far times", {Path("Late", {{1e300, 0, 0, 0}, {1e300, 10, 0, 0}, {std::nextafter(1e300, 2e300), 20, 5, 0}})}},
      {"times across the doubles", {Path("Ages", {{-1e308, 0, 0, 0}, {1e308, 10, 10, 10}})}, 1e-300},
      {"times going back", {Path("Back", {{5, 0, 0, 0}, {-1e308, 1, 1, 1}, {6, 2, 2, 2}, {1e308, 3, 3, 3}})}},
  };
  // A million samples back and forth across the view, and two thousand paths.
  plot::Trajectory zigzag{"Zigzag", {}};
  // x jumps between -100 and 100 at every sample, so no two neighbours are close enough to merge;
  // written out in full, the million points would far exceed the SVG limit below.
  for (int i = 0; i < 1000000; ++i)
    zigzag.samples.push_back(Path("", {{i * 1e-3, i % 2 ? 100.0 : -100.0, (i % 1000) * 0.1, 0}}).samples[0]);
  cases.push_back({"a million samples", {zigzag}});
  std::vector<plot::Trajectory> many;
  // Under the limit of 4194304 bytes, two thousand paths leave about 2097 bytes for each, its
  // legend entry included if it has one.
  for (int i = 0; i < 2000; ++i)
    many.push_back(Path("Part." + std::to_string(i), {{0, 0, i * 1.0, 0}, {1, 50, i * 1.0, 0}}));
  cases.push_back({"two thousand paths", many});
  // The same limit leaves about 41 bytes for each letter of this name, less than a glyph reference
  // with its coordinates takes.
  cases.push_back({"a long name", {Path(std::string(100000, 'W'), {{0, 0, 0, 0}, {1, 1, 1, 1}})}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plot::Options options;
    options.markerEvery = c.markerEvery;
    const std::string svg = plot::Render(c.paths, options, plot::Format::Svg);
    EXPECT_TRUE(WellFormedXml(svg));
    EXPECT_LT(svg.size(), std::size_t{4} << 20);
    const std::string png = plot::Render(c.paths, options, plot::Format::Png);
    // The hex escape ends at 89 because P is no hex digit, which makes the literal exactly the
    // eight bytes of the PNG signature.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_LT(png.size(), std::size_t{2} << 20);
  }
}

class PlotProgramTest : public FolderTest {
 protected:
  PlotProgramTest() : FolderTest("vlxdoc_plot_range_test") {}
};

TEST_F(PlotProgramTest, AProductStandingFarOutIsDrawnAsEitherPicture) {
  struct Case {
    const char* name;
    // A piece of JSON spliced into the document below: each sample is its time, then twelve values
    // in the order that Path uses.
    const char* samples;
  };
  const Case cases[] = {
      {"still", "[0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1e16, 0, 0], [1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1e16, 0, 0]"},
      {"far", "[0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1e300, 1e300, 1e300]"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = folder_ / (std::string(c.name) + ".json");
    // The stream is a temporary, closed at the end of this statement, so the document is complete
    // on disk before vlxdoc reads it.
    std::ofstream(file) << R"({"format": "vlx-document", "version": 1, "class": "CATProduct",
        "root": {"partNumber": "Cell", "children": [{"instance": "Arm.1", "component": {"partNumber": "Arm"}}]},
        "replays": [{"alias": "Cycle", "channels": [{"productMove": "Arm.1", "samples": [)"
                        << c.samples << "]}]}]}";
    for (const char* extension : {".svg", ".png"}) {
      SCOPED_TRACE(std::string(c.name) + extension);
      const std::filesystem::path picture = folder_ / (std::string(c.name) + extension);
      const ProgramRun run = Vlxdoc({"plot", file.string(), "--out", picture.string()});
      // A failed run ends the test here, since file_size below throws when the picture does not
      // exist.
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out, picture.string() + ": 1 paths\n");
      // One path of at most two samples needs little room, so the bound is tighter than for the
      // crowded pictures above.
      EXPECT_LT(std::filesystem::file_size(picture), std::uintmax_t{1} << 20);
    }
  }
}

}  // namespace
}  // namespace vlx::test
