// Base fixture of every test: each test starts with no planned fault, zeroed call
// counts and an empty error kernel, and ends with the session emptied and the kernel
// cleared. Then no host object, host reference, host list, error record or armed
// error context may be left alive: the check runs after the test's own members are
// gone, so a fixture may hold handles.
#pragma once

#include <gtest/gtest.h>

#include "CATError.h"
#include "CATListValCATBaseUnknown_var.h"
#include "CVlxError.h"
#include "HostControl.h"
#include "LiveCounts.h"
#include "VLXErrorKernel.h"

namespace vlx::test {

class LeakCheckedTest : public ::testing::Test {
 protected:
  LeakCheckedTest();
  ~LeakCheckedTest() override;
  void TearDown() override;
};

}  // namespace vlx::test
