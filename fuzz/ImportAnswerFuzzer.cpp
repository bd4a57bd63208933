// The answer of the STEP import's program as its client reads it (VLXImportAnswer.h): any
// bytes, taken in two pieces split where the first byte says. A Result taken must hold to
// the answer's rules (roots among the files, a reason exactly when it failed, the files
// relative names), and written again it must read back as the same Result.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "VLXImportAnswer.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

bool Same(const vlx::import::Result& a, const vlx::import::Result& b) {
  const auto& x = a.counts;
  const auto& y = b.counts;
  return a.ok == b.ok && a.reason == b.reason && a.files == b.files && a.roots == b.roots && a.warnings == b.warnings &&
         x.assemblies == y.assemblies && x.parts == y.parts && x.instances == y.instances &&
         x.components == y.components && x.skippedShapes == y.skippedShapes &&
         x.representations == y.representations && x.triangles == y.triangles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = std::min<std::size_t>(data[0], bytes.size());
  std::size_t progress = 0;
  vlx::import::answer::Reader reader([&](const vlx::import::Progress& p) {
    if (!(p.fraction >= 0 && p.fraction <= 1)) Broken("a progress out of range");
    ++progress;
  });
  std::string reason;
  const bool taken =
      reader.Take(bytes.substr(0, split), reason) && reader.Take(bytes.substr(split), reason) && reader.Finish(reason);
  if (!taken) {
    if (reason.empty()) Broken("an answer refused without a reason");
    return 0;
  }
  const vlx::import::Result& result = reader.result();
  if (result.roots > result.files.size()) Broken("more roots than files");
  if (result.ok == !result.reason.empty()) Broken("a reason that does not go with ok");
  for (const auto& file : result.files)
    if (file.empty() || file.is_absolute()) Broken("a file that is no relative name");
  vlx::import::answer::Reader again;
  if (!again.Take(vlx::import::answer::ResultRecord(result, ""), reason) || !again.Finish(reason))
    Broken("a result taken does not read back");
  if (!Same(again.result(), result)) Broken("a result read back is another");
  return 0;
}
