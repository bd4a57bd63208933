// Conversion of a caught host error into an error record.
#pragma once

#include "CATError.h"
#include "CVlxError.h"
#include "VLXCommonErrorExport.h"

// A record with the key "VLXCAAError", the given source file and line, severity 1,
// and two parameters: the error's identifier and its message.
[[nodiscard]] VLXCOMMONERROR_API VORLIX_ERROR CAAErrorToVLXKernelError(CATError* error, const CVlxString& file,
                                                                       const int& line);
