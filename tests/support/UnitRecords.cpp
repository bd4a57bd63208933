#include "UnitRecords.h"

#include <gmock/gmock.h>

#include <fstream>

#include "HostControl.h"
#include "RecordMatchers.h"
#include "VLXErrorKernel.h"

namespace vlx::test {

std::string SourceLineOf(const CVlxError& record) {
  std::ifstream in(std::string(VLX_SOURCE_DIR) + "/" + record.File());
  std::string text;
  for (int n = 0; n < record.Line(); ++n)
    if (!std::getline(in, text)) return {};
  return text;
}

void FreshRow() {
  host::ClearFaults();
  host::ResetCalls();
  runtime::KernelClear();
}

void ExpectOnlyRecord(const VORLIX_ERROR& record) {
  const std::vector<VORLIX_ERROR> standing = runtime::KernelRecords();
  ASSERT_EQ(standing.size(), 1u) << "exactly one record is made";
  EXPECT_EQ(standing[0].get(), record.get());
  EXPECT_EQ(record->RefCount(), 3u) << "the kernel's, the caller's and this check's copy";
}

void ExpectCheckFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected, const char* unitPath) {
  ASSERT_FALSE(record.IsNull()) << "expected the failure " << ::testing::PrintToString(expected);
  EXPECT_EQ(Describe(record), expected);
  EXPECT_EQ(record->Severity(), CVlxError::VlxSeverityError);
  EXPECT_EQ(record->File(), unitPath);
  const std::string keyConstant = "vlx::key::" + expected.at(0).substr(3);  // "VLXNULLPointer" -> NULLPointer
  EXPECT_THAT(SourceLineOf(*record),
              ::testing::AllOf(::testing::HasSubstr("VLX_FAIL_IF("), ::testing::ContainsRegex(keyConstant + "[,)]")))
      << "line " << record->Line();
  ExpectOnlyRecord(record);
}

void ExpectCaught(const VORLIX_ERROR& record, const std::vector<std::string>& expected, const std::string& catchText,
                  const char* unitPath) {
  ASSERT_FALSE(record.IsNull()) << "expected the caught error " << ::testing::PrintToString(expected);
  EXPECT_EQ(Describe(record), expected);
  EXPECT_EQ(record->Severity(), CVlxError::VlxSeverityError);
  EXPECT_EQ(record->File(), unitPath);
  EXPECT_THAT(SourceLineOf(*record), ::testing::HasSubstr("\"" + catchText + "\", __LINE__"))
      << "line " << record->Line();
  ExpectOnlyRecord(record);
}

}  // namespace vlx::test
