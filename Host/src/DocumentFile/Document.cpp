// Document files: the document's reader and writer, which go through the table of its
// sections (each section's reader and writer sit side by side in a file of their own),
// the reading of a file and the store, through the host's atomic writer (HostFiles.h).
#include <algorithm>
#include <array>
#include <boost/json/error.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "HostExactJson.h"
#include "HostOperations.h"
#include "Internal.h"
#include "VLXPlatform.h"

namespace vlx::host::file {
namespace {

using namespace detail;
namespace json = boost::json;

// The sections of a document, in the order they are read and written: the tree first, so
// that the replays can name its products.
#if VLX_HOST_FAST_PARSE
#define VLX_FAST_READER(read) , &read<SimdValue>
#else
#define VLX_FAST_READER(read)
#endif
constexpr std::array kSections{
    Section{member::kRoot, &ReadRoot<BoostValue> VLX_FAST_READER(ReadRoot), &WriteRoot},
    Section{member::kPart, &ReadPart<BoostValue> VLX_FAST_READER(ReadPart), &WritePart},
    Section{member::kRootContainer, &ReadRootContainer<BoostValue> VLX_FAST_READER(ReadRootContainer),
            &WriteRootContainer},
    Section{member::kContainers, &ReadContainers<BoostValue> VLX_FAST_READER(ReadContainers), &WriteContainers},
    Section{member::kReplays, &ReadReplays<BoostValue> VLX_FAST_READER(ReadReplays), &WriteReplays},
    Section{member::kAllowedContacts, &ReadAllowedContacts<BoostValue> VLX_FAST_READER(ReadAllowedContacts),
            &WriteAllowedContacts},
};
#undef VLX_FAST_READER

// The reader of a section for the parsed form V.
template <class V>
SectionReader<V> ReaderOf(const Section& section) {
#if VLX_HOST_FAST_PARSE
  if constexpr (std::is_same_v<V, BoostValue>)
    return section.readExact;
  else
    return section.readFast;
#else
  static_assert(std::is_same_v<V, BoostValue>);
  return section.readExact;
#endif
}

// The members of the document's object: the header's, then one per section.
constexpr auto kDocumentMembers = [] {
  std::array<std::string_view, 3 + kSections.size()> names{member::kFormat, member::kVersion, member::kClass};
  for (std::size_t i = 0; i < kSections.size(); ++i) names[3 + i] = kSections[i].member;
  return names;
}();

// ---- reading -------------------------------------------------------------------------------

// The format marker and the version, before anything else: a JSON text of another kind
// is told apart from a document of another version.
template <class O>
void ReadHeader(const O& top, const Where& where, Reader& reader) {
  const auto format = top.Find(member::kFormat);
  if (!format)
    Refuse(where, "no " + Quoted(member::kFormat) + " member: the text is no " + std::string(value::kFormat));
  if (!format.IsString() || format.String() != value::kFormat)
    Refuse(where.Member(member::kFormat), "expected " + Quoted(value::kFormat) + ", found " +
                                              (format.IsString() ? Quoted(format.String()) : KindOf(format)));
  const auto version = reader.Required(top, member::kVersion, where);
  const Where at = where.Member(member::kVersion);
  if (version.IsUint64()) Refuse(at, "version " + std::to_string(version.Uint64()) + " is unknown");
  if (!version.IsInt64()) Refuse(at, "expected a whole number, found " + KindOf(version));
  if (version.Int64() != kVersion)
    Refuse(at, "version " + std::to_string(version.Int64()) + " is unknown (this host reads version " +
                   std::to_string(kVersion) + ")");
}

template <class V>
Ref<Document> ReadDocument(V value, const CATUnicodeString& storageName, Reader& reader) {
  const Where where;
  if (!value.IsObject())
    Refuse(where, "the text is " + KindOf(value) + ", not a " + std::string(value::kFormat) + " object");
  const auto top = value.GetObject();
  ReadHeader(top, where, reader);
  reader.OnlyMembers(top, kDocumentMembers, where);
  std::string className = reader.String(reader.Required(top, member::kClass, where), where.Member(member::kClass));
  if (className.empty()) Refuse(where.Member(member::kClass), "the class is empty");

  Ref<Document> document = Make<Document>(std::move(className), storageName);
  for (const Section& section : kSections)
    if (const V content = top.Find(section.member))
      ReaderOf<V>(section)(content, where.Member(section.member), *document, reader);
  SettleFeatureRelations(reader);
  // Every use of a product document starts at its root product, and of a part document at
  // its root product or its part: one without them could be opened and then not used.
  if ((document->IsA() == value::kProductClass || document->IsA() == value::kPartClass) && document->Roots().empty())
    Refuse(where,
           "a " + std::string(document->IsA()) + " document has no root product (" + Quoted(member::kRoot) + ")");
  if (document->IsA() == value::kPartClass && !document->RootContainer().IsPartContainer())
    Refuse(where, "a " + std::string(value::kPartClass) + " document has no part (" + Quoted(member::kPart) + ": {})");
  return document;
}

// The bytes that simdjson may read past the end of a text.
#if VLX_HOST_FAST_PARSE
constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
#else
constexpr std::size_t kPadding = 0;
#endif

// Bytes read from a file, left uninitialised before they are read.
struct Bytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;      // read
  std::size_t capacity = 0;  // allocated

