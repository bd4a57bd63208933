#pragma once

// Marks what users of the feature services (VLXCommonFeature) call. On Windows the DLL exports it while it is
// built (VLXCommonFeature_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(VLXCommonFeature_EXPORTS)
#define VLXCOMMONFEATURE_API __declspec(dllexport)
#else
#define VLXCOMMONFEATURE_API __declspec(dllimport)
#endif
#else
#define VLXCOMMONFEATURE_API __attribute__((visibility("default")))
#endif
