/*
 * Checks error records against the source text they point to, by reading the named file under
 * VLX_SOURCE_DIR and looking at the recorded line. The line must first fall inside the expected
 * function; then its text must show either a check of the record's key or the frame::Run call that
 * catches. The Expect functions add key, parameters, severity and path to this, and count the
 * kernel's records, so FreshRow has to run before the call under test.
 */
#include "UnitRecords.h"

#include <gmock/gmock.h>

#include <fstream>

#include "CATError.h"
#include "HostControl.h"
#include "RecordMatchers.h"
#include "SourceLine.h"
#include "VLXErrorKernel.h"

namespace vlx::test {

std::string SourceLineOf(const CVlxError& record) {
  std::ifstream in(std::string(VLX_SOURCE_DIR) + "/" + record.File());
  std::string text;
  for (int n = 0; n < record.Line(); ++n)
    if (!std::getline(in, text)) return {};
  return text;
}

namespace {

// The record's line, when it lies inside function's definition; else the reason why not.
::testing::AssertionResult LineInside(const CVlxError& record, const std::string& function, std::string& text) {
  std::string error;
  const FunctionLines lines = FindFunction(std::string(VLX_SOURCE_DIR) + "/" + record.File(), function, &error);
  // A negative first line means that the function was not found, and error then says why. The
  // caller's text is set only on success.
  if (lines.first < 0) return ::testing::AssertionFailure() << error;
  if (!lines.Holds(record.Line()))
    return ::testing::AssertionFailure() << "line " << record.Line() << " of " << record.File() << " lies outside "
                                         << function << " (lines " << lines.first << " to " << lines.last << ")";
  text = lines.At(record.Line());
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult IsCheckOf(const CVlxError& record, const std::string& function) {
  std::string text;
  if (::testing::AssertionResult inside = LineInside(record, function, text); !inside) return inside;
  const std::string key = record.Key().ToString().Str();
  const std::string constant = "vlx::key::" + key.substr(key.rfind("VLX", 0) == 0 ? 3 : 0);  // VLXEmptyList: EmptyList
  const std::size_t at = text.find(constant);
  // The character after the name must be a comma or a closing parenthesis, so that
  // vlx::key::EmptyList is not found in a longer name such as vlx::key::EmptyListItem. A name that
  // ends the line does not count either.
  const bool named = at != std::string::npos && at + constant.size() < text.size() &&
                     (text[at + constant.size()] == ',' || text[at + constant.size()] == ')');
  // A check ends the body (VLX_FAIL_IF) or goes on to mark its record (VLX_RECORD).
  const bool check = text.find("VLX_FAIL_IF(") != std::string::npos || text.find("VLX_RECORD(") != std::string::npos;
  if (!check || !named)
    return ::testing::AssertionFailure() << "line " << record.Line() << " of " << function
                                         << " holds no VLX_FAIL_IF of " << constant << ": " << text;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsCatchOf(const CVlxError& record, const std::string& function) {
  std::string text;
  if (::testing::AssertionResult inside = LineInside(record, function, text); !inside) return inside;
  // Both must stand on the same line, because __LINE__ there is the number that the record
  // carries.
  if (text.find("frame::Run(") == std::string::npos || text.find("__LINE__") == std::string::npos)
    return ::testing::AssertionFailure() << "line " << record.Line() << " of " << function
                                         << " is not its catch: " << text;
  return ::testing::AssertionSuccess();
}

void FreshRow() {
  host::ClearFaults();
  host::ResetCalls();
  runtime::KernelClear();
}

void ExpectOnlyRecord(const VORLIX_ERROR& record) {
  const std::vector<VORLIX_ERROR> standing = runtime::KernelRecords();
  ASSERT_EQ(standing.size(), 1u) << "exactly one record is made";
  EXPECT_EQ(standing[0].get(), record.get());
  // The parameter is a reference and adds no count; the copy in standing is the third. A caller
  // that keeps a second copy of the record makes this fail.
  EXPECT_EQ(record->RefCount(), 3u) << "the kernel's, the caller's and this check's copy";
}

void ExpectCheckRecord(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                       const std::string& function, const char* unitPath, CVlxError::enumVlxErrorSeverity severity) {
  // A fatal assertion leaves only this function, so it protects the dereferences below but does
  // not stop the caller.
  ASSERT_FALSE(record.IsNull()) << "expected the failure " << ::testing::PrintToString(expected);
  EXPECT_EQ(Describe(record), expected);
  EXPECT_EQ(record->Severity(), severity);
  EXPECT_EQ(record->File(), unitPath);
  EXPECT_TRUE(IsCheckOf(*record, function));
}

void ExpectCheckFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                        const std::string& function, const char* unitPath, CVlxError::enumVlxErrorSeverity severity) {
  ExpectCheckRecord(record, expected, function, unitPath, severity);
  // The null case has already been reported above, yet control still arrives here, and
  // ExpectOnlyRecord would dereference the record.
  if (!record.IsNull()) ExpectOnlyRecord(record);
}

void ExpectCaught(const VORLIX_ERROR& record, const std::vector<std::string>& expected, const std::string& function,
                  const char* unitPath) {
  ASSERT_FALSE(record.IsNull()) << "expected the caught error " << ::testing::PrintToString(expected);
  EXPECT_EQ(Describe(record), expected);
  EXPECT_EQ(record->Severity(), CVlxError::VlxSeverityError);
  EXPECT_EQ(record->File(), unitPath);
  EXPECT_TRUE(IsCatchOf(*record, function));
  ExpectOnlyRecord(record);
}

void ExpectEveryRaiseCaught(const std::string& operation, const std::function<VORLIX_ERROR()>& call,
                            const std::string& function, const char* unitPath) {
  for (host::Fault fault : {host::Fault::RaiseHostError, host::Fault::RaiseOther, host::Fault::RaiseNothing}) {
    SCOPED_TRACE(function + " through " + operation + ", raise " + std::to_string(static_cast<int>(fault)));
    // Has to come before PlanFault, since it clears planned faults. It also drops the previous
    // round's record, without which the count of one would fail from the second round on.
    FreshRow();
    host::PlanFault(operation, {fault});
    const VORLIX_ERROR result = call();
    // A fault that the call never reached must not strike later host calls.
    host::ClearFaults();
    // Only the host error keeps its own key and text; the other two raises both end as the unknown
    // error, with the function's name as its parameter.
    if (fault == host::Fault::RaiseHostError)
      ExpectCaught(result, {"VLXCAAError", "InjectedFault", "fault injected into " + operation}, function, unitPath);
    else
      ExpectCaught(result, {"VLXCatchUnknownError", function}, function, unitPath);
    EXPECT_EQ(CATXHContext::Depth(), 0);
  }
}

}  // namespace vlx::test
