// How the host stand-in implements its objects: one C++ object per host object, which
// derives from every interface it answers (COM style). A query is one table access: the
// table of where each interface lies is kept once per type, the class name and kinds once
// per class. An interface can be withheld or delegated per object at run time; what such
// a change needs per object lives in a side table, entered on the object's first change.
// Every object carries a serial number that is never reused, by which fault plans name it.
//
// Threading: host thread only.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CATBaseUnknown.h"
#include "VLXSeam.h"

namespace vlx::host {

using seam::Fault;
using seam::Outcome;
using seam::Serial;

// Where a type's interfaces lie: the offset of each implemented interface from the
// object's core, and which slots the type implements. One per concrete type.
struct InterfaceTable {
  std::array<std::int32_t, kInterfaceSlotCount> offsets{};
  std::uint32_t implemented = 0;  // bit per slot
};
static_assert(kInterfaceSlotCount <= 30, "the answered slots and the two flags share 32 bits");

// A class name and the classes it is also a kind of, shared by the objects made with
// them: one entry per name and kinds, which goes with the last of its users.
struct ClassInfo {
  std::string name;
  std::vector<std::string> kinds;
  std::string key;                // its entry's: the name and the kinds, each ended by a NUL
  mutable std::size_t users = 0;  // objects of it, and one for a permanent holder
};
// The entry of that name and kinds. An object's core makes itself a user at once.
const ClassInfo& InternClass(std::string_view className, std::initializer_list<const char*> kinds);
// The same entry, held for the process's life: what a type of many objects keeps in a
// static, so that making one is no look-up.
const ClassInfo& PermanentClass(std::string_view className, std::initializer_list<const char*> kinds);
// The entries there are now.
std::size_t InternedClasses() noexcept;

// The state that every host object shares: serial, reference count, class, answered
// interfaces.
class ObjectCore {
 public:
  ObjectCore(const ObjectCore&) = delete;
  ObjectCore& operator=(const ObjectCore&) = delete;

  Serial GetSerial() const noexcept { return serial_; }
  ULONG RefCount() const noexcept { return refs_; }

  // The interface iid as the object answers it now (null when withheld or absent),
  // borrowed. This is the host's own path: neither counted nor faulted.
  CATBaseUnknown* Answer(const IID& iid) const noexcept {
    if (iid.slot >= kInterfaceSlotCount) return nullptr;
    if (answered_ & kChanged) [[unlikely]]
      return ChangesOf(this)->answers[iid.slot];
    return (answered_ >> iid.slot & 1u) ? Own(iid.slot) : nullptr;
  }
  // The same as a handle with a reference of its own; empty when not answered. An
  // interface of the object's own is counted here, as its AddRef counts it; a delegate's
  // through its own AddRef.
  CATBaseUnknown_var AnswerHandle(const IID& iid) const noexcept {
    if (iid.slot >= kInterfaceSlotCount) return {};
    if (!(answered_ & kChanged)) [[likely]] {
      CATBaseUnknown* own = (answered_ >> iid.slot & 1u) ? Own(iid.slot) : nullptr;
      if (own) const_cast<ObjectCore*>(this)->AddRefCore();
      return CATBaseUnknown_var::Adopt(own);
    }
    CATBaseUnknown* answer = Answer(iid);
    if (answer) answer->AddRef();
    return CATBaseUnknown_var::Adopt(answer);
  }

  // The control surface's changes of an object; each throws std::invalid_argument on
  // misuse instead of doing nothing.
  // From now on the object answers no iid. The identity (IID_CATBaseUnknown) cannot be
  // withheld; nor can an interface the object does not answer.
  void Withhold(const IID& iid);
  // From now on the object answers iid with other's interface iid, and holds a reference
  // of other until it goes. Refused for the identity, for an object delegating to itself
  // and when other answers no iid.
  void Delegate(const IID& iid, ObjectCore& other);
  // From now on the object is also a kind of className. A class that names a host
  // interface is refused unless the object implements that interface, so that the kind
  // test never claims what the object's type cannot give (a "CATError" that is no error).
  void AddKind(std::string className);

 protected:
  // Counted objects are what LiveObjects counts; the session, which lives as long as the
  // process, is the one permanent object.
  enum class Lifetime { Counted, Permanent };
  // The object's class (what IsA gives, and the classes it is also a kind of) and where
  // its type's interfaces lie; both outlive the object.
  ObjectCore(const ClassInfo& info, const InterfaceTable& table, Lifetime lifetime);
  ~ObjectCore();

  // Inline: every handle made or dropped counts here, where a call costs more than the count.
  ULONG AddRefCore() noexcept {
    ++liveReferences_;
    return ++refs_;
  }
  ULONG ReleaseCore() noexcept {
    assert(refs_ > 0 && liveReferences_ > 0);
    --liveReferences_;
    return --refs_;
  }
  HRESULT QueryCore(const IID& iid, void** oppv);
  CATBaseUnknown* ImplCore(CATBaseUnknown* self) const;
  int KindCore(const char* className) const;
  const char* NameCore() const noexcept { return class_->name.c_str(); }
  // The host's own switch of an implemented interface, on or off (no misuse check).
  void SetAnswered(const IID& iid, bool answered) noexcept {
    assert(iid.slot < kInterfaceSlotCount && (table_->implemented >> iid.slot & 1u));
    const std::uint32_t bit = 1u << iid.slot;
    answered_ = answered ? answered_ | bit : answered_ & ~bit;
    if (answered_ & kChanged) ChangesOf(this)->answers[iid.slot] = answered ? Own(iid.slot) : nullptr;
  }

