#pragma once

// Marks what users of the core runtime (Vorlix.Core) call. On Windows the DLL exports it while it is
// built (Vorlix_Core_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(Vorlix_Core_EXPORTS)
#define VORLIXCORE_API __declspec(dllexport)
#else
#define VORLIXCORE_API __declspec(dllimport)
#endif
#else
#define VORLIXCORE_API __attribute__((visibility("default")))
#endif
