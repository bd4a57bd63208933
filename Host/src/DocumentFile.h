// Document files: the host document format, read and written.
//
// A file holds one document as JSON ("format": "vlx-document", "version": 1). Each
// section of the format (the document's class, its root product, its part, its
// applicative containers and their members) has one reader and one writer function,
// so that a later section sits beside them. Reading treats the file as untrusted: sizes,
// depth, counts and string lengths are bounded, and every malformed input is refused
// with a readable reason. Reading never changes the file; writing is atomic.
#pragma once

#include <cstddef>
#include <string>

#include "HostDocument.h"

namespace vlx::host::file {

struct Limits {
  std::size_t maxFileBytes = std::size_t{64} << 20;  // a larger file is refused before it is read
  std::size_t maxDepth = 64;                         // nesting of JSON objects and arrays
  std::size_t maxElements = std::size_t{1} << 20;    // containers, features, products of one file
  std::size_t maxStringBytes = std::size_t{64} << 10;  // one name, alias, type or part number
};

// The document stored in the file at path, with storageName as its storage name; null
// when the file is no document, with the reason in diagnostic.
Ref<Document> Load(const std::string& path, const CATUnicodeString& storageName, std::string& diagnostic,
                   const Limits& limits = {});

// The file text of the document.
std::string Text(const Document& document);

// Writes the document's text to path atomically: a temporary file in the same folder,
// flushed and synced, renamed over path, and the folder synced. False, with the reason
// in diagnostic, when a step fails; path then holds exactly what it held before and no
// temporary file is left.
bool Store(const Document& document, const std::string& path, std::string& diagnostic);

}  // namespace vlx::host::file