 private:
  // What the control surface changed of one object: every answer as it is now, the kinds
  // added and the delegates it holds a reference of.
  struct Changes {
    std::array<CATBaseUnknown*, kInterfaceSlotCount> answers{};
    std::vector<std::string> kinds;
    std::vector<CATBaseUnknown*> delegates;  // one reference each, released with the object
  };
  static constexpr std::uint32_t kCounted = 1u << 31;
  static constexpr std::uint32_t kChanged = 1u << 30;  // the object has an entry in the side table
  friend long LiveReferences() noexcept;
  // The references that every object's handles hold together (LiveReferences). Defined
  // in the host's library, so that a module built with hidden symbols counts in it too.
  static long liveReferences_;

  // The interface of slot as the object's type implements it; null when it does not.
  CATBaseUnknown* Own(unsigned slot) const noexcept {
    if (!(table_->implemented >> slot & 1u)) return nullptr;
    auto* base = reinterpret_cast<char*>(const_cast<ObjectCore*>(this));
    return reinterpret_cast<CATBaseUnknown*>(base + table_->offsets[slot]);
  }
  Changes& Changed();
  // The side table's entry of an object with kChanged set.
  static Changes* ChangesOf(const ObjectCore* object) noexcept;

  const ClassInfo* class_;
  const InterfaceTable* table_;
  Serial serial_;
  ULONG refs_ = 0;
  std::uint32_t answered_;  // bit per slot answered now (without changes), kCounted and kChanged
};

// Base of a concrete host object that answers Primary and Others. Primary is the
// object's identity: GetImpl and IID_CATBaseUnknown give it.
template <class Primary, class... Others>
class HostObject : public Primary, public Others..., public ObjectCore {
 public:
  ULONG AddRef() override { return AddRefCore(); }
  ULONG Release() override {
    const ULONG left = ReleaseCore();
    if (left != 0) [[likely]] return left;
    Destroy();
    return 0;
  }
  HRESULT QueryInterface(const IID& iid, void** oppv) override { return QueryCore(iid, oppv); }
  CATBaseUnknown* GetImpl(int) override { return ImplCore(Self()); }
  int IsAKindOf(const char* className) const override { return KindCore(className); }
  const char* IsA() const override { return NameCore(); }

  CATBaseUnknown* Self() noexcept { return static_cast<Primary*>(this); }
  const CATBaseUnknown* Self() const noexcept { return static_cast<const Primary*>(this); }

 protected:
  // Out of line, so that a release that leaves references (nearly every one) saves and
  // restores no registers.
  [[gnu::noinline]] void Destroy() { delete this; }
  HostObject(const ClassInfo& info, Lifetime lifetime = Lifetime::Counted) : ObjectCore(info, Table(this), lifetime) {}
  HostObject(std::string_view className, std::initializer_list<const char*> kinds,
             Lifetime lifetime = Lifetime::Counted)
      : HostObject(InternClass(className, kinds), lifetime) {}
  ~HostObject() override = default;

 private:
  // The type's table, made from the first object (the offsets of a type's bases are the
  // same in every object of it).
  static const InterfaceTable& Table(HostObject* object) {
    static const InterfaceTable table = [object] {
      InterfaceTable made;
      const auto* core = reinterpret_cast<const char*>(static_cast<ObjectCore*>(object));
      const auto note = [&](unsigned slot, CATBaseUnknown* iface) {
        assert(slot < kInterfaceSlotCount);
        made.offsets[slot] = static_cast<std::int32_t>(reinterpret_cast<const char*>(iface) - core);
        made.implemented |= 1u << slot;
      };
      CATBaseUnknown* self = static_cast<Primary*>(object);
      note(IID_CATBaseUnknown.slot, self);
      note(Primary::ClassId().slot, self);
      (note(Others::ClassId().slot, static_cast<CATBaseUnknown*>(static_cast<Others*>(object))), ...);
      return made;
    }();
    return table;
  }
};

// An owning pointer to a concrete host object: holds one reference.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // A handle on the object, with a reference of its own (the host's own path: no query).
  CATBaseUnknown_var Handle() const {
    if (!p_) return CATBaseUnknown_var();
    p_->AddRef();
    return CATBaseUnknown_var::Adopt(p_->Self());
  }
  // A typed handle on the object's interface I, with a reference of its own (no query).
  template <class I>
  CATInterfaceVar<I> As() const {
    if (!p_) return {};
    p_->AddRef();
    return CATInterfaceVar<I>::AdoptInterface(static_cast<I*>(p_));
  }

 private:
  T* p_ = nullptr;
};

// A new object of type T. A type that allocates its objects itself (those of a document,
// from the document's pool) has a static New<T> taking the same arguments.
template <class T, class... A>
Ref<T> Make(A&&... args) {
  if constexpr (requires { T::template New<T>(std::forward<A>(args)...); })
    return Ref<T>(T::template New<T>(std::forward<A>(args)...));
  else
    return Ref<T>(new T(std::forward<A>(args)...));
}

// The core of a host object given by any of its interfaces; null for what is no host object.
ObjectCore* CoreOf(CATBaseUnknown* object) noexcept;
const ObjectCore* CoreOf(const CATBaseUnknown* object) noexcept;

}  // namespace vlx::host
