// The record checks of tests/support, bound to the structure unit.
#pragma once

#include <string>
#include <vector>

#include "UnitRecords.h"

namespace vlx::test::structure {

inline constexpr const char* kStructureUnit = unit::kStructure;

using vlx::test::ExpectOnlyRecord;
using vlx::test::FreshRow;

// A failure found by a check of the structure unit's function `function`.
inline void ExpectCheckFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                               const std::string& function) {
  vlx::test::ExpectCheckFailure(record, expected, function, kStructureUnit);
}

// A raise caught by the frame of the structure unit's function `function`.
inline void ExpectCaught(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                         const std::string& function) {
  vlx::test::ExpectCaught(record, expected, function, kStructureUnit);
}

}  // namespace vlx::test::structure
