# Runs one scenario script: cmake -DSALON=<program> -DSCRIPT=<file.scn> -DDATA_DIR=<dir> -P this.
# The data folder is made fresh for the run and removed when the run ends as expected.
foreach(var SALON SCRIPT DATA_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_scenario: ${var} is not set")
  endif()
endforeach()

set(expected 0)
file(STRINGS ${SCRIPT} first LIMIT_COUNT 1)
if(first MATCHES "^#[ \t]*expect-exit:[ \t]*([0-9]+)")
  set(expected ${CMAKE_MATCH_1})
endif()

file(REMOVE_RECURSE ${DATA_DIR})
file(MAKE_DIRECTORY ${DATA_DIR})
execute_process(
  COMMAND ${SALON} --headless --data-dir ${DATA_DIR} --script ${SCRIPT}
  RESULT_VARIABLE code)
if(NOT code STREQUAL expected)
  message(FATAL_ERROR "${SCRIPT}: exit code ${code}, expected ${expected} (data kept in ${DATA_DIR})")
endif()
file(REMOVE_RECURSE ${DATA_DIR})
message(STATUS "${SCRIPT}: exit code ${code} as expected")
