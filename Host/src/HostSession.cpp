#include <algorithm>
#include <boost/unordered/unordered_flat_map.hpp>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "HostControl.h"
#include "HostDocumentFile.h"
#include "HostOperations.h"
#include "VLXPlatform.h"
#include "VLXTrace.h"

namespace vlx::host {
namespace {

// The absolute, lexically normal form of a path: the storage name of a file's document.
// A path that has none (on Windows, text that is no UTF-8) is its own.
std::string Normal(const std::string& path) {
  if (path.empty()) return {};
  try {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(platform::PathOf(path), error);
    return error ? path : platform::TextOf(absolute.lexically_normal());
  } catch (const std::system_error&) {
    return path;
  }
}

// True when the storage name storage names the file whose normal form is normal: the name
// itself, or a name of another form (on Windows "/data/a.CATPart" is "C:\data\a.CATPart"
// when the current folder is on C:).
bool StorageNames(const std::string& storage, const std::string& normal) {
  return storage == normal || (!storage.empty() && Normal(storage) == normal);
}

// The root product of a document; null when it has none.
Product* RootOf(const Document& document) {
  const auto& roots = document.Roots();
  return roots.empty() || roots.front().IsNull() ? nullptr : dynamic_cast<Product*>(roots.front().get());
}

// A chain of files for a message: all of them when there are few, else the first and
// the last three and their number.
std::string ChainText(const std::vector<const std::string*>& files) {
  constexpr std::size_t kEnds = 3;
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files.size() > 2 * kEnds + 1 && i == kEnds) {
      text += " -> ...";
      i = files.size() - kEnds;
    }
    if (!text.empty()) text += " -> ";
    text += *files[i];
  }
  if (files.size() > 2 * kEnds + 1) text += " (" + std::to_string(files.size()) + " files)";
  return text;
}

// The levels of instances below product (0 for one without children), through its own
// children and, for an instance, its reference, across documents. Iterative, so that
// the stack does not grow with the tree. heights keeps what was computed of reference
// products, which many instances may share, also for the next document of the same open;
// an instance has one father, so its height is passed up to it and kept nowhere.
std::size_t HeightOf(const Product* product, boost::unordered_flat_map<const Product*, std::size_t>& heights) {
  if (!product) return 0;
  struct Step {
    const Product* product;
    std::size_t next;    // the next child to visit
    bool referenceDone;  // the reference's height is in height
    std::size_t height;  // the most levels found below it so far
  };
  // The height of a product already known, or none.
  const auto known = [&heights](const Product* p) -> const std::size_t* {
    if (!p->IsReferenceProduct()) return nullptr;
    const auto found = heights.find(p);
    return found == heights.end() ? nullptr : &found->second;
  };
  if (const std::size_t* height = known(product)) return *height;
  std::vector<Step> pending{{product, 0, false, 0}};
  std::size_t result = 0;
  while (!pending.empty()) {
    Step& step = pending.back();
    const Product* p = step.product;
    if (!step.referenceDone) {
      step.referenceDone = true;
      if (const Product* reference = p->Reference()) {
        if (const std::size_t* height = known(reference)) {
          step.height = std::max(step.height, *height);
        } else {
          // The reference's height counts as it is (no level of its own): marked by next.
          pending.push_back({reference, 0, false, 0});
          continue;
        }
      }
    }
    const auto& children = p->Children();
    if (step.next < children.size()) {
      const Product* child = children[step.next++].get();
      if (const std::size_t* height = known(child))
        step.height = std::max(step.height, *height + 1);
      else
        pending.push_back({child, 0, false, 0});
      continue;
    }
    const std::size_t height = step.height;
    // Kept for what may be reached again: the product asked for (the root of a file, which
    // the file that names it reaches) and a reference of more than one instance. The
    // reference of one instance is reached once, through it.
    if (p->IsReferenceProduct() && (p == product || p->ReferencedBy() > 1)) heights.emplace(p, height);
    pending.pop_back();
    if (pending.empty()) {
      result = height;
      break;
    }
    Step& father = pending.back();
    // A step whose children were not begun asked for its reference; else for a child.
    const bool asReference = father.next == 0 && father.product->Reference() == p;
    father.height = std::max(father.height, asReference ? height : height + 1);
  }
  return result;
}

