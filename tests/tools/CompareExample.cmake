# Regenerates the example into OUTPUT with GENERATOR and compares it with EXPECTED:
# the same document files and shape files (.glb), each byte-equal.
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed (${status})")
endif()
file(GLOB made RELATIVE ${OUTPUT} ${OUTPUT}/*.json ${OUTPUT}/*.glb)
file(GLOB kept RELATIVE ${EXPECTED} ${EXPECTED}/*.json ${EXPECTED}/*.glb)
list(SORT made)
list(SORT kept)
if(NOT made STREQUAL kept)
  message(FATAL_ERROR "the generator makes [${made}], the repository holds [${kept}]")
endif()
foreach(name IN LISTS made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${name} ${EXPECTED}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${name} differs from what the generator makes; regenerate the example with "
                        "robot_cell_generator examples/robot-cell")
  endif()
endforeach()
