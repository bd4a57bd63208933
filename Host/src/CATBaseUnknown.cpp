#include "CATBaseUnknown.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "CATError.h"
#include "HostControl.h"
#include "HostObject.h"

namespace {
constexpr unsigned Slot(InterfaceSlot s) { return static_cast<unsigned>(s); }

long gLiveObjects = 0;
long gLiveReferences = 0;
}  // namespace

const IID IID_CATBaseUnknown{Slot(InterfaceSlot::CATBaseUnknown), "CATBaseUnknown"};
const CLSID CLSID_CATBaseUnknown = IID_CATBaseUnknown;
const IID IID_CATDocument{Slot(InterfaceSlot::CATDocument), "CATDocument"};
const IID IID_CATError{Slot(InterfaceSlot::CATError), "CATError"};
const IID IID_CATILinkableObject{Slot(InterfaceSlot::CATILinkableObject), "CATILinkableObject"};
const IID IID_CATIDocRoots{Slot(InterfaceSlot::CATIDocRoots), "CATIDocRoots"};
const IID IID_CATInit{Slot(InterfaceSlot::CATInit), "CATInit"};
const IID IID_CATIContainer{Slot(InterfaceSlot::CATIContainer), "CATIContainer"};
const IID IID_CATIPrtContainer{Slot(InterfaceSlot::CATIPrtContainer), "CATIPrtContainer"};
const IID IID_CATIPrtPart{Slot(InterfaceSlot::CATIPrtPart), "CATIPrtPart"};
const IID IID_CATIProduct{Slot(InterfaceSlot::CATIProduct), "CATIProduct"};

namespace {
// Every interface, in slot order.
const IID* const kAllInterfaces[] = {&IID_CATBaseUnknown,     &IID_CATDocument,      &IID_CATError,
                                     &IID_CATILinkableObject, &IID_CATIDocRoots,     &IID_CATInit,
                                     &IID_CATIContainer,      &IID_CATIPrtContainer, &IID_CATIPrtPart,
                                     &IID_CATIProduct};
static_assert(std::size(kAllInterfaces) == kInterfaceSlotCount);
}  // namespace

const IID* CATFindInterfaceByName(const char* name) {
  if (!name) return nullptr;
  for (const IID* iid : kAllInterfaces)
    if (std::strcmp(iid->name, name) == 0) return iid;
  return nullptr;
}

// ---- handles -----------------------------------------------------------------------

const CATBaseUnknown_var NULL_var;

CATBaseUnknown_var::CATBaseUnknown_var(CATBaseUnknown* p) {
  static vlx::host::Operation op{"CATBaseUnknown_var(CATBaseUnknown*)"};
  if (!p || op.Enter(p) != vlx::host::Outcome::Proceed) return;
  p_ = p;
  p_->AddRef();
}

CATBaseUnknown_var::CATBaseUnknown_var(const CATBaseUnknown_var& other) noexcept : p_(other.p_) {
  if (p_) p_->AddRef();
}

CATBaseUnknown_var& CATBaseUnknown_var::operator=(const CATBaseUnknown_var& other) noexcept {
  if (p_ == other.p_) return *this;
  CATBaseUnknown* held = p_;
  p_ = other.p_;
  if (p_) p_->AddRef();
  if (held) held->Release();
  return *this;
}

CATBaseUnknown_var& CATBaseUnknown_var::operator=(CATBaseUnknown_var&& other) noexcept {
  if (this == &other) return *this;
  CATBaseUnknown* held = std::exchange(p_, std::exchange(other.p_, nullptr));
  if (held) held->Release();
  return *this;
}

CATBaseUnknown_var& CATBaseUnknown_var::operator=(CATBaseUnknown* p) { return *this = CATBaseUnknown_var(p); }

CATBaseUnknown_var::~CATBaseUnknown_var() {
  if (p_) p_->Release();
}

CATBaseUnknown* CATBaseUnknown_var::operator->() const {
  if (!p_) ThrowErrorNullVar();
  return p_;
}

void CATBaseUnknown_var::ThrowErrorNullVar() {
  vlx::host::Ref<vlx::host::HostError> error =
      vlx::host::NewError("ErrorNullVar", "an empty handle was used", "CATInternalError");
  CATRaise(error->Self());
}

CATBaseUnknown* CATQueryInterface(CATBaseUnknown* p, const IID& iid) {
  void* out = nullptr;
  if (!p || FAILED(p->QueryInterface(iid, &out))) return nullptr;
  return static_cast<CATBaseUnknown*>(out);
}

// ---- object core ---------------------------------------------------------------------

namespace vlx::host {
namespace {

// One operation per interface cast, "QueryInterface(<interface>)".
Operation& QueryOperation(unsigned slot) {
  static const auto ops = [] {
    std::array<Operation*, kInterfaceSlotCount> all{};
    for (unsigned i = 0; i < kInterfaceSlotCount; ++i)
      all[i] = new Operation((std::string("QueryInterface(") + kAllInterfaces[i]->name + ")").c_str());
    return all;
  }();
  return *ops[slot];
}

}  // namespace

ObjectCore::ObjectCore(std::string className, std::initializer_list<const char*> kinds)
    : className_(std::move(className)), kinds_(kinds.begin(), kinds.end()) {
  ++gLiveObjects;
}

ObjectCore::~ObjectCore() {
  for (CATBaseUnknown* delegate : delegates_) delegate->Release();
  --gLiveObjects;
}

void ObjectCore::Delegate(const IID& iid, ObjectCore& other) {
  if (iid == IID_CATBaseUnknown) return;  // the object's identity stays its own
  CATBaseUnknown* answer = other.answers_.at(iid.slot);
  answers_.at(iid.slot) = answer;
  if (!answer) return;
  answer->AddRef();
  delegates_.push_back(answer);
}

ULONG ObjectCore::AddRefCore() noexcept {
  ++gLiveReferences;
  return ++refs_;
}

ULONG ObjectCore::ReleaseCore() noexcept {
  --gLiveReferences;
  return --refs_;
}

HRESULT ObjectCore::QueryCore(const IID& iid, void** oppv, const CATBaseUnknown* self) {
  *oppv = nullptr;
  if (iid.slot >= kInterfaceSlotCount) return E_NOINTERFACE;
  if (QueryOperation(iid.slot).Enter(self) != Outcome::Proceed) return E_NOINTERFACE;
  CATBaseUnknown* answer = answers_[iid.slot];
  if (!answer) return E_NOINTERFACE;
  answer->AddRef();
  *oppv = answer;
  return S_OK;
}

CATBaseUnknown* ObjectCore::ImplCore(CATBaseUnknown* self) const {
  static Operation op{"CATBaseUnknown::GetImpl"};
  return op.Enter(self) == Outcome::Proceed ? self : nullptr;
}

int ObjectCore::KindCore(const char* className, const CATBaseUnknown* self) const {
  static Operation op{"CATBaseUnknown::IsAKindOf"};
  if (op.Enter(self) != Outcome::Proceed || !className) return 0;
  if (className_ == className) return 1;
  return std::any_of(kinds_.begin(), kinds_.end(), [&](const std::string& k) { return k == className; }) ? 1 : 0;
}

long LiveObjects() { return gLiveObjects; }
long LiveReferences() { return gLiveReferences; }

}  // namespace vlx::host
