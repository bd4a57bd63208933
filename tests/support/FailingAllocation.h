// A replaced global operator new that can be told to throw std::bad_alloc on the nth
// allocation from now, for tests that every language exception passes through cleanly.
// Linked into a test program when it uses these functions.
#pragma once

namespace vlx::test {

// The nth allocation from now (1: the next) throws std::bad_alloc; 0 switches it off.
// Only that one allocation fails; later ones succeed again.
void FailAllocation(long nth) noexcept;

// True when the failure really happens: a tool that replaces operator new itself
// (valgrind's memcheck does) bypasses this one.
bool AllocationCanFail() noexcept;

// Allocations made through operator new since the program started.
long AllocationCount() noexcept;

}  // namespace vlx::test
