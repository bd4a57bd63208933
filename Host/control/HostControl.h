// The host stand-in's control surface, for tests and tools.
//
// It builds the session's documents and their objects in memory, makes an object
// withhold an interface, plans faults per operation name, and reads call counts,
// recorded arguments and the number of live host objects and references. The library
// cannot include it: it lives in its own include folder, reached through the
// CATHostControl target only.
//
// Example: a read-only part document whose next modified-state query raises.
//
//     #include "HostControl.h"
//     namespace host = vlx::host;
//
//     host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
//     doc->SetReadOnly(true);
//     host::Feature* pad = doc->NewFeature("Pad.1");
//     host::PlanFault("CATDocument::IsDirty", {host::Fault::RaiseHostError, 1, doc->Self()});
//     host::RecordArguments("CATDocument::SetDirty");   // keep what SetDirty is given
//     ... call the code under test with CATBaseUnknown_var(pad->Self()) ...
//     long asked = host::CallCount("CATDocument::IsDirty");
//     host::ClearFaults();
//     host::CurrentSession().Clear();           // releases every document
//     assert(host::LiveObjects() == 0);
//
// Operation names are "Class::Method" as the host declares them (for example
// "CATILinkableObject::GetDocument", "CATInit::GetRootContainer"), plus
// "QueryInterface(<interface>)" for each interface cast and plain query (Null makes a
// plain query succeed without an interface, and a cast come out empty), "CATBaseUnknown::GetImpl",
// "CATBaseUnknown::IsAKindOf" and "CATBaseUnknown_var(CATBaseUnknown*)" for the
// handle built from a raw pointer (Null makes that handle empty). The runtime's
// operations use the same seam under their own function names. OperationNames() lists
// them all; a name that is none of them is refused with std::invalid_argument. Only
// what a caller asks of the host passes the seam: the host's own work inside an
// operation is neither counted nor faulted.
//
// Misuse (withholding what an object does not answer, a kind its type cannot give, an
// object that is no host object) throws std::invalid_argument.
//
// Threading: host thread only; nothing here locks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CATSession.h"
#include "HostDocument.h"
#include "HostEditor.h"
#include "HostErrors.h"
#include "HostSeam.h"

namespace vlx::host {

// ---- the session -------------------------------------------------------------------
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
  // The open documents' files, so that finding one takes no scan of the session (Session.cpp).
  struct FileIndex;
  std::unique_ptr<FileIndex> files_;
};

Session& CurrentSession();

// An object linked to no document (answers CATILinkableObject, gives no document).
Ref<Feature> NewUnlinkedObject(std::string alias = "Unlinked");
// An object that answers no interface but CATBaseUnknown.
Ref<PlainObject> NewPlainObject(std::string className = "CATPlainObject");
// A host error of class className (a kind of "CATError").
Ref<HostError> NewError(std::string id, std::string message, std::string className = "CATError");

// Makes object withhold the interface iid from now on.
void Withhold(CATBaseUnknown* object, const IID& iid);
// Makes object answer iid through other from now on (delegation): a query of object
// for iid gives other's interface iid, in one array access like any query. object holds
// a reference of other until object goes, so other must not hold object in turn.
// IID_CATBaseUnknown (the identity) is never delegated, and the class and kind tests
// stay object's own. Example: a document that answers CATIProduct through its root product:
//     host::Delegate(doc->Self(), IID_CATIProduct, doc->AddRootProduct("Cell")->Self());
void Delegate(CATBaseUnknown* object, const IID& iid, CATBaseUnknown* other);
// Makes object a kind of className as well, from now on (IsAKindOf answers non-zero).
void AddKind(CATBaseUnknown* object, std::string className);
// The reference count of a host object.
ULONG RefCount(CATBaseUnknown* object);

// ---- faults and counts -------------------------------------------------------------
struct FaultPlan {
  Fault fault = Fault::Fail;
  int nthCall = 0;                             // 0: every call; n: only the nth matching call from now
  const CATBaseUnknown* onlyObject = nullptr;  // null: any object; else only calls on that object
};
// Plans a fault; a plan for one object lives beside the plans for others and for any
// object, and never fires on another object, even one made later at the same address.
void PlanFault(std::string_view operation, FaultPlan plan);
void ClearFaults() noexcept;
// Calls of the operation since the last ResetCalls.
long CallCount(std::string_view operation);
// Switches argument recording of the operation on (or off); nothing is kept otherwise.
void RecordArguments(std::string_view operation, bool on = true);
// The recorded arguments of its latest calls (at most 64 are kept), oldest first.
std::vector<std::vector<std::string>> RecordedArguments(std::string_view operation);
// Zeroes every call count, switches recording off and forgets recorded arguments.
void ResetCalls() noexcept;
// Every operation name of the host and of the runtime libraries loaded, sorted: what a
// sweep that fails each operation in turn goes through.
std::vector<std::string> OperationNames();

// Host objects and references alive now (every concrete host object counts).
long LiveObjects() noexcept;
long LiveReferences() noexcept;

}  // namespace vlx::host
