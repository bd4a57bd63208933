#pragma once

// Marks what users of the string and path conversions (VLXCommonFileAndString) call. On Windows the DLL exports it while it is
// built (VLXCommonFileAndString_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(VLXCommonFileAndString_EXPORTS)
#define VLXCOMMONFILEANDSTRING_API __declspec(dllexport)
#else
#define VLXCOMMONFILEANDSTRING_API __declspec(dllimport)
#endif
#else
#define VLXCOMMONFILEANDSTRING_API __attribute__((visibility("default")))
#endif
