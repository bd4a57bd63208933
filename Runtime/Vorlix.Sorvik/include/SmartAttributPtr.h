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

  // The same record, or both empty: nothing happens. Otherwise the held record is
  // released and the other's record taken with a reference of its own.
  SmartAttributPtr& operator=(const SmartAttributPtr& other) noexcept {
    if (p_ == other.p_) return *this;
    if (p_) p_->Release();
    p_ = other.p_;
    if (p_) p_->AddRef();
    return *this;
  }
  // As copy assignment, with the other's reference handed over instead of a new one.
  SmartAttributPtr& operator=(SmartAttributPtr&& other) noexcept {
    if (this == &other) return *this;
    if (p_ == other.p_) {
      other.Reset();  // keep one reference: ours
      return *this;
    }
    if (p_) p_->Release();
    p_ = std::exchange(other.p_, nullptr);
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
