# Installs BUILD into WORK/prefix, runs the installed vlxdoc on the installed example (its tree and its
# replays), then builds and tests SOURCE/examples/consumer against
# it in WORK/build, and compiles and runs a program with the installed pkg-config files.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${line}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
# The installed vlxdoc finds its libraries beside it, wherever the prefix is.
run(${prefix}/bin/vlxdoc tree ${prefix}/share/VLXCommonDocument/examples/robot-cell/RobotCell.json)
# ... the kinematics model's library too, extracting the example's replays.
run(${prefix}/bin/vlxdoc kinematics ${prefix}/share/VLXCommonDocument/examples/robot-cell/RobotCell.json
    --out ${WORK}/tables)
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
