// What every object of a document shares: a link to its document that the document
// clears when it goes, however the object was made and whoever still holds it; the pool
// the document's objects are allocated from; and the owning collection that documents
// and containers keep their objects in.
//
// Threading: host thread only.
#pragma once

#include <algorithm>
#include <array>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ObjectCore.h"

class CATDocument;

namespace vlx::host {

class Document;

// The link between a document and its objects (document is null once it is gone), and
// the pool that the document's objects are allocated from, so that they lie together and
// go with few calls of the allocator. The document, every object linked to it and every
// allocation from the pool hold it once: it goes with the last of them, so an object may
// outlive its document.
class DocumentLink {
 public:
  // Allocations are aligned to, and rounded up to, this many bytes.
  static constexpr std::size_t kAlignment = 8;
  // Chunks start on a cache line.
  static constexpr std::size_t kLine = 64;

  explicit DocumentLink(Document* owner) noexcept : document(owner) {}
  DocumentLink(const DocumentLink&) = delete;
  DocumentLink& operator=(const DocumentLink&) = delete;

  Document* document;

  void Hold() noexcept { ++holds_; }
  // Deletes the link when this was its last hold.
  void Drop() noexcept {
    if (--holds_ == 0) delete this;
  }
  // size bytes (a multiple of kAlignment) from the pool; the allocation holds the link.
  void* Allocate(std::size_t size);
  // Gives back what Allocate gave for that size, and drops its hold.
  void Free(void* memory, std::size_t size) noexcept;

  // Room kept beside owner for an object not made yet (see DocumentMember::Room), and
  // taken back (null when there is none).
  void KeepRoom(const void* owner, void* room) { rooms_.emplace(owner, room); }
  void* TakeRoom(const void* owner) noexcept {
    const auto found = rooms_.find(owner);
    if (found == rooms_.end()) return nullptr;
    void* room = found->second;
    rooms_.erase(found);
    return room;
  }

 private:
  // Sizes up to this are served from free lists, one per multiple of kAlignment; larger
  // ones by the allocator.
  static constexpr std::size_t kLargest = 1024;
  struct FreeBlock {
    FreeBlock* next;
  };
  ~DocumentLink();

  std::size_t holds_ = 1;  // the document's
  std::array<FreeBlock*, kLargest / kAlignment> free_{};
  char* next_ = nullptr;  // the untouched rest of the newest chunk
  char* end_ = nullptr;
  std::size_t chunkSize_ = 0;  // grows with the document, from a few objects' worth
  std::vector<std::pair<void*, std::size_t>> chunks_;
  boost::unordered_flat_map<const void*, void*> rooms_;
};

// Drops a hold of a link.
struct LinkDrop {
  void operator()(DocumentLink* link) const noexcept { link->Drop(); }
};
using LinkHold = std::unique_ptr<DocumentLink, LinkDrop>;

// An object that belongs to a document, or (document null) to none. Such objects are
// made with New (which Make calls), in their document's pool when they have one; one
// made with new is the allocator's.
class DocumentMember {
 public:
  // The owning document; null when there is none or it is gone.
  Document* OwnerDocument() const noexcept { return link_ ? link_->document : nullptr; }

  // A new T(document, args...), in document's pool (by the allocator when document is null).
  template <class T, class... A>
  static T* New(Document* document, A&&... args) {
    static_assert(alignof(T) <= DocumentLink::kAlignment);
    void* memory = Allocate(document, sizeof(T));
    try {
      return ::new (memory) T(document, std::forward<A>(args)...);
    } catch (...) {
      operator delete(memory, sizeof(T));
      throw;
    }
  }
  // Room for one T in document's pool, made later by NewIn: so that an object made after
  // others can lie before them. Given back with operator delete(room, sizeof(T)).
  template <class T>
  static void* Room(Document* document) {
    return Allocate(document, sizeof(T));
  }
  // A new T(document, args...) in room, which Room<T>(document) gave.
  template <class T, class... A>
  static T* NewIn(void* room, Document* document, A&&... args) {
    try {
      return ::new (room) T(document, std::forward<A>(args)...);
    } catch (...) {
      operator delete(room, sizeof(T));
      throw;
    }
  }
  // Gives back an object's memory to its pool (or to the allocator).
  static void operator delete(void* memory, std::size_t size) noexcept;
  // An object made with new instead: by the allocator, whatever its document.
  static void* operator new(std::size_t size) { return Allocate(nullptr, size); }

