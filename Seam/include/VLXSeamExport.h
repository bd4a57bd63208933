#pragma once

// Marks what users of the fault seam (VLXSeam) call. On Windows the DLL exports it while it is
// built (VLXSeam_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(VLXSeam_EXPORTS)
#define VLXSEAM_API __declspec(dllexport)
#else
#define VLXSEAM_API __declspec(dllimport)
#endif
#else
#define VLXSEAM_API __attribute__((visibility("default")))
#endif
