/*
 * Draws trajectories into an SVG or PNG held in memory and hands the finished bytes to an atomic
 * file write. WritePicture picks the format from the path, and Render checks the options, opens a
 * cairo surface and lets Painter draw on it. Painter fixes the marker step first, then draws the
 * two panels and the legend, which share that step and the palette order. Cairo's output arrives
 * through Append, and its errors become exceptions through Check. The path is touched only after
 * the whole picture has been rendered, so a failed drawing leaves an existing file alone.
 */
#include "Plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "HostFiles.h"

namespace vlxdoc::plot {
namespace {

constexpr double kMargin = 16;
constexpr double kTitleHeight = 36;
constexpr double kLegendWidth = 190;
constexpr double kAxisSpace = 56;  // left of and below each panel, for the tick labels and the axis name
constexpr double kFont = 12;
constexpr double kLabelGap = 16;  // the least distance between two time labels

struct Colour {
  double r, g, b;
};
// Distinct on white and for the usual colour blindness (Okabe and Ito's palette).
constexpr Colour kPalette[] = {{0.0, 0.447, 0.698}, {0.835, 0.369, 0.0}, {0.0, 0.620, 0.451},
                               {0.8, 0.475, 0.655}, {0.902, 0.624, 0.0}, {0.337, 0.706, 0.914},
                               {0.941, 0.894, 0.259}, {0.0, 0.0, 0.0}};

struct Point {
  double x, y;
};

// Starts inverted, low at +infinity and high at -infinity, so that the first Add sets both ends.
// Span means something only after Empty has been ruled out: on an empty range it is -infinity.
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

// Looks at the time and the translation only; a rotation value that is not finite does not drop
// the sample, since the rotation is not drawn.
bool Finite(const Sample& s) {
  if (!std::isfinite(s.time)) return false;
  return std::all_of(s.values.begin() + 9, s.values.end(), [](double v) { return std::isfinite(v); });
}

// A round step (1, 2 or 5 times a power of ten) that cuts span into about `parts`.
double NiceStep(double span, double parts) {
  // A zero, negative or NaN span would break the logarithm; 1 keeps the callers' divisions and
  // loops valid.
  if (!(span > 0)) return 1;
  const double raw = span / parts;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / power;
  // Span 850 in 6 parts: raw is 141.7, power 100 and fraction 1.417, which is below 1.5, so the
  // step is 100.
  const double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
  return nice * power;
}

std::string Number(double v) {
  // Tick values are sums of steps, so the one at zero can come out as a tiny remainder; it is
  // labelled 0 too.
  if (std::fabs(v) < 1e-9) v = 0;  // no "-0" on an axis
  return fmt::format("{:g}", v);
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

// Borrows the context, the trajectories and the options; all three must outlive it. The drawing
// methods rely on cairo's current colour, font size and line width, so the order of calls within
// them matters.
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
    // Back to the normal size before any panel: TextWidth measures with the current font, and the
    // tick labels are centred by it.
    cairo_set_font_size(cr_, kFont);

    // Must precede the panels and the legend: DrawPath places its dots by this step and the legend
    // prints it.
    markerStep_ = MarkerStep();
    const double panelsWidth = w - kLegendWidth - kMargin;
    const double panelWidth = panelsWidth / 2;
    for (int i = 0; i < 2; ++i) {
      const double x0 = kMargin + i * panelWidth + kAxisSpace;
      const double y0 = kMargin + kTitleHeight;
      // At 1200x600 each panel slot is (1200 - 190 - 16) / 2 = 497 wide. The frames start at x 72
      // and 569 and measure 497 - 56 - 16 = 425 by 600 - 52 - 56 - 16 = 476.
      DrawPanel(kPanels[i], x0, y0, panelWidth - kAxisSpace - kMargin, h - y0 - kAxisSpace - kMargin);
    }
    DrawLegend(w - kLegendWidth, kMargin + kTitleHeight);
  }

 private:
  // x is the left end and y the baseline; the text takes whatever colour is current.
  void Text(double x, double y, const std::string& text) {
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, text.c_str());
  }
  double TextWidth(const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    return extents.x_advance;
  }

