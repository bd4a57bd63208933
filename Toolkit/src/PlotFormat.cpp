// The picture's format by its file name: apart from the drawing, so that vlxdoc checks the
// name before it loads the plotting module.
#include <cctype>

#include "VLXToolkitPlot.h"

namespace vlxdoc::plot {

std::optional<Format> FormatOf(const std::string& path) {
  const auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "svg") return Format::Svg;
  if (extension == "png") return Format::Png;
  return std::nullopt;
}

}  // namespace vlxdoc::plot
