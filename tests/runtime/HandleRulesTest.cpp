// The error handle's rules: each handle holds one reference of its record, and an
// assignment changes counts only when the record changes.
#include <gmock/gmock.h>

#include <utility>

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

// A record that holds a handle of another record, as a chain of records would.
class ChainedRecord {
 public:
  explicit ChainedRecord(int* destroyed) : destroyed_(destroyed) {}
  ChainedRecord(const ChainedRecord&) = delete;
  ChainedRecord& operator=(const ChainedRecord&) = delete;

  void AddRef() noexcept { ++refs_; }
  void Release() noexcept {
    if (--refs_ == 0) delete this;
  }
  unsigned RefCount() const noexcept { return refs_; }

  SmartAttributPtr<ChainedRecord> next;

 private:
  ~ChainedRecord() { ++*destroyed_; }
  int* destroyed_;
  unsigned refs_ = 0;
};

// The source handle lives inside the record that the assignment releases: the target
// must take the source's record before the release destroys the source.
TEST_F(HandleRulesTest, AssignmentFromAHandleInsideTheReleasedRecord) {
  using Chain = SmartAttributPtr<ChainedRecord>;
  const struct {
    const char* name;
    void (*assign)(Chain& head);
  } assignments[] = {
      {"copy", [](Chain& head) { head = head->next; }},
      {"move", [](Chain& head) { head = std::move(head->next); }},
  };
  for (const auto& assignment : assignments) {
    SCOPED_TRACE(assignment.name);
    int destroyed = 0;
    Chain head(new ChainedRecord(&destroyed));
    ChainedRecord* second = new ChainedRecord(&destroyed);
    head->next = Chain(second);
    ASSERT_EQ(second->RefCount(), 1u);

    assignment.assign(head);

    EXPECT_EQ(destroyed, 1) << "the first record is gone, the second lives";
    EXPECT_EQ(head.get(), second);
    EXPECT_EQ(second->RefCount(), 1u) << "only head's";
    head.Reset();
    EXPECT_EQ(destroyed, 2);
  }
}

#ifndef NDEBUG
// A release without a reference would wrap the unsigned count and keep the record
// forever; debug builds stop there.
TEST_F(HandleRulesTest, ReleaseWithoutReferenceIsCaughtInDebugBuilds) {
  EXPECT_DEATH(
      {
        CVlxError* record = new CVlxError(u"VLXEmptyList", "unit.cpp", 1, CVlxError::VlxSeverityError, {}, 0);
        record->Release();
      },
      "released more often than referenced");
}
#endif

TEST_F(HandleRulesTest, CalleesResultBecomesTheCallersWithOneReference) {
  VORLIX_ERROR result;
  result = NewRecord(u"VLXNULLPointer");
  ASSERT_FALSE(result.IsNull());
  EXPECT_TRUE(StandsInKernel(result));
  EXPECT_EQ(result->RefCount(), 2u) << "the journal's and the caller's; the temporary's is gone";
}

}  // namespace
}  // namespace vlx::test