// A file's identity: its device and inode.
using FileId = std::pair<std::uint64_t, std::uint64_t>;

bool FileIdOf(const std::string& path, FileId& id, std::uint64_t* links = nullptr) {
  platform::Status status;
  if (path.empty() || !platform::StatusOf(path, status)) return false;
  id = {status.device, status.index};
  if (links) *links = status.links;
  return true;
}

// The path with every link resolved; empty when it names no file.
std::string Canonical(const std::string& path) { return platform::Resolved(path); }

}  // namespace

std::string file::NamedFile(const std::string& name, const std::string& namingFile) {
  if (namingFile.empty()) return name;
  try {
    const std::filesystem::path named = platform::PathOf(name);
    return Normal(
        platform::TextOf(named.is_absolute() ? named : platform::PathOf(namingFile).parent_path() / named));
  } catch (const std::system_error&) {
    return name;  // on Windows, a name that is no UTF-8: it names no file
  }
}

// The open documents' files: each document by its storage name, by its file's identity
// (device and inode) and by its file's canonical path (links resolved), as they were when it
// was indexed. What is found is checked against the document and its file now, so that a
// document renamed or a file replaced on disk since does not answer for what it no longer
// is; the canonical path finds a document whose file was replaced, also through a link to it.
// Of several documents that answer, the earliest in the session is found, as a scan of the
// session would find it. The session's own changes keep it: open, new, save, remove, clear.
struct Session::FileIndex {
  struct Entry {
    std::uint64_t order = 0;  // the document's place in the session
    std::string name;
    bool hasFile = false;
    FileId file{};
    std::string canonical;
  };
  std::uint64_t next = 0;
  std::unordered_map<const Document*, Entry> entries;
  std::unordered_map<std::string, std::vector<Document*>> byName;
  std::map<FileId, std::vector<Document*>> byFile;
  std::unordered_map<std::string, std::vector<Document*>> byCanonical;

