// Reads a mesh from any bytes as binary glTF. Whatever the input, the read gives a mesh
// or a reason, never both; a mesh read has no flaw (a mesh of several primitives is in
// groups, of its first group's colour), writes a file that reads back to the very same
// mesh, and that file writes the very same bytes again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "VLXShapes.h"

namespace {

using namespace vlx::shapes;

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Limits well below the defaults, so that inputs of a few kilobytes reach them.
Limits SmallLimits() {
  Limits limits;
  limits.fileBytes = std::size_t{1} << 20;
  limits.jsonBytes = std::size_t{64} << 10;
  limits.vertices = 4096;
  limits.triangles = 8192;
  return limits;
}

std::span<const std::byte> AsBytes(const std::string& bytes) {
  return std::as_bytes(std::span<const char>(bytes.data(), bytes.size()));
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameColour(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

bool SameMesh(const Mesh& a, const Mesh& b) {
  if (a.groups.size() != b.groups.size()) return false;
  for (std::size_t g = 0; g < a.groups.size(); ++g)
    if (a.groups[g].triangles != b.groups[g].triangles || !SameColour(a.groups[g].colour, b.groups[g].colour))
      return false;
  return SameBits(a.positions, b.positions) && SameBits(a.normals, b.normals) && a.indices == b.indices &&
         SameColour(a.colour, b.colour);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = std::as_bytes(std::span<const std::uint8_t>(data, size));
  const ReadResult read = ReadGlb(input, SmallLimits());
  if (!read.mesh) {
    if (read.reason.empty()) Broken("refused without a reason");
    return 0;
  }
  if (!read.reason.empty()) Broken("read, with a reason to refuse", read.reason);
  const Mesh& mesh = *read.mesh;
  if (mesh.Vertices() > SmallLimits().vertices || mesh.Triangles() > SmallLimits().triangles)
    Broken("read past the limits");
  const std::string flaw = Flaw(mesh);
  if (!flaw.empty()) Broken("what was read has a flaw", flaw);
  if (!mesh.groups.empty() && !SameColour(mesh.colour, mesh.groups.front().colour))
    Broken("a mesh in groups read, not of its first group's colour");
  const std::string written = GlbBytes(mesh, "again");
  // What is written takes more JSON than the smallest file of the same mesh (a primitive
  // a group, each with its own accessor and material): it reads within the default.
  Limits againLimits = SmallLimits();
  againLimits.jsonBytes = Limits{}.jsonBytes;
  const ReadResult again = ReadGlb(AsBytes(written), againLimits);
  if (!again.mesh) Broken("reading what was written is refused", again.reason);
  if (!SameMesh(*again.mesh, mesh)) Broken("what was written reads back otherwise");
  if (GlbBytes(*again.mesh, "again") != written) Broken("written twice, two files");
  return 0;
}
