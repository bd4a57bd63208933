# The .glb files the import writes for the public AS1 sample, checked by the Khronos glTF
# validator. Run with cmake -P, in one of two steps (the first a fixture of the second):
#   -DSTEP=import   -DVLXDOC=... -DSAMPLE=... -DOUT=...   imports the sample into OUT, anew
#   -DSTEP=validate -DNODE=... -DVALIDATE=... -DMODULES=... -DOUT=...
#                                                         runs validate.mjs on OUT's .glb files
# Either says "SKIPPED:" (the test's skip pattern) when the sample is absent.
if(NOT EXISTS "${SAMPLE}")
  message("SKIPPED: the sample ${SAMPLE} is absent (the shared data folder is not there)")
  return()
endif()
if(STEP STREQUAL "import")
  file(REMOVE_RECURSE "${OUT}")
  execute_process(COMMAND "${VLXDOC}" import-step "${SAMPLE}" "${OUT}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "vlxdoc import-step failed (${result})")
  endif()
elseif(STEP STREQUAL "validate")
  file(GLOB glbs "${OUT}/*.glb")
  list(LENGTH glbs count)
  # The sample's five parts: plate, L-bracket, bolt, nut, rod.
  if(NOT count EQUAL 5)
    message(FATAL_ERROR "${count} .glb files in ${OUT}, not the sample's 5 parts")
  endif()
  execute_process(COMMAND "${NODE}" "${VALIDATE}" --modules "${MODULES}" ${glbs} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the glTF validator found errors or warnings (${result})")
  endif()
else()
  message(FATAL_ERROR "STEP must be import or validate")
endif()
