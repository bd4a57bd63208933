#include "VorlixMemory.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace Vorlix {
namespace {

// Each block starts with a header that records its size; the caller's part follows,
// aligned as malloc aligns.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::size_t));

std::atomic<std::size_t> liveBlocks{0};
std::atomic<std::size_t> liveBytes{0};

}  // namespace

void* Memory::Allocate(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - kHeader) throw std::bad_alloc();
  void* raw = std::malloc(size + kHeader);
  if (!raw) throw std::bad_alloc();
  *static_cast<std::size_t*>(raw) = size;
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  liveBytes.fetch_add(size, std::memory_order_relaxed);
  return static_cast<std::byte*>(raw) + kHeader;
}

void Memory::Deallocate(void* block) noexcept {
  if (!block) return;
  void* raw = static_cast<std::byte*>(block) - kHeader;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  liveBytes.fetch_sub(*static_cast<std::size_t*>(raw), std::memory_order_relaxed);
  std::free(raw);
}

std::size_t Memory::LiveBlocks() noexcept { return liveBlocks.load(std::memory_order_relaxed); }
std::size_t Memory::LiveBytes() noexcept { return liveBytes.load(std::memory_order_relaxed); }

}  // namespace Vorlix
