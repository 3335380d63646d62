# salon_bake_art: the native game recording the art the browser build shows (web/bake_art.cpp).
# Built only when asked for (scripts/play-web, scripts/test-web).
set(web_bake_wrapped
  _ZN6engine18rasterize_svg_fromESt17basic_string_viewIcSt11char_traitsIcEERKNSt7__cxx1112basic_stringIcS2_SaIcEEEfPS7_
  _ZN6engine11measure_svgESt17basic_string_viewIcSt11char_traitsIcEERKNSt7__cxx1112basic_stringIcS2_SaIcEEEPS7_)
add_executable(salon_bake_art EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/web/bake_art.cpp)
target_link_libraries(salon_bake_art PRIVATE salon_runtime engine_image)
foreach(symbol ${web_bake_wrapped})
  target_link_options(salon_bake_art PRIVATE -Wl,--wrap=${symbol})
endforeach()
target_compile_definitions(salon_bake_art PRIVATE SALON_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(salon_bake_art PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The rasteriser on fixed draws, to compare with the same program built for the browser.
add_executable(salon_raster_check EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/web/raster_check.cpp)
target_link_libraries(salon_raster_check PRIVATE salon_includes engine_render SDL2::SDL2)
set_target_properties(salon_raster_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
