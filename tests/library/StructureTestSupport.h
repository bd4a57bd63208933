// The record checks of tests/support, bound to the structure unit.
#pragma once

#include <string>
#include <vector>

#include "UnitRecords.h"

namespace vlx::test::structure {

inline constexpr const char* kStructureUnit = unit::kStructure;

using vlx::test::ExpectOnlyRecord;
using vlx::test::FreshRow;

inline void ExpectCheckFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected) {
  vlx::test::ExpectCheckFailure(record, expected, kStructureUnit);
}

inline void ExpectCaught(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                         const std::string& catchText) {
  vlx::test::ExpectCaught(record, expected, catchText, kStructureUnit);
}

}  // namespace vlx::test::structure
