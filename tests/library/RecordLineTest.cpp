// The record checks of tests/support tie a record to its own function: a record that
// names a real check or catch, but one of another function, is refused.
#include <gmock/gmock.h>

#include <string>

#include "LeakCheckedTest.h"
#include "SourceLine.h"
#include "UnitRecords.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;

class RecordLineTest : public LeakCheckedTest {
 protected:
  // A line of the structure unit, searched from the start of function's definition.
  static int StructureLine(const char* text, const std::string& function) {
    return LineOf(std::string(VLX_SOURCE_DIR) + "/" + unit::kStructure, text, "VORLIX_ERROR " + function + "(");
  }
};

TEST_F(RecordLineTest, ACheckOrCatchCountsOnlyForItsOwnFunction) {
  // VLXGetPart's check of the part, and VLXGetPart's catch, both real lines.
  const int check = StructureLine("u\"ospBaseUnknownOnPrtPart\"", "VLXGetPart");
  const int catchLine = StructureLine("__LINE__", "VLXGetPart");
  const VORLIX_ERROR checked = VLXErrorKernelAdd1(u"VLXNULLPointer", unit::kStructure, check,
                                                  CVlxError::VlxSeverityError, u"ospBaseUnknownOnPrtPart");
  const VORLIX_ERROR caught = VLXErrorKernelAdd1(u"VLXCatchUnknownError", unit::kStructure, catchLine,
                                                 CVlxError::VlxSeverityError, u"VLXGetPart");

  EXPECT_TRUE(IsCheckOf(*checked, "VLXGetPart"));
  EXPECT_TRUE(IsCatchOf(*caught, "VLXGetPart"));

  const struct {
    const char* name;
    ::testing::AssertionResult outcome;
    const char* reason;
  } refused[] = {
      // VLXGetDocumentRoot calls VLXGetPart, and has VLX_FAIL_IFs of the same key.
      {"a check of another function", IsCheckOf(*checked, "VLXGetDocumentRoot"), "lies outside VLXGetDocumentRoot"},
      {"the catch of another function", IsCatchOf(*caught, "VLXGetDocumentRoot"), "lies outside VLXGetDocumentRoot"},
      {"a catch taken for a check", IsCheckOf(*caught, "VLXGetPart"), "holds no VLX_FAIL_IF"},
      {"a check taken for a catch", IsCatchOf(*checked, "VLXGetPart"), "is not its catch"},
      {"a function the unit lacks", IsCheckOf(*checked, "VLXNoSuchFunction"), "begins 0 lines"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.outcome);
    EXPECT_THAT(row.outcome.message(), HasSubstr(row.reason));
  }
}

}  // namespace
}  // namespace vlx::test
