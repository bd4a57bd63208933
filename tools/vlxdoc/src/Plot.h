// Pictures of trajectories: the paths of moved products in two projections.
//
// The input is plain data: named trajectories, each a sequence of samples (a time in
// seconds and the 12 position values: the 3x3 rotation column by column, then the
// translation x, y, z in millimetres, values[9..11]). Only the translation is drawn:
// a top view (X-Y) and a side view (X-Z), each to one scale on both axes, with ticks
// in millimetres, a legend, and dots along each path every few seconds, labelled with
// their time.
#pragma once

#include <array>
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
  // markers over the longest time span. At most kMaxMarkers markers are drawn per path:
  // a smaller step is widened to a multiple of itself.
  double markerEvery = 0;
  int width = 1200;  // pixels for PNG, points for SVG
  int height = 600;
};

inline constexpr int kMaxMarkers = 200;
inline constexpr int kMaxSide = 8000;  // the largest width or height accepted

enum class Format { Svg, Png };

// The format that the file name's extension asks for (".svg", ".png", any case);
// nullopt for any other.
std::optional<Format> FormatOf(const std::string& path);

// The picture's bytes. Samples with a value that is not finite are left out. Throws
// std::invalid_argument for a size out of range or a negative marker step.
std::string Render(const std::vector<Trajectory>& trajectories, const Options& options, Format format);

// Renders in the format of path's extension and writes the picture atomically. False,
// with the reason in diagnostic, when the extension names no format or the file cannot
// be written; path is then as it was.
bool WritePicture(const std::string& path, const std::vector<Trajectory>& trajectories, const Options& options,
                  std::string& diagnostic);

// Releases the caches that cairo and fontconfig keep for the whole process (fonts,
// patterns), so that a leak checker at exit finds nothing left. Drawing afterwards
// builds them again.
void ReleaseCaches();

}  // namespace vlxdoc::plot
