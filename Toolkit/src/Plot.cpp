#include "VLXToolkitPlot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "HostFiles.h"

namespace vlxdoc::plot {
namespace {

constexpr double kMargin = 16;
constexpr double kTitleHeight = 36;
constexpr double kLegendWidth = 190;
constexpr double kAxisSpace = 56;  // left of and below each panel, for the tick labels and the axis name
constexpr double kFont = 12;
constexpr double kLabelGap = 16;  // the least distance between two time labels
// The least half-width of a view, relative to its middle and in millimetres: below them
// the doubles could not tell its ticks apart, or its scale would not be finite.
constexpr double kResolution = 1e-9;
constexpr double kLeastHalfWidth = 1e-300;

struct Point {
  double x, y;
};

struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool Empty() const { return !(low <= high); }
  double Span() const { return high - low; }
};

bool Finite(const Sample& s) {
  if (!std::isfinite(s.time)) return false;
  return std::all_of(s.values.begin() + 9, s.values.end(), [](double v) { return std::isfinite(v); });
}

// The round value (1, 2 or 5 times a power of ten) nearest above raw, which is finite and
// positive; raw itself where no such value is a finite double.
double RoundStep(double raw) {
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  if (!(power > 0) || !std::isfinite(power)) return raw;
  const double fraction = raw / power;
  const double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
  const double step = nice * power;
  return std::isfinite(step) ? step : raw;
}

// Half the width of [low, high], computed where it cannot overflow.
double HalfWidth(double low, double high) {
  const double span = high - low;
  return std::isfinite(span) ? span / 2 : high / 2 - low / 2;
}

// One projection: the axes a and b of the translation (0 = x, 1 = y, 2 = z).
struct Panel {
  const char* title;
  std::size_t a, b;
  const char* aName;
  const char* bName;
};
constexpr Panel kPanels[] = {{"Top view (X-Y)", 0, 1, "X (mm)", "Y (mm)"},
                             {"Side view (X-Z)", 0, 2, "X (mm)", "Z (mm)"}};

class Painter {
 public:
  Painter(cairo_t* cr, const std::vector<Trajectory>& trajectories, const Options& options)
      : cr_(cr), trajectories_(trajectories), options_(options) {}

  void Paint() {
    const double w = options_.width, h = options_.height;
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, kFont + 4);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    Text(kMargin, kMargin + 16, options_.title.empty() ? "Trajectories" : options_.title);
    cairo_set_font_size(cr_, kFont);

    markerStep_ = MarkerStep();
    const double panelsWidth = w - kLegendWidth - kMargin;
    const double panelWidth = panelsWidth / 2;
    for (int i = 0; i < 2; ++i) {
      const double x0 = kMargin + i * panelWidth + kAxisSpace;
      const double y0 = kMargin + kTitleHeight;
      DrawPanel(kPanels[i], x0, y0, panelWidth - kAxisSpace - kMargin, h - y0 - kAxisSpace - kMargin);
    }
    DrawLegend(w - kLegendWidth, kMargin + kTitleHeight);
  }