 protected:
  explicit DocumentMember(Document* document) noexcept;
  DocumentMember(const DocumentMember&) = delete;
  DocumentMember& operator=(const DocumentMember&) = delete;
  ~DocumentMember();
  // CATILinkableObject::GetDocument for the object of serial self: counted and faultable.
  CATDocument* LinkedDocument(Serial self) const;
  // The link the object holds (its pool's); null for one made by the allocator.
  DocumentLink* Pool() const noexcept { return link_; }

 private:
  static void* Allocate(Document* document, std::size_t size);

  DocumentLink* link_;  // one hold, or null
};

// Objects owned in the order they were added, each holding one reference; removal is
// O(1). The objects are kept in a vector beside a flat index of their places in it (no
// allocation per object); a removed one leaves a gap, which the iteration skips and a
// later addition closes up once gaps are most of the vector. So removal while iterating
// is safe, addition is not. Look-ups never touch the object: a pointer to one that is
// gone may be asked for.
template <class T>
class Owned {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Ref<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = const Ref<T>*;
    using reference = const Ref<T>&;
    Iterator() noexcept = default;
    Iterator(pointer at, pointer end) noexcept : at_(at), end_(end) { Skip(); }
    reference operator*() const noexcept { return *at_; }
    pointer operator->() const noexcept { return at_; }
    Iterator& operator++() noexcept {
      ++at_;
      Skip();
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at_ == b.at_; }

   private:
    void Skip() noexcept {
      while (at_ != end_ && !*at_) ++at_;
    }
    pointer at_ = nullptr;
    pointer end_ = nullptr;
  };

  T* Add(Ref<T> object) {
    T* raw = object.get();
    if (items_.size() - where_.size() > items_.size() / 2 && items_.size() >= 16) Compact();
    if (items_.size() >= UINT32_MAX) throw std::length_error("too many objects in one collection");
    if (items_.size() == items_.capacity())  // may throw: before anything changes
      items_.reserve(std::max<std::size_t>(16, items_.capacity() * 2));
    where_.emplace(raw, static_cast<std::uint32_t>(items_.size()));
    items_.push_back(std::move(object));  // cannot throw: room was made
    return raw;
  }
  // False when the object is none of these.
  bool Remove(const T* object) {
    const auto it = where_.find(object);
    if (it == where_.end()) return false;
    Ref<T> gone = std::move(items_[it->second]);  // released after the bookkeeping
    where_.erase(it);
    return true;
  }
  bool Contains(const T* object) const { return where_.contains(object); }
  std::size_t Size() const noexcept { return where_.size(); }
  Iterator begin() const noexcept { return {items_.data(), items_.data() + items_.size()}; }
  Iterator end() const noexcept { return {items_.data() + items_.size(), items_.data() + items_.size()}; }

 private:
  // Moves the objects over the gaps; their places change, not their order.
  void Compact() noexcept {
    std::size_t kept = 0;
    for (Ref<T>& item : items_) {
      if (!item) continue;
      if (const auto it = where_.find(item.get()); it != where_.end()) it->second = static_cast<std::uint32_t>(kept);
      if (&items_[kept] != &item) items_[kept] = std::move(item);
      ++kept;
    }
    items_.resize(kept);
  }

  std::vector<Ref<T>> items_;  // in order of addition; null where one was removed
  boost::unordered_flat_map<const T*, std::uint32_t> where_;
};

}  // namespace vlx::host
