// What every object of a document shares: a link to its document that the document
// clears when it goes, however the object was made and whoever still holds it; and the
// owning collection that documents and containers keep their objects in.
//
// Threading: host thread only.
#pragma once

#include <list>
#include <memory>
#include <unordered_map>

#include "ObjectCore.h"

class CATDocument;

namespace vlx::host {

class Document;

// The link between a document and its objects; document is null once it is gone.
struct DocumentLink {
  Document* document;
};

// An object that belongs to a document, or (document null) to none.
class DocumentMember {
 public:
  // The owning document; null when there is none or it is gone.
  Document* OwnerDocument() const noexcept { return link_ ? link_->document : nullptr; }

 protected:
  explicit DocumentMember(Document* document);
  ~DocumentMember() = default;
  // CATILinkableObject::GetDocument for the object of serial self: counted and faultable.
  CATDocument* LinkedDocument(Serial self) const;

 private:
  std::shared_ptr<const DocumentLink> link_;
};

// Objects owned in the order they were added, each holding one reference; removal is O(1).
template <class T>
class Owned {
 public:
  T* Add(Ref<T> object) {
    T* raw = object.get();
    items_.push_back(std::move(object));
    try {
      where_.emplace(raw, std::prev(items_.end()));
    } catch (...) {
      items_.pop_back();
      throw;
    }
    return raw;
  }
  // False when the object is none of these.
  bool Remove(const T* object) {
    const auto it = where_.find(object);
    if (it == where_.end()) return false;
    Ref<T> gone = std::move(*it->second);  // released after the bookkeeping
    items_.erase(it->second);
    where_.erase(it);
    return true;
  }
  bool Contains(const T* object) const { return where_.count(object) != 0; }
  std::size_t Size() const noexcept { return items_.size(); }
  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

 private:
  std::list<Ref<T>> items_;
  std::unordered_map<const T*, typename std::list<Ref<T>>::iterator> where_;
};

}  // namespace vlx::host
