# Cross build for 64-bit Windows with Debian's MinGW-w64 GCC (posix threads), its
# programs run under Wine (wine64) as the tests' emulator. The compiler's runtime
# (libgcc, libstdc++, winpthread) is linked statically into every DLL and program, so
# that they run with nothing copied beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(vlx_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vlx_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vlx_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${vlx_mingw}-windres)
set(CMAKE_OBJDUMP ${vlx_mingw}-objdump CACHE FILEPATH "The cross objdump, which reads a DLL's export table")

# Only the cross compiler's own folders are searched for libraries and headers; the
# host's (/usr/include) would shadow MinGW's C library.
set(CMAKE_FIND_ROOT_PATH /usr/${vlx_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(vlx_static_runtime "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${vlx_static_runtime}")
# A DLL that marks nothing for export exports all its symbols (the stand-ins' DLLs): those
# of the static runtime stay out, or each DLL would export its own copy of libgcc's unwinder.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${vlx_static_runtime} -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${vlx_static_runtime} -Wl,--exclude-libs,ALL")

# Wine: Debian installs wine64 outside PATH. Its prefix lives in the build tree, made
# once by the vlx_wine_prefix target, and it says nothing of its own.
find_program(VLX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VLX_WINE64 NAMES wine64)
find_program(VLX_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VLX_WINESERVER NAMES wineserver)
if(VLX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all ${VLX_WINE64})
endif()
