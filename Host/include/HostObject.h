// How the host stand-in implements its objects: one C++ object per host object, which
// derives from every interface it answers (COM style). A query is one array access; an
// interface can be withheld per object at run time.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CATBaseUnknown.h"

namespace vlx::host {

// The state that every host object shares: reference count, class, answered interfaces.
class ObjectCore {
 public:
  ObjectCore(const ObjectCore&) = delete;
  ObjectCore& operator=(const ObjectCore&) = delete;

  ULONG RefCount() const noexcept { return refs_; }
  // From now on the object answers no iid (it still exists, and so do its other interfaces).
  void Withhold(const IID& iid) noexcept { answers_.at(iid.slot) = nullptr; }
  // From now on the object answers iid with other's interface iid, and holds a reference
  // of other until it goes; when other answers no iid, the object withholds it. The
  // identity (IID_CATBaseUnknown) is never delegated.
  void Delegate(const IID& iid, ObjectCore& other);
  // From now on the object is also a kind of className.
  void AddKind(std::string className) { kinds_.push_back(std::move(className)); }

 protected:
  // className is what IsA gives; kinds are the classes it is also a kind of.
  ObjectCore(std::string className, std::initializer_list<const char*> kinds);
  ~ObjectCore();

  ULONG AddRefCore() noexcept;
  ULONG ReleaseCore() noexcept;
  HRESULT QueryCore(const IID& iid, void** oppv, const CATBaseUnknown* self);
  CATBaseUnknown* ImplCore(CATBaseUnknown* self) const;
  int KindCore(const char* className, const CATBaseUnknown* self) const;
  const char* NameCore() const noexcept { return className_.c_str(); }
  void Answer(unsigned slot, CATBaseUnknown* iface) noexcept { answers_.at(slot) = iface; }

 private:
  std::array<CATBaseUnknown*, kInterfaceSlotCount> answers_{};
  std::string className_;
  std::vector<std::string> kinds_;
  std::vector<CATBaseUnknown*> delegates_;  // one reference each, released with the object
  ULONG refs_ = 0;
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
  HRESULT QueryInterface(const IID& iid, void** oppv) override { return QueryCore(iid, oppv, Self()); }
  CATBaseUnknown* GetImpl(int) override { return ImplCore(Self()); }
  int IsAKindOf(const char* className) const override { return KindCore(className, Self()); }
  const char* IsA() const override { return NameCore(); }

  CATBaseUnknown* Self() noexcept { return static_cast<Primary*>(this); }
  const CATBaseUnknown* Self() const noexcept { return static_cast<const Primary*>(this); }

 protected:
  HostObject(std::string className, std::initializer_list<const char*> kinds)
      : ObjectCore(std::move(className), kinds) {
    Answer(IID_CATBaseUnknown.slot, Self());
    Answer(Primary::ClassId().slot, Self());
    (Answer(Others::ClassId().slot, static_cast<CATBaseUnknown*>(static_cast<Others*>(this))), ...);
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
  // A handle on the object, with a reference of its own.
  CATBaseUnknown_var Handle() const;

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> Make(A&&... args) {
  return Ref<T>(new T(std::forward<A>(args)...));
}

template <class T>
CATBaseUnknown_var Ref<T>::Handle() const {
  if (!p_) return CATBaseUnknown_var();
  p_->AddRef();
  return CATBaseUnknown_var::Adopt(p_->Self());
}

}  // namespace vlx::host
