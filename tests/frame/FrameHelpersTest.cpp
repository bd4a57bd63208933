// The frame's helpers for results: telling a result's key, and withdrawing an expected
// failure so that the caller goes on as on success.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXCommonDocumentFrame.h"

namespace vlx::test {
namespace {

using ::testing::IsEmpty;

// Checks the two helpers a body uses to treat one particular failure as an answer. HasKey compares
// a result with a key, and an empty result matches none. WithdrawExpected is run inside a frame on
// what a callee returned: on a match it empties the result and takes the records out of the
// kernel, otherwise it changes nothing and the body returns with the failure.
constexpr frame::Unit kUnit{"tests/frame/FrameHelpersTest.cpp", false};

class FrameHelpersTest : public LeakCheckedTest {};

TEST_F(FrameHelpersTest, HasKeyTellsTheResultsKey) {
  const VORLIX_ERROR missing = frame::Record(key::CAARetrieveContainerFailed, kUnit.path, 1, u"VLXSorvikCAA");
  EXPECT_TRUE(frame::HasKey(missing, key::CAARetrieveContainerFailed));
  EXPECT_FALSE(frame::HasKey(missing, key::CAACreateContainerFailed)) << "another key";
  EXPECT_FALSE(frame::HasKey(VORLIX_ERROR(), key::CAARetrieveContainerFailed)) << "success has no key";
}

TEST_F(FrameHelpersTest, WithdrawExpectedTakesOnlyARecordOfItsKey) {
  const struct {
    const char* name;
    std::function<VORLIX_ERROR()> callee;
    bool withdrawn;
    std::vector<std::string> outcome;  // the frame's result
  } rows[] = {
      {"the expected failure",
       [] { return frame::Record(key::CAARetrieveContainerFailed, kUnit.path, 2, u"VLXSorvikCAA"); },
       true,
       {}},
      {"another failure",
       [] { return frame::Record(key::NULLPointer, kUnit.path, 3, u"pDocument"); },
       false,
       {"VLXNULLPointer", "pDocument"}},
      {"success", [] { return VORLIX_ERROR(); }, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    runtime::KernelClear();
    const VORLIX_ERROR earlier = frame::Record(key::EmptyList, kUnit.path, 1);
    // Starts as the opposite of the expected answer, so a body that never reaches the helper fails
    // the comparison below.
    bool answer = !row.withdrawn;
    bool reached = false;
    const VORLIX_ERROR outcome = frame::Run(kUnit, "VLXProbe", __LINE__, [&](VORLIX_ERROR& result) {
      result = row.callee();
      answer = frame::WithdrawExpected(result, key::CAARetrieveContainerFailed);
      // Returns as a real caller would; after a successful withdrawal the result is empty and the
      // body goes on.
      if (!result.IsNull()) return;
      reached = true;
    });
    EXPECT_EQ(answer, row.withdrawn);
    EXPECT_EQ(Describe(outcome), row.outcome);
    EXPECT_EQ(reached, row.outcome.empty()) << "the body goes on exactly when the result is empty";
    if (row.withdrawn) {
      EXPECT_THAT(runtime::KernelRecords(), IsEmpty()) << "the record and the one before it withdrawn";
      // The kernel has let go of the earlier record, yet the handle held here keeps it alive.
      EXPECT_EQ(earlier->RefCount(), 1u) << "only this test's handle";
    } else {
      EXPECT_TRUE(StandsInKernel(earlier)) << "nothing withdrawn";
      // Covers both remaining rows: the other failure must still stand in the kernel, while an
      // empty result must not.
      EXPECT_EQ(StandsInKernel(outcome), !outcome.IsNull());
    }
  }
}

}  // namespace
}  // namespace vlx::test