  void Reserve(std::size_t bytes) {
    auto larger = std::make_unique_for_overwrite<char[]>(bytes);
    if (size) std::memcpy(larger.get(), data.get(), size);
    data = std::move(larger);
    capacity = bytes;
  }
  std::string_view View() const noexcept { return {data.get(), size}; }
};

// The bytes of the regular file at path, at most limits.maxFileBytes of them.
bool ReadFile(const std::string& path, const Limits& limits, Bytes& bytes, std::string& diagnostic,
              files::Identity& identity) {
  // Read-only; non-blocking so that opening a FIFO does not wait for a writer.
  platform::File file;
  if (!file.OpenToRead(path)) {
    diagnostic = path + ": cannot be opened: " + SystemError(errno);
    return false;
  }
  platform::Status status;
  if (!file.StatusOf(status)) {
    diagnostic = path + ": cannot be examined: " + SystemError(errno);
    return false;
  }
  if (status.type != platform::Type::Regular) {
    diagnostic =
        path + (status.type == platform::Type::Folder ? ": is a directory, not a document file" : ": is no regular file");
    return false;
  }
  // What a save may replace.
  identity = {status.device, status.index, status.size, {}};
  identity.modified.tv_sec = static_cast<decltype(identity.modified.tv_sec)>(status.seconds);
  identity.modified.tv_nsec = static_cast<decltype(identity.modified.tv_nsec)>(status.nanoseconds);
  const auto tooLarge = [&] {
    diagnostic = path + ": more bytes than the limit of " + std::to_string(limits.maxFileBytes);
    return false;
  };
  const auto size = static_cast<std::uint64_t>(status.size);
  if (size > limits.maxFileBytes) {
    diagnostic = path + ": a file of " + std::to_string(size) + " bytes, more than the limit of " +
                 std::to_string(limits.maxFileBytes);
    return false;
  }
  if (op::FileRead.Enter() != Outcome::Proceed) {
    diagnostic = path + ": cannot be read: " + SystemError(EIO);
    return false;
  }
  // The size from fstat, one byte more to see the end; a file that grew meanwhile is
  // read on up to the limit. Beyond what is read, kPadding bytes for simdjson.
  bytes.Reserve(static_cast<std::size_t>(size) + 1 + kPadding);
  for (;;) {
    if (bytes.size + kPadding == bytes.capacity) {
      if (bytes.size > limits.maxFileBytes) return tooLarge();
      bytes.Reserve(std::min(bytes.size * 2, limits.maxFileBytes + 1) + kPadding);
    }
    const long long n = file.Read(bytes.data.get() + bytes.size, bytes.capacity - kPadding - bytes.size);
    if (n < 0) {
      diagnostic = path + ": cannot be read: " + SystemError(errno);
      return false;
    }
    if (n == 0) break;
    bytes.size += static_cast<std::size_t>(n);
  }
  return true;
}

// The document that the parsed value holds, refused with where and why it is none.
template <class V>
Ref<Document> Build(V value, std::string_view text, const std::string& source, const CATUnicodeString& storageName,
                    std::string& diagnostic, const Limits& limits, Assembly* assembly) {
  Reader reader(limits, assembly);
  try {
    Ref<Document> document = ReadDocument(value, storageName, reader);
    if (assembly) {
      assembly->bytes += text.size();
      assembly->objects += reader.Elements();
    }
    return document;
  } catch (const Refusal& refusal) {
    if (assembly) assembly->references.clear();
    diagnostic = source + ": " + refusal.text;
    return {};
  }
}

// The text through the exact parser, which says why a text is no JSON or nests too deep.
Ref<Document> ReadExact(std::string_view text, const std::string& source, const CATUnicodeString& storageName,
                        std::string& diagnostic, const Limits& limits, Assembly* assembly) {
  // The parsed text lives only while the document is built: one arena, freed at once.
  json::monotonic_resource memory;
  json::parse_options options;
  options.max_depth = limits.maxDepth;
  ExactParser parser(options);
  parser.reset(json::storage_ptr(&memory));
  json::error_code error;
  const std::size_t used = parser.write(text.data(), text.size(), error);
  if (error == json::error::too_deep) {
    diagnostic = source + ": nesting deeper than the limit of " + std::to_string(limits.maxDepth) + ", at byte " +
                 std::to_string(used);
    return {};
  }
  if (error && parser.MemberNamedTwice()) {
    diagnostic = source + ": a member named twice in one object, at byte " + std::to_string(used);
    return {};
  }
  if (error) {
    diagnostic = source + ": no JSON text: " + ParseFailure(text, used, error);
    return {};
  }
  const json::value value = parser.release();
  return Build(BoostValue(&value), text, source, storageName, diagnostic, limits, assembly);
}

#if VLX_HOST_FAST_PARSE
// simdjson chooses its implementation for this processor once, with an allocation that
// may not fail (it allows no exception): it does so here, as the host is loaded, and not
// in a read whose failed allocation must pass through to its caller.
[[maybe_unused]] const bool kSimdjsonImplementation = simdjson::validate_utf8("", 0);

// simdjson's parser, and whether a read is using it.
struct FastParser {
  simdjson::dom::parser parser;
  bool busy = false;
};

// The text through simdjson's parse when the exact parser would read it alike (ReadsAlike);
// false, with nothing made, when it would not. padded: the text is followed by
// simdjson::SIMDJSON_PADDING readable bytes, so that it needs no copy. owned: the bytes
// that hold the text, when the read may free them once parsed (simdjson's tree keeps its
// own copy of the strings), so that the text and the objects made do not add up.
bool ReadFast(std::string_view text, bool padded, const std::string& source, const CATUnicodeString& storageName,
              std::string& diagnostic, const Limits& limits, Assembly* assembly, Ref<Document>& document,
              Bytes* owned) {
  // A byte-order mark, which the exact parser refuses, is not left to simdjson.
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  constexpr std::size_t kDeepest = 1024;  // deeper texts are the exact parser's
  // The thread's parser keeps its buffers (some 14 bytes for each byte of the largest text
  // it read) for texts up to kKept bytes; a larger text, and a read within a read, has a
  // parser of its own, freed after it.
  constexpr std::size_t kKept = std::size_t{1} << 20;
  thread_local FastParser kept;
  std::optional<FastParser> own;
  FastParser& fast = kept.busy || text.size() > kKept ? own.emplace() : kept;
  struct Busy {
    FastParser& fast;
    explicit Busy(FastParser& f) : fast(f) { fast.busy = true; }
    ~Busy() { fast.busy = false; }
  } busy{fast};
  const std::size_t depth = std::min(limits.maxDepth, kDeepest) + 1;
  // A failed allocation passes through as everywhere else; any other refusal (a text
  // beyond simdjson's capacity, or no JSON) is the exact parser's to explain.
  simdjson::error_code error = simdjson::SUCCESS;
  if (fast.parser.capacity() < text.size() || fast.parser.max_depth() != depth)
    error = fast.parser.allocate(std::max(text.size(), fast.parser.capacity()), depth);
  simdjson::dom::element root;
  if (error == simdjson::SUCCESS) error = fast.parser.parse(text.data(), text.size(), !padded).get(root);
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  if (error != simdjson::SUCCESS) return false;
  if (!ReadsAlike(root, text, limits.maxDepth)) return false;
  if (owned) *owned = Bytes();
  document = Build(SimdValue(root), text, source, storageName, diagnostic, limits, assembly);
  return true;
}
#else
// Without simdjson every text is the exact parser's.
bool ReadFast(std::string_view, bool, const std::string&, const CATUnicodeString&, std::string&, const Limits&,
              Assembly*, Ref<Document>&, Bytes*) {
  return false;
}
#endif

Ref<Document> ReadText(Parse parse, std::string_view text, bool padded, const std::string& source,
                       const CATUnicodeString& storageName, std::string& diagnostic, const Limits& limits,
                       Assembly* assembly, Parse* parsed, Bytes* owned = nullptr) {
  diagnostic.clear();
  if (assembly) assembly->references.clear();
  if (text.size() > limits.maxFileBytes) {
    diagnostic = source + ": " + std::to_string(text.size()) + " bytes, more than the limit of " +
                 std::to_string(limits.maxFileBytes);
    return {};
  }
  if (assembly && text.size() > assembly->maxBytes - assembly->bytes) {
    assembly->overBudget = true;
    diagnostic = source + ": the assembly's budget of " + std::to_string(assembly->maxBytes) +
                 " bytes of file text is exceeded by this file of " + std::to_string(text.size()) + " bytes; " +
                 std::to_string(assembly->bytes) + " were read before it";
    return {};
  }
  if (parsed) *parsed = Parse::Exact;
  Ref<Document> document;
  if (parse == Parse::Fast &&
      ReadFast(text, padded, source, storageName, diagnostic, limits, assembly, document, owned)) {
    if (parsed) *parsed = Parse::Fast;
    return document;
  }
  return ReadExact(text, source, storageName, diagnostic, limits, assembly);
}

// ---- writing -------------------------------------------------------------------------------

// The folder of the file at path; empty for a path without one (other files are then
// named as they are stored).
std::filesystem::path FolderOf(const std::string& path) {
  return path.empty() ? std::filesystem::path() : platform::PathOf(path).parent_path();
}

// folder: where the file is written, so that other files are named relative to it.
void WriteDocument(const Document& document, const std::filesystem::path& folder, Writer& writer) {
  const Where where;
  writer.Raw("{");
  writer.Member(member::kFormat, 2, true);
  writer.String(value::kFormat, where.Member(member::kFormat));
  writer.Member(member::kVersion, 2);
  writer.Raw(std::to_string(kVersion));
  writer.Member(member::kClass, 2);
  const std::string_view className = document.IsA();
  if (className.empty()) writer.Problem(where.Member(member::kClass), "the class is empty");
  writer.String(className, where.Member(member::kClass));
  FeatureIds(document, writer);
  for (const Section& section : kSections) section.write(document, where.Member(section.member), folder, writer);
  if ((className == value::kProductClass || className == value::kPartClass) && document.Roots().empty())
    writer.Problem(
        where, "a " + std::string(className) + " document has no root product, and a file of one would not read back");
  if (className == value::kPartClass && !document.RootContainer().IsPartContainer())
    writer.Problem(
        where, "a " + std::string(value::kPartClass) + " document has no part, and a file of one would not read back");
  writer.Raw("\n}\n");
}

// The document's text, and in problem why it would not read back within the limits.
std::string CheckedText(const Document& document, const std::string& path, const Limits& limits, std::string& problem) {
  Writer writer(&limits);
  WriteDocument(document, FolderOf(path), writer);
  problem = writer.Problem();
  if (problem.empty() && writer.Out().size() > limits.maxFileBytes)
    problem = "a text of " + std::to_string(writer.Out().size()) + " bytes, more than the limit of " +
              std::to_string(limits.maxFileBytes);
  return std::move(writer.Out());
}

}  // namespace

