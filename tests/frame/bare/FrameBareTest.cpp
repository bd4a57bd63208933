// The frame reduced to its body, as the benchmarks compile the library's units for their
// baselines: the body runs with no error context and no catch, and a failed check ends
// it with its key's failure but makes no record.
#include <gmock/gmock.h>

#include <functional>

#include "LeakCheckedTest.h"
#include "VLXCommonDocumentFrame.h"

#if !defined(VLX_FRAME_BARE)
#error "this program tests the bare form of the frame"
#endif

namespace vlx::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr frame::Unit kUnit{"tests/frame/bare/FrameBareTest.cpp", false};

VORLIX_ERROR RunBody(const std::function<void(VORLIX_ERROR&)>& body) {
  return frame::Run(kUnit, "VLXFrameProbe", __LINE__, [&](VORLIX_ERROR& result) { body(result); });
}

class FrameBareTest : public LeakCheckedTest {};

TEST_F(FrameBareTest, FailedCheckEndsTheBodyWithItsKeyAndNoRecord) {
  bool reached = false;
  const struct {
    const char* name;
    std::function<void(VORLIX_ERROR&)> body;
    const char16_t* key;
    CVlxError::enumVlxErrorSeverity severity;
    bool goesOn;  // the body goes on after it
  } rows[] = {
      {"check, no parameter",
       [&](VORLIX_ERROR& result) {
         VLX_FAIL_IF(true, key::EmptyList);
         reached = true;
       },
       u"VLXEmptyList", CVlxError::VlxSeverityError, false},
      {"check, two parameters",
       [&](VORLIX_ERROR& result) {
         VLX_FAIL_IF(true, key::QueryInterfaceFailed, u"this", u"CATILinkableObject");
         reached = true;
       },
       u"VLXQueryInterfaceFailed", CVlxError::VlxSeverityError, false},
      {"check, key of severity 0",
       [&](VORLIX_ERROR& result) {
         VLX_FAIL_IF(true, key::CAARetrieveContainerFailed, u"VLXSorvikCAA");
         reached = true;
       },
       u"VLXCAARetrieveContainerFailed", CVlxError::VlxSeverityWarning, false},
      {"record, body goes on",
       [&](VORLIX_ERROR& result) {
         result = VLX_RECORD(key::NULLPointer, u"pDocument");
         reached = true;
       },
       u"VLXNULLPointer", CVlxError::VlxSeverityError, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    runtime::KernelClear();
    reached = false;
    const VORLIX_ERROR result = RunBody(row.body);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(reached, row.goesOn);
    EXPECT_EQ(result->Key(), CVlxString(row.key));
    EXPECT_EQ(result->Severity(), row.severity);
    EXPECT_THAT(result->Parameters(), IsEmpty()) << "the parameters are a record's, and there is none";
    EXPECT_THAT(runtime::KernelRecords(), IsEmpty());
  }
}

TEST_F(FrameBareTest, PassedCheckLeavesTheResultEmpty) {
  bool reached = false;
  const VORLIX_ERROR outcome = RunBody([&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(false, key::NULLPointer, u"pDocument");
    reached = true;
  });
  EXPECT_TRUE(reached);
  EXPECT_TRUE(outcome.IsNull());
}

// A caller that takes a missing container for an answer withdraws the failure as it
// withdraws a record; a record of the kernel made before it stays.
TEST_F(FrameBareTest, ExpectedFailureIsWithdrawnAndEarlierRecordsStay) {
  const VORLIX_ERROR earlier = VLXErrorKernelAdd0(u"VLXEmptyList", "earlier.cpp", 1, CVlxError::VlxSeverityError);
  VORLIX_ERROR outcome =
      RunBody([](VORLIX_ERROR& result) { VLX_FAIL_IF(true, key::CAARetrieveContainerFailed, u"VLXSorvikCAA"); });
  EXPECT_FALSE(frame::WithdrawExpected(outcome, key::NULLPointer)) << "another key is no expected failure";
  EXPECT_FALSE(outcome.IsNull());
  EXPECT_TRUE(frame::WithdrawExpected(outcome, key::CAARetrieveContainerFailed));
  EXPECT_TRUE(outcome.IsNull());
  EXPECT_THAT(runtime::KernelRecords(), SizeIs(1));
}

TEST_F(FrameBareTest, NoErrorContextAndRaisesPassThrough) {
  const int outside = CATXHContext::Depth();
  int inside = -1;
  bool caught = false;
  try {
    static_cast<void>(RunBody([&](VORLIX_ERROR&) {
      inside = CATXHContext::Depth();
      CATRaise(nullptr);
    }));
  } catch (const CATRaisedObject&) {
    caught = true;
  }
  EXPECT_EQ(inside, outside);
  EXPECT_TRUE(caught) << "the raise left the body uncaught";
  EXPECT_EQ(CATXHContext::Depth(), outside);
}

}  // namespace
}  // namespace vlx::test
