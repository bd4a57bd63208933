// The pool of a document's objects and the link that ties each of them to its document.
#include "HostMember.h"

#include <algorithm>

#include "HostDocument.h"
#include "HostOperations.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VLX_POISON(memory, size) ASAN_POISON_MEMORY_REGION(memory, size)
#define VLX_UNPOISON(memory, size) ASAN_UNPOISON_MEMORY_REGION(memory, size)
#else
#define VLX_POISON(memory, size) ((void)(memory), (void)(size))
#define VLX_UNPOISON(memory, size) ((void)(memory), (void)(size))
#endif

namespace vlx::host {

// ---- the pool of a document's objects ------------------------------------------------------------

namespace {
// The first chunk holds a few objects, so that small documents stay small; each next one
// is twice the last, up to the largest.
constexpr std::size_t kFirstChunk = std::size_t{4} << 10;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;
}  // namespace

DocumentLink::~DocumentLink() {
  for (const auto& [chunk, size] : chunks_) {
    VLX_UNPOISON(chunk, size);
    ::operator delete (chunk, std::align_val_t{kLine});  // unsized: clang declares no sized form by default
  }
}

void* DocumentLink::Allocate(std::size_t size) {
  void* memory = nullptr;
  if (size > kLargest) {
    memory = ::operator new(size);
  } else if (FreeBlock* block = free_[size / kAlignment - 1]) {
    VLX_UNPOISON(block, size);
    free_[size / kAlignment - 1] = block->next;
    memory = block;
  } else {
    if (static_cast<std::size_t>(end_ - next_) < size) {
      chunkSize_ = chunkSize_ == 0 ? kFirstChunk : std::min(chunkSize_ * 2, kLargestChunk);
      chunks_.reserve(chunks_.size() + 1);  // may throw: before the chunk is made
      void* chunk = ::operator new (chunkSize_, std::align_val_t{kLine});
      chunks_.emplace_back(chunk, chunkSize_);
      next_ = static_cast<char*>(chunk);
      end_ = next_ + chunkSize_;
      // What a chunk's tail cannot serve any more is lost until the link goes: at most
      // one object's size per chunk.
      VLX_POISON(next_, chunkSize_);
    }
    memory = next_;
    next_ += size;
    VLX_UNPOISON(memory, size);
  }
  ++holds_;
  return memory;
}

void DocumentLink::Free(void* memory, std::size_t size) noexcept {
  if (size > kLargest) {
    ::operator delete(memory);
  } else {
    auto* block = static_cast<FreeBlock*>(memory);
    block->next = free_[size / kAlignment - 1];
    free_[size / kAlignment - 1] = block;
    VLX_POISON(block, size);
  }
  Drop();
}

// ---- members of a document -------------------------------------------------------------------------

namespace {
// Each allocation ends with the link it came from (null: none), so that its memory can be
// given back after the object's destructor ran. In a pool, objects lie end to end: a walk
// of a large assembly is bound by the lines it brings in, fewer when objects are packed
// than when each is rounded up to whole lines.
constexpr std::size_t kLink = sizeof(DocumentLink*);
static_assert(kLink <= DocumentLink::kAlignment);

std::size_t LinkAt(std::size_t size) {
  return (size + DocumentLink::kAlignment - 1) / DocumentLink::kAlignment * DocumentLink::kAlignment;
}
std::size_t Total(std::size_t size) { return LinkAt(size) + kLink; }
}  // namespace

void* DocumentMember::Allocate(Document* document, std::size_t size) {
  DocumentLink* link = document ? document->Link() : nullptr;
  void* memory = link ? link->Allocate(Total(size)) : ::operator new(Total(size));
  *reinterpret_cast<DocumentLink**>(static_cast<char*>(memory) + LinkAt(size)) = link;
  return memory;
}

void DocumentMember::operator delete(void* memory, std::size_t size) noexcept {
  if (!memory) return;
  DocumentLink* link = *reinterpret_cast<DocumentLink**>(static_cast<char*>(memory) + LinkAt(size));
  if (link)
    link->Free(memory, Total(size));
  else
    ::operator delete(memory);
}

DocumentMember::DocumentMember(Document* document) noexcept : link_(document ? document->Link() : nullptr) {
  if (link_) link_->Hold();
}

DocumentMember::~DocumentMember() {
  if (link_) link_->Drop();
}

CATDocument* DocumentMember::LinkedDocument(Serial self) const {
  if (op::GetDocument.Enter([self] { return self; }) != Outcome::Proceed) return nullptr;
  Document* document = OwnerDocument();
  return document ? static_cast<CATDocument*>(document) : nullptr;
}

}  // namespace vlx::host
