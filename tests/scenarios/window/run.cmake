# Plays girl.scn headless in the default 540x960 window and in windows of other shapes, and
# checks each screenshot against the default one scaled (picture_check):
# cmake -DSALON=<program> -DCHECK=<picture_check> -DDIR=<this folder> -DDATA_DIR=<dir> -P run.cmake
foreach(var SALON CHECK DIR DATA_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "window/run.cmake: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${DATA_DIR})
foreach(size 540x960 900x700 700x1600)
  execute_process(COMMAND ${SALON} --headless --window ${size} --data-dir ${DATA_DIR}/${size}
                    --script ${DIR}/girl.scn --screenshot ${DATA_DIR}/${size}.png
                  RESULT_VARIABLE code)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "girl.scn in a ${size} window: exit code ${code}")
  endif()
endforeach()
# The face (reference pixels 300-780 across, 520-1000 down) is checked on its own: in a wide
# window the tool bars once covered it.
foreach(size 900x700 700x1600)
  execute_process(COMMAND ${CHECK} ${DATA_DIR}/${size}.png ${DATA_DIR}/540x960.png
                    face:300,520,480,480 toolbars:0,1180,1080,620
                  RESULT_VARIABLE code)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "the ${size} window does not show the default picture (kept in ${DATA_DIR})")
  endif()
endforeach()
file(REMOVE_RECURSE ${DATA_DIR})
