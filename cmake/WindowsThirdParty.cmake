# The third-party libraries of the Windows build, from Debian's packages on the build
# machine: GoogleTest built from its source package (/usr/src/googletest), Boost.JSON
# through its src.hpp compiled once, fmt header-only, utfcpp as headers. /usr/include
# itself is never on the cross compiler's path (glibc's headers would shadow MinGW's):
# a folder in the build tree links to the three header trees alone. simdjson has no
# header-only form in Debian (a Linux library beside its header): the host reads every
# document through its exact Boost.JSON parse (VLX_HOST_FAST_PARSE=0).
set(vlx_debian_headers ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${vlx_debian_headers})
foreach(tree IN ITEMS boost fmt utf8cpp)
  if(NOT EXISTS /usr/include/${tree})
    message(FATAL_ERROR "windows: /usr/include/${tree} is missing (scripts/packages.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${tree} ${vlx_debian_headers}/${tree} SYMBOLIC)
endforeach()

add_library(vlx_boost_headers INTERFACE)
target_include_directories(vlx_boost_headers SYSTEM INTERFACE ${vlx_debian_headers})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian-headers-src/BoostJson.cpp CONTENT
     "// Boost.JSON's definitions, compiled once for the Windows build.\n#include <boost/json/src.hpp>\n")
add_library(vlx_boost_json STATIC ${CMAKE_BINARY_DIR}/debian-headers-src/BoostJson.cpp)
target_link_libraries(vlx_boost_json PUBLIC vlx_boost_headers)
target_compile_definitions(vlx_boost_json PUBLIC BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)
add_library(Boost::json ALIAS vlx_boost_json)

add_library(vlx_fmt INTERFACE)
target_include_directories(vlx_fmt SYSTEM INTERFACE ${vlx_debian_headers})
target_compile_definitions(vlx_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS vlx_fmt)

add_library(utf8cpp INTERFACE)
target_include_directories(utf8cpp SYSTEM INTERFACE ${vlx_debian_headers}/utf8cpp)

if(VLX_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "windows: /usr/src/googletest is missing (scripts/packages.sh installs googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(gtest_target IN ITEMS gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${gtest_target})
      add_library(GTest::${gtest_target} ALIAS ${gtest_target})
    endif()
  endforeach()
endif()

# find_package() of these names finds the targets above.
foreach(package IN ITEMS fmt utf8cpp Boost GTest)
  string(TOLOWER ${package} name)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${name}-config.cmake
       "# The Windows build's ${package}: targets made by cmake/WindowsThirdParty.cmake.\n")
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${name}-config-version.cmake
       "set(PACKAGE_VERSION 1.81.0)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endforeach()

# What stays Linux-only, said once each.
foreach(part IN ITEMS
    "the STEP import (Import/: Open CASCADE, and its child process)"
    "the shapes and the glTF export (Shapes/, tinygltf)"
    "the plot (cairo)"
    "the engine and the tools (Toolkit/, tools/vlxdoc, examples/)"
    "the Python module (python/)"
    "the benchmarks (bench/)"
    "the fuzz targets (fuzz/)"
    "the viewer page and its browser tests (web/)")
  message(STATUS "windows: Linux-only, not built: ${part}")
endforeach()

# The tests run under Wine: without it they are not built.
if(VLX_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "windows: no wine64 found (Debian's wine64 package): the tests are not built")
  set(VLX_BUILD_TESTS OFF)
endif()
if(VLX_BUILD_TESTS)
  # The Wine prefix, made once before any test program is run (a first run of several at
  # once would make it several times over).
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/wine-prefix/system.reg
                     COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                     COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
                             ${VLX_WINESERVER} --wait
                     COMMENT "Making the Wine prefix")
  add_custom_target(vlx_wine_prefix DEPENDS ${CMAKE_BINARY_DIR}/wine-prefix/system.reg)
endif()