  // Takes the document from the list of key, and the key from the map when its list is
  // left empty and the key is not kept.
  template <typename Map, typename Key>
  static void Take(Map& map, const Key& key, const Document* document, const Key* kept) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    std::erase(found->second, document);
    if (found->second.empty() && !(kept && *kept == key)) map.erase(found);
  }

  // Takes the document from the lists of its keys; those of keeping stay in the maps.
  void TakeKeys(const Entry& entry, const Document* document, const Entry* keeping) {
    if (!entry.name.empty()) Take(byName, entry.name, document, keeping ? &keeping->name : nullptr);
    if (entry.hasFile) Take(byFile, entry.file, document, keeping && keeping->hasFile ? &keeping->file : nullptr);
    if (!entry.canonical.empty()) Take(byCanonical, entry.canonical, document, keeping ? &keeping->canonical : nullptr);
  }

  // Enters the document (again, at its place, when it is in): its file as it is now, or as
  // identity gives it when known. All or nothing: what it allocates comes first.
  void Add(Document* document, const files::Identity* identity = nullptr) {
    Entry entry;
    entry.name = Normal(document->Storage().Bytes());
    if (!entry.name.empty()) {
      if (identity) {
        entry.file = {identity->device, identity->inode};
        entry.hasFile = true;
      } else {
        entry.hasFile = FileIdOf(entry.name, entry.file);
      }
      if (entry.hasFile) entry.canonical = Canonical(entry.name);
    }
    const auto [at, added] = entries.try_emplace(document);
    std::vector<Document*>* lists[3] = {};
    try {
      if (!entry.name.empty()) lists[0] = &byName[entry.name];
      if (entry.hasFile) lists[1] = &byFile[entry.file];
      if (!entry.canonical.empty()) lists[2] = &byCanonical[entry.canonical];
      for (std::vector<Document*>* list : lists)
        if (list) list->reserve(list->size() + 1);
    } catch (...) {
      if (added) entries.erase(at);
      throw;
    }
    if (added) {
      at->second.order = next++;
    } else {
      TakeKeys(at->second, document, &entry);
    }
    entry.order = at->second.order;
    for (std::vector<Document*>* list : lists)
      if (list) list->push_back(document);
    at->second = std::move(entry);
  }

  // Enters a document's new storage name, when the document is in.
  void Rename(Document* document) {
    if (entries.count(document)) Add(document);
  }

  void Drop(const Document* document) noexcept {
    const auto found = entries.find(document);
    if (found == entries.end()) return;
    TakeKeys(found->second, document, nullptr);
    entries.erase(found);
  }

  void Clear() {
    entries.clear();
    byName.clear();
    byFile.clear();
    byCanonical.clear();
  }

  // The earliest open document whose storage name is normal or whose file is normal's file;
  // null when none is.
  Document* Find(const std::string& normal, const std::vector<Ref<Document>>& documents) const {
    Document* best = nullptr;
    std::uint64_t bestOrder = 0;
    const auto consider = [&](Document* document) {
      const std::uint64_t order = entries.at(document).order;
      if (!best || order < bestOrder) {
        best = document;
        bestOrder = order;
      }
    };
    if (const auto named = byName.find(normal); named != byName.end())
      for (Document* document : named->second)
        if (StorageNames(document->Storage().Bytes(), normal)) consider(document);
    FileId file;
    std::uint64_t links = 0;
    if (!FileIdOf(normal, file, &links)) return best;
    const auto sameFile = [&](Document* document) {
      FileId now;
      return FileIdOf(document->Storage().Bytes(), now) && now == file;
    };
    if (const auto same = byFile.find(file); same != byFile.end())
      for (Document* document : same->second)
        if (sameFile(document)) consider(document);
    if (!best)
      if (const auto canonical = byCanonical.find(Canonical(normal)); canonical != byCanonical.end())
        for (Document* document : canonical->second)
          if (sameFile(document)) consider(document);
    // Another name of a file whose document's file was replaced since: only a scan tells.
    if (!best && links > 1)
      for (const Ref<Document>& document : documents) {
        const std::string& storage = document->Storage().Bytes();
        std::error_code error;
        if (!storage.empty() && std::filesystem::equivalent(storage, normal, error)) return document.get();
      }
    return best;
  }
};

Session::Session()
    : HostObject("CATSession", {"CATBaseUnknown"}, Lifetime::Permanent), files_(std::make_unique<FileIndex>()) {}

Session::~Session() = default;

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
  try {
    files_->Add(documents_.back().get());
  } catch (...) {
    documents_.pop_back();
    throw;
  }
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

void Session::Renamed(Document* document) { files_->Rename(document); }

Document* Session::FindFile(const std::string& path) const {
  const std::string normal = Normal(path);
  return normal.empty() ? nullptr : files_->Find(normal, documents_);
}

