// The session: its open documents, the files they were read from and written to, and the
// current editor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "CATSession.h"
#include "HostDocument.h"
#include "HostEditor.h"

namespace vlx::host {

// The session holds the open documents in the order they entered it. It is a host object
// (CATSession, and CATIIniInteractiveSession by a plain query) that lives as long as the
// process: it is not among the LiveObjects, but references held on it are counted.
class Session final : public HostObject<CATSession, CATIIniInteractiveSession> {
 public:
  Session();
  ~Session() override;
  // Never deleted: the last release leaves it in place.
  ULONG Release() override;

  // CATSession
  const CATListPtrCATDocument* ListDocuments() override;
  // CATIIniInteractiveSession
  HRESULT SaveAll(int iFlag) override;
  HRESULT Open(const CATUnicodeString& iPath, int iFlag, CATBaseUnknown*& oOpened) override;

  // A new, empty document of the class, held by the session.
  Document* NewDocument(std::string className, CATUnicodeString storageName);
  // A product document whose root is a reference product named partNumber.
  Document* NewProductDocument(std::string partNumber, CATUnicodeString storageName);
  // A part document: a root product named partNumber and a part container with its part.
  Document* NewPartDocument(std::string partNumber, CATUnicodeString storageName);
  // The document of the file at path, read and entered into the session; a path already
  // open gives that same document. The files an assembly names are opened with it, each
  // once, and enter the session before the assemblies that hold them; one that is
  // missing or refused leaves its reference not loaded. A cycle of files, an assembly
  // deeper than the budget's levels, or one whose files exceed the budget's bytes or
  // objects refuses the whole open: no document of it stays in the session. Null when
  // the file is no document or is so refused: LastOpenDiagnostic then says why. A file
  // that cannot be written, or whose folder cannot be written (a save makes its new file
  // there), opens read-only. The files are read one after the other from a work list:
  // the stack this takes does not grow with the assembly.
  Document* OpenFile(const std::string& path);
  // What one OpenFile may read and make, for the whole assembly it opens, so that a set
  // of files each within the reader's limits cannot exhaust the machine (memory is a
  // small multiple of the text; about 1 KiB per object at most).
  struct AssemblyBudget {
    std::size_t maxBytes = std::size_t{256} << 20;  // bytes of file text read
    std::size_t maxObjects = std::size_t{1} << 22;  // objects made from them (products, features, samples, ...)
    std::size_t maxLevels = 256;                    // levels of instances below the root, across files
  };
  void SetAssemblyBudget(const AssemblyBudget& budget) noexcept { budget_ = budget; }
  const AssemblyBudget& GetAssemblyBudget() const noexcept { return budget_; }
  // Why the last OpenFile refused its file; empty after one that succeeded.
  const std::string& LastOpenDiagnostic() const noexcept { return lastDiagnostic_; }
  // Writes the document to path atomically (its storage name when path is empty) and
  // makes path its storage name; the document is then unmodified. False, with the reason
  // in LastSaveDiagnostic, when it cannot be written; the file is then as it was, except
  // when only the folder's sync after the rename failed: the new content is then in place.
  bool SaveFile(Document* document, const std::string& path = {});
  const std::string& LastSaveDiagnostic() const noexcept { return lastSaveDiagnostic_; }
  // The open document whose storage name is that file; null when none is.
  Document* FindFile(const std::string& path) const;
  // Enters the new storage name of a document of the session into its index of open files
  // (Document::SetStorageName tells it); a document the session does not hold is left alone.
  void Renamed(Document* document);
  // Drops the session's reference of the document.
  void Remove(Document* document);
  // Drops every document, the latest first.
  void Clear();
  const std::vector<Ref<Document>>& Documents() const noexcept { return documents_; }

  // The current editor. SetCurrentEditor makes a new editor of document (null: an editor
  // without a document) current, with activePath, root first, as its active path; it
  // replaces the current one. The interactive open (Open) makes the opened document the
  // current editor's, with its first root as the active path. Clear closes the editor.
  Editor* SetCurrentEditor(Document* document, const std::vector<CATBaseUnknown*>& activePath = {});
  // No current editor from now on.
  void CloseEditor() noexcept;
  // The current editor (the host's own look-up, not the counted one); null when none.
  Editor* CurrentEditor() const noexcept { return editor_.get(); }

 private:
  std::unique_ptr<Editor> editor_;
  std::vector<Ref<Document>> documents_;
  CATListPtrCATDocument list_;
  std::string lastDiagnostic_;
  AssemblyBudget budget_;
  std::string lastSaveDiagnostic_;
  // The open documents' files, so that finding one takes no scan of the session (HostSession.cpp).
  struct FileIndex;
  std::unique_ptr<FileIndex> files_;
};

// The session, made at the first call; the seam's session starts then (VLXSeam.h's
// StartSession: VLX_FAULTS is read, and a bad text ends the process) if it has not yet.
Session& CurrentSession();

}  // namespace vlx::host
