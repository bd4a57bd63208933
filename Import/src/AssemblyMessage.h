// The assembly as the STEP reader's child process hands it to the parent, and the
// progress it reports on the way. The parent trusts nothing of a message: every count,
// length and index is bounded by what the message holds, and the references' graph must
// be free of cycles and at most kMaxNesting deep, and every mesh within its bounds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Assembly.h"

namespace vlx::import {

// The longest text (a name, a warning) a message holds.
inline constexpr std::size_t kMaxText = std::size_t{1} << 20;

std::string EncodeAssembly(const Assembly& assembly);
// False with the reason when message is no well-formed assembly; assembly is then empty.
bool DecodeAssembly(std::string_view message, Assembly& assembly, std::string& reason);

// A part's mesh: the index of its reference and the mesh. The decoder takes one of 1 to
// kMaxPartVertices vertices and 1 to kMaxPartTriangles triangles, every index below the
// vertex count, every number finite, every normal of unit length, the colours'
// components within 0 and 1 and its groups none or 2 to kMaxGroups, each of at least one
// triangle, that cover its triangles; false with the reason otherwise (mesh is then empty). Which
// references are parts it cannot know: the assembly's decoder is told.
std::string EncodeMesh(std::size_t reference, const vlx::shapes::Mesh& mesh);
bool DecodeMesh(std::string_view message, std::size_t& reference, vlx::shapes::Mesh& mesh, std::string& reason);

// The meshes the child sends before its assembly, bounded in all as they come, and given
// to the assembly once it is there: each of one of its parts, no part twice.
class MeshesBeforeAssembly {
 public:
  explicit MeshesBeforeAssembly(std::size_t maxVertices = kMaxVertices, std::size_t maxTriangles = kMaxTriangles)
      : maxVertices_(maxVertices), maxTriangles_(maxTriangles) {}
  // False with the reason when the meshes so far pass the bounds.
  bool Add(std::size_t reference, vlx::shapes::Mesh mesh, std::string& reason);
  // False with the reason (and assembly emptied) when a mesh is of no part of it or a
  // part has two; then the meshes are gone either way.
  bool Attach(Assembly& assembly, std::string& reason);

 private:
  std::vector<std::pair<std::size_t, vlx::shapes::Mesh>> meshes_;
  std::size_t vertices_ = 0;
  std::size_t triangles_ = 0;
  std::size_t maxVertices_;
  std::size_t maxTriangles_;
};

std::string EncodeProgress(const Progress& progress);
bool DecodeProgress(std::string_view message, Progress& progress, std::string& reason);

}  // namespace vlx::import
