// The answers of the STEP import's reader child as the parent reads them: any bytes after
// a first one that names the kind ('A' an assembly, 'M' a part's mesh, 'P' a progress
// report). Whatever the parent takes must be what the child's encoder writes for it, byte
// for byte (so nothing of the message is ignored or read twice), and a mesh it takes must
// be one the .glb writer takes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AssemblyMessage.h"
#include "VLXShapes.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string reason;
  switch (data[0]) {
    case 'A': {
      vlx::import::Assembly assembly;
      if (!vlx::import::DecodeAssembly(message, assembly, reason)) {
        if (!assembly.references.empty() || !assembly.roots.empty()) Broken("a refused assembly is not empty");
        if (reason.empty()) Broken("an assembly refused without a reason");
        break;
      }
      if (vlx::import::EncodeAssembly(assembly) != message) Broken("an assembly taken is not the message");
      break;
    }
    case 'M': {
      std::size_t reference = 0;
      vlx::shapes::Mesh mesh;
      if (!vlx::import::DecodeMesh(message, reference, mesh, reason)) {
        if (mesh.Vertices() != 0 || mesh.Triangles() != 0) Broken("a refused mesh is not empty");
        if (reason.empty()) Broken("a mesh refused without a reason");
        break;
      }
      if (vlx::import::EncodeMesh(reference, mesh) != message) Broken("a mesh taken is not the message");
      if (const std::string flaw = vlx::shapes::Flaw(mesh); !flaw.empty()) Broken("a mesh taken has a flaw", flaw);
      break;
    }
    case 'P': {
      vlx::import::Progress progress;
      if (vlx::import::DecodeProgress(message, progress, reason) && vlx::import::EncodeProgress(progress) != message)
        Broken("a progress report taken is not the message");
      break;
    }
    default: break;
  }
  return 0;
}
