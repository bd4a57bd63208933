#pragma once

// Marks what users of the strings, error records and files of the runtime (Vorlix.Sorvik) call. On Windows the DLL exports it while it is
// built (Vorlix_Sorvik_EXPORTS, which CMake defines for the DLL's own units) and its users import
// it; on Linux it has the default visibility.
#if defined(_WIN32)
#if defined(Vorlix_Sorvik_EXPORTS)
#define VORLIXSORVIK_API __declspec(dllexport)
#else
#define VORLIXSORVIK_API __declspec(dllimport)
#endif
#else
#define VORLIXSORVIK_API __attribute__((visibility("default")))
#endif