  // The step follows the longest single path, not the time from the earliest start to the latest
  // end.
  double MarkerStep() const {
    double span = 0;
    for (const Trajectory& t : trajectories_) {
      Range times;
      for (const Sample& s : t.samples)
        if (Finite(s)) times.Add(s.time);
      if (!times.Empty()) span = std::max(span, times.Span());
    }
    double step = options_.markerEvery > 0 ? options_.markerEvery : NiceStep(span, 8);
    // With 900 s and a step of 1 s, 900 / 1 / 200 is 4.5, rounded up to 5, so dots come every 5 s.
    // A whole factor keeps them on multiples of the step asked for.
    if (span / step > kMaxMarkers) step *= std::ceil(span / step / kMaxMarkers);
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
    // With no finite sample at all the panel still gets a frame and ticks, from -1 to 1.
    if (ra.Empty()) ra = {-1, 1};
    if (rb.Empty()) rb = {-1, 1};
    // One scale on both axes, so that a path looks as it moves; room around for the
    // time labels.
    const double spanA = std::max(ra.Span(), 1e-6), spanB = std::max(rb.Span(), 1e-6);
    // The smaller scale wins, so both extents fit. In a 425x476 frame, spans of 690 and 426 mm
    // give min(345 / 690, 426 / 426) = 0.5. The floor of 1e-6 above avoids a division by zero for
    // a path that does not move along an axis.
    const double scale = std::min(std::max(width - 80, width / 2) / spanA, std::max(height - 50, height / 2) / spanB);
    const double midA = (ra.low + ra.high) / 2, midB = (rb.low + rb.high) / 2;
    const double cx = x0 + width / 2, cy = y0 + height / 2;
    // b is subtracted because cairo's y grows downwards while the axis grows upwards.
    auto map = [=](double a, double b) { return Point{cx + (a - midA) * scale, cy - (b - midB) * scale}; };
    // The inverse of map at the frame's edges, so the ticks run over the whole frame and not just
    // over the data. With middle 0, width 425 and scale 0.5 they reach from -425 to 425.
    const double lowA = midA - width / 2 / scale, highA = midA + width / 2 / scale;
    const double lowB = midB - height / 2 / scale, highB = midB + height / 2 / scale;

    // Frame, grid and ticks.
    cairo_set_line_width(cr_, 1);
    cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
    cairo_rectangle(cr_, x0, y0, width, height);
    cairo_stroke(cr_);
    const double stepA = NiceStep(highA - lowA, 6), stepB = NiceStep(highB - lowB, 6);
    // Starts at the first multiple of the step inside the frame: for -425 and step 100,
    // ceil(-4.25) * 100 = -400.
    for (double v = std::ceil(lowA / stepA) * stepA; v <= highA; v += stepA) {
      const Point p = map(v, midB);
      Grid(p.x, y0, p.x, y0 + height);
      Tick(p.x, y0 + height, p.x, y0 + height + 5);
      const std::string label = Number(v);
      Text(p.x - TextWidth(label) / 2, y0 + height + 18, label);
    }
    for (double v = std::ceil(lowB / stepB) * stepB; v <= highB; v += stepB) {
      const Point p = map(midA, v);
      Grid(x0, p.y, x0 + width, p.y);
      Tick(x0 - 5, p.y, x0, p.y);
      const std::string label = Number(v);
      Text(x0 - 8 - TextWidth(label), p.y + 4, label);
    }
    cairo_set_source_rgb(cr_, 0, 0, 0);
    Text(x0 + width / 2 - TextWidth(panel.aName) / 2, y0 + height + 38, panel.aName);
    cairo_save(cr_);
    // The position is set before the rotation, which leaves the current point where it is.
    // Starting half the text's width below the middle centres the name, which then reads upwards.
    cairo_move_to(cr_, x0 - kAxisSpace + 12, y0 + height / 2 + TextWidth(panel.bName) / 2);
    cairo_rotate(cr_, -M_PI / 2);
    cairo_show_text(cr_, panel.bName);
    cairo_restore(cr_);
    Text(x0 + 6, y0 + 16, panel.title);

    // The clip keeps lines, dots and time labels inside the frame. Without the restore below it
    // would also cut off the next panel and the legend.
    cairo_save(cr_);
    cairo_rectangle(cr_, x0, y0, width, height);
    cairo_clip(cr_);
    // Cleared per panel but shared by its paths, so labels of different paths keep clear of each
    // other too.
    labels_.clear();
    for (std::size_t i = 0; i < trajectories_.size(); ++i)
      DrawPath(trajectories_[i], kPalette[i % std::size(kPalette)], panel, map);
    cairo_restore(cr_);
  }

