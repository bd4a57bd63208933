// Document files: the host document format, read and written (for the host, and through
// CATHostControl for tests, fuzz targets and benchmarks).
//
// A file holds one document as JSON ("format": "vlx-document", "version": 1). The format,
// its sections and members, its limits, what the reader refuses and how it evolves are
// described in docs/document-format.md, and checked by docs/document-format.schema.json;
// the reader and writer of each section sit side by side in src/DocumentFile/. Reading
// treats the text as untrusted: sizes, depth, element counts and string lengths are
// bounded, a member the format does not know is refused (a misspelt name in a
// hand-written file is caught), and every malformed input is refused with a readable
// reason that says where. Reading never changes the file; writing is atomic.
//
// Threading: host thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "HostDocument.h"
#include "HostFiles.h"

namespace vlx::host::file {

struct Limits {
  std::size_t maxFileBytes = std::size_t{64} << 20;    // a larger file is refused before it is read
  std::size_t maxDepth = 64;                           // nesting of JSON objects and arrays
  std::size_t maxElements = std::size_t{1} << 20;      // containers, features, products of one file
  std::size_t maxStringBytes = std::size_t{64} << 10;  // one name, alias, type or part number
};

// What one open of an assembly has read so far, against the session's budget for a whole
// assembly: bytes of file text and objects (the elements that Limits counts per file:
// products, features, containers, replays, channels, samples, links). A file that would
// take either past its budget is refused, and overBudget says that this was the reason.
// references: the instances of other files' roots that the last file read names, in the
// order of the file; each is made with its written part number and no reference, and
// the caller gives it its reference (Product::LoadReference) when that file is loaded.
struct Assembly {
  std::size_t maxBytes = static_cast<std::size_t>(-1);
  std::size_t maxObjects = static_cast<std::size_t>(-1);
  std::size_t bytes = 0;
  std::size_t objects = 0;
  bool overBudget = false;
  std::vector<Product*> references;
};

// The document that text holds, with storageName as its storage name; null when the text
// is no document, with the reason in diagnostic ("<source>: <where>: <what>"). With an
// assembly, the text and its objects are counted against its budget.
Ref<Document> Read(std::string_view text, const std::string& source, const CATUnicodeString& storageName,
                   std::string& diagnostic, const Limits& limits = {}, Assembly* assembly = nullptr);

// Which parse reads a text. Fast: simdjson's, wherever the exact parser would read the
// text alike, and the exact parser's for every other text (so that each refusal says what
// it has always said); Read and Load read so. Exact: the exact parser's alone (Boost.JSON
// with numbers read exactly), for the check that both read every text alike.
enum class Parse { Fast, Exact };

// Read through the parse given; parsed, when given, receives the parse that read the text
// (Exact where the fast parse gave way).
Ref<Document> ReadWith(Parse parse, std::string_view text, const std::string& source,
                       const CATUnicodeString& storageName, std::string& diagnostic, const Limits& limits = {},
                       Assembly* assembly = nullptr, Parse* parsed = nullptr);

// The document stored in the regular file at path (opened read-only), with storageName
// as its storage name and the identity of the file read as what a save may replace
// (Document::OnDisk); null when the file cannot be read or is no document, with the
// reason in diagnostic.
Ref<Document> Load(const std::string& path, const CATUnicodeString& storageName, std::string& diagnostic,
                   const Limits& limits = {}, Assembly* assembly = nullptr);

// The file that a document file at namingFile means by name (a child's "file", a
// product's "shapeRepresentation"): an absolute name as it is, a relative one relative to
// the folder of namingFile, made absolute and lexically normal. With no namingFile (a
// document in no file) the name is taken as it is.
std::string NamedFile(const std::string& name, const std::string& namingFile);

// The file text of the document: two-space indentation, one feature a line.
std::string Text(const Document& document);

// Why the document cannot be written so that it reads back within the limits (more than
// one root, a root that is no reference product of its own, an instance whose reference
// is in no file, a father or pointing object in no container of the document, two
// features of one id, an empty class, a product or part document without a root product,
// a part document without a part, a string too long or no valid UTF-8, too many
// elements); empty when it can.
std::string Unwritable(const Document& document, const Limits& limits = {});

// Writes the document's text to path atomically through the host's writer (HostFiles.h):
// a temporary file in the same folder (the old file's mode), written, synced and closed,
// renamed over path once path is what expect says, and the folder synced; written
// receives the new file's identity. False, with the reason in diagnostic, when the
// document is Unwritable, path is read-only or changed against expect, or a step fails.
// A failure before the rename leaves path exactly as it was and no temporary file
// behind; when only the folder's sync fails, path holds the new content (saved but not
// known to survive a power loss) and Store still says false.
bool Store(const Document& document, const std::string& path, std::string& diagnostic, const Limits& limits = {},
           const files::Expect& expect = {}, files::Identity* written = nullptr);

}  // namespace vlx::host::file
