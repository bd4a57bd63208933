// Reads a host document from any bytes. Whatever the input, the reader either gives a
// document or refuses with a reason, and leaves no host object alive once the document
// is released. A document that was read can be written within the same limits, and its
// text reads back to a document writing the very same text. The parser's check that no
// object names a member twice accepts and refuses as a plain reference does (a set of the
// names of each open object), at the same byte. The fast parse and the exact parser alone
// read every input alike: the same document text and counts, or the same diagnostic.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "HostControl.h"
#include "HostDocumentFile.h"
#include "HostExactJson.h"
#include "ReferenceMemberNames.h"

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

namespace json = boost::json;

void SameMemberNameCheck(std::string_view input) {
  json::parse_options options;
  options.max_depth = Limits().maxDepth;
  const vlx::test::ReferenceNames reference = vlx::test::ReferenceNameCheck(input, options);
  file::ExactParser parser(options);
  parser.reset({});
  json::error_code error;
  const std::size_t stop = parser.write(input.data(), input.size(), error);
  const bool namedTwice = error && parser.MemberNamedTwice();
  if (error != reference.error || stop != reference.stop || namedTwice != reference.namedTwice)
    Broken("the member name check and its reference disagree",
           error.message() + " at byte " + std::to_string(stop) + (namedTwice ? " (named twice)" : "") + " against " +
               reference.error.message() + " at byte " + std::to_string(reference.stop) +
               (reference.namedTwice ? " (named twice)" : ""));
}

// The document's text and counts, or the diagnostic, of a read of input through parse.
std::string ReadingThrough(file::Parse parse, std::string_view input) {
  file::Assembly assembly;
  std::string diagnostic;
  const host::Ref<host::Document> document = file::ReadWith(parse, input, "input", {}, diagnostic, Limits(), &assembly);
  if (!document) return "refused: " + diagnostic;
  return "read, " + std::to_string(assembly.objects) + " objects, " + std::to_string(assembly.references.size()) +
         " references:\n" + file::Text(*document);
}

void SameReadingOfBothParses(std::string_view input) {
  const std::string fast = ReadingThrough(file::Parse::Fast, input);
  const std::string exact = ReadingThrough(file::Parse::Exact, input);
  if (fast != exact) Broken("the fast parse and the exact parser read otherwise", fast + "\nagainst\n" + exact);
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
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  SameMemberNameCheck(input);
  SameReadingOfBothParses(input);
  ReadWriteRead(input);
  if (host::LiveObjects() != 0) Broken("host objects left alive");
  return 0;
}
