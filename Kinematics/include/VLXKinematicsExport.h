#pragma once

// Marks what users of the kinematics model (VLXKinematics) call. On Windows the DLL exports it while it is
// built (VLXKinematics_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(VLXKinematics_EXPORTS)
#define VLXKINEMATICS_API __declspec(dllexport)
#else
#define VLXKINEMATICS_API __declspec(dllimport)
#endif
#else
#define VLXKINEMATICS_API __attribute__((visibility("default")))
#endif
