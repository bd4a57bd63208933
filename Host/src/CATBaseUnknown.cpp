/*
 * Implements what host objects share: counted handles, interned class records, serial numbers, and
 * the answers to interface and kind questions. A query passes the seam first, then reads the
 * object's own bits in answered_; once Withhold, Delegate or AddKind needs more than those bits, a
 * side table keyed by the object holds its changes. The class table, the change table and the
 * counters are process-wide and have no locking, so objects must be made, changed and destroyed on
 * one thread. Constructor and destructor keep the class users and live counts in balance.
 */
#include "CATBaseUnknown.h"

#include <algorithm>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cassert>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "CATError.h"
#include "HostControl.h"
#include "HostOperations.h"

namespace {
// Counts only objects made with Lifetime::Counted.
long gLiveObjects = 0;
// Incremented before use, so the first object gets 1 and 0 stays free to mean no host object.
vlx::host::Serial gLastSerial = 0;
}  // namespace

// Each IID carries its slot number, which serves as bit position in answered_ and as index into
// the tables below.
#define VLX_HOST_INTERFACE_IID_DEFINITION(name) const IID IID_##name{static_cast<unsigned>(InterfaceSlot::name), #name};
VLX_HOST_INTERFACES(VLX_HOST_INTERFACE_IID_DEFINITION)
#undef VLX_HOST_INTERFACE_IID_DEFINITION
const CLSID CLSID_CATBaseUnknown = IID_CATBaseUnknown;

namespace {
#define VLX_HOST_INTERFACE_ENTRY(name) &IID_##name,
const IID* const kAllInterfaces[] = {VLX_HOST_INTERFACES(VLX_HOST_INTERFACE_ENTRY)};
#undef VLX_HOST_INTERFACE_ENTRY
// Checks the count only. That entry n belongs to slot n rests on the interface list and the
// InterfaceSlot values having the same order.
static_assert(std::size(kAllInterfaces) == kInterfaceSlotCount);
}  // namespace

// The interfaces' names with their lengths, so that a look-up compares a name's bytes
// only with names of its length.
#define VLX_HOST_INTERFACE_NAME(name) std::string_view(#name),
constexpr std::string_view kInterfaceNames[] = {VLX_HOST_INTERFACES(VLX_HOST_INTERFACE_NAME)};
static_assert(std::size(kInterfaceNames) == kInterfaceSlotCount);
#undef VLX_HOST_INTERFACE_NAME

// Gives null for a null or unknown name; AddKind relies on this to tell interface names from plain
// class names.
const IID* CATFindInterfaceByName(const char* name) {
  if (!name) return nullptr;
  const std::string_view wanted(name);
  for (std::size_t slot = 0; slot < std::size(kInterfaceNames); ++slot)
    if (kInterfaceNames[slot] == wanted) return kAllInterfaces[slot];
  return nullptr;
}

// ---- handles -----------------------------------------------------------------------

const CATBaseUnknown_var NULL_var;

// The counted way to build a handle: when the seam does not let the call proceed, no reference is
// taken and the handle stays empty. Copies and moves do not pass the seam.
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
  // The old object is released last, when this handle already holds its new value. Its destruction
  // may run other code, or destroy other itself if the object owned it.
  CATBaseUnknown* held = p_;
  p_ = other.p_;
  if (p_) p_->AddRef();
  if (held) held->Release();
  return *this;
}

CATBaseUnknown_var& CATBaseUnknown_var::operator=(CATBaseUnknown_var&& other) noexcept {
  if (this == &other) return *this;
  // Empties other and takes its pointer without touching the count; just the reference held before
  // is given back.
  CATBaseUnknown* held = std::exchange(p_, std::exchange(other.p_, nullptr));
  if (held) held->Release();
  return *this;
}

// Goes through the counted constructor, so a refused call leaves this handle empty and drops what
// it held.
CATBaseUnknown_var& CATBaseUnknown_var::operator=(CATBaseUnknown* p) { return *this = CATBaseUnknown_var(p); }

void CATBaseUnknown_var::ThrowErrorNullVar() {
  const vlx::host::Ref<vlx::host::HostError> error =
      vlx::host::NewError("ErrorNullVar", "an empty handle was used", "CATInternalError");
  CATRaise(error->Self());
}

// The caller owns the reference returned. A query that succeeds without an interface also gives
// null, so null does not prove E_NOINTERFACE. The cast from void* is valid because QueryCore
// stores a CATBaseUnknown*.
CATBaseUnknown* CATQueryInterface(CATBaseUnknown* p, const IID& iid) {
  void* out = nullptr;
  if (!p || FAILED(p->QueryInterface(iid, &out))) return nullptr;
  return static_cast<CATBaseUnknown*>(out);
}

