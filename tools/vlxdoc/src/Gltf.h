// The binary glTF of an assembly: its tree as the scene, the parts' shape
// representations as meshes (one per part, shared by its instances), and its replays as
// animations. `vlxdoc export-gltf` writes it, `vlxdoc view` embeds it in a page.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace vlxdoc {

// The most products that `vlxdoc export-gltf` exports unless told otherwise.
inline constexpr std::size_t kDefaultMaxGltfNodes = 1000000;

struct GltfOptions {
  std::string replay;                           // only the replay of this alias; empty: every replay
  std::size_t maxNodes = kDefaultMaxGltfNodes;  // the most nodes, the root included, before the export is refused
};

struct GltfExport {
  std::string glb;                    // the file's bytes
  std::size_t nodes = 0;              // one per product of the tree (the root's included)
  std::size_t meshes = 0;             // one per part with a representation, and the marker
  std::size_t animations = 0;         // one per replay exported
  std::vector<std::string> warnings;  // a representation that could not be read, ...
};

// Opens file in the session, walks its assembly through the library's exported
// functions and builds the glTF. Throws Failure (Failure.h).
//
// The scene's one root node is the assembly's root, turned from the CAD frame (z up) to
// glTF's (y up); below it a node per instance, named by the instance name, with its
// placement in metres; extras keep "partNumber", "file" (of a reference) and "kind"
// ("reference", "component" or "notLoaded"). Each replay is an animation named by its
// alias, with a translation and a rotation channel per moved product; its extras'
// "paths" list the moved products as `vlxdoc plot` draws them: [{"node": index,
// "name": the plot's label, "colour": "#rrggbb" of the plot's palette}].
GltfExport ExportGltf(const std::string& file, const GltfOptions& options, std::ostream* progress);

}  // namespace vlxdoc
