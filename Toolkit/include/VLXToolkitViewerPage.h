// The viewer page that the build bundled (web/): one HTML file with its script inline and
// the place of the glTF marked by kViewerGltfMark. Empty when the engine was built without
// Node.js and npm. `vlxdoc view` and Python's view write it with an assembly's glTF.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vlxdoc {

inline constexpr std::string_view kViewerGltfMark = "<!--vlx-gltf-->";
// The place of the page's other data: a JSON object, {"clash": the JSON of ClashJson}.
inline constexpr std::string_view kViewerDataMark = "<!--vlx-data-->";

std::string_view ViewerPage();

// bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

// page with the glTF's bytes, in base64, in the place of its mark, and data (JSON), when
// given, in base64 in the place of kViewerDataMark. Throws Failure when page lacks a mark
// it needs.
std::string PageWithGltf(std::string_view page, std::string_view glb, std::string_view data = {});

// The page's data for the assembly at file: {"clash": the clashes along the replay (every
// replay when empty) as `vlxdoc clash` finds them with its defaults}. A clash that fails (a
// limit passed) leaves them out, "{}", with a warning: the page shows the assembly all the
// same. Its warnings are added to warnings, but for those already there (the export's).
std::string ViewerPageData(const std::string& file, const std::string& replay, std::vector<std::string>& warnings,
                           std::ostream* progress);

}  // namespace vlxdoc
