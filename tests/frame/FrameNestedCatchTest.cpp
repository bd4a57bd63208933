// Frames nested in one unit, as an exported function calls another of its unit: the frame
// inlines its callees' frames into its own code, and each must still catch for itself.
// A raise in the inner body is converted at the inner function's catch line with its
// text, the outer passes that very record up, and every context is disarmed after.
#include <gmock/gmock.h>

#include "LeakCheckedTest.h"
#include "ObjectCore.h"
#include "RecordMatchers.h"
#include "VLXCommonDocumentFrame.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

constexpr frame::Unit kUnit{"tests/frame/FrameNestedCatchTest.cpp", false};

enum class Raise { None, HostError, Other };

int gInnerCatchLine = 0;
int gOuterCatchLine = 0;
int gDepthInside = -1;

// The inner function: raises as asked, else fails a check when asked, else succeeds.
VORLIX_ERROR Inner(Raise raise, bool fail) {
  gInnerCatchLine = __LINE__ + 1;
  return frame::Run(kUnit, "VLXNestedInner", __LINE__, [&](VORLIX_ERROR& result) {
    gDepthInside = CATXHContext::Depth();
    if (raise == Raise::HostError) CATRaise(host::NewError("CATMfErr0042", "the part cannot be updated")->Self());
    if (raise == Raise::Other) CATRaise(host::NewPlainObject()->Self());
    VLX_FAIL_IF(fail, key::NULLPointer, u"ispInner");
  });
}

// The outer function: calls the inner one and passes its failure up; reached tells
// whether the outer body went on after the call.
VORLIX_ERROR Outer(Raise raise, bool fail, bool& reached) {
  gOuterCatchLine = __LINE__ + 1;
  return frame::Run(kUnit, "VLXNestedOuter", __LINE__, [&](VORLIX_ERROR& result) {
    reached = false;
    VLX_RETURN_IF_FAILED(Inner(raise, fail));
    reached = true;
  });
}

class FrameNestedCatchTest : public LeakCheckedTest {};

TEST_F(FrameNestedCatchTest, InnerFrameCatchesItsOwnRaiseAndTheOuterPassesTheRecordUp) {
  const struct {
    const char* name;
    Raise raise;
    std::vector<std::string> record;
  } rows[] = {
      {"host error", Raise::HostError, {"VLXCAAError", "CATMfErr0042", "the part cannot be updated"}},
      {"other object", Raise::Other, {"VLXCatchUnknownError", "VLXNestedInner"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    runtime::KernelClear();
    bool reached = true;
    VORLIX_ERROR result;
    EXPECT_NO_THROW(result = Outer(row.raise, false, reached));
    ASSERT_FALSE(result.IsNull());
    EXPECT_THAT(Describe(result), ::testing::ElementsAreArray(row.record));
    EXPECT_EQ(result->File(), kUnit.path);
    EXPECT_EQ(result->Line(), gInnerCatchLine);
    EXPECT_NE(result->Line(), gOuterCatchLine);
    EXPECT_FALSE(reached);
    EXPECT_EQ(gDepthInside, 2);
    EXPECT_EQ(CATXHContext::Depth(), 0);
    EXPECT_THAT(runtime::KernelRecords(), SizeIs(1));
    EXPECT_TRUE(StandsInKernel(result));
  }
}

TEST_F(FrameNestedCatchTest, InnerCheckFailsOrSucceedsThroughTheOuterFrame) {
  runtime::KernelClear();
  bool reached = true;
  const VORLIX_ERROR failed = Outer(Raise::None, true, reached);
  ASSERT_FALSE(failed.IsNull());
  EXPECT_THAT(Describe(failed), ElementsAre("VLXNULLPointer", "ispInner"));
  EXPECT_FALSE(reached);
  EXPECT_THAT(runtime::KernelRecords(), SizeIs(1));

  runtime::KernelClear();
  const VORLIX_ERROR succeeded = Outer(Raise::None, false, reached);
  EXPECT_TRUE(succeeded.IsNull());
  EXPECT_TRUE(reached);
  EXPECT_THAT(runtime::KernelRecords(), SizeIs(0));
  EXPECT_EQ(CATXHContext::Depth(), 0);
}

}  // namespace
}  // namespace vlx::test
