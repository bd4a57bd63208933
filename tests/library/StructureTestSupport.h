// Checks shared by the tests of the structure unit: a record must name the unit's
// path and a line of that file that really holds the check (or the catch) meant.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CVlxError.h"
#include "HostControl.h"
#include "RecordMatchers.h"
#include "VLXErrorKernel.h"

namespace vlx::test::structure {

inline constexpr const char* kStructureUnit = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentStructure.cpp";

// The text of the repository's source line that the record names; empty when there is none.
inline std::string SourceLineOf(const CVlxError& record) {
  std::ifstream in(std::string(VLX_SOURCE_DIR) + "/" + record.File());
  std::string text;
  for (int n = 0; n < record.Line(); ++n)
    if (!std::getline(in, text)) return {};
  return text;
}

// Starts a row of a table afresh: no planned fault, no calls counted, an empty kernel.
inline void FreshRow() {
  host::ClearFaults();
  host::ResetCalls();
  runtime::KernelClear();
}

// The record is the only one made since FreshRow, and the result holds it with the
// kernel's reference besides its own.
inline void ExpectOnlyRecord(const VORLIX_ERROR& record) {
  const std::vector<VORLIX_ERROR> standing = runtime::KernelRecords();
  ASSERT_EQ(standing.size(), 1u) << "exactly one record is made";
  EXPECT_EQ(standing[0].get(), record.get());
  EXPECT_EQ(record->RefCount(), 3u) << "the kernel's, the caller's and this check's copy";
}

// A failure found by one of the unit's checks: key and parameters, severity 1, the
// unit's path, and the line of a VLX_FAIL_IF of that key.
inline void ExpectCheckFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected) {
  ASSERT_FALSE(record.IsNull()) << "expected the failure " << ::testing::PrintToString(expected);
  EXPECT_EQ(Describe(record), expected);
  EXPECT_EQ(record->Severity(), CVlxError::VlxSeverityError);
  EXPECT_EQ(record->File(), kStructureUnit);
  const std::string keyConstant = "vlx::key::" + expected.at(0).substr(3);  // "VLXNULLPointer" -> NULLPointer
  EXPECT_THAT(SourceLineOf(*record),
              ::testing::AllOf(::testing::HasSubstr("VLX_FAIL_IF("), ::testing::ContainsRegex(keyConstant + "[,)]")))
      << "line " << record->Line();
  ExpectOnlyRecord(record);
}

// A raise caught by the frame of the function whose catch text is catchText: key and
// parameters, severity 1, the unit's path, and the line of that function's catch.
inline void ExpectCaught(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                         const std::string& catchText) {
  ASSERT_FALSE(record.IsNull()) << "expected the caught error " << ::testing::PrintToString(expected);
  EXPECT_EQ(Describe(record), expected);
  EXPECT_EQ(record->Severity(), CVlxError::VlxSeverityError);
  EXPECT_EQ(record->File(), kStructureUnit);
  EXPECT_THAT(SourceLineOf(*record), ::testing::HasSubstr("\"" + catchText + "\", __LINE__"))
      << "line " << record->Line();
  ExpectOnlyRecord(record);
}

}  // namespace vlx::test::structure
