// Features: their alias and type, and their place in the specification tree: father,
// components, links and deletion.
#include <limits>
#include <memory>
#include <stdexcept>

#include "HostDocument.h"
#include "HostFeature.h"
#include "HostOperations.h"

namespace vlx::host {

// At the limit, a million features take 256 MB, without what their strings and lists hold
// elsewhere.
static_assert(sizeof(Feature) <= 256, "a feature stays small: a million of them are a document");


namespace {
const ClassInfo& FeatureClass() {
  static const ClassInfo& info = PermanentClass("CATFeature", {"CATBaseUnknown"});
  return info;
}
}  // namespace

Feature::Feature(Document* document, std::string alias, std::string type)
    : HostObject(FeatureClass()), DocumentMember(document), alias_(std::move(alias)), type_(std::move(type)) {}

CATDocument* Feature::GetDocument() { return LinkedDocument(GetSerial()); }

CATUnicodeString Feature::GetAlias() {
  if (op::GetAlias.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return {};
  return CATUnicodeString(alias_);
}

Feature::~Feature() { DetachAll(); }

// Takes the feature out of the tree and out of all links, in both directions. Father, components
// and links are plain pointers, so any left behind would dangle once the feature is destroyed.
// Each Unlink removes one entry from both sides, which is what brings the two link loops to an
// end.
void Feature::DetachAll() noexcept {
  if (father_) father_->components_.Remove(this);
  father_ = nullptr;
  for (Feature* component : components_) component->father_ = nullptr;
  while (!components_.Empty()) components_.Remove(components_.Front());
  while (Feature* target = pointsTo_.Front()) Unlink(target);
  while (Feature* pointer = pointedBy_.Front()) pointer->Unlink(this);
}

// Moves the feature under another father, or out of the tree when father is null. Cycles are
// refused: if A is the father of B, A.SetFather(B) walks up from B, meets A and throws before
// anything is changed.
void Feature::SetFather(Feature* father) {
  if (father == father_) return;
  if (father == this) throw std::invalid_argument("a feature cannot be its own father");
  // Only a feature with components can be an ancestor of the new father.
  if (father && !components_.Empty())
    for (const Feature* up = father; up; up = up->father_)
      if (up == this) throw std::invalid_argument("the father " + father->Alias() + " is a component of " + alias_);
  // The new father's list comes first because adding may throw; the feature then still sits under
  // its old father, and both sides agree.
  if (father) father->components_.Add(this);
  if (father_) father_->components_.Remove(this);
  father_ = father;
}

// A link is kept on both ends, in pointsTo_ here and in pointedBy_ of the target, and at most once
// per target.
void Feature::LinkTo(Feature* target) {
  if (!target) throw std::invalid_argument("a link needs a target");
  if (pointsTo_.Contains(target)) throw std::invalid_argument(alias_ + " points to " + target->Alias() + " already");
  pointsTo_.Add(target);
  try {
    target->pointedBy_.Add(this);
  } catch (...) {
    // Takes back the near end when the far end could not be added, so that no link is known to one
    // side only.
    pointsTo_.Remove(target);
    throw;
  }
}

// Returns false and touches nothing when there is no such link.
bool Feature::Unlink(Feature* target) noexcept {
  if (!pointsTo_.Remove(target)) return false;
  target->pointedBy_.Remove(this);
  return true;
}

// Deletes once: a second call finds deleted_ set and returns false. The object itself stays until
// its last reference goes, but without father, components, links or container.
bool Feature::DeleteNow() {
  if (deleted_) return false;
  const Ref<Feature> keep(this);  // the container's reference may be the last but one
  deleted_ = true;
  DetachAll();
  // This drops the container's reference and clears holder_; the reference in keep lets the next
  // line still use this object.
  if (holder_) holder_->RemoveFeature(this);
  if (Document* document = OwnerDocument()) document->SetModified(true);
  return true;
}

// The caller receives a reference to release. Null means either no father or a planned fault.
CATBaseUnknown* Feature::GetFather() {
  if (op::GetFather.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  if (!father_) return nullptr;
  father_->AddRef();
  return father_->Self();
}

// Only detaches: the component is not deleted and stays in its container. A null, an object that
// is no feature and a component of another father all give E_FAIL, with the document not marked as
// modified.
HRESULT Feature::RemoveComponent(CATBaseUnknown* iComponent) {
  switch (op::RemoveComponent.Enter([this] { return GetSerial(); })) {
    case Outcome::Fail: return E_FAIL;
    case Outcome::Null: return S_OK;
    case Outcome::Proceed: break;
  }
  auto* component = iComponent ? dynamic_cast<Feature*>(iComponent) : nullptr;
  if (!component || component->father_ != this) return E_FAIL;
  components_.Remove(component);
  component->father_ = nullptr;
  if (Document* document = OwnerDocument()) document->SetModified(true);
  return S_OK;
}

// The caller owns the list returned. It is empty when nothing that points here passes the filter,
// and null only on a planned fault.
CATListValCATBaseUnknown_var* Feature::ListPointingObjects(const IID& iFilter) {
  if (op::ListPointingObjects.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  op::ListPointingObjects.Record([&] { return std::vector<std::string>{iFilter.name}; });
  auto list = std::make_unique<CATListValCATBaseUnknown_var>();
  // The base interface lets every pointing feature through without asking it; for other filters
  // each one must answer the interface.
  for (Feature* pointer : pointedBy_)
    if (iFilter == IID_CATBaseUnknown || pointer->Answer(iFilter)) list->Append(Ref<Feature>(pointer).Handle());
  return list.release();
}

// A Null outcome reports S_OK although nothing is deleted. Deleting a feature that is already
// deleted gives E_FAIL.
HRESULT Feature::Delete() {
  switch (op::DeleteFeature.Enter([this] { return GetSerial(); })) {
    case Outcome::Fail: return E_FAIL;
    case Outcome::Null: return S_OK;
    case Outcome::Proceed: break;
  }
  return DeleteNow() ? S_OK : E_FAIL;
}

}  // namespace vlx::host
