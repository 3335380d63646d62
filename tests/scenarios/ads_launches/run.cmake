# Plays every script of this folder, in name order, as successive launches on one data folder:
# cmake -DSALON=<program> -DDIR=<this folder> -DDATA_DIR=<dir> -P run.cmake
file(GLOB scripts ${DIR}/*.scn)
list(SORT scripts)
file(REMOVE_RECURSE ${DATA_DIR})
file(MAKE_DIRECTORY ${DATA_DIR})
foreach(script ${scripts})
  execute_process(COMMAND ${SALON} --headless --data-dir ${DATA_DIR} --script ${script}
                  RESULT_VARIABLE code)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "${script}: exit code ${code} (data kept in ${DATA_DIR})")
  endif()
  message(STATUS "${script}: passed")
endforeach()
file(REMOVE_RECURSE ${DATA_DIR})
