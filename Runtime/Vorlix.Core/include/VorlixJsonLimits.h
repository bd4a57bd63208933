// What the JSON reader accepts and the writer writes, at most.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorlix::IO {

struct JsonLimits {
  std::size_t maxTextBytes = std::size_t{256} << 20;  // the whole document
  std::size_t maxStringBytes = std::size_t{1} << 20;  // one text or key
  std::size_t maxDepth = 64;                           // objects and arrays, the top object counting 1
  std::uint64_t maxElements = std::uint64_t{1} << 24;  // array elements in the whole document
};

}  // namespace Vorlix::IO
