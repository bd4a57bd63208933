#include "VorlixMemory.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

// Under the address sanitizer, and in builds with assertions (which valgrind checks),
// every block comes from malloc, so that those tools see each use of a freed block.
#if defined(__SANITIZE_ADDRESS__)
#define VLX_MEMORY_POOLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLX_MEMORY_POOLED 0
#endif
#endif
#ifndef VLX_MEMORY_POOLED
#ifdef NDEBUG
#define VLX_MEMORY_POOLED 1
#else
#define VLX_MEMORY_POOLED 0
#endif
#endif

namespace Vorlix {
namespace {

// Each block starts with a header that records its size; the caller's part follows,
// aligned as malloc aligns.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::size_t));

std::atomic<std::size_t> liveBlocks{0};
std::atomic<std::size_t> liveBytes{0};

#if VLX_MEMORY_POOLED
// Small blocks (the data model's objects and their counts) come from slots of a few
// sizes, multiples of the header, kept per thread: a freed slot goes to the list of free
// slots of its size in the thread that frees it, and the next block of that size taken
// in that thread reuses it. Slots are cut from chunks that stay with the process: the
// memory of freed small blocks is kept for reuse, never given back.
constexpr std::size_t kSizes = 10;                   // slots of 16, 32, ... 160 bytes
constexpr std::size_t kPooled = kHeader * kSizes;    // the largest slot, header included
constexpr std::size_t kChunk = std::size_t{1} << 20;  // bytes cut into slots at a time

struct FreeSlot {
  FreeSlot* next;
};

// Trivial, so that every thread's starts zeroed and needs no destruction.
struct Pool {
  FreeSlot* free[kSizes + 1];
  std::byte* next;
  std::byte* end;
};
[[gnu::tls_model("initial-exec")]] thread_local Pool pool;

// Every chunk, so that the memory of a thread's free slots stays reachable after the
// thread ends (the leak checkers see no block lost).
void KeepChunk(void* chunk) {
  static std::mutex* mutex = new std::mutex;
  static std::vector<void*>* chunks = new std::vector<void*>;
  const std::lock_guard<std::mutex> lock(*mutex);
  chunks->push_back(chunk);
}

[[gnu::noinline]] std::byte* Cut(std::size_t bytes) {
  if (static_cast<std::size_t>(pool.end - pool.next) < bytes) {
    void* chunk = std::malloc(kChunk);
    if (!chunk) throw std::bad_alloc();
    try {
      KeepChunk(chunk);
    } catch (...) {
      std::free(chunk);
      throw;
    }
    pool.next = static_cast<std::byte*>(chunk);
    pool.end = pool.next + kChunk;
  }
  std::byte* slot = pool.next;
  pool.next += bytes;
  return slot;
}

void* Take(std::size_t total) {
  const std::size_t size = (total + kHeader - 1) / kHeader;
  if (FreeSlot* slot = pool.free[size]) {
    pool.free[size] = slot->next;
    return slot;
  }
  return Cut(size * kHeader);
}

void Give(void* raw, std::size_t total) noexcept {
  const std::size_t size = (total + kHeader - 1) / kHeader;
  auto* slot = static_cast<FreeSlot*>(raw);
  slot->next = pool.free[size];
  pool.free[size] = slot;
}
#endif

}  // namespace

void* Memory::Allocate(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - kHeader) throw std::bad_alloc();
#if VLX_MEMORY_POOLED
  void* raw = size + kHeader <= kPooled ? Take(size + kHeader) : std::malloc(size + kHeader);
#else
  void* raw = std::malloc(size + kHeader);
#endif
  if (!raw) throw std::bad_alloc();
  *static_cast<std::size_t*>(raw) = size;
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  liveBytes.fetch_add(size, std::memory_order_relaxed);
  return static_cast<std::byte*>(raw) + kHeader;
}

void Memory::Deallocate(void* block) noexcept {
  if (!block) return;
  void* raw = static_cast<std::byte*>(block) - kHeader;
  const std::size_t size = *static_cast<std::size_t*>(raw);
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  liveBytes.fetch_sub(size, std::memory_order_relaxed);
#if VLX_MEMORY_POOLED
  if (size + kHeader <= kPooled) {
    Give(raw, size + kHeader);
    return;
  }
#endif
  std::free(raw);
}

std::size_t Memory::LiveBlocks() noexcept { return liveBlocks.load(std::memory_order_relaxed); }
std::size_t Memory::LiveBytes() noexcept { return liveBytes.load(std::memory_order_relaxed); }

}  // namespace Vorlix
