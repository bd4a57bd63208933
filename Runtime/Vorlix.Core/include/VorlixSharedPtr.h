// The core library's reference-counted pointer and its fixed-size array, as the data
// model holds its objects. The count lives in its own 4-byte block from
// Vorlix::Memory; it is a plain integer: a pointer, its copies and the arrays that hold
// them are used from one thread at a time. The object is destroyed through its virtual
// deleting destructor, which gives its memory back to Vorlix::Memory as well.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "VorlixMemory.h"

namespace Vorlix {

template <class T>
class SharedPtr {
 public:
  SharedPtr() noexcept = default;

  // Takes ownership of object; null gives an empty pointer without a count block. When
  // the count block cannot be had, the object is destroyed and std::bad_alloc thrown,
  // so it is never lost.
  explicit SharedPtr(T* object) : object_(object) {
    if (!object_) return;
    try {
      count_ = ::new (Memory::Allocate(sizeof(std::uint32_t))) std::uint32_t(1);
    } catch (...) {
      delete object_;
      object_ = nullptr;
      throw;
    }
  }

  SharedPtr(const SharedPtr& other) noexcept : object_(other.object_), count_(other.count_) {
    if (count_) ++*count_;
  }

  // Shares the object of a pointer to a derived class (a record held as user data).
  template <class U>
    requires std::is_convertible_v<U*, T*>
  SharedPtr(const SharedPtr<U>& other) noexcept : object_(other.object_), count_(other.count_) {  // NOLINT
    if (count_) ++*count_;
  }

  // The other's reference is taken before this one's is let go: releasing may destroy
  // the object that holds `other`, and a destructor that looks at this pointer finds
  // it already holding the new object.
  SharedPtr& operator=(const SharedPtr& other) noexcept {
    if (this == &other) return *this;
    if (other.count_) ++*other.count_;
    T* oldObject = object_;
    std::uint32_t* oldCount = count_;
    object_ = other.object_;
    count_ = other.count_;
    Release(oldObject, oldCount);
    return *this;
  }

  ~SharedPtr() { Reset(); }

  // Lets go of the object (destroying it when this was its last pointer); afterwards
  // the pointer is empty.
  void Reset() noexcept {
    T* object = object_;
    std::uint32_t* count = count_;
    object_ = nullptr;
    count_ = nullptr;
    Release(object, count);
  }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // The number of pointers that share the object; 0 for an empty pointer.
  std::uint32_t UseCount() const noexcept { return count_ ? *count_ : 0; }

  // Identity: the two hold the same object (or are both empty).
  friend bool operator==(const SharedPtr& a, const SharedPtr& b) noexcept { return a.object_ == b.object_; }

 private:
  template <class U>
  friend class SharedPtr;

  static void Release(T* object, std::uint32_t* count) noexcept {
    if (!count || --*count != 0) return;
    if (object) delete object;
    Memory::Deallocate(count);
  }

  T* object_ = nullptr;
  std::uint32_t* count_ = nullptr;
};

// A fixed-size array of SharedPtr in one block from Vorlix::Memory. There is no spare
// capacity: growing allocates a block of exactly the new size, shrinking keeps the
// block (its places beyond Size() empty). Element access makes no bounds test.
template <class T>
class SharedPtrArray {
 public:
  using Element = SharedPtr<T>;

  SharedPtrArray() noexcept = default;
  SharedPtrArray(const SharedPtrArray&) = delete;
  SharedPtrArray& operator=(const SharedPtrArray&) = delete;
  ~SharedPtrArray() { Destroy(); }

  std::uint32_t Size() const noexcept { return size_; }
  Element& operator[](std::uint32_t i) noexcept { return storage_[i]; }
  const Element& operator[](std::uint32_t i) const noexcept { return storage_[i]; }

  // Releases every element in index order and frees the block; the array is then empty.
  void Destroy() noexcept {
    Element* storage = storage_;
    const std::uint32_t size = size_;
    storage_ = nullptr;
    size_ = 0;
    ReleaseBlock(storage, size);
  }

  // n empty elements in a new block, the current ones released (nothing when n is
  // already the size). The new block is had first: when it cannot be, the array is
  // left as it was.
  void Allocate(std::uint32_t n) {
    if (n == size_) return;
    Element* fresh = NewBlock(n);
    Element* old = storage_;
    const std::uint32_t oldSize = size_;
    storage_ = fresh;
    size_ = n;
    ReleaseBlock(old, oldSize);
  }

  // Growing keeps the elements (the same objects at the same indices, with the counts
  // they had) and adds empty ones; shrinking releases the elements from n on.
  void Resize(std::uint32_t n) {
    if (size_ == 0) {
      Allocate(n);
    } else if (n > size_) {
      Element* fresh = NewBlock(n);
      for (std::uint32_t i = 0; i < size_; ++i) fresh[i] = storage_[i];
      Element* old = storage_;
      const std::uint32_t oldSize = size_;
      storage_ = fresh;
      size_ = n;
      ReleaseBlock(old, oldSize);
    } else if (n < size_) {
      const std::uint32_t oldSize = size_;
      size_ = n;
      for (std::uint32_t i = n; i < oldSize; ++i) storage_[i].Reset();
    }
  }

 private:
  static Element* NewBlock(std::uint32_t n) {
    if (n == 0) return nullptr;
    auto* block = static_cast<Element*>(Memory::Allocate(sizeof(Element) * n));
    for (std::uint32_t i = 0; i < n; ++i) ::new (block + i) Element();
    return block;
  }

  // Places of a block beyond `size` (left by a shrink) are empty and need no release.
  static void ReleaseBlock(Element* block, std::uint32_t size) noexcept {
    for (std::uint32_t i = 0; i < size; ++i) block[i].~Element();
    Memory::Deallocate(block);
  }

  Element* storage_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace Vorlix
