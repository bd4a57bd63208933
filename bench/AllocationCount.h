// Counts the calls of the global operator new (every variant) made on this thread, so a
// benchmark can report allocations per iteration. The replacement operators live in
// AllocationCount.cpp and serve the whole program, its shared libraries included.
#pragma once

#include <cstdint>

namespace vlx::bench {

// Allocations made on the calling thread since the program started.
std::uint64_t Allocations() noexcept;

}  // namespace vlx::bench
