# The palette collection "common.gkp", written at build time by our own tool
# from the computed palettes of data/palettes.
add_executable(cvc_make_palettes ${CMAKE_SOURCE_DIR}/tools/make_palettes.cpp)
cvc_link_core(cvc_make_palettes)
target_compile_options(cvc_make_palettes PRIVATE ${CVC_WARNINGS})
set_target_properties(cvc_make_palettes PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
file(GLOB CVC_PALETTE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/palettes/*)
add_custom_command(
  OUTPUT ${CVC_DATA_OUT}/common.gkp
  COMMAND cvc_make_palettes ${CMAKE_CURRENT_SOURCE_DIR}/palettes/collection.txt ${CVC_DATA_OUT}/common.gkp
  DEPENDS cvc_make_palettes ${CVC_PALETTE_SOURCES}
  COMMENT "Writing the palette collection common.gkp")
add_custom_target(cvc_palette_data ALL DEPENDS ${CVC_DATA_OUT}/common.gkp)
