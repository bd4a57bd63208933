// The allocation-failure sweep: every exported function, on every kind of input, is
// made to meet a failed allocation at its 1st, 2nd, ... allocation until it completes.
// Each time std::bad_alloc must pass through the frame untouched, and nothing the call
// made may be left behind: no host object, reference or list, no error record held
// anywhere, no armed error context. The one thing allowed to remain is the kernel's
// journal entry of a failure that a callee reported before the allocation failed (a
// caller that reads the record's key to decide what next allocates the key's copy): such
// a record stands in the journal, held by the journal alone, and nothing else of it is left.
#include <gmock/gmock.h>

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FailingAllocation.h"
#include "HostControl.h"
#include "LeakCheckedTest.h"
#include "SweepCalls.h"
#include "VLXCommonDocumentAccess.h"

namespace vlx::test {
namespace {

// More allocations than any function makes; reaching it means the sweep never ended.
constexpr long kMostAllocations = 500;

enum class Ending { Completed, BadAlloc, Other };

// Calls the function on the input of that name with the nth allocation failing.
Ending CallFailingAt(const Call& call, std::size_t input, long nth, const std::string& where) {
  const Inputs inputs = NewInputs();
  runtime::KernelClear();
  const LiveCounts before = Live();
  Ending ending = Ending::Other;
  FailAllocation(nth);
  try {
    const VORLIX_ERROR result = call.run(inputs[input].second);
    ending = Ending::Completed;
  } catch (const std::bad_alloc&) {
    ending = Ending::BadAlloc;
  } catch (const CATRaisedObject&) {
    ADD_FAILURE() << where << ": a host raise escaped instead of the allocation failure";
  } catch (const std::exception& e) {
    ADD_FAILURE() << where << ": " << e.what() << " escaped instead of the allocation failure";
  }
  FailAllocation(0);
  if (ending == Ending::BadAlloc) {
    const std::vector<VORLIX_ERROR> standing = runtime::KernelRecords();
    for (const VORLIX_ERROR& record : standing)
      EXPECT_EQ(record->RefCount(), 2u) << where << ": a record is held outside the kernel (besides this check's copy)";
    LiveCounts expected = before;
    expected.records += static_cast<long>(standing.size());
    EXPECT_EQ(Live(), expected) << where << ": the failed call left something behind";
  }
  return ending;
}

class AllocationSweepTest : public LeakCheckedTest {};

TEST_F(AllocationSweepTest, AFailedAllocationPassesThroughAndLeavesNothing) {
  if (!AllocationCanFail()) GTEST_SKIP() << "operator new is replaced by a tool here; allocations cannot be made to fail";
  const std::size_t inputCount = NewInputs().size();
  host::CurrentSession().Clear();
  long failedCalls = 0;
  for (const Call& call : kCalls) {
    for (std::size_t input = 0; input < inputCount; ++input) {
      long nth = 1;
      for (;; ++nth) {
        const std::string where = std::string(call.name) + " on input " + std::to_string(input) + ", allocation " +
                                  std::to_string(nth) + " failing";
        const Ending ending = CallFailingAt(call, input, nth, where);
        host::CurrentSession().Clear();
        runtime::KernelClear();
        ASSERT_TRUE(ExpectNothingLeft(where));
        if (ending != Ending::BadAlloc) break;
        ++failedCalls;
        ASSERT_LT(nth, kMostAllocations) << where << ": the call never completed";
      }
    }
  }
  std::cout << failedCalls << " calls met a failed allocation\n";
  EXPECT_GT(failedCalls, 0) << "the functions allocate nothing of their own, or the allocator is not replaced";
}

// The failure reaches an allocation made inside a library, not only those of this
// program: on Windows each DLL carries its own C++ runtime, and allocates past this
// program's operator new unless it takes its operator new from the test build's
// allocation DLL. Each call's arguments are made before the failure is armed, so the
// first allocation is the library's own.
TEST_F(AllocationSweepTest, AnAllocationInsideALibraryMeetsTheFailure) {
  if (!AllocationCanFail()) GTEST_SKIP() << "operator new is replaced by a tool here; allocations cannot be made to fail";
  const CVlxString type = u"Part";
  const std::string partNumber = "Bracket";
  CATBaseUnknown_var document;
  const struct {
    const char* library;
    std::function<void()> call;
  } rows[] = {
      {"the library (VLXDocumentNew)", [&] { (void)VLXDocumentNew(type, document); }},
      {"the host (Session::NewPartDocument)",
       [&] { (void)host::CurrentSession().NewPartDocument(partNumber, CATUnicodeString()); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library);
    const long before = AllocationCount();
    FailAllocation(1);
    bool failed = false;
    try {
      row.call();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    FailAllocation(0);
    EXPECT_TRUE(failed) << "the library's first allocation did not meet the failure";
    EXPECT_EQ(AllocationCount(), before + 1) << "the failed allocation is counted, and nothing after it";
    EXPECT_TRUE(document.IsNull());
    EXPECT_TRUE(host::CurrentSession().Documents().empty()) << "no document was left in the session";
  }
  host::CurrentSession().Clear();
}

}  // namespace
}  // namespace vlx::test
