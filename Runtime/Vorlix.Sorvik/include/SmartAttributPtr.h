// The maker's reference-counting handle of a record (T offers AddRef and Release).
#pragma once

#include <utility>

template <class T>
class SmartAttributPtr {
 public:
  SmartAttributPtr() noexcept = default;
  // Takes a reference of p (empty when p is null).
  explicit SmartAttributPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  SmartAttributPtr(const SmartAttributPtr& other) noexcept : SmartAttributPtr(other.p_) {}
  SmartAttributPtr(SmartAttributPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~SmartAttributPtr() {
    if (p_) p_->Release();
  }

  // The same record, or both empty: nothing happens. Otherwise the other's record is
  // taken with a reference of its own and then the held record released. The order
  // matters: other may live inside the held record, which the release may destroy.
  SmartAttributPtr& operator=(const SmartAttributPtr& other) noexcept {
    if (p_ == other.p_) return *this;
    T* const taken = other.p_;
    if (taken) taken->AddRef();
    if (T* const held = std::exchange(p_, taken)) held->Release();
    return *this;
  }
  // As copy assignment, with the other's reference handed over instead of a new one;
  // other is emptied before the held record is released, for the same reason. For the
  // same record the count drops by the one reference that other held; assigning a
  // handle to itself changes nothing.
  SmartAttributPtr& operator=(SmartAttributPtr&& other) noexcept {
    T* const taken = std::exchange(other.p_, nullptr);
    if (T* const held = std::exchange(p_, taken)) held->Release();
    return *this;
  }

  void Reset() noexcept {
    if (T* held = std::exchange(p_, nullptr)) held->Release();
  }

  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* get() const noexcept { return p_; }
  bool IsNull() const noexcept { return p_ == nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
