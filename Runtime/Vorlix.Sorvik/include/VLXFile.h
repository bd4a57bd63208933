// File opening of the maker's runtime.
#pragma once

#include <cstdio>

#include "CVlxError.h"

// Opens an existing file. mode is "rb" (read) or "r+b" (read and write); neither
// creates nor truncates a file. On failure the file stays null and the record (key
// "VLXFileOpenFailed") names the path and the reason. The fourth argument is unused.
[[nodiscard]] VORLIX_ERROR VLXFileOpen(const CVlxString& path, const CVlxString& mode, FILE*& file,
                                       const CVlxString& unused);
// Closes a file that VLXFileOpen opened; a null file is no failure. The file is closed
// on every path, also when the close reports failure.
[[nodiscard]] VORLIX_ERROR VLXFileClose(FILE* file, const CVlxString& path);
