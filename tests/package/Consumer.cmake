# Installs BUILD into WORK/prefix, checks the links of its shared libraries (SHARED, at VERSION) and that
# the package imports exactly TARGETS, runs the installed vlxdoc on the installed example (its tree and its
# replays) and its STEP import (of STEP, when given), then builds and tests SOURCE/examples/consumer against
# it in WORK/build, and compiles and runs a program with the installed pkg-config files.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
string(REPLACE "," ";" targets "${TARGETS}")
string(REPLACE "," ";" shared "${SHARED}")

# Each shared library under its versioned name, its soname and its development link:
# lib<name>.so -> lib<name>.so.0 -> lib<name>.so.<version>.
string(REGEX MATCH "^[0-9]+" soversion "${VERSION}")
foreach(target IN LISTS shared)
  set(lib ${prefix}/lib/lib${target}.so)
  if(NOT EXISTS ${lib}.${VERSION} OR IS_SYMLINK ${lib}.${VERSION})
    message(FATAL_ERROR "no library file ${lib}.${VERSION}")
  endif()
  foreach(link_target IN ITEMS "${lib}:lib${target}.so.${soversion}" "${lib}.${soversion}:lib${target}.so.${VERSION}")
    string(REPLACE ":" ";" link_target "${link_target}")
    list(GET link_target 0 link)
    list(GET link_target 1 expected)
    if(NOT IS_SYMLINK ${link})
      message(FATAL_ERROR "${link} is not a link")
    endif()
    file(READ_SYMLINK ${link} points_to)
    if(NOT points_to STREQUAL expected)
      message(FATAL_ERROR "${link} -> ${points_to}, expected ${expected}")
    endif()
  endforeach()
endforeach()

# find_package(VLXCommonDocument) imports exactly the targets of the list, each as
# VLXCommonDocument::<target>.
list(TRANSFORM targets PREPEND "VLXCommonDocument::" OUTPUT_VARIABLE expected_targets)
list(SORT expected_targets)
file(WRITE ${WORK}/targets/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(ImportedTargets LANGUAGES CXX)
find_package(VLXCommonDocument ${VERSION} EXACT REQUIRED)
get_property(imported DIRECTORY PROPERTY IMPORTED_TARGETS)
list(SORT imported)
if(NOT imported STREQUAL \"${expected_targets}\")
  message(FATAL_ERROR \"imported targets: \${imported}; the list of installed targets: ${expected_targets}\")
endif()
")
run(${CMAKE_COMMAND} -S ${WORK}/targets -B ${WORK}/targets/build -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_PREFIX_PATH=${prefix})

# The installed vlxdoc finds its libraries beside it, wherever the prefix is.
run(${prefix}/bin/vlxdoc tree ${prefix}/share/VLXCommonDocument/examples/robot-cell/RobotCell.json)
# ... the kinematics model's library too, extracting the example's replays.
run(${prefix}/bin/vlxdoc kinematics ${prefix}/share/VLXCommonDocument/examples/robot-cell/RobotCell.json
    --out ${WORK}/tables)
# ... its plotting module too, drawing the example's paths.
run(${prefix}/bin/vlxdoc plot ${prefix}/share/VLXCommonDocument/examples/robot-cell/RobotCell.json
    --out ${WORK}/cell.svg)
# ... and runs the STEP import's program installed beside it (STEP: a STEP file, where the
# build has the import), whose files it then reads.
if(STEP)
  run(${prefix}/bin/vlxdoc import-step ${STEP} ${WORK}/imported)
  file(GLOB imported ${WORK}/imported/*.json)
  list(LENGTH imported imported_count)
  if(imported_count EQUAL 0)
    message(FATAL_ERROR "the installed vlxdoc import-step wrote no file into ${WORK}/imported")
  endif()
  list(GET imported 0 first)
  run(${prefix}/bin/vlxdoc tree ${first})
elseif(EXISTS ${prefix}/bin/vlxdoc-import-step)
  # Without the import, the installed program still says why.
  execute_process(COMMAND ${prefix}/bin/vlxdoc import-step ${WORK}/none.stp ${WORK}/imported
                  ERROR_VARIABLE said RESULT_VARIABLE status)
  if(status EQUAL 0 OR said MATCHES "is missing")
    message(FATAL_ERROR "the installed vlxdoc import-step: ${status}: ${said}")
  endif()
else()
  message(FATAL_ERROR "no ${prefix}/bin/vlxdoc-import-step beside the installed vlxdoc")
endif()
# The installed Python module (PYTHON: the interpreter, where the build has the module;
# PYTHON_ENVIRONMENT: what it needs to load a sanitized one, "|" between two):
# imported from the prefix alone (whatever PYTHONPATH says), with its stubs beside it, it
# walks the installed example.
if(PYTHON)
  set(python_dir ${prefix}/lib/python3/dist-packages)
  if(NOT EXISTS ${python_dir}/vlxcommondocument.pyi)
    message(FATAL_ERROR "no type stubs beside the installed Python module in ${python_dir}")
  endif()
  file(WRITE ${WORK}/example.py [=[
import os
import sys

sys.path.insert(0, sys.argv[1])  # the prefix's folder alone: -I leaves PYTHONPATH and the user's site out
import vlxcommondocument

assert os.path.realpath(vlxcommondocument.__file__).startswith(os.path.realpath(sys.argv[1])), vlxcommondocument.__file__
with vlxcommondocument.Session() as session:
    document = session.open(sys.argv[2])
    for depth, product in document.root.walk():
        print("    " * depth + repr(product))
]=])
  string(REPLACE "|" ";" python_environment "${PYTHON_ENVIRONMENT}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${python_environment} ${PYTHON} -I -B ${WORK}/example.py ${python_dir}
                          ${prefix}/share/VLXCommonDocument/examples/robot-cell/RobotCell.json
                  OUTPUT_VARIABLE walked ERROR_VARIABLE said RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT walked MATCHES "^RobotCell  \\[root, RobotCell.json\\]\n    Base.1  RobotBase  ")
    message(FATAL_ERROR "the installed Python module: ${status}: ${walked}${said}")
  endif()
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/examples/consumer -B ${WORK}/build -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${CMAKE_COMMAND} -E env CTEST_OUTPUT_ON_FAILURE=1 ctest --test-dir ${WORK}/build --no-tests=error)

# pkg-config: a program that opens the installed example through the library.
file(WRITE ${WORK}/pkgconfig.cpp [=[
#include "VLXCommonDocumentAccess.h"
int main(int, char** argv) {
  CATBaseUnknown_var document;
  return VLXDocumentOpen(CVlxString(argv[1]), document, false).IsNull() && !document.IsNull() ? 0 : 1;
}
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
                        pkg-config --cflags --libs VLXCommonDocument
                OUTPUT_VARIABLE pc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config knows no VLXCommonDocument under ${prefix}")
endif()
separate_arguments(pc UNIX_COMMAND "${pc}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
run(${CXX} -std=c++20 ${flags} ${WORK}/pkgconfig.cpp ${pc} -o ${WORK}/pkgconfig)
run(${WORK}/pkgconfig ${prefix}/share/VLXCommonDocument/examples/robot-cell/RobotCell.json)
