// Reads a host document from any bytes. Whatever the input, the reader either gives a
// document or refuses with a reason, and leaves no host object alive once the document
// is released. A document that was read can be written within the same limits, and its
// text reads back to a document writing the very same text. The parser's check that no
// object names a member twice accepts and refuses as a plain reference does (a set of the
// names of each open object), at the same byte. The fast parse and the exact parser alone
// read every input alike: the same document text and counts, or the same diagnostic.
#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "HostControl.h"
#include "HostDocumentFile.h"
#include "HostExactJson.h"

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

// The reference of the member name check: the names of each open object in a set.
struct ReferenceHandler {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  std::vector<std::unordered_set<std::string>> names;
  std::string key;
  bool namedTwice = false;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    names.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    names.pop_back();
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t, json::error_code&) { return true; }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    key.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    key.append(s.data(), s.size());
    if (!names.back().insert(key).second) {
      namedTwice = true;
      ec = json::error::syntax;
      return false;
    }
    key.clear();
    return true;
  }
  bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return true; }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return true; }
  bool on_double(double, json::string_view, json::error_code&) { return true; }
  bool on_bool(bool, json::error_code&) { return true; }
  bool on_null(json::error_code&) { return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

void SameMemberNameCheck(std::string_view input) {
  json::parse_options options;
  options.max_depth = Limits().maxDepth;
  json::basic_parser<ReferenceHandler> reference(options);
  json::error_code referenceError;
  const std::size_t written = reference.write_some(false, input.data(), input.size(), referenceError);
  const std::size_t referenceStop = written;
  if (!referenceError && written < input.size()) referenceError = json::error::extra_data;
  file::ExactParser parser(options);
  parser.reset({});
  json::error_code error;
  const std::size_t stop = parser.write(input.data(), input.size(), error);
  const bool namedTwice = error && parser.MemberNamedTwice();
  if (error != referenceError || stop != referenceStop || namedTwice != reference.handler().namedTwice)
    Broken("the member name check and its reference disagree",
           error.message() + " at byte " + std::to_string(stop) + (namedTwice ? " (named twice)" : "") + " against " +
               referenceError.message() + " at byte " + std::to_string(referenceStop) +
               (reference.handler().namedTwice ? " (named twice)" : ""));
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
