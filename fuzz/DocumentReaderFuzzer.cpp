// Reads a host document from any bytes. Whatever the input, the reader either gives a
// document or refuses with a reason, and leaves no host object alive once the document
// is released. A document that was read can be written within the same limits, and its
// text reads back to a document writing the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HostControl.h"
#include "HostDocumentFile.h"

namespace {

namespace host = vlx::host;
namespace file = vlx::host::file;

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Limits well below the defaults, so that inputs of a few kilobytes reach them.
file::Limits Limits() {
  file::Limits limits;
  limits.maxFileBytes = std::size_t{1} << 20;
  limits.maxDepth = 24;
  limits.maxStringBytes = 256;
  limits.maxElements = 2048;
  return limits;
}

void ReadWriteRead(std::string_view input) {
  std::string diagnostic;
  const host::Ref<host::Document> document = file::Read(input, "input", {}, diagnostic, Limits());
  if (!document) {
    if (diagnostic.empty()) Broken("refused without a reason");
    return;
  }
  if (!diagnostic.empty()) Broken("read, with a reason to refuse", diagnostic);
  const std::string unwritable = file::Unwritable(*document, Limits());
  if (!unwritable.empty()) Broken("what was read cannot be written", unwritable);
  const std::string written = file::Text(*document);
  const host::Ref<host::Document> again = file::Read(written, "written", {}, diagnostic, Limits());
  if (!again) Broken("reading what was written is refused", diagnostic + "\n" + written);
  if (file::Text(*again) != written) Broken("written twice, two texts", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadWriteRead(std::string_view(reinterpret_cast<const char*>(data), size));
  if (host::LiveObjects() != 0) Broken("host objects left alive");
  return 0;
}
