// The document session that vlxdoc's commands and the Python module work in, and the few
// helpers every command and function shares.
//
// The engine sets the host's session up through the host's control surface (it is the
// host here), and opens, walks and queries documents through the library's exported
// functions only. Where the library exports nothing for a need (listing every
// applicative container, the reader's reason for refusing a file), the narrowest
// control-surface call is used, and the call site says so.
#pragma once

#include <ostream>
#include <string>
#include <unordered_map>

#include "CATBaseUnknown.h"
#include "CVlxString.h"
#include "HostControl.h"

namespace vlxdoc {

// Empties the host's session and the error kernel when it ends, so that each command
// (and each file of a command that takes several) starts from a clean session.
class SessionScope {
 public:
  SessionScope() = default;
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;
  ~SessionScope();
};

std::string Narrow(const CVlxString& text);
// The same text in narrow, in narrow's own storage where it fits (a walk that reads many
// names in turn allocates for none of them).
void Narrow(const CVlxString& text, std::string& narrow);
CVlxString Wide(const std::string& text);

// The document stored at path, opened with VLXDocumentOpen (its "VLXSorvikCAA"
// container is not initialised: the tool only looks). A refusal throws a Failure with
// the library's record and the host reader's reason.
CATBaseUnknown_var OpenDocument(const std::string& path);

// An exclusive lock on the file at path for a command that reads, changes and writes it
// (HostFiles.h), so that two such commands never interleave; while another process holds
// it, says so on err and waits. Nothing is locked when path names no file yet. A file
// that cannot be locked throws a Failure.
vlx::host::files::FileLock LockForChange(const std::string& path, std::ostream& err);

// Why the host's reader refused the last file it was asked to open; empty when it
// read it.
std::string ReaderDiagnostic();

// The host stand-in's own object behind a document handle, for the control-surface
// calls that the library has no function for; null when the handle holds none.
vlx::host::Document* HostDocument(const CATBaseUnknown_var& document);

// text with its control characters (a newline, an escape sequence in a name that a file
// holds) shown as \xNN, so that a document cannot steer the terminal or forge lines.
std::string Printable(const std::string& text);

// path relative to folder when it lies beneath it, as it is otherwise.
std::string RelativeTo(const std::string& path, const std::string& folder);

// RelativeTo for the files of a walk's documents, each worked out once: the instances of a
// large assembly (its leaves) name one part's file many times over.
class RelativeFiles {
 public:
  explicit RelativeFiles(std::string folder) : folder_(std::move(folder)) {}

  // path relative to the folder, as RelativeTo gives it; valid while this lives.
  const std::string& Of(const std::string& path);

 private:
  std::string folder_;
  std::unordered_map<std::string, std::string> shown_;  // by the path asked
};

}  // namespace vlxdoc