 private:
  void Text(double x, double y, const std::string& text) {
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, text.c_str());
  }
  double TextWidth(const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    return extents.x_advance;
  }

  double MarkerStep() const {
    double half = 0;  // half the longest time span
    for (const Trajectory& t : trajectories_) {
      Range times;
      for (const Sample& s : t.samples)
        if (Finite(s)) times.Add(s.time);
      if (!times.Empty()) half = std::max(half, HalfWidth(times.low, times.high));
    }
    double step = options_.markerEvery > 0 ? options_.markerEvery : half > 0 ? RoundStep(half / 4) : 1;
    const double markers = half / step * 2;
    if (markers > kMaxMarkers) {
      // A multiple of the step where one can be told apart from the step; else a round
      // step of its own.
      const double widened = step * std::ceil(markers / kMaxMarkers);
      step = std::isfinite(widened) ? widened : RoundStep(half / (kMaxMarkers / 2));
    }
    return step;
  }

  void DrawPanel(const Panel& panel, double x0, double y0, double width, double height) {
    Range ra, rb;
    for (const Trajectory& t : trajectories_)
      for (const Sample& s : t.samples)
        if (Finite(s)) {
          ra.Add(s.values[9 + panel.a]);
          rb.Add(s.values[9 + panel.b]);
        }
    if (ra.Empty()) ra = {-1, 1};
    if (rb.Empty()) rb = {-1, 1};
    // The middle and half-width of each range, neither of which overflows. A single point
    // is shown with room around it (a tenth of its distance from zero); every range is
    // wide enough for the doubles near its middle to tell ticks apart, and for the scale
    // to stay finite.
    double midA = ra.low / 2 + ra.high / 2, midB = rb.low / 2 + rb.high / 2;
    double halfA = HalfWidth(ra.low, ra.high), halfB = HalfWidth(rb.low, rb.high);
    if (halfA == 0 && halfB == 0) {
      halfA = std::fabs(midA) / 10;
      halfB = std::fabs(midB) / 10;
    }
    halfA = std::max({halfA, std::fabs(midA) * kResolution, kLeastHalfWidth});
    halfB = std::max({halfB, std::fabs(midB) * kResolution, kLeastHalfWidth});
    // One scale on both axes, so that a path looks as it moves; room around for the
    // time labels.
    const double scale =
        std::min(std::max(width - 80, width / 2) / halfA, std::max(height - 50, height / 2) / halfB) / 2;
    const double cx = x0 + width / 2, cy = y0 + height / 2;
    auto map = [=](double a, double b) { return Point{cx + (a - midA) * scale, cy - (b - midB) * scale}; };
    // What the panel shows, within the doubles.
    auto shown = [](double mid, double half, double& low, double& high) {
      low = std::max(mid - half, -std::numeric_limits<double>::max());
      high = std::min(mid + half, std::numeric_limits<double>::max());
    };
    double lowA, highA, lowB, highB;
    shown(midA, width / 2 / scale, lowA, highA);
    shown(midB, height / 2 / scale, lowB, highB);

    // Frame, grid and ticks.
    cairo_set_line_width(cr_, 1);
    cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
    cairo_rectangle(cr_, x0, y0, width, height);
    cairo_stroke(cr_);
    const Ticks ticksA = FitTicks(lowA, highA, scale, true), ticksB = FitTicks(lowB, highB, scale, false);
    for (const double v : ticksA.values) {
      const Point p = map(v, midB);
      Grid(p.x, y0, p.x, y0 + height);
      Tick(p.x, y0 + height, p.x, y0 + height + 5);
      const std::string label = TickLabel(v, ticksA.step);
      Text(p.x - TextWidth(label) / 2, y0 + height + 18, label);
    }
    for (const double v : ticksB.values) {
      const Point p = map(midA, v);
      Grid(x0, p.y, x0 + width, p.y);
      Tick(x0 - 5, p.y, x0, p.y);
      const std::string label = TickLabel(v, ticksB.step);
      Text(x0 - 8 - TextWidth(label), p.y + 4, label);
    }
    cairo_set_source_rgb(cr_, 0, 0, 0);
    Text(x0 + width / 2 - TextWidth(panel.aName) / 2, y0 + height + 38, panel.aName);
    cairo_save(cr_);
    cairo_move_to(cr_, x0 - kAxisSpace + 12, y0 + height / 2 + TextWidth(panel.bName) / 2);
    cairo_rotate(cr_, -M_PI / 2);
    cairo_show_text(cr_, panel.bName);
    cairo_restore(cr_);
    Text(x0 + 6, y0 + 16, panel.title);

    cairo_save(cr_);
    cairo_rectangle(cr_, x0, y0, width, height);
    cairo_clip(cr_);
    labels_.clear();
    // The markers of a view are shared among its paths, so that many paths do not make
    // the picture grow by their number of markers.
    const std::size_t share = trajectories_.empty() ? std::size_t{kMaxMarkers} : kMaxViewMarkers / trajectories_.size();
    markersPerPath_ = static_cast<int>(std::min<std::size_t>(kMaxMarkers, share));
    for (std::size_t i = 0; i < trajectories_.size(); ++i) DrawPath(trajectories_[i], PathColour(i), panel, map);
    cairo_restore(cr_);
  }

  // The ticks of an axis drawn at scale (pixels per millimetre): about six, fewer where
  // their labels (side by side along a horizontal axis, one above the other along a
  // vertical one) would not leave a gap between them.
  Ticks FitTicks(double low, double high, double scale, bool horizontal) {
    Ticks ticks;
    for (const int parts : {6, 4, 3, 2, 1}) {
      ticks = AxisTicks(low, high, parts);
      double widest = 0;
      for (const double v : ticks.values)
        widest = std::max(widest, horizontal ? TextWidth(TickLabel(v, ticks.step)) : kFont);
      if (ticks.values.size() < 2 || widest + 8 <= ticks.step * scale) break;
    }
    return ticks;
  }

  void Grid(double xa, double ya, double xb, double yb) {
    cairo_set_source_rgb(cr_, 0.9, 0.9, 0.9);
    cairo_move_to(cr_, xa, ya);
    cairo_line_to(cr_, xb, yb);
    cairo_stroke(cr_);
  }
  void Tick(double xa, double ya, double xb, double yb) {
    cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
    cairo_move_to(cr_, xa, ya);
    cairo_line_to(cr_, xb, yb);
    cairo_stroke(cr_);
  }

  template <class Map>
  void DrawPath(const Trajectory& trajectory, Colour colour, const Panel& panel, const Map& map) {
    std::vector<const Sample*> samples;
    for (const Sample& s : trajectory.samples)
      if (Finite(s)) samples.push_back(&s);
    if (samples.empty()) return;
    cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    cairo_set_line_width(cr_, 2);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    auto at = [&](const Sample& s) { return map(s.values[9 + panel.a], s.values[9 + panel.b]); };
    const std::vector<Point> points = PathPoints(samples, at);
    cairo_move_to(cr_, points.front().x, points.front().y);
    for (const Point& p : points) cairo_line_to(cr_, p.x, p.y);
    cairo_stroke(cr_);

    // The time markers: a dot where the path is at each multiple of the step after its
    // first time. The multiples are taken by their index, each on the first segment on
    // from the last one's that ends at it or later, within a tolerance: one that rounds
    // a little past a sample's time (3 * 0.1 past 0.3) is still drawn, as is one a little
    // past the last time. Segments whose time does not go forward are skipped. Each
    // multiple is drawn or ends the loop, so that no spacing of times can make it run on.
    const double start = samples.front()->time;
    std::size_t i = 0;  // the segment from samples[i] to samples[i + 1]
    for (int n = 0; n < markersPerPath_; ++n) {
      const double t = start + n * markerStep_;
      if (!std::isfinite(t)) break;
      const double tolerance = std::max(markerStep_ * 1e-6, std::fabs(t) * 1e-12);
      while (i + 1 < samples.size() &&
             !(samples[i + 1]->time > samples[i]->time && t <= samples[i + 1]->time + tolerance))
        ++i;
      if (i + 1 >= samples.size()) break;
      const Sample& s0 = *samples[i];
      const Sample& s1 = *samples[i + 1];
      const double along = (t - s0.time) / (s1.time - s0.time);
      const double f = along > 0 ? std::min(along, 1.0) : 0.0;  // NaN where the span overflows
      const Point p0 = at(s0), p1 = at(s1);
      const Point p{p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y)};
      cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
      cairo_new_path(cr_);  // not joined to where the label before it ended
      cairo_arc(cr_, p.x, p.y, 3.5, 0, 2 * M_PI);
      cairo_fill(cr_);
      // Every dot, but only the labels that do not cover another one.
      if (PlaceLabel(p)) {
        cairo_set_source_rgb(cr_, 0.25, 0.25, 0.25);
        Text(p.x + 5, p.y - 5, TickLabel(t, markerStep_) + " s");
      }
    }
  }

  // The points of a path as drawn: those within half a pixel of the point before are left
  // out (the last one is kept), and at most kMaxPathPoints remain, taken evenly.
  template <class At>
  static std::vector<Point> PathPoints(const std::vector<const Sample*>& samples, const At& at) {
    std::vector<Point> points{at(*samples.front())};
    for (std::size_t i = 1; i < samples.size(); ++i) {
      const Point p = at(*samples[i]);
      const Point before = points.back();
      if (std::fabs(p.x - before.x) >= 0.5 || std::fabs(p.y - before.y) >= 0.5 || i + 1 == samples.size())
        points.push_back(p);
    }
    if (points.size() <= kMaxPathPoints) return points;
    const std::size_t every = (points.size() - 1 + kMaxPathPoints - 2) / (kMaxPathPoints - 1);
    std::vector<Point> thinned;
    thinned.reserve(kMaxPathPoints);
    for (std::size_t i = 0; i < points.size(); i += every) thinned.push_back(points[i]);
    if ((points.size() - 1) % every != 0) thinned.push_back(points.back());
    return thinned;
  }

  // Whether a time label at p covers none placed before in this panel; if so it is
  // placed. The labels are kept in cells of the least distance, so that only the cells
  // around p are looked at.
  bool PlaceLabel(const Point& p) {
    constexpr double kWide = kLabelGap * 1.6;
    auto cell = [](double v, double size) {
      return static_cast<std::int64_t>(std::floor(std::clamp(v, -1e9, 1e9) / size));
    };
    auto key = [](std::int64_t x, std::int64_t y) {
      return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(y);
    };
    const std::int64_t cx = cell(p.x, kWide), cy = cell(p.y, kLabelGap);
    for (std::int64_t x = cx - 1; x <= cx + 1; ++x)
      for (std::int64_t y = cy - 1; y <= cy + 1; ++y) {
        const auto found = labels_.find(key(x, y));
        if (found == labels_.end()) continue;
        for (const Point& q : found->second)
          if (std::fabs(q.x - p.x) < kWide && std::fabs(q.y - p.y) < kLabelGap) return false;
      }
    labels_[key(cx, cy)].push_back(p);
    return true;
  }

  // text, cut at a whole character and ended with an ellipsis where it is wider than width.
  std::string Fit(const std::string& text, double width) {
    if (TextWidth(text) <= width) return text;
    std::size_t end = std::min<std::size_t>(text.size(), 256);
    for (;;) {
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
      const std::string cut = text.substr(0, end) + "\u2026";
      if (end == 0 || TextWidth(cut) <= width) return cut;
      --end;
    }
  }

  void DrawLegend(double x0, double y0) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    Text(x0, y0 + 12, "Moved products");
    double y = y0 + 32;
    // As many lines as the picture has room for, the last of them saying how many more
    // there are.
    const double bottom = options_.height - kMargin - 20;
    const std::size_t room = y > bottom ? 1 : static_cast<std::size_t>((bottom - y) / 20) + 1;
    const std::size_t shown = trajectories_.size() <= room ? trajectories_.size() : room - 1;
    const double nameWidth = kLegendWidth - 32 - kMargin;
    for (std::size_t i = 0; i < shown; ++i, y += 20) {
      const Colour c = PathColour(i);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      cairo_set_line_width(cr_, 3);
      cairo_move_to(cr_, x0, y - 4);
      cairo_line_to(cr_, x0 + 24, y - 4);
      cairo_stroke(cr_);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      Text(x0 + 32, y, Fit(trajectories_[i].name, nameWidth));
    }
    if (shown < trajectories_.size()) {
      cairo_set_source_rgb(cr_, 0, 0, 0);
      Text(x0 + 32, y, fmt::format("and {} more", trajectories_.size() - shown));
      y += 20;
    }
    cairo_set_source_rgb(cr_, 0.25, 0.25, 0.25);
    Text(x0, y + 10, fmt::format("dots every {} s", TickLabel(markerStep_, markerStep_)));
  }

  cairo_t* cr_;
  const std::vector<Trajectory>& trajectories_;
  const Options& options_;
  double markerStep_ = 1;
  int markersPerPath_ = kMaxMarkers;
  std::unordered_map<std::uint64_t, std::vector<Point>> labels_;  // where the panel's time labels are, by cell
};

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void Check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(fmt::format("cannot draw the {}: {}", what, cairo_status_to_string(status)));
}

}  // namespace

