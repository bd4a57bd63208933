// The core library's allocator. Every block carries its size, so the allocator can
// tell how many blocks and bytes are live; tests read those counts to show that
// nothing was lost. In release builds, small blocks (up to 144 bytes) come from slots
// that each thread keeps for reuse: their memory stays with the process once freed.
#pragma once

#include <cstddef>

namespace Vorlix {

class Memory {
 public:
  // A block of at least `size` bytes, aligned for any object; never null: when no
  // memory can be had, throws std::bad_alloc. A size of 0 gives a unique block.
  static void* Allocate(std::size_t size);
  // Frees a block that Allocate gave; null is ignored.
  static void Deallocate(void* block) noexcept;

  // Blocks handed out and not yet freed, and the bytes asked for in them.
  static std::size_t LiveBlocks() noexcept;
  static std::size_t LiveBytes() noexcept;
};

}  // namespace Vorlix
