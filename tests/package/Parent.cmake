# Makes in WORK a parent project that adds SOURCE with add_subdirectory, configures it and
# builds and runs its one program on VLXCommonDocument::VLXCommonDocument (the library and
# what it links, nothing else). The parent finds the package's names as aliases, none of
# this project's tests, benchmarks or fuzz targets in its build, no install rules of it,
# and compiles its own code without this project's warnings: its program has an
# old-style cast, an error under them.
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(WRITE ${WORK}/src/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(Parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
add_subdirectory(${SOURCE} vlx)
get_target_property(aliased VLXCommonDocument::VLXCommonDocument ALIASED_TARGET)
if(NOT aliased STREQUAL \"VLXCommonDocument\")
  message(FATAL_ERROR \"VLXCommonDocument::VLXCommonDocument is no alias of the library\")
endif()
add_executable(parent_program main.cpp)
target_link_libraries(parent_program PRIVATE VLXCommonDocument::VLXCommonDocument)
")
file(WRITE ${WORK}/src/main.cpp [=[
#include "VLXCommonDocumentAccess.h"
int main(int, char** argv) {
  CATBaseUnknown_var document;
  const bool opened = VLXDocumentOpen(CVlxString(argv[1]), document, false).IsNull() && !document.IsNull();
  return (int)!opened;
}
]=])

run(${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX})
foreach(folder IN ITEMS tests bench fuzz)
  if(EXISTS ${WORK}/build/vlx/${folder})
    message(FATAL_ERROR "the parent's build has this project's ${folder}/ (${WORK}/build/vlx/${folder})")
  endif()
endforeach()
run(${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/installed)
if(EXISTS ${WORK}/installed)
  file(GLOB_RECURSE installed RELATIVE ${WORK}/installed ${WORK}/installed/*)
  message(FATAL_ERROR "the parent's install installs this project's files: ${installed}")
endif()
run(${CMAKE_COMMAND} --build ${WORK}/build --target parent_program)
run(${WORK}/build/parent_program ${SOURCE}/examples/robot-cell/RobotCell.json)
