// Features in the specification tree: father, components, links and deletion.
#include <limits>
#include <memory>
#include <stdexcept>

#include "HostDocument.h"
#include "HostOperations.h"

namespace vlx::host {

Feature::~Feature() { DetachAll(); }

void Feature::DetachAll() noexcept {
  if (father_) father_->components_.Remove(this);
  father_ = nullptr;
  for (Feature* component : components_) component->father_ = nullptr;
  while (!components_.Empty()) components_.Remove(components_.Front());
  while (Feature* target = pointsTo_.Front()) Unlink(target);
  while (Feature* pointer = pointedBy_.Front()) pointer->Unlink(this);
}

void Feature::SetFather(Feature* father) {
  if (father == father_) return;
  if (father == this) throw std::invalid_argument("a feature cannot be its own father");
  // Only a feature with components can be an ancestor of the new father.
  if (father && !components_.Empty())
    for (const Feature* up = father; up; up = up->father_)
      if (up == this) throw std::invalid_argument("the father " + father->Alias() + " is a component of " + alias_);
  if (father) father->components_.Add(this);
  if (father_) father_->components_.Remove(this);
  father_ = father;
}

void Feature::LinkTo(Feature* target) {
  if (!target) throw std::invalid_argument("a link needs a target");
  if (pointsTo_.Contains(target)) throw std::invalid_argument(alias_ + " points to " + target->Alias() + " already");
  pointsTo_.Add(target);
  try {
    target->pointedBy_.Add(this);
  } catch (...) {
    pointsTo_.Remove(target);
    throw;
  }
}

bool Feature::Unlink(Feature* target) noexcept {
  if (!pointsTo_.Remove(target)) return false;
  target->pointedBy_.Remove(this);
  return true;
}

bool Feature::DeleteNow() {
  if (deleted_) return false;
  const Ref<Feature> keep(this);  // the container's reference may be the last but one
  deleted_ = true;
  DetachAll();
  if (holder_) holder_->RemoveFeature(this);
  if (Document* document = OwnerDocument()) document->SetModified(true);
  return true;
}

CATBaseUnknown* Feature::GetFather() {
  if (op::GetFather.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  if (!father_) return nullptr;
  father_->AddRef();
  return father_->Self();
}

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

CATListValCATBaseUnknown_var* Feature::ListPointingObjects(const IID& iFilter) {
  if (op::ListPointingObjects.Enter([this] { return GetSerial(); }) != Outcome::Proceed) return nullptr;
  op::ListPointingObjects.Record([&] { return std::vector<std::string>{iFilter.name}; });
  auto list = std::make_unique<CATListValCATBaseUnknown_var>();
  for (Feature* pointer : pointedBy_)
    if (iFilter == IID_CATBaseUnknown || pointer->Answer(iFilter)) list->Append(Ref<Feature>(pointer).Handle());
  return list.release();
}

HRESULT Feature::Delete() {
  switch (op::DeleteFeature.Enter([this] { return GetSerial(); })) {
    case Outcome::Fail: return E_FAIL;
    case Outcome::Null: return S_OK;
    case Outcome::Proceed: break;
  }
  return DeleteNow() ? S_OK : E_FAIL;
}

// ---- members of a container ------------------------------------------------------------------

Container::~Container() {
  for (const Ref<Feature>& feature : features_) feature->SetHolder(nullptr);
}

bool Container::RemoveFeature(Feature* feature) {
  if (!features_.Contains(feature)) return false;
  feature->SetHolder(nullptr);
  return features_.Remove(feature);
}

HRESULT Container::ListMembersHere(const char* iType, _SEQUENCE_CATBaseUnknown_ptr& oMembers) {
  switch (op::ListMembersHere.Enter([this] { return GetSerial(); })) {
    case Outcome::Fail: return E_FAIL;
    case Outcome::Null: return S_OK;
    case Outcome::Proceed: break;
  }
  op::ListMembersHere.Record([&] { return std::vector<std::string>{iType ? iType : ""}; });
  if (!iType) return E_FAIL;
  const std::string_view type(iType);
  std::size_t count = 0;
  for (const Ref<Feature>& feature : features_)
    if (feature->Type() == type) ++count;
  const auto room =
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - static_cast<std::size_t>(oMembers.length());
  if (count > room) return E_FAIL;  // more than a sequence can count
  oMembers.reserve(static_cast<std::int32_t>(count) + oMembers.length());
  int index = 0;
  for (const Ref<Feature>& feature : features_) {
    if (feature->Type() != type) continue;
    if (index++ == nullEntryAt_) {
      oMembers.append(nullptr);
      continue;
    }
    feature->AddRef();
    oMembers.append(feature->Self());
  }
  return S_OK;
}

}  // namespace vlx::host

// ---- the sequence --------------------------------------------------------------------------------

_SEQUENCE_CATBaseUnknown_ptr::~_SEQUENCE_CATBaseUnknown_ptr() {
  for (CATBaseUnknown* entry : entries_)
    if (entry) entry->Release();
}

CATBaseUnknown*& _SEQUENCE_CATBaseUnknown_ptr::operator[](std::int32_t index) {
  if (index < 0) throw std::out_of_range("a sequence is indexed from 0");
  return entries_.at(static_cast<std::size_t>(index));
}

void _SEQUENCE_CATBaseUnknown_ptr::reserve(std::int32_t count) {
  if (count > 0) entries_.reserve(static_cast<std::size_t>(count));
}

void _SEQUENCE_CATBaseUnknown_ptr::append(CATBaseUnknown* p) {
  try {
    entries_.push_back(p);
  } catch (...) {
    if (p) p->Release();
    throw;
  }
}
