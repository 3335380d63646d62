# A machine without a sound device: the game starts in a window (SDL's dummy video driver, so no
# display is needed) with an audio driver that cannot open, and says so in one line, without the
# sound libraries' own errors.
# cmake -DSALON=<program> -DDATA_DIR=<dir> -P no_audio_device.cmake
foreach(var SALON DATA_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "no_audio_device: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${DATA_DIR})
file(MAKE_DIRECTORY ${DATA_DIR})
file(WRITE ${DATA_DIR}/start.scn "frames 3\nexpect scene == \"Splash\"\n")
set(ENV{DISPLAY} ":salon-test")
set(ENV{SDL_VIDEODRIVER} "dummy")
# A driver SDL does not have, and ALSA (where SDL has it) reading a configuration that is not
# there, which makes the library print its errors.
foreach(driver nosuchdriver alsa)
  set(ENV{SDL_AUDIODRIVER} ${driver})
  if(driver STREQUAL "alsa")
    set(ENV{ALSA_CONFIG_PATH} "/nonexistent/alsa.conf")
  endif()
  execute_process(COMMAND ${SALON} --data-dir ${DATA_DIR}/${driver} --script ${DATA_DIR}/start.scn
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "SDL_AUDIODRIVER=${driver}: exit code ${code}\n${err}")
  endif()
  string(REGEX MATCHALL "[^\n]*no audio device: sound off[^\n]*" said "${err}")
  list(LENGTH said times)
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "SDL_AUDIODRIVER=${driver}: \"no audio device: sound off\" ${times} times:\n${err}")
  endif()
  # Every other line is the game's own and none of them is about sound.
  string(REPLACE "\n" ";" lines "${err}")
  foreach(line ${lines})
    if(line MATCHES "no audio device: sound off")
      continue()
    endif()
    if(NOT line MATCHES "^\\[[0-9-]+ [0-9:.]+\\] \\[salon\\] "
       OR line MATCHES "[Aa]udio|ALSA|[Mm]ixer|sndio|jack|[Pp]ulse")
      message(FATAL_ERROR "SDL_AUDIODRIVER=${driver}: a line that should not be there:\n${line}\n\nall of it:\n${err}")
    endif()
  endforeach()
  message(STATUS "SDL_AUDIODRIVER=${driver}: one line, ${said}")
endforeach()
file(REMOVE_RECURSE ${DATA_DIR})
