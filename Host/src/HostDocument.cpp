// Documents: their state, roots, root container, products, containers and replays.
#include <algorithm>
#include <stdexcept>

#include "HostControl.h"
#include "HostDocument.h"
#include "HostOperations.h"

namespace vlx::host {

void Document::SetStorageName(CATUnicodeString name) {
  const bool renamed = name.Bytes() != storageName_.Bytes();
  storageName_ = std::move(name);
  if (!renamed) return;  // a save in place: the index holds the name already
  onDisk_ = {};
  CurrentSession().Renamed(this);
}

Document::Document(std::string className, CATUnicodeString storageName)
    : HostObject(std::move(className), {"CATDocument", "CATBaseUnknown"}),
      link_(new DocumentLink(this)),
      storageName_(std::move(storageName)),
      rootContainer_(Make<Container>(this, "RootContainer", "CATFeatCont")) {}

// The link is dropped after the document's objects (which hold it too) are released.
Document::~Document() { link_->document = nullptr; }

CATUnicodeString Document::StorageName() {
  if (op::StorageName.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return storageName_;
}

int Document::DocReadOnly() {
  if (op::DocReadOnly.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return 0;
  return readOnly_ ? 1 : 0;
}

unsigned char Document::IsDirty() {
  if (op::IsDirty.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return 0;
  return dirty_;
}

void Document::SetDirty(unsigned char iDirty) {
  if (op::SetDirty.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return;
  op::SetDirty.Record([&] { return std::vector<std::string>{std::to_string(iDirty)}; });
  dirty_ = iDirty;
}

CATDocument* Document::GetDocument() {
  if (op::GetDocument.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  return this;
}

CATListValCATBaseUnknown_var* Document::GiveDocRoots() {
  if (op::GiveDocRoots.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  // Owned until handed over, so that nothing is lost when an append throws.
  auto list = std::make_unique<CATListValCATBaseUnknown_var>();
  for (const CATBaseUnknown_var& root : roots_) list->Append(root);
  return list.release();
}

void Document::Init(int iDestroyExistingData) {
  if (op::Init.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return;
  op::Init.Record([&] { return std::vector<std::string>{std::to_string(iDestroyExistingData)}; });
}

CATBaseUnknown* Document::GetRootContainer(const char* iInterfaceName) {
  if (op::GetRootContainer.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  op::GetRootContainer.Record([&] { return std::vector<std::string>{iInterfaceName ? iInterfaceName : ""}; });
  // The container is handed out as the interface asked for (the host's own look-up:
  // not a counted query), with a reference for the caller.
  const IID* iid = CATFindInterfaceByName(iInterfaceName);
  return iid ? rootContainer_->AnswerHandle(*iid).Detach() : nullptr;
}

Product* Document::NewProduct(std::string partNumber) {
  // A component, which an instance is made of next: room for that instance first, so
  // that the two lie side by side, in the order a walk reaches them.
  void* room = DocumentMember::Room<Product>(this);
  Ref<Product> product;
  try {
    product = Make<Product>(this, std::move(partNumber));
    link_->KeepRoom(product.get(), room);
  } catch (...) {
    DocumentMember::operator delete(room, sizeof(Product));
    throw;
  }
  product->hasRoom_ = true;  // from here the product gives the room back when it goes
  return products_.Add(std::move(product));
}

void Document::SetShapeRepresentation(const Product* product, std::string file) {
  if (!product || product->OwnerDocument() != this || !product->IsReferenceProduct())
    throw std::invalid_argument("a shape representation belongs to a reference product of its document");
  if (file.empty())
    shapes_.erase(product);
  else
    shapes_.insert_or_assign(product, std::move(file));
}

Product* Document::AddRootProduct(std::string partNumber) {
  Product* product = products_.Add(Make<Product>(this, std::move(partNumber)));
  roots_.push_back(Ref<Product>(product).Handle());
  return product;
}

Container* Document::NewContainer(std::string name, std::string type, std::string superType) {
  if (containersByName_.count(name)) throw std::invalid_argument("the document holds a container " + name + " already");
  Ref<Container> container = Make<Container>(this, name, std::move(type), std::move(superType));
  auto named = containersByName_.emplace(std::move(name), container.get()).first;
  try {
    return containers_.Add(std::move(container));
  } catch (...) {
    containersByName_.erase(named);
    throw;
  }
}

Container* Document::FindContainer(const std::string& name) const {
  const auto it = containersByName_.find(name);
  return it == containersByName_.end() ? nullptr : it->second;
}

bool Document::RemoveContainer(const Container* container) {
  if (!containers_.Contains(container)) return false;
  containersByName_.erase(container->Name());
  return containers_.Remove(container);
}

// ---- replays -------------------------------------------------------------------

HRESULT Document::GetReplays(CATListPtrCATIReplay& ioList) {
  const Outcome outcome = op::GetReplays.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  if (outcome == Outcome::Null) ioList.Append(nullptr);
  for (const Ref<Replay>& replay : replays_) {
    ioList.Append(replay.get());
    replay->AddRef();
  }
  return S_OK;
}

Replay* Document::AddReplay(std::string alias) { return replays_.emplace_back(Make<Replay>(std::move(alias))).get(); }

}  // namespace vlx::host
