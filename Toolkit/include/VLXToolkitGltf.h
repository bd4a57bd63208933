// The glTF of an assembly: its tree as the scene, the parts' shape representations as
// meshes (one per part, shared by its instances), and its replays as animations, as one
// binary glTF (.glb) or as glTF JSON with its binary data inside (.gltf). `vlxdoc
// export-gltf` and Python's export_gltf write it, `vlxdoc view` embeds it in a page.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace vlxdoc {

// The most products that `vlxdoc export-gltf` exports unless told otherwise.
inline constexpr std::size_t kDefaultMaxGltfNodes = 1000000;

// The file's two forms: binary glTF (a .glb: the JSON and one binary chunk), or glTF JSON
// whose one buffer is a data: URI (base64) in the JSON, so that the file stands alone.
enum class GltfFile { Binary, Embedded };

// The form that a file name asks for: Embedded for a name ending in ".gltf" (any case),
// Binary for any other.
GltfFile GltfFileOf(const std::string& path);

struct GltfOptions {
  std::string replay;                           // only the replay of this alias; empty: every replay
  GltfFile file = GltfFile::Binary;             // the form of the bytes made
  std::size_t maxNodes = kDefaultMaxGltfNodes;  // the most nodes, the root included, before the export is refused
};

struct GltfExport {
  std::string glb;                    // the file's bytes, in the form options.file asked for
  std::size_t nodes = 0;              // one per product of the tree (the root's included)
  std::size_t meshes = 0;             // one per part with a representation, and the marker
  std::size_t animations = 0;         // one per replay exported
  std::vector<std::string> warnings;  // a representation that could not be read, ...
};

// Opens file in the session, walks its assembly through the library's exported
// functions and builds the glTF, in the form options.file asks for (the two forms hold
// the same model). Throws Failure (VLXToolkitFailure.h). When progress is given, the
// extraction of the replays shows its progress line there.
//
// The scene's one root node is the assembly's root, turned from the CAD frame (z up) to
// glTF's (y up); below it, in the tree's order (depth first), a node per instance (every
// instance of a shared product expanded), named by the instance name, with its placement
// in metres; extras keep "partNumber", "file" (the root's and a reference's file, the
// file named for a reference not loaded) and "kind" ("root", "reference", "component" or
// "notLoaded"). A placement is written as translation and rotation, with a scale when its
// 3x3 part is a rotation times a scale along its axes (a mirror is a negative x scale);
// any other (a shear, a singular matrix: glTF's nodes take only what TRS can make) is
// written as its axes made orthonormal and their lengths, with a warning.
//
// A product's shape representation is its mesh, one per .glb file, shared by every node
// of it; a loaded product without children and without one, or whose .glb cannot be read
// (a warning), shows the one marker mesh, an octahedron of a fiftieth of the assembly's
// extent; a reference not loaded is an empty node.
//
// Each replay is an animation named by its alias (the replays of one alias in several
// documents are one animation), with a translation and a rotation channel (LINEAR, unit
// quaternions on one side from key to key) for each moved product at each instance of
// the document that holds the replay. Its keys place the node, at each sample's time, at
// that sample composed with the world placement of that document's root then, from the
// parent's world placement then (the parent's own animation interpolated as glTF does).
// Samples at a negative time or at one not after the time before (as floats) are left
// out, with a warning. Its extras' "paths" list the moved products as `vlxdoc plot` draws
// them, in its order: [{"node": index, "name": the plot's label, "colour": "#rrggbb" of
// the plot's palette}], one entry per node moved.
//
// Bounds: options.maxNodes products, 2^24 keys of all animations, 2^30 bytes of binary
// data; each .glb read within the shapes reader's limits.
GltfExport ExportGltf(const std::string& file, const GltfOptions& options, std::ostream* progress);

// What the export holds, as the commands report it: "11 nodes, 9 meshes, 1 animation".
std::string Counted(const GltfExport& exported);

}  // namespace vlxdoc
