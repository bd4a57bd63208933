// A set of borrowed object pointers kept in the order they were added, with O(1)
// insertion, look-up and removal: what features keep of their components and links.
// An empty set (most are) takes one pointer; the set is made on its first addition.
//
// Threading: host thread only.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

namespace vlx::host {

template <class T>
class LinkSet {
 public:
  // False when object is in the set already.
  bool Add(T* object) {
    if (!set_) set_ = std::make_unique<Set>();
    if (set_->where.count(object)) return false;
    set_->items.push_back(object);
    try {
      set_->where.emplace(object, std::prev(set_->items.end()));
    } catch (...) {
      set_->items.pop_back();
      throw;
    }
    return true;
  }
  // False when object is not in the set.
  bool Remove(const T* object) noexcept {
    if (!set_) return false;
    const auto it = set_->where.find(object);
    if (it == set_->where.end()) return false;
    set_->items.erase(it->second);
    set_->where.erase(it);
    return true;
  }
  bool Contains(const T* object) const { return set_ && set_->where.count(object) != 0; }
  std::size_t Size() const noexcept { return set_ ? set_->items.size() : 0; }
  bool Empty() const noexcept { return Size() == 0; }
  T* Front() const noexcept { return Empty() ? nullptr : set_->items.front(); }
  auto begin() const noexcept { return Items().begin(); }
  auto end() const noexcept { return Items().end(); }

 private:
  struct Set {
    std::list<T*> items;
    std::unordered_map<const T*, typename std::list<T*>::iterator> where;
  };
  const std::list<T*>& Items() const noexcept {
    static const std::list<T*> kNone;
    return set_ ? set_->items : kNone;
  }

  std::unique_ptr<Set> set_;
};

}  // namespace vlx::host
