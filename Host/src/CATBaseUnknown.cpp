#include "CATBaseUnknown.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "CATError.h"
#include "HostControl.h"
#include "HostOperations.h"

namespace {
long gLiveObjects = 0;
long gLiveReferences = 0;
vlx::host::Serial gLastSerial = 0;
}  // namespace

#define VLX_HOST_INTERFACE_IID_DEFINITION(name) \
  const IID IID_##name{static_cast<unsigned>(InterfaceSlot::name), #name};
VLX_HOST_INTERFACES(VLX_HOST_INTERFACE_IID_DEFINITION)
#undef VLX_HOST_INTERFACE_IID_DEFINITION
const CLSID CLSID_CATBaseUnknown = IID_CATBaseUnknown;

namespace {
#define VLX_HOST_INTERFACE_ENTRY(name) &IID_##name,
const IID* const kAllInterfaces[] = {VLX_HOST_INTERFACES(VLX_HOST_INTERFACE_ENTRY)};
#undef VLX_HOST_INTERFACE_ENTRY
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
  if (!p || vlx::host::Enter(vlx::host::op::HandleFromPointer, p) != vlx::seam::Outcome::Proceed) return;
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
  const vlx::host::Ref<vlx::host::HostError> error =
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

[[noreturn]] void Misuse(const std::string& what) { throw std::invalid_argument(what); }

bool ValidSlot(const IID& iid) { return iid.slot < kInterfaceSlotCount; }

}  // namespace

ObjectCore::ObjectCore(std::string className, std::initializer_list<const char*> kinds, Lifetime lifetime)
    : className_(std::move(className)),
      kinds_(kinds.begin(), kinds.end()),
      serial_(++gLastSerial),
      counted_(lifetime == Lifetime::Counted) {
  if (counted_) ++gLiveObjects;
}

ObjectCore::~ObjectCore() {
  for (CATBaseUnknown* delegate : delegates_) delegate->Release();
  assert(!counted_ || gLiveObjects > 0);
  if (counted_) --gLiveObjects;
}

void ObjectCore::Withhold(const IID& iid) {
  if (!ValidSlot(iid)) Misuse("Withhold: no such interface");
  if (iid == IID_CATBaseUnknown) Misuse("Withhold: an object cannot withhold its identity (CATBaseUnknown)");
  if (!answers_[iid.slot]) Misuse(className_ + " does not answer " + iid.name + ", so it cannot withhold it");
  answers_[iid.slot] = nullptr;
}

void ObjectCore::Delegate(const IID& iid, ObjectCore& other) {
  if (!ValidSlot(iid)) Misuse("Delegate: no such interface");
  if (iid == IID_CATBaseUnknown) Misuse("Delegate: an object's identity (CATBaseUnknown) stays its own");
  if (&other == this) Misuse("Delegate: an object cannot delegate to itself");
  CATBaseUnknown* answer = other.answers_[iid.slot];
  if (!answer) Misuse("Delegate: " + other.className_ + " does not answer " + iid.name);
  delegates_.reserve(delegates_.size() + 1);  // may throw: before anything changes
  answer->AddRef();
  delegates_.push_back(answer);
  answers_[iid.slot] = answer;
}

void ObjectCore::AddKind(std::string className) {
  if (const IID* iid = CATFindInterfaceByName(className.c_str()); iid && !own_[iid->slot])
    Misuse(className_ + " cannot be made a kind of " + className + ": its type does not implement that interface");
  kinds_.push_back(std::move(className));
}

ULONG ObjectCore::AddRefCore() noexcept {
  ++gLiveReferences;
  return ++refs_;
}

ULONG ObjectCore::ReleaseCore() noexcept {
  assert(refs_ > 0 && gLiveReferences > 0);
  --gLiveReferences;
  return --refs_;
}

HRESULT ObjectCore::QueryCore(const IID& iid, void** oppv) {
  *oppv = nullptr;
  if (!ValidSlot(iid)) return E_NOINTERFACE;
  switch (op::Query(iid.slot).Enter([this] { return serial_; })) {
    case seam::Outcome::Fail: return E_NOINTERFACE;
    case seam::Outcome::Null: return S_OK;  // succeeds without an interface
    case seam::Outcome::Proceed: break;
  }
  CATBaseUnknown* answer = answers_[iid.slot];
  if (!answer) return E_NOINTERFACE;
  answer->AddRef();
  *oppv = answer;
  return S_OK;
}

CATBaseUnknown* ObjectCore::ImplCore(CATBaseUnknown* self) const {
  return op::GetImpl.Enter([this] { return serial_; }) == seam::Outcome::Proceed ? self : nullptr;
}

int ObjectCore::KindCore(const char* className) const {
  if (op::IsAKindOf.Enter([this] { return serial_; }) != seam::Outcome::Proceed || !className) return 0;
  if (className_ == className) return 1;
  return std::any_of(kinds_.begin(), kinds_.end(), [&](const std::string& k) { return k == className; }) ? 1 : 0;
}

long LiveObjects() noexcept { return gLiveObjects; }
long LiveReferences() noexcept { return gLiveReferences; }

}  // namespace vlx::host
