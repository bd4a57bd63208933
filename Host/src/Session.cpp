#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "DocumentFile.h"
#include "HostControl.h"
#include "HostOperations.h"

namespace vlx::host {
namespace {

// The absolute, lexically normal form of a path: the storage name of a file's document.
std::string Normal(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

Session::Session() : HostObject("CATSession", {"CATBaseUnknown"}, Lifetime::Permanent) {}

ULONG Session::Release() { return ReleaseCore(); }

const CATListPtrCATDocument* Session::ListDocuments() {
  if (op::ListDocuments.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  auto& items = list_.Items();
  items.clear();
  for (const Ref<Document>& document : documents_) items.push_back(document.get());
  return &list_;
}

HRESULT Session::SaveAll(int iFlag) {
  if (op::SaveAll.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return E_FAIL;
  op::SaveAll.Record([&] { return std::vector<std::string>{std::to_string(iFlag)}; });
  HRESULT hr = S_OK;
  // A copy: saving must not be disturbed by what it changes in the session.
  const std::vector<Ref<Document>> documents = documents_;
  for (const Ref<Document>& document : documents)
    if (document->Modified() && !document->ReadOnly() && !document->Storage().IsNull() && !SaveFile(document.get()))
      hr = E_FAIL;
  return hr;
}

HRESULT Session::Open(const CATUnicodeString& iPath, int iFlag, CATBaseUnknown*& oOpened) {
  oOpened = nullptr;
  const Outcome outcome = op::InteractiveOpen.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  op::InteractiveOpen.Record([&] { return std::vector<std::string>{iPath.Bytes(), std::to_string(iFlag)}; });
  if (outcome == Outcome::Null) return S_OK;
  Document* document = OpenFile(iPath.Bytes());
  if (!document) return E_FAIL;
  // The opened document is in front of the user, its root active.
  std::vector<CATBaseUnknown*> activePath;
  if (!document->Roots().empty() && !document->Roots().front().IsNull())
    activePath.push_back(document->Roots().front().get());
  SetCurrentEditor(document, activePath);
  oOpened = document->Self();
  return S_OK;
}

Document* Session::NewDocument(std::string className, CATUnicodeString storageName) {
  documents_.push_back(Make<Document>(std::move(className), std::move(storageName)));
  return documents_.back().get();
}

// A document that cannot be completed (an allocation fails) does not stay in the session.
Document* Session::NewProductDocument(std::string partNumber, CATUnicodeString storageName) {
  Document* document = NewDocument("CATProduct", std::move(storageName));
  try {
    document->AddRootProduct(std::move(partNumber));
  } catch (...) {
    Remove(document);
    throw;
  }
  return document;
}

Document* Session::NewPartDocument(std::string partNumber, CATUnicodeString storageName) {
  Document* document = NewDocument("CATPart", std::move(storageName));
  try {
    document->AddRootProduct(std::move(partNumber));
    document->MakePartContainer();
  } catch (...) {
    Remove(document);
    throw;
  }
  return document;
}

Document* Session::FindFile(const std::string& path) const {
  const std::string normal = Normal(path);
  if (normal.empty()) return nullptr;
  for (const Ref<Document>& document : documents_) {
    const std::string& storage = document->Storage().Bytes();
    if (storage.empty()) continue;
    std::error_code error;
    if (storage == normal || std::filesystem::equivalent(storage, normal, error)) return document.get();
  }
  return nullptr;
}

Document* Session::OpenFile(const std::string& path) {
  lastDiagnostic_.clear();
  if (Document* open = FindFile(path)) return open;
  const std::string normal = Normal(path);
  if (normal.empty()) {
    lastDiagnostic_ = "no path given";
    return nullptr;
  }
  // The files being read, outermost first: an assembly that names one of them again
  // closes a cycle, which refuses every file of it.
  if (std::find(loading_.begin(), loading_.end(), normal) != loading_.end()) {
    std::string chain;
    for (const std::string& file : loading_) chain += file + " -> ";
    lastDiagnostic_ = "a cycle of files: " + chain + normal;
    cycle_ = true;
    return nullptr;
  }
  loading_.push_back(normal);
  struct Pop {
    std::vector<std::string>& loading;
    ~Pop() { loading.pop_back(); }
  } pop{loading_};
  if (loading_.size() == 1) cycle_ = false;

  // Each file an assembly names is opened once per session, relative to the assembly's folder.
  const std::filesystem::path folder = std::filesystem::path(normal).parent_path();
  const file::Resolver resolve = [this, &folder](const std::string& name, std::string& refusal) -> Product* {
    const std::filesystem::path named(name);
    Document* document = OpenFile((named.is_absolute() ? named : folder / named).string());
    if (!document) {
      if (cycle_) refusal = lastDiagnostic_;
      return nullptr;
    }
    const auto& roots = document->Roots();
    return roots.empty() || roots.front().IsNull() ? nullptr : dynamic_cast<Product*>(roots.front().get());
  };
  std::string diagnostic;
  Ref<Document> document = file::Load(normal, CATUnicodeString(normal), diagnostic, {}, resolve);
  lastDiagnostic_ = diagnostic;
  if (!document) return nullptr;
  // Saving replaces the file by a new one made in its folder, so a file is writable only
  // when its folder is writable too.
  // A file whose mode gives nobody write permission is read-only also for root.
  document->SetReadOnly(files::IsReadOnly(normal) || ::access(folder.c_str(), W_OK | X_OK) != 0);
  documents_.push_back(document);
  return document.get();
}

bool Session::SaveFile(Document* document, const std::string& path) {
  lastSaveDiagnostic_.clear();
  const std::string target = path.empty() ? document->Storage().Bytes() : Normal(path);
  if (target.empty()) {
    lastSaveDiagnostic_ = "the document has no storage name";
    return false;
  }
  if (document->ReadOnly() && target == document->Storage().Bytes()) {
    lastSaveDiagnostic_ = target + " is read-only";
    return false;
  }
  // Over its own file, only the file it read (or last wrote) is replaced; a save under a
  // new name replaces what is there.
  const files::Expect expect = target == document->Storage().Bytes() ? document->OnDisk() : files::Expect{};
  files::Identity written;
  if (!file::Store(*document, target, lastSaveDiagnostic_, {}, expect, &written)) return false;
  document->SetStorageName(CATUnicodeString(target));
  document->SetOnDisk({files::Expect::Kind::Same, written});
  document->SetReadOnly(false);
  document->SetModified(false);
  return true;
}

void Session::Remove(Document* document) {
  // A document that goes takes its editor with it.
  if (editor_ && editor_->EditedDocument() == document) CloseEditor();
  std::erase_if(documents_, [&](const Ref<Document>& d) { return d.get() == document; });
}

Editor* Session::SetCurrentEditor(Document* document, const std::vector<CATBaseUnknown*>& activePath) {
  auto editor = std::make_unique<Editor>(document);
  editor->SetActivePath(activePath);
  editor_ = std::move(editor);
  return editor_.get();
}

void Session::CloseEditor() noexcept { editor_.reset(); }

void Session::Clear() {
  CloseEditor();
  // Release in reverse order of creation so that later assemblies go before what they use.
  while (!documents_.empty()) documents_.pop_back();
}

Session& CurrentSession() {
  static auto* session = new Session();  // lives as long as the process
  return *session;
}

Ref<Feature> NewUnlinkedObject(std::string alias) { return Make<Feature>(nullptr, std::move(alias)); }

Ref<PlainObject> NewPlainObject(std::string className) { return Make<PlainObject>(std::move(className)); }

Ref<HostError> NewError(std::string id, std::string message, std::string className) {
  return Make<HostError>(std::move(className), std::move(id), std::move(message));
}

PlainObject::PlainObject(std::string className) : HostObject(std::move(className), {"CATBaseUnknown"}) {}

HostError::HostError(std::string className, std::string id, std::string message)
    : HostObject(std::move(className), {"CATError", "CATBaseUnknown"}), id_(std::move(id)), message_(std::move(message)) {}

namespace {

ObjectCore& HostObjectOf(CATBaseUnknown* object, const char* what) {
  ObjectCore* core = object ? CoreOf(object) : nullptr;
  if (!core) throw std::invalid_argument(std::string(what) + ": the object is no host object");
  return *core;
}

}  // namespace

void Withhold(CATBaseUnknown* object, const IID& iid) { HostObjectOf(object, "Withhold").Withhold(iid); }

void Delegate(CATBaseUnknown* object, const IID& iid, CATBaseUnknown* other) {
  HostObjectOf(object, "Delegate").Delegate(iid, HostObjectOf(other, "Delegate"));
}

void AddKind(CATBaseUnknown* object, std::string className) {
  HostObjectOf(object, "AddKind").AddKind(std::move(className));
}

ULONG RefCount(CATBaseUnknown* object) { return HostObjectOf(object, "RefCount").RefCount(); }

}  // namespace vlx::host

// ---- the session as the library reaches it -------------------------------------------

HRESULT GetPtrSession(CATSession*& oSession) {
  using namespace vlx::host;
  oSession = nullptr;
  switch (op::GetPtrSession.Enter()) {
    case Outcome::Fail: return E_FAIL;
    case Outcome::Null: return S_OK;
    case Outcome::Proceed: break;
  }
  oSession = &CurrentSession();
  return S_OK;
}

const CATListPtrCATDocument* ListDocuments() { return vlx::host::CurrentSession().ListDocuments(); }
