/*
 * Wraps the host's session and file services for the rest of the toolkit: text conversion, opening
 * and locking documents, and showing paths. A failed open or lock leaves here as a Failure with
 * its reason in the message. The reader's reason lives in the current session, so it must be read
 * before SessionScope clears that session.
 */
#include "VLXToolkitEnvironment.h"

#include <fmt/format.h>

#include <filesystem>

#include "VLXToolkitFailure.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXErrorKernel.h"

namespace vlxdoc {

// Runs on every way out of the scope, a thrown Failure included.
SessionScope::~SessionScope() {
  vlx::host::CurrentSession().Clear();
  vlx::runtime::KernelClear();
}

std::string Narrow(const CVlxString& text) { return text.ToString().Str(); }

void Narrow(const CVlxString& text, std::string& narrow) {
  // Text of ASCII alone, as names and paths mostly are, is the same bytes in UTF-8; any
  // other is encoded by the string's own conversion.
  const std::u16string& wide = text.Wide();
  narrow.resize(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // One wide unit outside ASCII replaces the whole result, dropping the bytes copied so far.
    if (wide[i] >= 0x80) {
      narrow = text.ToString().Str();
      return;
    }
    narrow[i] = static_cast<char>(wide[i]);
  }
}

CVlxString Wide(const std::string& text) { return CVlxString(std::string_view(text)); }

std::string ReaderDiagnostic() {
  // The library reports a refused file as "VLXInvalidFileInput"; the reader's reason is
  // the host's alone.
  return vlx::host::CurrentSession().LastOpenDiagnostic();
}

CATBaseUnknown_var OpenDocument(const std::string& path) {
  CATBaseUnknown_var document;
  const VORLIX_ERROR result = VLXDocumentOpen(Wide(path), document, false);
  if (!result.IsNull()) {
    std::string text = "VLXDocumentOpen failed: " + Describe(*result);
    const std::string reason = ReaderDiagnostic();
    if (!reason.empty()) text += "\n  reader: " + reason;
    throw Failure(text);
  }
  return document;
}

// Returns only with the lock held; otherwise the lock's diagnostic is thrown.
vlx::host::files::FileLock LockForChange(const std::string& path, std::ostream& err) {
  vlx::host::files::FileLock lock;
  std::string diagnostic;
  const auto waiting = [&] {
    err << "vlxdoc: " << Printable(path) << ": another process is changing it; waiting for its lock" << std::endl;
  };
  if (!lock.Lock(path, diagnostic, waiting)) throw Failure(diagnostic);
  return lock;
}

// Null when the object is not a host document.
vlx::host::Document* HostDocument(const CATBaseUnknown_var& document) {
  return dynamic_cast<vlx::host::Document*>(document.get());
}

// Control bytes become visible escapes, a newline \x0a, so a name cannot break the output line.
// Bytes from 0x80 up pass through, which keeps UTF-8 whole.
std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      shown += fmt::format("\\x{:02x}", byte);
    else
      shown += c;
  }
  return shown;
}

// Works on the path's text alone. With folder /a, /a/b/c becomes b/c, while /d/c would start with
// ".." and so stays as given.
std::string RelativeTo(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  if (folder.empty()) return path;
  const fs::path relative = fs::path(path).lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return path;
  return relative.string();
}

// Works out each path once; the reference returned points into the cache.
const std::string& RelativeFiles::Of(const std::string& path) {
  auto found = shown_.find(path);
  if (found == shown_.end()) found = shown_.emplace(path, RelativeTo(path, folder_)).first;
  return found->second;
}

}  // namespace vlxdoc
