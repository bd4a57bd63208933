/*
 * Clears host and kernel state around each test, then checks for leaks.
 */
#include "LeakCheckedTest.h"

#include "LiveCounts.h"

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
  // Members of derived fixtures, destroyed by now, may have left records.
  runtime::KernelClear();
  ExpectNothingLeft("after the test");
}

}  // namespace vlx::test
