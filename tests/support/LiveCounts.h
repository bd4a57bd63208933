// What a test may leave behind: live host objects and references, undeleted host
// lists, error records, armed error contexts, blocks of the core library's memory. One snapshot, and one check that nothing
// is left, for every fixture and sweep.
#pragma once

#include <ostream>
#include <string>

namespace vlx::test {

struct LiveCounts {
  long objects = 0;     // host objects
  long references = 0;  // references held on host objects
  long lists = 0;       // host lists not deleted
  long records = 0;     // error records
  long contexts = 0;    // armed error contexts
  long memoryBlocks = 0;  // blocks of Vorlix::Memory

  friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};

std::ostream& operator<<(std::ostream& os, const LiveCounts& counts);

LiveCounts Live();

// Adds a test failure for everything still alive, naming where; true when nothing is.
bool ExpectNothingLeft(const std::string& where);

}  // namespace vlx::test
