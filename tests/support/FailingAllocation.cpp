/*
 * Replaces the program's global operator new and delete so that a test can make one chosen
 * allocation fail. The throwing forms call Allocate directly and the nothrow forms reach it
 * through AllocateNoThrow, so one countdown and one counter serve them all. FailAllocation sets
 * the countdown; Allocate steps it down and throws when it reaches zero.
 */
#include "FailingAllocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>  // _aligned_malloc, _aligned_free
#endif

namespace {

// The C library's aligned allocation and its release: Windows has no std::aligned_alloc,
// and its aligned blocks are freed with _aligned_free (as libstdc++ frees them there).
void* AlignedMalloc(std::size_t size, std::size_t alignment) noexcept {
#if defined(_WIN32)
  return _aligned_malloc(size, alignment);
#else
  // std::aligned_alloc may demand a size that is a multiple of the alignment, so the size is
  // rounded up: 70 bytes at alignment 32 become (70 + 31) / 32 * 32 = 96.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}
void AlignedFree(void* p) noexcept {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

long gCountdown = 0;  // 0: no allocation fails
long gAllocations = 0;

void* Allocate(std::size_t size, std::size_t alignment) {
  // Counted before the planned failure, so an allocation that throws counts too.
  ++gAllocations;
  // After FailAllocation(2) the first call takes the countdown to 1 and succeeds, the second takes
  // it to 0 and throws. From then on the test for > 0 stops the decrement, so later calls succeed
  // again.
  if (gCountdown > 0 && --gCountdown == 0) throw std::bad_alloc();
  // malloc(0) may return null, which would read as lack of memory below; operator new must give a
  // pointer even for no bytes.
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t) ? std::malloc(size) : AlignedMalloc(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

// The nothrow operators report failure by null, so a planned failure has to be caught here:
// leaving a noexcept function, it would end the program.
void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace vlx::test {
void FailAllocation(long nth) noexcept { gCountdown = nth; }
long AllocationCount() noexcept { return gAllocations; }

// Plans a failure of the next allocation and sees whether it arrives. The operators are called as
// functions because a compiler may leave out the allocation of a new expression. The countdown is
// switched off at the end, so a failure planned before this call is lost.
bool AllocationCanFail() noexcept {
  FailAllocation(1);
  bool failed = false;
  try {
    ::operator delete(::operator new(1));
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  FailAllocation(0);
  return failed;
}
}  // namespace vlx::test

// The replaceable allocation functions, all routed through Allocate and std::free (AlignedFree
// for the aligned forms).
void* operator new(std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { AlignedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { AlignedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { AlignedFree(p); }