Ref<Document> ReadWith(Parse parse, std::string_view text, const std::string& source,
                       const CATUnicodeString& storageName, std::string& diagnostic, const Limits& limits,
                       Assembly* assembly, Parse* parsed) {
  return ReadText(parse, text, false, source, storageName, diagnostic, limits, assembly, parsed);
}

Ref<Document> Read(std::string_view text, const std::string& source, const CATUnicodeString& storageName,
                   std::string& diagnostic, const Limits& limits, Assembly* assembly) {
  return ReadText(Parse::Fast, text, false, source, storageName, diagnostic, limits, assembly, nullptr);
}

Ref<Document> Load(const std::string& path, const CATUnicodeString& storageName, std::string& diagnostic,
                   const Limits& limits, Assembly* assembly) {
  diagnostic.clear();
  if (assembly) assembly->references.clear();
  Bytes bytes;
  files::Identity identity;
  if (!ReadFile(path, limits, bytes, diagnostic, identity)) return {};
  if constexpr (kPadding > 0)
    std::memset(bytes.data.get() + bytes.size, 0, kPadding);  // simdjson reads a little past the text
  Ref<Document> document =
      ReadText(Parse::Fast, bytes.View(), true, path, storageName, diagnostic, limits, assembly, nullptr, &bytes);
  if (document) document->SetOnDisk({files::Expect::Kind::Same, identity});
  return document;
}

std::string Text(const Document& document) {
  Writer writer(nullptr);
  WriteDocument(document, FolderOf(document.Storage().Bytes()), writer);
  return std::move(writer.Out());
}

std::string Unwritable(const Document& document, const Limits& limits) {
  std::string problem;
  CheckedText(document, document.Storage().Bytes(), limits, problem);
  return problem;
}

bool Store(const Document& document, const std::string& path, std::string& diagnostic, const Limits& limits,
           const files::Expect& expect, files::Identity* written) {
  diagnostic.clear();
  std::string problem;
  const std::string text = CheckedText(document, path, limits, problem);
  if (!problem.empty()) {
    diagnostic = path + ": cannot be written: " + problem;
    return false;
  }
  return files::WriteAtomically(path, text, diagnostic, expect, written);
}

}  // namespace vlx::host::file
