/*
 * Gathers the live counts of the host, the error classes and the core library into one value,
 * which compares with an all-zero one and prints by name when a test fails.
 */
#include "LiveCounts.h"

#include <gtest/gtest.h>

#include "CATError.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CVlxError.h"
#include "HostControl.h"
#include "VorlixMemory.h"

namespace vlx::test {

std::ostream& operator<<(std::ostream& os, const LiveCounts& c) {
  return os << "{objects " << c.objects << ", references " << c.references << ", lists " << c.lists << ", records "
            << c.records << ", contexts " << c.contexts << ", memory blocks " << c.memoryBlocks << "}";
}

LiveCounts Live() {
  // The values must follow the order of the fields in LiveCounts.
  return {host::LiveObjects(), host::LiveReferences(), CATListValCATBaseUnknown_var::LiveCount(),
          CVlxError::LiveCount(), CATXHContext::Depth(), static_cast<long>(Vorlix::Memory::LiveBlocks())};
}

bool ExpectNothingLeft(const std::string& where) {
  const LiveCounts live = Live();
  EXPECT_EQ(live, LiveCounts{}) << where << ": left alive";
  return live == LiveCounts{};
}

}  // namespace vlx::test
