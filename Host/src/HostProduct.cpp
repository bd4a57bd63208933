#include <algorithm>
#include <bit>
#include <climits>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "HostOperations.h"
#include "HostProduct.h"

namespace vlx::host {

static_assert(sizeof(Product) <= 136, "a product stays small: a million of them are an assembly");

namespace {
const ClassInfo& ProductClass() {
  static const ClassInfo& info = PermanentClass("CATPrdProduct", {"CATBaseUnknown"});
  return info;
}
}  // namespace

Product::Product(Document* document, std::string partNumber)
    : HostObject(ProductClass()), DocumentMember(document), partNumber_(std::move(partNumber)) {}

Product::~Product() {
  for (const Ref<Product>& child : children_) child->father_ = nullptr;
  if (reference_) --reference_->referencedBy_;
  if (hasRoom_)
    if (void* room = Pool()->TakeRoom(this)) operator delete(room, sizeof(Product));
}

CATIProduct_var Product::GetReferenceProduct() {
  if (op::GetReferenceProduct.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  if (isReference_) return Ref<Product>(this).As<CATIProduct>();
  return reference_.As<CATIProduct>();
}

CATIProduct_var Product::GetFatherProduct() {
  if (op::GetFatherProduct.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return Ref<Product>(father_).As<CATIProduct>();
}

CATListValCATBaseUnknown_var* Product::GetChildren(const char* iInterfaceName) {
  if (op::GetChildren.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  op::GetChildren.Record([&] { return std::vector<std::string>{iInterfaceName ? iInterfaceName : ""}; });
  // Owned until handed over, so that nothing is lost when an append throws.
  auto list = std::make_unique<CATListValCATBaseUnknown_var>();
  // An instance of a loaded reference has the reference's children; a product built with
  // children of its own (a reference, or an instance made by hand) has those.
  const Product& source = !isReference_ && children_.empty() && reference_ ? *reference_ : *this;
  if (const IID* iid = CATFindInterfaceByName(iInterfaceName)) {
    list->Reserve(static_cast<int>(std::min<std::size_t>(source.children_.size(), INT_MAX)));
    for (const Ref<Product>& child : source.children_) {
      // A walk visits the child next: what it reads then is fetched now, beside the
      // other children's lines, rather than one miss at a time later.
      __builtin_prefetch(&child->children_);
      __builtin_prefetch(&child->isReference_);
      // The host's own look-up, not a counted query; the handle's reference is the list's.
      CATBaseUnknown_var answer = child->AnswerHandle(*iid);
      if (!answer.IsNull()) list->Append(std::move(answer));
    }
  }
  return list.release();
}

HRESULT Product::IsReference() {
  if (op::IsReference.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return E_FAIL;
  return isReference_ ? S_OK : E_FAIL;
}

HRESULT Product::GetPrdInstanceName(CATUnicodeString& oName) {
  const Outcome outcome = op::GetPrdInstanceName.Enter([this] { return GetSerial(); });
  if (outcome == Outcome::Fail) return E_FAIL;
  oName = outcome == Outcome::Null ? CATUnicodeString() : instanceName_;
  return S_OK;
}

CATUnicodeString Product::GetPartNumber() {
  if (op::GetPartNumber.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return partNumber_;
}

CATDocument* Product::GetDocument() { return LinkedDocument(GetSerial()); }

CATUnicodeString Product::GetAlias() {
  if (op::GetAlias.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return Alias();
}

bool Product::Reaches(const Product* target) const {
  if (target == this) return true;
  // Only a child (which has a father) or a reference of an instance lies below another
  // product: a target that is neither lies below none. This is the common case when
  // files are read: an instance is added under a root or a component that nothing
  // references yet.
  if (!target || (!target->father_ && target->referencedBy_ == 0)) return false;
  // Nothing lies below a product without children or reference: a part, as the
  // instances of a large assembly's leaves name it when their files are loaded.
  if (children_.empty() && !reference_) return false;
  std::unordered_set<const Product*> seen;
  std::vector<const Product*> pending{this};
  while (!pending.empty()) {
    const Product* p = pending.back();
    pending.pop_back();
    if (p == target) return true;
    if (!seen.insert(p).second) continue;
    for (const Ref<Product>& child : p->children_) pending.push_back(child.get());
    if (p->reference_) pending.push_back(p->reference_.get());
  }
  return false;
}

Product* Product::AddInstance(std::string instanceName, Product* reference, std::string partNumber) {
  if (reference && reference->Reaches(this))
    throw std::invalid_argument("an instance of " + reference->partNumber_.Bytes() + " under " + partNumber_.Bytes() +
                                " would make a product its own ancestor");
  Document* document = OwnerDocument();
  // The first instance of a component of this document takes the room kept before it.
  void* room = nullptr;
  if (reference && reference->hasRoom_ && document && reference->Pool() == Pool()) {
    room = Pool()->TakeRoom(reference);
    reference->hasRoom_ = false;
  }
  Ref<Product> child = room ? Ref<Product>(NewIn<Product>(room, document, std::move(partNumber)))
                            : Make<Product>(document, std::move(partNumber));
  // An instance named after its reference shares the reference's text.
  if (child->partNumber_.IsNull() && reference) child->partNumber_ = reference->partNumber_;
  child->isReference_ = false;
  child->reference_ = Ref<Product>(reference);
  if (reference) ++reference->referencedBy_;
  child->instanceName_ = CATUnicodeString(std::move(instanceName));
  children_.push_back(child);
  child->father_ = this;
  return child.get();
}

Product::Extra& Product::Extras() {
  if (!extra_) extra_ = std::make_unique<Extra>();
  return *extra_;
}

void Product::SetPlacement(const Position& position) {
  // Bit by bit, so that a -0 read from a file is kept as it was written.
  if (!extra_ && std::ranges::equal(position, kIdentity, [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
      }))
    return;
  Extras().position = position;
}

void Product::SetReferenceFile(std::string file) {
  if (!extra_ && file.empty()) return;
  ShareReferenceFile(CATUnicodeString(std::move(file)));  // the text made before anything changes
}

void Product::ShareReferenceFile(const CATUnicodeString& file) {
  if (!extra_ && file.IsNull()) return;
  Extras().referenceFile = file;
}

const std::string& Product::ReferenceFile() const noexcept {
  static const CATUnicodeString none;
  return (extra_ ? extra_->referenceFile : none).Bytes();
}

void Product::LoadReference(Product* reference) {
  if (isReference_ || reference_ || !reference)
    throw std::invalid_argument("LoadReference: " + Alias().Bytes() + " is no instance without a reference");
  if (reference->Reaches(father_ ? father_ : this))
    throw std::invalid_argument("an instance of " + reference->partNumber_.Bytes() + " in " + Alias().Bytes() +
                                " would make a product its own ancestor");
  partNumber_ = reference->partNumber_;  // may throw: before anything changes
  reference_ = Ref<Product>(reference);
  ++reference->referencedBy_;
}

}  // namespace vlx::host
