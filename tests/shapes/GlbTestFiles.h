// Meshes and .glb files made for the shapes tests.
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "VLXShapes.h"

namespace vlx::shapes::test {

// A fan of `triangles` triangles about the origin in the plane z = 0, facing +z, with
// triangles + 2 vertices: more than 65535 of them needs 32-bit indices.
Mesh Fan(std::size_t triangles);

// The bytes of a string as ReadGlb takes them.
inline std::span<const std::byte> AsBytes(const std::string& bytes) {
  return std::as_bytes(std::span<const char>(bytes.data(), bytes.size()));
}

// The parts of a .glb as the writer lays it out (header, JSON chunk, binary chunk), and a
// .glb put together from them again, each chunk padded as the format asks.
struct GlbParts {
  boost::json::object json;
  std::string bin;
};
GlbParts Split(const std::string& glb);
std::string Join(const boost::json::object& json, const std::string& bin);

}  // namespace vlx::shapes::test