  void Grid(double xa, double ya, double xb, double yb) {
    cairo_set_source_rgb(cr_, 0.9, 0.9, 0.9);
    cairo_move_to(cr_, xa, ya);
    cairo_line_to(cr_, xb, yb);
    cairo_stroke(cr_);
  }
  // The tick labels written right after this take its dark grey, as Text sets no colour.
  void Tick(double xa, double ya, double xb, double yb) {
    cairo_set_source_rgb(cr_, 0.2, 0.2, 0.2);
    cairo_move_to(cr_, xa, ya);
    cairo_line_to(cr_, xb, yb);
    cairo_stroke(cr_);
  }

  template <class Map>
  void DrawPath(const Trajectory& trajectory, Colour colour, const Panel& panel, const Map& map) {
    // Points into the trajectory's own samples. Where a sample was dropped, its neighbours are
    // joined by a straight line.
    std::vector<const Sample*> samples;
    for (const Sample& s : trajectory.samples)
      if (Finite(s)) samples.push_back(&s);
    if (samples.empty()) return;
    cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    cairo_set_line_width(cr_, 2);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    auto at = [&](const Sample& s) { return map(s.values[9 + panel.a], s.values[9 + panel.b]); };
    const Point first = at(*samples.front());
    cairo_move_to(cr_, first.x, first.y);
    for (const Sample* s : samples) {
      const Point p = at(*s);
      cairo_line_to(cr_, p.x, p.y);
    }
    cairo_stroke(cr_);

    // The time markers: a dot where the path is at each multiple of the step after its
    // first time, found on the segment that spans it.
    const double start = samples.front()->time;
    int drawn = 0;
    for (std::size_t i = 0; i + 1 < samples.size() && drawn < kMaxMarkers; ++i) {
      const Sample& s0 = *samples[i];
      const Sample& s1 = *samples[i + 1];
      // A segment whose time stands still or runs backwards gets no dots; it would also make the
      // division below invalid.
      if (!(s1.time > s0.time)) continue;
      // With start 0 and step 5, the segment from 8 to 12 s begins at n = ceil(8 / 5) = 2, so t =
      // 10 and f = 2 / 4 = 0.5, a dot halfway. The next t, 15, ends the loop.
      for (double n = std::ceil((s0.time - start) / markerStep_); drawn < kMaxMarkers; ++n) {
        const double t = start + n * markerStep_;
        // Each segment leaves its end time to the next one, so a dot that falls on a sample is not
        // drawn twice. Only the last segment includes its end.
        if (t >= s1.time && !(i + 2 == samples.size() && t == s1.time)) break;
        if (t < s0.time) continue;
        const double f = (t - s0.time) / (s1.time - s0.time);
        const Point p0 = at(s0), p1 = at(s1);
        const Point p{p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y)};
        cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
        cairo_arc(cr_, p.x, p.y, 3.5, 0, 2 * M_PI);
        cairo_fill(cr_);
        // Every dot, but only the labels that do not cover another one.
        if (std::none_of(labels_.begin(), labels_.end(), [&](const Point& q) {
              // Labels are wider than high, so the gap is 25.6 across and 16 down. A dot 20 to the
              // right of and 10 below a labelled one stays without a label; one 30 to the right
              // gets it.
              return std::fabs(q.x - p.x) < kLabelGap * 1.6 && std::fabs(q.y - p.y) < kLabelGap;
            })) {
          labels_.push_back(p);
          cairo_set_source_rgb(cr_, 0.25, 0.25, 0.25);
          // The label is the sample's own time, not the time since the path began: start 3 and
          // step 5 give "8 s" at the second dot.
          Text(p.x + 5, p.y - 5, Number(t) + " s");
        }
        ++drawn;
      }
    }
  }

  void DrawLegend(double x0, double y0) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    Text(x0, y0 + 12, "Moved products");
    double y = y0 + 32;
    for (std::size_t i = 0; i < trajectories_.size(); ++i, y += 20) {
      // The same index and wrap as in DrawPanel, so each name shows its path's colour; the ninth
      // path takes the first colour again.
      const Colour c = kPalette[i % std::size(kPalette)];
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      cairo_set_line_width(cr_, 3);
      cairo_move_to(cr_, x0, y - 4);
      cairo_line_to(cr_, x0 + 24, y - 4);
      cairo_stroke(cr_);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      Text(x0 + 32, y, trajectories_[i].name);
    }
    cairo_set_source_rgb(cr_, 0.25, 0.25, 0.25);
    Text(x0, y + 10, fmt::format("dots every {} s", Number(markerStep_)));
  }

  cairo_t* cr_;
  const std::vector<Trajectory>& trajectories_;
  const Options& options_;
  double markerStep_ = 1;
  std::vector<Point> labels_;  // where the panel's time labels are
};

