# The browser build (emscripten): the libraries come from the prefix scripts/setup-web builds
# (SALON_WEB_PREFIX), linked as archives by path, because emcc reads some -l names (SDL2_mixer)
# as its own ports, which it would download.
#
# Included by the top-level list before the game's folders; salon_web_program() at the end swaps
# in the browser's backends and makes build-web/salon.html.

if(NOT SALON_WEB_PREFIX)
  message(FATAL_ERROR "SALON_WEB_PREFIX must name the prefix that scripts/setup-web builds")
endif()
set(SALON_BENCH OFF CACHE BOOL "" FORCE)
set(web_prefix ${SALON_WEB_PREFIX})
set(web_lib ${web_prefix}/lib)
list(APPEND CMAKE_FIND_ROOT_PATH ${web_prefix})

# Every object of a threaded program needs shared memory (-pthread); the game throws and catches
# (-fexceptions); the rasteriser's SSE2 runs on wasm SIMD. libc++ 13 has coroutines only under
# std::experimental, which web/include maps into std; the coroutines' symmetric transfer
# needs tail calls. Only those: clang 14 also turns ordinary calls with structs passed by value
# into tail calls, which then read the caller's freed stack (text was drawn at x = 0 in cyan).
add_compile_options(-pthread -fexceptions -msimd128 -msse2 -mtail-call -fno-optimize-sibling-calls)
add_link_options(-pthread -fexceptions)
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/web/include)

function(web_imported name)
  cmake_parse_arguments(W "" "" "INCLUDES;LIBS" ${ARGN})
  if(NOT TARGET ${name})
    add_library(${name} INTERFACE IMPORTED GLOBAL)
  endif()
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${W_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${W_LIBS}")
endfunction()

web_imported(SDL2::SDL2 INCLUDES ${web_prefix}/include/SDL2 ${web_prefix}/include
  LIBS ${web_lib}/libSDL2.a)
web_imported(PkgConfig::SDL2X INCLUDES ${web_prefix}/include/SDL2 ${web_prefix}/include
  LIBS ${web_lib}/libSDL2_image.a ${web_lib}/libSDL2_mixer.a ${web_lib}/libSDL2_ttf.a
  ${web_lib}/libfreetype.a ${web_lib}/libpng16.a ${web_lib}/libz.a ${web_lib}/libSDL2.a)
web_imported(PkgConfig::TURBOJPEG INCLUDES ${web_prefix}/include LIBS ${web_lib}/libturbojpeg.a)
web_imported(PkgConfig::SQLITE INCLUDES ${web_prefix}/include LIBS ${web_lib}/libsqlite3.a)
web_imported(PkgConfig::ENGINE_IMAGE_PNG INCLUDES ${web_prefix}/include
  LIBS ${web_lib}/libpng16.a ${web_lib}/libz.a)
web_imported(box2d::box2d INCLUDES ${web_prefix}/include LIBS ${web_lib}/libbox2d.a)
# Header-only here: fmt and spdlog compile into whoever includes them.
web_imported(nlohmann_json::nlohmann_json INCLUDES ${web_prefix}/include)
web_imported(spdlog::spdlog INCLUDES ${web_prefix}/include)
set_target_properties(spdlog::spdlog PROPERTIES INTERFACE_COMPILE_DEFINITIONS
  "SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY")
web_imported(CLI11::CLI11 INCLUDES ${web_prefix}/include)
web_imported(Threads::Threads)
# No librsvg and no libcurl in a browser: the art comes rasterised at build time and remote
# settings through the browser's fetch (engine/image/svg_web.cpp, services/remote_source_web.cpp).
web_imported(PkgConfig::RSVG)
web_imported(PkgConfig::CURL)

# The libraries' own lists ask pkg-config (engine/image); it must see the prefix only.
set(ENV{PKG_CONFIG_LIBDIR} ${web_lib}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)

# Replaces `native` among a target's sources by `web`.
function(web_backend target native web)
  get_target_property(sources ${target} SOURCES)
  list(TRANSFORM sources REPLACE "^${native}$" "${web}")
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()

function(salon_web_program)
  web_backend(engine_image svg.cpp svg_web.cpp)
  web_backend(engine_device device.cpp device_web.cpp)
  web_backend(salon_services remote_source.cpp remote_source_web.cpp)
  # Calls of glibc's that this libc lacks (web/libc_compat.h), for the engine as it is.
  add_library(web_libc_compat STATIC ${CMAKE_SOURCE_DIR}/web/libc_compat.c)
  foreach(t engine_store engine_core engine_render salon_services)
    target_compile_options(${t} PRIVATE -include ${CMAKE_SOURCE_DIR}/web/libc_compat.h)
    target_link_libraries(${t} PRIVATE web_libc_compat)
  endforeach()

  set_target_properties(salon PROPERTIES EXCLUDE_FROM_ALL ON)

  set(art_dir "" CACHE PATH "art rasterised at build time (scripts/play-web makes it)")
  add_executable(salon_web ${CMAKE_SOURCE_DIR}/web/main.cpp)
  target_link_libraries(salon_web PRIVATE salon_runtime)
  set(out ${CMAKE_BINARY_DIR}/..)
  set_target_properties(salon_web PROPERTIES OUTPUT_NAME salon SUFFIX .html
    RUNTIME_OUTPUT_DIRECTORY ${out})
  set(font_dir /usr/share/fonts/truetype/dejavu)
  file(WRITE ${CMAKE_BINARY_DIR}/web_library_funcs.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
  target_link_options(salon_web PRIVATE
    -sPTHREAD_POOL_SIZE=14
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=268435456 -sMAXIMUM_MEMORY=2147483648
    -sTOTAL_STACK=8388608
    -sENVIRONMENT=web,worker
    -sEXIT_RUNTIME=0
    -sFORCE_FILESYSTEM=1 -lidbfs.js
    "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS']"
    "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
    # SDL's audio needs these two; read from a file, since a shell would expand their '$'.
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/web_library_funcs.json
    -sMINIFY_HTML=0
    # (SHELL: keeps each option with its argument: CMake drops repeated options otherwise.)
    "SHELL:--shell-file ${CMAKE_SOURCE_DIR}/web/shell.html"
    "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/pre.js"
    "SHELL:--exclude-file *.md"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content"
    "SHELL:--preload-file ${art_dir}@/art"
    "SHELL:--preload-file ${font_dir}/DejaVuSans.ttf@${font_dir}/DejaVuSans.ttf"
    "SHELL:--preload-file ${font_dir}/DejaVuSans-Bold.ttf@${font_dir}/DejaVuSans-Bold.ttf")
  set_property(TARGET salon_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/shell.html
    ${CMAKE_SOURCE_DIR}/web/pre.js ${art_dir}/index.txt)

  # The rasteriser on fixed draws, run with node, to compare with the native build's printout.
  add_executable(salon_raster_check ${CMAKE_SOURCE_DIR}/web/raster_check.cpp)
  target_link_libraries(salon_raster_check PRIVATE salon_includes engine_render SDL2::SDL2)
  target_link_options(salon_raster_check PRIVATE -sENVIRONMENT=node -sEXIT_RUNTIME=1
    -sPROXY_TO_PTHREAD=1)
  set_target_properties(salon_raster_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out})
endfunction()