Ticks AxisTicks(double low, double high, int parts) {
  Ticks ticks;
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high) || parts < 1) return ticks;
  // The span may overflow; its half does not.
  double raw = HalfWidth(low, high) / (parts / 2.0);
  if (!(raw > 0)) raw = std::numeric_limits<double>::denorm_min();
  double step = RoundStep(raw);
  // The indices of the first and last multiples of step in the range; a range that holds
  // too many is given a wider step.
  double first = std::ceil(low / step), last = std::floor(high / step);
  for (int widened = 0; last - first + 1 > kMaxTicks; ++widened) {
    if (widened == 8) return ticks;  // no round step found: no ticks rather than too many
    step = RoundStep(step * (last - first + 1) / kMaxTicks);
    first = std::ceil(low / step);
    last = std::floor(high / step);
  }
  if (!std::isfinite(first) || !std::isfinite(last)) return ticks;
  ticks.step = step;
  const int count = static_cast<int>(last - first + 1);
  for (int i = 0; i < count; ++i) {
    double v = (first + i) * step;
    if (v == 0) v = 0;  // no negative zero
    // Where the step is finer than the doubles near the range, neighbours round alike.
    if (v < low || v > high || (!ticks.values.empty() && v <= ticks.values.back())) continue;
    ticks.values.push_back(v);
  }
  return ticks;
}