// Cairo calls this from C code, which no exception may cross; a failed append becomes a status
// that Check later throws.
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

// A cairo object keeps its first error and ignores later drawing, so one check after a series of
// calls covers them all.
void Check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(fmt::format("cannot draw the {}: {}", what, cairo_status_to_string(status)));
}

}  // namespace

std::optional<Format> FormatOf(const std::string& path) {
  // Searching for the slash too keeps a dot in a folder's name from counting: "out.svg/picture"
  // stops at the slash and has no format.
  const auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "svg") return Format::Svg;
  if (extension == "png") return Format::Png;
  return std::nullopt;
}

std::string Render(const std::vector<Trajectory>& trajectories, const Options& options, Format format) {
  // The least size is 478x252, which leaves each panel a frame of 64x128; much smaller ones would
  // turn the frame's size negative.
  const int minWidth = static_cast<int>(kLegendWidth + 4 * (kAxisSpace + kMargin));
  const int minHeight = static_cast<int>(kTitleHeight + 3 * (kAxisSpace + kMargin));
  if (options.width < minWidth || options.height < minHeight || options.width > kMaxSide || options.height > kMaxSide)
    throw std::invalid_argument(fmt::format("the picture's size must lie between {}x{} and {}x{}", minWidth,
                                            minHeight, kMaxSide, kMaxSide));
  // Written as a negated comparison so that NaN is refused as well.
  if (!(options.markerEvery >= 0) || !std::isfinite(options.markerEvery))
    throw std::invalid_argument("the marker step must be a number of seconds, 0 or more");
  // Declared before the surface, and so destroyed after it: the SVG surface may write into it
  // until it is finished.
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      format == Format::Svg
          ? cairo_svg_surface_create_for_stream(Append, &bytes, options.width, options.height)
          : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, options.width, options.height));
  Check(cairo_surface_status(surface.get()), "surface");
  {
    // The context lives only in this block, so it is gone before the surface is encoded or
    // finished.
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    Painter(cr.get(), trajectories, options).Paint();
    Check(cairo_status(cr.get()), "picture");
  }
  if (format == Format::Png)
    Check(cairo_surface_write_to_png_stream(surface.get(), Append, &bytes), "PNG");
  // An SVG is complete only after this call, which writes out what is left through Append; the
  // status and the bytes are good to use only then.
  cairo_surface_finish(surface.get());
  Check(cairo_surface_status(surface.get()), "picture");
  return bytes;
}

void ReleaseCaches() {
  // Cairo goes first, since its cached fonts refer to fontconfig's objects. No cairo object may be
  // alive here; Render has destroyed its own by the time it returns.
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
  // Render runs to its end before the write begins. What it throws passes to the caller and is not
  // put into diagnostic.
  return vlx::host::files::WriteAtomically(path, Render(trajectories, options, *format), diagnostic);
}

}  // namespace vlxdoc::plot
