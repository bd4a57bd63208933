#include "DocumentFile.h"

namespace vlx::host::file {

Ref<Document> Load(const std::string&, const CATUnicodeString&, std::string& diagnostic, const Limits&) {
  diagnostic = "document files cannot be read yet";
  return {};
}

std::string Text(const Document&) { return {}; }

bool Store(const Document&, const std::string&, std::string& diagnostic) {
  diagnostic = "document files cannot be written yet";
  return false;
}

}  // namespace vlx::host::file
