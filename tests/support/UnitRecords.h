// Checks of the records that the library's units make: a record must name its unit's
// path and a line inside the definition of the function that made it, which really
// holds the check, or the catch, meant.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CVlxError.h"

namespace vlx::test {

// The source units' paths, as their records name them.
namespace unit {
inline constexpr const char* kAccess = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentAccess.cpp";
inline constexpr const char* kStructure = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentStructure.cpp";
inline constexpr const char* kContainer = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentContainer.cpp";
inline constexpr const char* kCinematic = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentCinematic.cpp";
}  // namespace unit

// The text of the repository's source line that the record names; empty when there is none.
std::string SourceLineOf(const CVlxError& record);

// Whether the record's line lies inside the definition of the exported function
// `function` in the record's file and holds a VLX_FAIL_IF of the record's key.
::testing::AssertionResult IsCheckOf(const CVlxError& record, const std::string& function);
// Whether the record's line is the catch of the exported function `function` in the
// record's file: the line of that function's frame::Run(..., __LINE__, ...).
::testing::AssertionResult IsCatchOf(const CVlxError& record, const std::string& function);

// Starts a row of a table afresh: no planned fault, no calls counted, an empty kernel.
void FreshRow();

// The record is the only one made since FreshRow, and the result holds it with the
// kernel's reference besides its own.
void ExpectOnlyRecord(const VORLIX_ERROR& record);

// A failure found by one of the checks of the exported function `function`: key and
// parameters, the severity (1 unless told), the unit's path, and the line of a
// VLX_FAIL_IF of that key inside that function.
void ExpectCheckFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                        const std::string& function, const char* unitPath,
                        CVlxError::enumVlxErrorSeverity severity = CVlxError::VlxSeverityError);

// The same checks of one record, which need not be the only one made (an earlier
// record that a summary replaced, or the summary itself).
void ExpectCheckRecord(const VORLIX_ERROR& record, const std::vector<std::string>& expected,
                       const std::string& function, const char* unitPath,
                       CVlxError::enumVlxErrorSeverity severity = CVlxError::VlxSeverityError);

// A raise caught by the frame of the exported function `function`: key and parameters,
// severity 1, the unit's path, and the line of that function's catch.
void ExpectCaught(const VORLIX_ERROR& record, const std::vector<std::string>& expected, const std::string& function,
                  const char* unitPath);

// Plans each kind of raise in turn on the host operation (a host error, an object that is
// no host error, a raise without an object), makes the call, and checks that the frame
// of `function` caught it: the converted host error, or "VLXCatchUnknownError" with the
// function's name; the error context disarmed after each.
void ExpectEveryRaiseCaught(const std::string& operation, const std::function<VORLIX_ERROR()>& call,
                            const std::string& function, const char* unitPath);

}  // namespace vlx::test