Document* Session::OpenFile(const std::string& path) {
  lastDiagnostic_.clear();
  if (Document* open = FindFile(path)) return open;
  const std::string normal = Normal(path);
  if (normal.empty()) {
    lastDiagnostic_ = "no path given";
    return nullptr;
  }

  // A file read whose instances of other files wait for those files: the files being
  // read, outermost first, form the chain. Each file is loaded once; it enters the session
  // once every file it names was loaded (or found missing or refused), so that the
  // session holds the files an assembly names before the assembly.
  struct Pending {
    Ref<Document> document;
    std::string path;
    std::vector<Product*> references;  // instances of other files' roots, in file order
    std::size_t next = 0;              // the next of them to load
    // What the file's names of other files were found to be, by the name as written (a
    // view of an instance's text, which lives as long as the document): the file it
    // names and the open document found for it, null while none was. Many instances name
    // the same file (the leaves of a large assembly name one part), which is then made
    // normal and looked up on disk once, not once per instance. A document found stays
    // the one found: the documents this open adds come after it in the session.
    struct Named {
      std::string file;
      Document* open = nullptr;
    };
    boost::unordered_flat_map<std::string_view, Named> named;
  };
  std::vector<Pending> chain;
  const std::size_t before = documents_.size();
  file::Assembly assembly;
  assembly.maxBytes = budget_.maxBytes;
  assembly.maxObjects = budget_.maxObjects;
  boost::unordered_flat_map<const Product*, std::size_t> heights;
  std::string refusal;  // refuses the whole open

  std::unordered_set<std::string> unloadable;  // named files found missing or refused: tried once
  // The documents leave the session (and its index) the latest first.
  const auto dropTo = [this](std::size_t size) {
    while (documents_.size() > size) {
      files_->Drop(documents_.back().get());
      documents_.pop_back();
    }
  };

  const auto chainText = [&chain](const std::string& last) {
    std::vector<const std::string*> files;
    for (const Pending& pending : chain) files.push_back(&pending.path);
    if (!last.empty()) files.push_back(&last);
    return ChainText(files);
  };
  // Reads file onto the chain; false when it is no document (its reason
  // in lastDiagnostic_) or takes the assembly past its budget (refusal set).
  const auto load = [&](const std::string& file) {
    std::string diagnostic;
    Ref<Document> document = file::Load(file, CATUnicodeString(file), diagnostic, {}, &assembly);
    if (!document) {
      (assembly.overBudget ? refusal : lastDiagnostic_) = diagnostic;
      unloadable.insert(file);
      return false;
    }
    // Saving replaces the file by a new one made in its folder, so a file is writable
    // only when its folder is writable too. A file whose mode gives nobody write
    // permission is read-only also for root.
    const std::string folder = platform::TextOf(platform::PathOf(file).parent_path());
    document->SetReadOnly(files::IsReadOnly(file) || !platform::MayWrite(folder));
    chain.push_back({std::move(document), file, std::move(assembly.references), 0, {}});
    return true;
  };

  try {
    if (!load(normal) && refusal.empty()) return nullptr;
    while (!chain.empty() && refusal.empty()) {
      Pending& top = chain.back();
      if (top.next == top.references.size()) {
        // Every file it names is loaded: the document is complete.
        const std::size_t height = HeightOf(RootOf(*top.document), heights);
        if (height > budget_.maxLevels) {
          refusal = top.path + ": an assembly deeper than the limit of " + std::to_string(budget_.maxLevels) +
                    " levels of instances: it has " + std::to_string(height) + " levels below its root, in " +
                    chainText({});
          break;
        }
        Ref<Document> done = std::move(top.document);
        chain.pop_back();
        documents_.push_back(done);
        const files::Expect& read = done->OnDisk();
        files_->Add(done.get(), read.kind == files::Expect::Kind::Same ? &read.identity : nullptr);
        if (!chain.empty()) {
          Pending& father = chain.back();
          if (Product* root = RootOf(*done)) father.references[father.next - 1]->LoadReference(root);
        }
        continue;
      }
      Product* instance = top.references[top.next++];
      const std::string& written = instance->ReferenceFile();
      auto found = top.named.find(std::string_view(written));
      if (found == top.named.end()) {
        // Named relative to the folder of the file that names it.
        found = top.named.emplace(std::string_view(written), Pending::Named{file::NamedFile(written, top.path)}).first;
      }
      Pending::Named& named = found->second;
      if (!named.open) named.open = files_->Find(named.file, documents_);
      if (Document* open = named.open) {
        if (Product* root = RootOf(*open)) instance->LoadReference(root);
        continue;
      }
      const std::string file = named.file;  // a copy: loading may move the chain
      if (unloadable.count(file)) continue;
      // An assembly that names a file being read again closes a cycle, which refuses
      // every file of it.
      if (std::any_of(chain.begin(), chain.end(), [&](const Pending& p) { return p.path == file; })) {
        refusal = "a cycle of files: " + chainText(file);
        break;
      }
      // Each file of the chain is at least one level of instances.
      if (chain.size() > budget_.maxLevels) {
        refusal = normal + ": an assembly deeper than the limit of " + std::to_string(budget_.maxLevels) +
                  " levels of instances: " + chainText(file);
        break;
      }
      load(file);  // a file that is no document leaves the instance's reference not loaded
    }
  } catch (...) {
    chain.clear();
    dropTo(before);
    throw;
  }
  if (!refusal.empty()) {
    // Nothing of a refused open stays: the files of the chain first, then those loaded
    // before it, the latest first.
    while (!chain.empty()) chain.pop_back();
    dropTo(before);
    lastDiagnostic_ = refusal;
    if (assembly.overBudget) lastDiagnostic_ += " (opening " + normal + ")";
    return nullptr;
  }
  lastDiagnostic_.clear();
  return documents_.back().get();
}

