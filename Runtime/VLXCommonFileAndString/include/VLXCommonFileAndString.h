// String conversion between the maker's and the host's strings, and storage paths.
#pragma once

#include <string_view>

#include "CATBaseUnknown.h"
#include "CATUnicodeString.h"
#include "CVlxError.h"
#include "VLXCommonFileAndStringExport.h"

// UTF-16 to UTF-8. An unpaired surrogate fails with "VLXStringConversionFailed";
// the output is then left as it was.
[[nodiscard]] VLXCOMMONFILEANDSTRING_API VORLIX_ERROR VORLIXStringToCATIAString2(const CVlxString& input,
                                                                                 CATUnicodeString& output);
// UTF-8 to UTF-16. Bytes that are no valid UTF-8 fail with "VLXStringConversionFailed";
// the output is then left as it was.
[[nodiscard]] VLXCOMMONFILEANDSTRING_API VORLIX_ERROR CATIAStringToVORLIXString2(const CATUnicodeString& input,
                                                                                 CVlxString& output);
// The same conversion as a view of the UTF-16 form that the host keeps with the text: no
// copy, valid while input (or a copy of it) lives. The same operation, counted and
// faulted alike.
[[nodiscard]] VLXCOMMONFILEANDSTRING_API VORLIX_ERROR CATIAStringToVORLIXString2(const CATUnicodeString& input,
                                                                                 std::u16string_view& output);
// The storage file path of the document that holds object (through CATILinkableObject).
[[nodiscard]] VLXCOMMONFILEANDSTRING_API VORLIX_ERROR VLXGetDocumentStorageFilePath(const CATBaseUnknown_var& object,
                                                                                    CVlxString& path);
