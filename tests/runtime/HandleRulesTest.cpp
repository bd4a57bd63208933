// The error handle's rules: each handle holds one reference of its record, and an
// assignment changes counts only when the record changes.
#include <gmock/gmock.h>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"

namespace vlx::test {
namespace {

VORLIX_ERROR NewRecord(const char16_t* key) {
  return VLXErrorKernelAdd0(key, "Runtime/unit.cpp", 7, CVlxError::VlxSeverityError);
}

class HandleRulesTest : public LeakCheckedTest {};

TEST_F(HandleRulesTest, AssignmentKeepsOneReferencePerHandle) {
  VORLIX_ERROR a = NewRecord(u"VLXEmptyList");
  CVlxError* record = a.get();
  ASSERT_EQ(record->RefCount(), 2u) << "the journal's and the handle's";

  VORLIX_ERROR b(a);
  EXPECT_EQ(record->RefCount(), 3u) << "copied";
  const VORLIX_ERROR& alias = b;
  b = alias;
  EXPECT_EQ(record->RefCount(), 3u) << "assigned itself";
  b = a;
  EXPECT_EQ(record->RefCount(), 3u) << "assigned a handle of the same record";
  b = VORLIX_ERROR(record);
  EXPECT_EQ(record->RefCount(), 3u) << "assigned a temporary of the same record";
  EXPECT_EQ(b.get(), record);

  const VORLIX_ERROR empty;
  b = empty;
  EXPECT_EQ(record->RefCount(), 2u) << "assigned the empty handle: one reference released";
  EXPECT_TRUE(b.IsNull());
  b = empty;
  EXPECT_TRUE(b.IsNull()) << "empty assigned to empty";
  b = VORLIX_ERROR();
  EXPECT_TRUE(b.IsNull());

  VORLIX_ERROR other = NewRecord(u"VLXCAARetrieveProduct");
  b = a;
  b = other;
  EXPECT_EQ(record->RefCount(), 2u) << "assigned another record: this one released";
  EXPECT_EQ(other->RefCount(), 3u);
  b = std::move(a);
  EXPECT_EQ(record->RefCount(), 2u) << "moved: the reference travels";
  EXPECT_EQ(other->RefCount(), 2u);
  EXPECT_TRUE(a.IsNull());  // NOLINT(bugprone-use-after-move): moved-from handles are empty
}

TEST_F(HandleRulesTest, LastHandleReleasedEndsAWithdrawnRecord) {
  VORLIX_ERROR a = NewRecord(u"VLXEmptyList");
  runtime::KernelClear();
  const long live = CVlxError::LiveCount();
  const VORLIX_ERROR& alias = a;
  a = alias;
  ASSERT_EQ(CVlxError::LiveCount(), live) << "assigned itself while the only holder";
  EXPECT_EQ(a->RefCount(), 1u);

  VORLIX_ERROR b = a;
  a = VORLIX_ERROR();
  EXPECT_EQ(CVlxError::LiveCount(), live) << "b still holds it";
  b = VORLIX_ERROR();
  EXPECT_EQ(CVlxError::LiveCount(), live - 1);
}

TEST_F(HandleRulesTest, CalleesResultBecomesTheCallersWithOneReference) {
  VORLIX_ERROR result;
  result = NewRecord(u"VLXNULLPointer");
  ASSERT_FALSE(result.IsNull());
  EXPECT_TRUE(StandsInKernel(result));
  EXPECT_EQ(result->RefCount(), 2u) << "the journal's and the caller's; the temporary's is gone";
}

}  // namespace
}  // namespace vlx::test
