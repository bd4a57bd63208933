// Pictures of trajectories: the paths of moved products in two projections.
//
// The input is plain data: named trajectories, each a sequence of samples (a time in
// seconds and the 12 position values: the 3x3 rotation column by column, then the
// translation x, y, z in millimetres, values[9..11]). Only the translation is drawn:
// a top view (X-Y) and a side view (X-Z), each to one scale on both axes, with ticks
// in millimetres, a legend, and dots along each path every few seconds, labelled with
// their time.
//
// All but FormatOf is in the target VLXToolkitPlot, which links cairo and fontconfig;
// FormatOf (and the palette, in this header) need neither and are in VLXToolkit, so that a
// caller checks a picture's name without cairo.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vlxdoc::plot {

struct Sample {
  double time = 0;  // seconds
  std::array<double, 12> values{};
};

struct Trajectory {
  std::string name;
  std::vector<Sample> samples;
};

struct Options {
  std::string title;
  // Seconds between the time markers; 0 chooses a round step that gives about eight
  // markers over the longest time span. At most kMaxMarkers markers are drawn per path
  // (a smaller step is widened to a multiple of itself), and at most kMaxViewMarkers in
  // one view, shared evenly among its paths.
  double markerEvery = 0;
  int width = 1200;  // pixels for PNG, points for SVG
  int height = 600;
};

inline constexpr int kMaxMarkers = 200;
inline constexpr int kMaxViewMarkers = 2000;
inline constexpr int kMaxSide = 8000;  // the largest width or height accepted
inline constexpr int kMaxTicks = 40;   // the most ticks on one axis
// The most points of one path in one view, after the points that fall within half a
// pixel of the one before are left out; a longer path is thinned evenly.
inline constexpr std::size_t kMaxPathPoints = 20000;

// The colour of the i-th path (from 0), in the legend's order: the palette's colours in
// turn, distinct on white and for the usual colour blindness (Okabe and Ito's palette).
// The glTF export gives a moved product's path the colour that the plot draws it in.
struct Colour {
  double r, g, b;
};
inline constexpr Colour kPalette[] = {{0.0, 0.447, 0.698},   {0.835, 0.369, 0.0}, {0.0, 0.620, 0.451},
                                      {0.8, 0.475, 0.655},   {0.902, 0.624, 0.0}, {0.337, 0.706, 0.914},
                                      {0.941, 0.894, 0.259}, {0.0, 0.0, 0.0}};
constexpr Colour PathColour(std::size_t i) { return kPalette[i % std::size(kPalette)]; }

enum class Format { Svg, Png };

// The format that the file name's extension asks for (".svg", ".png", any case);
// nullopt for any other.
std::optional<Format> FormatOf(const std::string& path);

// The ticks of an axis that shows [low, high]: the multiples of step (1, 2 or 5 times a
// power of ten, about (high - low) / parts) that lie in it, in increasing order, each
// distinct, at most kMaxTicks of them. No ticks when the range is not finite or not
// increasing. Any finite range is taken, from neighbouring doubles to -DBL_MAX..DBL_MAX.
struct Ticks {
  std::vector<double> values;
  double step = 0;
};
Ticks AxisTicks(double low, double high, int parts);

// A tick's label: "%g", with more digits where six cannot tell value from its
// neighbours a step away; "0" for a value within a billionth of a step of zero.
std::string TickLabel(double value, double step);

// The picture's bytes. Samples with a value that is not finite are left out. Throws
// std::invalid_argument for a size out of range or a negative marker step.
std::string Render(const std::vector<Trajectory>& trajectories, const Options& options, Format format);

// Renders in the format of path's extension and writes the picture atomically. False,
// with the reason in diagnostic, when the extension names no format or the file cannot
// be written; path is then as it was.
bool WritePicture(const std::string& path, const std::vector<Trajectory>& trajectories, const Options& options,
                  std::string& diagnostic);

// Releases the caches that cairo and fontconfig keep for the whole process (fonts,
// patterns), so that a leak checker at exit finds nothing left: once, when the process
// is done drawing (drawing again after it may leave what fontconfig builds anew unfreed).
void ReleaseCaches();

}  // namespace vlxdoc::plot
