#pragma once

// Marks a function of the library's public interface (the library hides everything else).
// On Windows the DLL exports it while it is built (VLXCommonDocument_EXPORTS, which CMake
// defines for the DLL's own units) and its users import it.
#if defined(_WIN32)
#if defined(VLXCommonDocument_EXPORTS)
#define VLXCOMMONDOCUMENT_API __declspec(dllexport)
#else
#define VLXCOMMONDOCUMENT_API __declspec(dllimport)
#endif
#else
#define VLXCOMMONDOCUMENT_API __attribute__((visibility("default")))
#endif
