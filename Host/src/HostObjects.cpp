/*
 * Models the documents, containers, parts, features and products that callers reach through CAT
 * interfaces. The interface methods first enter a named Operation, and its outcome decides whether
 * the real answer, a failure or an empty result goes back. A Document holds references to its
 * objects in owned_ and rootContainer_, while members_ lists the same objects so that their way
 * back to the document can be cut when it goes. Products form a tree in which children are held by
 * reference and the father by plain pointer. Objects are therefore created through the document or
 * a product, which do this bookkeeping.
 */
#include "HostObjects.h"

#include "HostOperation.h"

namespace vlx::host {

// Shared by Feature, Part and Container. Document::GetDocument enters an operation of the same
// name, and as state is kept by name, one plan or count covers them all. The result is null once
// the document has detached the member, and no reference is added for the caller.
CATDocument* DocumentMember::LinkedDocument(const CATBaseUnknown* self) {
  static Operation op{"CATILinkableObject::GetDocument"};
  if (op.Enter(self) != Outcome::Proceed) return nullptr;
  return document_ ? static_cast<CATDocument*>(document_->Self()) : nullptr;
}

PlainObject::PlainObject(std::string className) : HostObject(std::move(className), {"CATBaseUnknown"}) {}

HostError::HostError(std::string className, std::string id, std::string message)
    : HostObject(std::move(className), {"CATError", "CATBaseUnknown"}), id_(std::move(id)), message_(std::move(message)) {}

// ---- feature, part, container ---------------------------------------------------------

Feature::Feature(Document* document, std::string alias)
    : HostObject("CATFeature", {"CATBaseUnknown"}), DocumentMember(document), alias_(std::move(alias)) {}

CATDocument* Feature::GetDocument() { return LinkedDocument(Self()); }

Part::Part(Document* document) : HostObject("CATPart_Part", {"CATBaseUnknown"}), DocumentMember(document) {}

CATDocument* Part::GetDocument() { return LinkedDocument(Self()); }

Container::Container(Document* document, std::string name, std::string type, bool partContainer)
    : HostObject("CATContainer", {"CATBaseUnknown"}),
      DocumentMember(document),
      name_(std::move(name)),
      type_(std::move(type)) {
  // Every Container has GetPart in C++, so the interface is held back from those that are no part
  // container.
  if (!partContainer) Withhold(IID_CATIPrtContainer);
}

CATBaseUnknown_var Container::GetPart() {
  static Operation op{"CATIPrtContainer::GetPart"};
  if (op.Enter(Self()) != Outcome::Proceed) return {};
  return part_.Handle();
}

void Container::Init(int iDestroyExistingData) {
  static Operation op{"CATInit::Init"};
  if (op.Enter(Self()) != Outcome::Proceed) return;
  op.Record({std::to_string(iDestroyExistingData)});
  // Counts only the calls that went through; a planned failure or null leaves it alone.
  ++initCount_;
}

CATBaseUnknown* Container::GetRootContainer(const char* iInterfaceName) {
  static Operation op{"CATInit::GetRootContainer"};
  if (op.Enter(Self()) != Outcome::Proceed) return nullptr;
  op.Record({iInterfaceName ? iInterfaceName : ""});
  return nullptr;  // a container has no root container of its own
}

CATDocument* Container::GetDocument() { return LinkedDocument(Self()); }

// ---- product ----------------------------------------------------------------------------

Product::Product(Document* document, std::string partNumber)
    : HostObject("CATPrdProduct", {"CATBaseUnknown"}), DocumentMember(document), partNumber_(std::move(partNumber)) {}

Product::~Product() {
  // The document may keep a child alive after its father, so the plain pointer back has to be
  // cleared.
  for (const Ref<Product>& child : children_) child->father_ = nullptr;
}

CATIProduct_var Product::GetReferenceProduct() {
  static Operation op{"CATIProduct::GetReferenceProduct"};
  if (op.Enter(Self()) != Outcome::Proceed) return {};
  // A reference product answers with itself, an instance with the product it was made from, or
  // with a null handle if it was given none.
  if (isReference_) return CATIProduct_var(Self());
  return reference_ ? CATIProduct_var(reference_->Self()) : CATIProduct_var();
}

CATIProduct_var Product::GetFatherProduct() {
  static Operation op{"CATIProduct::GetFatherProduct"};
  // Enter stands first in the condition so that a call on a product without a father passes the
  // operation too.
  if (op.Enter(Self()) != Outcome::Proceed || !father_) return {};
  return CATIProduct_var(father_->Self());
}

CATListValCATBaseUnknown_var* Product::GetChildren(const char* iInterfaceName) {
  static Operation op{"CATIProduct::GetChildren"};
  if (op.Enter(Self()) != Outcome::Proceed) return nullptr;
  op.Record({iInterfaceName ? iInterfaceName : ""});
  const IID* iid = CATFindInterfaceByName(iInterfaceName);
  auto* list = new CATListValCATBaseUnknown_var();
  // An unknown interface name gives an empty list; a null list comes only from a planned outcome.
  if (!iid) return list;
  for (const Ref<Product>& child : children_) {
    // The query result already carries a reference, which Adopt takes over. Children that do not
    // answer the interface are left out, so the list can be shorter than children_.
    CATBaseUnknown_var answer = CATBaseUnknown_var::Adopt(CATQueryInterface(child->Self(), *iid));
    if (!answer.IsNull()) list->Append(answer);
  }
  return list;
}

HRESULT Product::IsReference() {
  static Operation op{"CATIProduct::IsReference"};
  if (op.Enter(Self()) != Outcome::Proceed) return E_FAIL;
  // E_FAIL is also the plain answer for an instance, so a caller cannot tell it from a planned
  // failure.
  return isReference_ ? S_OK : E_FAIL;
}

HRESULT Product::GetPrdInstanceName(CATUnicodeString& oName) {
  static Operation op{"CATIProduct::GetPrdInstanceName"};
  const Outcome outcome = op.Enter(Self());
  if (outcome == Outcome::Fail) return E_FAIL;
  // On a planned null the call succeeds with an empty name; on a planned failure oName is not
  // touched.
  oName = outcome == Outcome::Null ? CATUnicodeString() : instanceName_;
  return S_OK;
}

CATUnicodeString Product::GetPartNumber() {
  static Operation op{"CATIProduct::GetPartNumber"};
  if (op.Enter(Self()) != Outcome::Proceed) return {};
  return partNumber_;
}

CATDocument* Product::GetDocument() { return LinkedDocument(Self()); }

Product* Product::AddInstance(std::string instanceName, Product* reference, std::string partNumber) {
  // An instance made with an empty part number takes that of its reference; without a reference it
  // stays empty.
  if (partNumber.empty() && reference) partNumber = reference->partNumber_.Bytes();
  Ref<Product> child = Make<Product>(OwnerDocument(), std::move(partNumber));
  child->isReference_ = false;
  child->father_ = this;
  child->reference_ = Ref<Product>(reference);
  child->instanceName_ = CATUnicodeString(std::move(instanceName));
  // The document's hold is what lets the child outlive this product. Without a document, children_
  // alone keeps it, and the returned pointer lives no longer than that.
  if (Document* document = OwnerDocument()) document->Keep(child.Handle(), child.get());
  children_.push_back(child);
  return child.get();
}

// ---- document ---------------------------------------------------------------------------

Document::Document(std::string className, CATUnicodeString storageName)
    : HostObject(std::move(className), {"CATDocument", "CATBaseUnknown"}),
      storageName_(std::move(storageName)),
      rootContainer_(Make<Container>(this, "RootContainer", "CATFeatCont", false)) {
  // Listed for detaching only; the reference itself is in rootContainer_, not in owned_.
  members_.push_back(rootContainer_.get());
}

Document::~Document() {
  // Callers may still hold members after this. The pointers are valid here because owned_ and
  // rootContainer_ release their references only after this body has run.
  for (DocumentMember* member : members_) member->DetachFromDocument();
}

CATUnicodeString Document::StorageName() {
  static Operation op{"CATDocument::StorageName"};
  if (op.Enter(Self()) != Outcome::Proceed) return {};
  return storageName_;
}

int Document::DocReadOnly() {
  static Operation op{"CATDocument::DocReadOnly"};
  if (op.Enter(Self()) != Outcome::Proceed) return 0;
  return readOnly_ ? 1 : 0;
}

unsigned char Document::IsDirty() {
  static Operation op{"CATDocument::IsDirty"};
  if (op.Enter(Self()) != Outcome::Proceed) return 0;
  return dirty_;
}

void Document::SetDirty(unsigned char iDirty) {
  static Operation op{"CATDocument::SetDirty"};
  if (op.Enter(Self()) != Outcome::Proceed) return;
  op.Record({std::to_string(iDirty)});
  dirty_ = iDirty;
}

CATDocument* Document::GetDocument() {
  static Operation op{"CATILinkableObject::GetDocument"};
  if (op.Enter(Self()) != Outcome::Proceed) return nullptr;
  return this;
}

CATListValCATBaseUnknown_var* Document::GiveDocRoots() {
  static Operation op{"CATIDocRoots::GiveDocRoots"};
  if (op.Enter(Self()) != Outcome::Proceed) return nullptr;
  // The caller owns the list; a document without roots gives an empty one, not null.
  auto* list = new CATListValCATBaseUnknown_var();
  for (const CATBaseUnknown_var& root : roots_) list->Append(root);
  return list;
}

void Document::Init(int iDestroyExistingData) {
  static Operation op{"CATInit::Init"};
  if (op.Enter(Self()) != Outcome::Proceed) return;
  op.Record({std::to_string(iDestroyExistingData)});
}

CATBaseUnknown* Document::GetRootContainer(const char* iInterfaceName) {
  static Operation op{"CATInit::GetRootContainer"};
  if (op.Enter(Self()) != Outcome::Proceed) return nullptr;
  op.Record({iInterfaceName ? iInterfaceName : ""});
  const IID* iid = CATFindInterfaceByName(iInterfaceName);
  // Null when the name is unknown or the container does not answer the interface. CATIPrtContainer
  // is withheld by the first root container, so it takes MakePartContainer to get it answered.
  return iid ? CATQueryInterface(rootContainer_->Self(), *iid) : nullptr;
}

Part* Document::MakePartContainer() {
  Ref<Container> container = Make<Container>(this, "PartContainer", "CATPrtCont", true);
  Ref<Part> part = Make<Part>(this);
  container->SetPart(part);
  Keep(part.Handle(), part.get());
  // The old root container is detached and struck from members_ before the assignment below, which
  // may release its last reference. In the other order, members_ could keep a dangling pointer for
  // the destructor to follow. Detaching matters as well when a caller still holds the old
  // container.
  rootContainer_->DetachFromDocument();
  std::erase(members_, rootContainer_.get());
  rootContainer_ = container;
  members_.push_back(rootContainer_.get());
  return part.get();
}

// Both lists are needed: owned_ keeps the object alive, and members_ lets the destructor detach
// it. The member has to be part of the object passed along with it.
void Document::Keep(CATBaseUnknown_var object, DocumentMember* member) {
  owned_.push_back(std::move(object));
  members_.push_back(member);
}

// The product is kept but is no root, so GiveDocRoots does not list it. The returned pointer stays
// valid while the document lives.
Product* Document::NewProduct(std::string partNumber) {
  Ref<Product> product = Make<Product>(this, std::move(partNumber));
  Keep(product.Handle(), product.get());
  return product.get();
}

Feature* Document::NewFeature(std::string alias) {
  Ref<Feature> feature = Make<Feature>(this, std::move(alias));
  Keep(feature.Handle(), feature.get());
  return feature.get();
}

Product* Document::AddRootProduct(std::string partNumber) {
  Product* product = NewProduct(std::move(partNumber));
  roots_.push_back(product->Self());
  return product;
}

}  // namespace vlx::host