std::string TickLabel(double value, double step) {
  if (value == 0) return "0";
  int digits = 6;
  if (step > 0 && std::isfinite(step)) {
    if (std::fabs(value) < step * 1e-9) return "0";
    const double needed = std::floor(std::log10(std::fabs(value))) - std::floor(std::log10(step)) + 1;
    digits = static_cast<int>(std::clamp(needed, 6.0, 17.0));
  }
  return fmt::format("{:.{}g}", value, digits);
}

std::string Render(const std::vector<Trajectory>& trajectories, const Options& options, Format format) {
  const int minWidth = static_cast<int>(kLegendWidth + 4 * (kAxisSpace + kMargin));
  const int minHeight = static_cast<int>(kTitleHeight + 3 * (kAxisSpace + kMargin));
  if (options.width < minWidth || options.height < minHeight || options.width > kMaxSide || options.height > kMaxSide)
    throw std::invalid_argument(
        fmt::format("the picture's size must lie between {}x{} and {}x{}", minWidth, minHeight, kMaxSide, kMaxSide));
  if (!(options.markerEvery >= 0) || !std::isfinite(options.markerEvery))
    throw std::invalid_argument("the marker step must be a number of seconds, 0 or more");
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      format == Format::Svg ? cairo_svg_surface_create_for_stream(Append, &bytes, options.width, options.height)
                            : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, options.width, options.height));
  Check(cairo_surface_status(surface.get()), "surface");
  {
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    Painter(cr.get(), trajectories, options).Paint();
    Check(cairo_status(cr.get()), "picture");
  }
  if (format == Format::Png) Check(cairo_surface_write_to_png_stream(surface.get(), Append, &bytes), "PNG");
  cairo_surface_finish(surface.get());
  Check(cairo_surface_status(surface.get()), "picture");
  return bytes;
}

void ReleaseCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

bool WritePicture(const std::string& path, const std::vector<Trajectory>& trajectories, const Options& options,
                  std::string& diagnostic) {
  const std::optional<Format> format = FormatOf(path);
  if (!format) {
    diagnostic = path + ": the picture's name must end in .svg or .png";
    return false;
  }
  return vlx::host::files::WriteAtomically(path, Render(trajectories, options, *format), diagnostic);
}

}  // namespace vlxdoc::plot
