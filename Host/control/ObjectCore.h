// How the host stand-in implements its objects: one C++ object per host object, which
// derives from every interface it answers (COM style). A query is one array access; an
// interface can be withheld or delegated per object at run time. Every object carries a
// serial number that is never reused, by which fault plans name it.
//
// Threading: host thread only.
#pragma once

#include <array>
#include <cassert>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CATBaseUnknown.h"
#include "VLXSeam.h"

namespace vlx::host {

using seam::Fault;
using seam::Outcome;
using seam::Serial;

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
    return iid.slot < kInterfaceSlotCount ? answers_[iid.slot] : nullptr;
  }
  // The same as a handle with a reference of its own; empty when not answered.
  CATBaseUnknown_var AnswerHandle(const IID& iid) const noexcept {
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
  // className is what IsA gives; kinds are the classes it is also a kind of.
  ObjectCore(std::string className, std::initializer_list<const char*> kinds, Lifetime lifetime);
  ~ObjectCore();

  ULONG AddRefCore() noexcept;
  ULONG ReleaseCore() noexcept;
  HRESULT QueryCore(const IID& iid, void** oppv);
  CATBaseUnknown* ImplCore(CATBaseUnknown* self) const;
  int KindCore(const char* className) const;
  const char* NameCore() const noexcept { return className_.c_str(); }
  // Records that the object's type implements the interface of slot, and answers it.
  void Implement(unsigned slot, CATBaseUnknown* iface) noexcept {
    assert(slot < kInterfaceSlotCount);
    own_[slot] = answers_[slot] = iface;
  }
  // The host's own switch of an implemented interface, on or off (no misuse check).
  void SetAnswered(const IID& iid, bool answered) noexcept {
    assert(iid.slot < kInterfaceSlotCount);
    answers_[iid.slot] = answered ? own_[iid.slot] : nullptr;
  }

 private:
  std::array<CATBaseUnknown*, kInterfaceSlotCount> answers_{};
  std::array<CATBaseUnknown*, kInterfaceSlotCount> own_{};  // what the C++ type implements
  std::string className_;
  std::vector<std::string> kinds_;
  std::vector<CATBaseUnknown*> delegates_;  // one reference each, released with the object
  Serial serial_;
  ULONG refs_ = 0;
  bool counted_;
};

// Base of a concrete host object that answers Primary and Others. Primary is the
// object's identity: GetImpl and IID_CATBaseUnknown give it.
template <class Primary, class... Others>
class HostObject : public Primary, public Others..., public ObjectCore {
 public:
  ULONG AddRef() override { return AddRefCore(); }
  ULONG Release() override {
    const ULONG left = ReleaseCore();
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(const IID& iid, void** oppv) override { return QueryCore(iid, oppv); }
  CATBaseUnknown* GetImpl(int) override { return ImplCore(Self()); }
  int IsAKindOf(const char* className) const override { return KindCore(className); }
  const char* IsA() const override { return NameCore(); }

  CATBaseUnknown* Self() noexcept { return static_cast<Primary*>(this); }
  const CATBaseUnknown* Self() const noexcept { return static_cast<const Primary*>(this); }

 protected:
  HostObject(std::string className, std::initializer_list<const char*> kinds,
             Lifetime lifetime = Lifetime::Counted)
      : ObjectCore(std::move(className), kinds, lifetime) {
    Implement(IID_CATBaseUnknown.slot, Self());
    Implement(Primary::ClassId().slot, Self());
    (Implement(Others::ClassId().slot, static_cast<CATBaseUnknown*>(static_cast<Others*>(this))), ...);
  }
  ~HostObject() override = default;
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

template <class T, class... A>
Ref<T> Make(A&&... args) {
  return Ref<T>(new T(std::forward<A>(args)...));
}

// The core of a host object given by any of its interfaces; null for what is no host object.
ObjectCore* CoreOf(CATBaseUnknown* object) noexcept;
const ObjectCore* CoreOf(const CATBaseUnknown* object) noexcept;

}  // namespace vlx::host
