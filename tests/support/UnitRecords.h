// Checks of the records that the library's units make: a record must name its unit's
// path and a line of that file that really holds the check, or the catch, meant.
#pragma once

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

// Starts a row of a table afresh: no planned fault, no calls counted, an empty kernel.
void FreshRow();

// The record is the only one made since FreshRow, and the result holds it with the
// kernel's reference besides its own.
void ExpectOnlyRecord(const VORLIX_ERROR& record);

// A failure found by one of the unit's checks: key and parameters, severity 1, the
// unit's path, and the line of a VLX_FAIL_IF of that key.
void ExpectCheckFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected, const char* unitPath);

// A raise caught by the frame of the function whose catch text is catchText: key and
// parameters, severity 1, the unit's path, and the line of that function's catch.
void ExpectCaught(const VORLIX_ERROR& record, const std::vector<std::string>& expected, const std::string& catchText,
                  const char* unitPath);

}  // namespace vlx::test
