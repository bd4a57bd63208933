# What every target of this project gets, and nothing outside it: the warnings (as
# errors with VLX_WARNINGS_AS_ERRORS), the sanitizers with VLX_SANITIZE, libFuzzer's
# instrumentation with VLX_FUZZ, and on shared libraries the project's version and
# soname. They are linked per target, so a project that adds this one with
# add_subdirectory keeps its own flags. They come after a target's own options: a
# warning turned off for one file goes on that file (its COMPILE_OPTIONS come last).
add_library(vlx_warnings INTERFACE)
target_compile_options(vlx_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion -Wformat=2
    -Wimplicit-fallthrough)
if(VLX_WARNINGS_AS_ERRORS)
  target_compile_options(vlx_warnings INTERFACE -Werror)
endif()

add_library(vlx_sanitizers INTERFACE)
if(VLX_SANITIZE)
  target_compile_options(vlx_sanitizers INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                  -fno-omit-frame-pointer)
  target_link_options(vlx_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(VLX_FUZZ)
  target_compile_options(vlx_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Links both to every target built in dir and the folders below it (interface and
# utility targets build nothing), and versions every shared library among them.
function(vlx_apply_project_settings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:vlx_warnings> $<BUILD_INTERFACE:vlx_sanitizers>)
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
      set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    # A third-party project built here (the Windows build's GoogleTest) keeps its own flags.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdir} NORMALIZE inside)
    if(inside)
      vlx_apply_project_settings(${subdir})
    endif()
  endforeach()
endfunction()
