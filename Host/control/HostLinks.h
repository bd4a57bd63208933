// A set of borrowed object pointers kept in the order they were added, with O(1)
// insertion, look-up and removal: what features keep of their components and links.
//
// Threading: host thread only.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>

namespace vlx::host {

template <class T>
class LinkSet {
 public:
  // False when object is in the set already.
  bool Add(T* object) {
    if (where_.count(object)) return false;
    items_.push_back(object);
    try {
      where_.emplace(object, std::prev(items_.end()));
    } catch (...) {
      items_.pop_back();
      throw;
    }
    return true;
  }
  // False when object is not in the set.
  bool Remove(const T* object) noexcept {
    const auto it = where_.find(object);
    if (it == where_.end()) return false;
    items_.erase(it->second);
    where_.erase(it);
    return true;
  }
  bool Contains(const T* object) const { return where_.count(object) != 0; }
  std::size_t Size() const noexcept { return items_.size(); }
  bool Empty() const noexcept { return items_.empty(); }
  T* Front() const noexcept { return items_.empty() ? nullptr : items_.front(); }
  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

 private:
  std::list<T*> items_;
  std::unordered_map<const T*, typename std::list<T*>::iterator> where_;
};

}  // namespace vlx::host
