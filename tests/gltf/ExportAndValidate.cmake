# The binary glTF that vlxdoc exports, checked by the Khronos glTF validator. Run with
# cmake -P, in one of two steps (the first a fixture of the second):
#   -DSTEP=export -DVLXDOC=... -DASSEMBLY=... -DOUT=FILE.glb [-DSAMPLE=FILE.stp]
#        exports ASSEMBLY to OUT, anew; with SAMPLE, first imports the STEP sample into
#        OUT's folder and exports the assembly it writes (ASSEMBLY names it there)
#   -DSTEP=validate -DNODE=... -DVALIDATE=... -DMODULES=... -DOUT=FILE.glb
#        runs validate.mjs on OUT: no error and no warning
# Either says "SKIPPED:" (the tests' skip pattern) when the sample is absent.
if(DEFINED SAMPLE AND NOT EXISTS "${SAMPLE}")
  message("SKIPPED: the sample ${SAMPLE} is absent (the shared data folder is not there)")
  return()
endif()
if(STEP STREQUAL "export")
  get_filename_component(folder "${OUT}" DIRECTORY)
  file(REMOVE "${OUT}")
  if(DEFINED SAMPLE)
    file(REMOVE_RECURSE "${folder}")
    execute_process(COMMAND "${VLXDOC}" import-step "${SAMPLE}" "${folder}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "vlxdoc import-step failed (${result})")
    endif()
    set(ASSEMBLY "${folder}/${ASSEMBLY}")
  endif()
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${VLXDOC}" export-gltf "${ASSEMBLY}" "${OUT}" RESULT_VARIABLE result
                  ERROR_VARIABLE warnings)
  message("${warnings}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "vlxdoc export-gltf failed (${result})")
  endif()
  if(warnings MATCHES "warning:")
    message(FATAL_ERROR "vlxdoc export-gltf warned")
  endif()
elseif(STEP STREQUAL "validate")
  execute_process(COMMAND "${NODE}" "${VALIDATE}" --modules "${MODULES}" "${OUT}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the glTF validator found errors or warnings in ${OUT} (${result})")
  endif()
else()
  message(FATAL_ERROR "STEP must be export or validate")
endif()
