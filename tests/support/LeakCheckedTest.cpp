#include "LeakCheckedTest.h"

namespace vlx::test {

LeakCheckedTest::LeakCheckedTest() {
  host::ClearFaults();
  host::ResetCalls();
  runtime::KernelClear();
}

void LeakCheckedTest::TearDown() {
  host::ClearFaults();
  host::CurrentSession().Clear();
  runtime::KernelClear();
}

LeakCheckedTest::~LeakCheckedTest() {
  runtime::KernelClear();
  EXPECT_EQ(host::LiveObjects(), 0) << "host objects left alive";
  EXPECT_EQ(host::LiveReferences(), 0) << "host references left held";
  EXPECT_EQ(CATListValCATBaseUnknown_var::LiveCount(), 0) << "host lists left undeleted";
  EXPECT_EQ(CVlxError::LiveCount(), 0) << "error records left alive";
  EXPECT_EQ(CATXHContext::Depth(), 0) << "error context left armed";
}

}  // namespace vlx::test
