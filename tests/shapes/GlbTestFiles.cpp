/*
 * Builds fan meshes of a chosen size, and takes .glb bytes apart and puts them together. Split
 * yields the JSON object and the binary chunk, and Join lays such a pair out again, so a caller
 * can alter either in between. Both use word helpers that copy in the host's byte order, which
 * must be little-endian to match the format.
 */
#include "GlbTestFiles.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vlx::shapes::test {

// Gives triangles + 2 vertices: the centre and triangles + 1 on the rim. The count must be at
// least 1, as the angle is divided by it.
Mesh Fan(std::size_t triangles) {
  Mesh mesh;
  mesh.positions = {0.0f, 0.0f, 0.0f};
  mesh.normals = {0.0f, 0.0f, 1.0f};
  for (std::size_t i = 0; i <= triangles; ++i) {
    // Spread over a half turn, so that no two triangles overlap.
    const double angle = 3.0 * static_cast<double>(i) / static_cast<double>(triangles);
    mesh.positions.insert(mesh.positions.end(),
                          {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
    mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 1.0f});
  }
  for (std::size_t i = 0; i < triangles; ++i)
    mesh.indices.insert(mesh.indices.end(), {0u, static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 2)});
  mesh.colour = {0.25f, 0.5f, 0.75f, 1.0f};
  return mesh;
}

namespace {

// The caller makes sure that four bytes lie at this offset; memcpy spares it any alignment.
std::uint32_t WordAt(const std::string& bytes, std::size_t at) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

void PutWord(std::string& out, std::uint32_t word) {
  char bytes[4];
  std::memcpy(bytes, &word, sizeof word);
  out.append(bytes, 4);
}

}  // namespace

GlbParts Split(const std::string& glb) {
  if (glb.size() < 20) throw std::invalid_argument("no .glb");
  const std::uint32_t jsonLength = WordAt(glb, 12);
  GlbParts parts;
  parts.json = boost::json::parse(std::string_view(glb).substr(20, jsonLength)).as_object();
  const std::size_t bin = 20 + jsonLength;
  // The chunk's padding stays in bin; without a second chunk bin stays empty.
  if (glb.size() >= bin + 8) parts.bin = glb.substr(bin + 8, WordAt(glb, bin));
  return parts;
}

std::string Join(const boost::json::object& json, const std::string& bin) {
  std::string text = boost::json::serialize(json);
  // Rounds up to a multiple of four, 13 to 16 say. Spaces keep the JSON valid.
  text.resize((text.size() + 3) / 4 * 4, ' ');
  std::string data = bin;
  data.resize((data.size() + 3) / 4 * 4, '\0');
  std::string out = "glTF";
  PutWord(out, 2);
  // The total counts the 12-byte header and 8 bytes ahead of each chunk written.
  PutWord(out, static_cast<std::uint32_t>(12 + 8 + text.size() + (data.empty() ? 0 : 8 + data.size())));
  PutWord(out, static_cast<std::uint32_t>(text.size()));
  PutWord(out, 0x4E4F534A);
  out += text;
  if (!data.empty()) {
    PutWord(out, static_cast<std::uint32_t>(data.size()));
    PutWord(out, 0x004E4942);
    out += data;
  }
  return out;
}

}  // namespace vlx::shapes::test
