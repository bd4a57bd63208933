#pragma once

// Marks what users of the host error conversion (VLXCommonError) call. On Windows the DLL exports it while it is
// built (VLXCommonError_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(VLXCommonError_EXPORTS)
#define VLXCOMMONERROR_API __declspec(dllexport)
#else
#define VLXCOMMONERROR_API __declspec(dllimport)
#endif
#else
#define VLXCOMMONERROR_API __attribute__((visibility("default")))
#endif
