#pragma once

// Marks what users of the host stand-in (CATHost) call. On Windows the DLL exports it while it is
// built (CATHost_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(CATHost_EXPORTS)
#define CATHOST_API __declspec(dllexport)
#else
#define CATHOST_API __declspec(dllimport)
#endif
#else
#define CATHOST_API __attribute__((visibility("default")))
#endif
