// The viewer page that the build bundled (web/): one HTML file with its script inline and
// the place of the glTF marked by kViewerGltfMark. Empty when vlxdoc was built without
// Node.js and npm.
#pragma once

#include <string_view>

namespace vlxdoc {

inline constexpr std::string_view kViewerGltfMark = "<!--vlx-gltf-->";

std::string_view ViewerPage();

}  // namespace vlxdoc