bool Session::SaveFile(Document* document, const std::string& path) {
  lastSaveDiagnostic_.clear();
  const std::string target = path.empty() ? document->Storage().Bytes() : Normal(path);
  if (target.empty()) {
    lastSaveDiagnostic_ = "the document has no storage name";
    return false;
  }
  if (document->ReadOnly() && StorageNames(document->Storage().Bytes(), target)) {
    lastSaveDiagnostic_ = target + " is read-only";
    return false;
  }
  // Over its own file, only the file it read (or last wrote) is replaced; a save under a
  // new name replaces what is there.
  const files::Expect expect = StorageNames(document->Storage().Bytes(), target) ? document->OnDisk() : files::Expect{};
  files::Identity written;
  if (!file::Store(*document, target, lastSaveDiagnostic_, {}, expect, &written)) return false;
  document->SetStorageName(CATUnicodeString(target));
  document->SetOnDisk({files::Expect::Kind::Same, written});
  files_->Add(document, &written);
  document->SetReadOnly(false);
  document->SetModified(false);
  return true;
}

void Session::Remove(Document* document) {
  // A document that goes takes its editor with it.
  if (editor_ && editor_->EditedDocument() == document) CloseEditor();
  files_->Drop(document);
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
  while (!documents_.empty()) {
    files_->Drop(documents_.back().get());
    documents_.pop_back();
  }
}

namespace {
Session* gSession = nullptr;  // once made
}  // namespace

Session& CurrentSession() {
  // The session starts with the seam's (VLX_FAULTS and VLX_TRACE read, a bad text or an
  // unwritable trace refused) before it is made, and lives as long as the process.
  static auto* session = (seam::StartSession(), gSession = new Session());
  return *session;
}

namespace {

// At process exit the host shuts down: its session releases every document and closes the
// editor (the session object itself stays, for what is released after).
void EndSession() noexcept {
  if (!gSession) return;
  try {
    gSession->Clear();
  } catch (...) {
    // What a document's release could throw has nowhere to go at exit.
  }
}

void LiveTotals(long& objects, long& references) {
  objects = LiveObjects();
  references = LiveReferences();
}

// The trace's exit line counts the host's live objects, however the seam's session
// started, after the host's session ended.
[[maybe_unused]] const bool kTotalsInstalled = (seam::trace::InstallLiveTotals(LiveTotals), true);
[[maybe_unused]] const bool kEndInstalled = (seam::AtSessionEnd(EndSession), true);

}  // namespace

}  // namespace vlx::host