// ---- object core ---------------------------------------------------------------------

namespace vlx::host {
namespace {

[[noreturn]] void Misuse(const std::string& what) { throw std::invalid_argument(what); }

// Has to come before any shift or table index by iid.slot, which would be out of range otherwise.
bool ValidSlot(const IID& iid) { return iid.slot < kInterfaceSlotCount; }

}  // namespace

namespace {
// Keyed by the name and the kinds, each ended by a NUL. Entries are made by their first
// user and erased with their last, so that class names read from files (a document's
// class) do not pile up.
std::unordered_map<std::string, std::unique_ptr<ClassInfo>>& Classes() {
  static auto* classes = new std::unordered_map<std::string, std::unique_ptr<ClassInfo>>();  // outlives every object
  return *classes;
}

// After the last user info no longer exists, so callers must not touch it again.
void ReleaseClass(const ClassInfo& info) noexcept {
  if (--info.users == 0) Classes().erase(info.key);
}
}  // namespace

// Does not count a user: the caller must do so, as the ObjectCore constructor and PermanentClass
// do. The NULs keep neighbours apart: class "AB" with kind "C" gives "AB\0C\0", class "A" with
// kind "BC" gives "A\0BC\0".
const ClassInfo& InternClass(std::string_view className, std::initializer_list<const char*> kinds) {
  std::string key(className);
  key.push_back('\0');
  for (const char* kind : kinds) key.append(kind).push_back('\0');
  auto& entry = Classes()[key];
  // Also true if an earlier call threw after inserting the empty entry; it is then filled now.
  if (!entry)
    entry = std::make_unique<ClassInfo>(
        ClassInfo{std::string(className), std::vector<std::string>(kinds.begin(), kinds.end()), std::move(key)});
  return *entry;
}

std::size_t InternedClasses() noexcept { return Classes().size(); }

// The extra user is not given back by any object, so the entry outlasts the last object of the
// class.
const ClassInfo& PermanentClass(std::string_view className, std::initializer_list<const char*> kinds) {
  const ClassInfo& info = InternClass(className, kinds);
  ++info.users;
  return info;
}

// answered_ starts as the type's implemented interfaces, one bit per slot, with the kCounted flag
// beside them.
ObjectCore::ObjectCore(const ClassInfo& info, const InterfaceTable& table, Lifetime lifetime)
    : class_(&info),
      table_(&table),
      serial_(++gLastSerial),
      answered_(table.implemented | (lifetime == Lifetime::Counted ? kCounted : 0)) {
  ++info.users;
  if (answered_ & kCounted) ++gLiveObjects;
}

namespace {
// The changes of the objects that the control surface changed, by object. Few objects are
// changed, so that every other object does without room for a pointer to them.
// Each entry's changes are its own, deleted as the object goes.
template <class C>
boost::unordered_flat_map<const ObjectCore*, C*>& ChangeTable() {
  static auto* table = new boost::unordered_flat_map<const ObjectCore*, C*>();  // outlives every object
  return *table;
}
}  // namespace

// Call only when kChanged is set, which Changed does after the entry is in the table.
ObjectCore::Changes* ObjectCore::ChangesOf(const ObjectCore* object) noexcept {
  const auto& table = ChangeTable<Changes>();
  const auto found = table.find(object);
  assert(found != table.end());
  return found == table.end() ? nullptr : found->second;
}

ObjectCore::~ObjectCore() {
  if (answered_ & kChanged) {
    // Out of the table before the delegates go, whose own entries may leave it meanwhile.
    const std::unique_ptr<Changes> changes(ChangesOf(this));
    ChangeTable<Changes>().erase(this);
    if (changes)
      for (CATBaseUnknown* delegate : changes->delegates) delegate->Release();
  }
  assert(!(answered_ & kCounted) || gLiveObjects > 0);
  if (answered_ & kCounted) --gLiveObjects;
  // Comes last because it may erase the record that class_ points to.
  ReleaseClass(*class_);
}

ObjectCore::Changes& ObjectCore::Changed() {
  if (answered_ & kChanged) return *ChangesOf(this);
  auto made = std::make_unique<Changes>();
  // The answers start as a copy of the present state, so an interface withheld earlier, whose bit
  // is already clear, stays withheld.
  for (unsigned slot = 0; slot < kInterfaceSlotCount; ++slot)
    made->answers[slot] = (answered_ >> slot & 1u) ? Own(slot) : nullptr;
  ChangeTable<Changes>().emplace(this, made.get());  // may throw: before anything changes
  answered_ |= kChanged;
  // Ownership passes to the table entry here; the destructor takes it back.
  return *made.release();
}

void ObjectCore::Withhold(const IID& iid) {
  if (!ValidSlot(iid)) Misuse("Withhold: no such interface");
  if (iid == IID_CATBaseUnknown) Misuse("Withhold: an object cannot withhold its identity (CATBaseUnknown)");
  if (!Answer(iid)) Misuse(class_->name + " does not answer " + iid.name + ", so it cannot withhold it");
  // The bit serves unchanged objects and the answers entry changed ones, so both are cleared. A
  // reference to a withheld delegate stays in delegates until the object goes.
  answered_ &= ~(1u << iid.slot);
  if (answered_ & kChanged) ChangesOf(this)->answers[iid.slot] = nullptr;
}

void ObjectCore::Delegate(const IID& iid, ObjectCore& other) {
  if (!ValidSlot(iid)) Misuse("Delegate: no such interface");
  if (iid == IID_CATBaseUnknown) Misuse("Delegate: an object's identity (CATBaseUnknown) stays its own");
  if (&other == this) Misuse("Delegate: an object cannot delegate to itself");
  CATBaseUnknown* answer = other.Answer(iid);
  if (!answer) Misuse("Delegate: " + other.class_->name + " does not answer " + iid.name);
  Changes& changes = Changed();                             // may throw: before anything changes
  changes.delegates.reserve(changes.delegates.size() + 1);  // likewise
  // The room reserved above keeps push_back from throwing, so a reference taken here is always
  // recorded for the destructor to release.
  answer->AddRef();
  changes.delegates.push_back(answer);
  changes.answers[iid.slot] = answer;
}

void ObjectCore::AddKind(std::string className) {
  // Tests what the type implements, not what the object answers now: the name of a withheld
  // interface is still accepted. A name that is no interface passes unchecked.
  if (const IID* iid = CATFindInterfaceByName(className.c_str()); iid && !(table_->implemented >> iid->slot & 1u))
    Misuse(class_->name + " cannot be made a kind of " + className + ": its type does not implement that interface");
  Changes& changes = Changed();
  changes.kinds.push_back(std::move(className));
}

HRESULT ObjectCore::QueryCore(const IID& iid, void** oppv) {
  *oppv = nullptr;
  // Tested before the seam, so an unknown interface is not counted as a call.
  if (!ValidSlot(iid)) return E_NOINTERFACE;
  const unsigned slot = iid.slot;
  switch (op::Query(slot).Enter([this] { return serial_; })) {
    case seam::Outcome::Fail:
      return E_NOINTERFACE;
    case seam::Outcome::Null:
      return S_OK;  // succeeds without an interface
    case seam::Outcome::Proceed:
      break;
  }
  // An interface of the object's own is counted here, as its AddRef counts it; a
  // delegate's through its own AddRef.
  if (!(answered_ & kChanged)) [[likely]] {
    CATBaseUnknown* own = (answered_ >> slot & 1u) ? Own(slot) : nullptr;
    if (!own) return E_NOINTERFACE;
    AddRefCore();
    *oppv = own;
    return S_OK;
  }
  // A changed object may answer through a delegate, whose own AddRef must count the reference,
  // hence no AddRefCore here.
  CATBaseUnknown* answer = Answer(iid);
  if (!answer) return E_NOINTERFACE;
  answer->AddRef();
  *oppv = answer;
  return S_OK;
}

CATBaseUnknown* ObjectCore::ImplCore(CATBaseUnknown* self) const {
  return op::GetImpl.Enter([this] { return serial_; }) == seam::Outcome::Proceed ? self : nullptr;
}

int ObjectCore::KindCore(const char* className) const {
  // The seam is entered before the null test, so a call with a null name is counted too.
  if (op::IsAKindOf.Enter([this] { return serial_; }) != seam::Outcome::Proceed || !className) return 0;
  const auto named = [className](const std::string& k) { return k == className; };
  if (class_->name == className || std::any_of(class_->kinds.begin(), class_->kinds.end(), named)) return 1;
  if (!(answered_ & kChanged)) return 0;
  const std::vector<std::string>& kinds = ChangesOf(this)->kinds;
  return std::any_of(kinds.begin(), kinds.end(), named) ? 1 : 0;
}

long LiveObjects() noexcept { return gLiveObjects; }
long ObjectCore::liveReferences_ = 0;

long LiveReferences() noexcept { return ObjectCore::liveReferences_; }

}  // namespace vlx::host
