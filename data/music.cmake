# The About window's music, written at build time by our own tool.
add_executable(cvc_make_module ${CMAKE_SOURCE_DIR}/tools/make_module.cpp)
target_compile_options(cvc_make_module PRIVATE ${CVC_WARNINGS})
set_target_properties(cvc_make_module PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(
  OUTPUT ${CVC_DATA_OUT}/about.mod
  COMMAND cvc_make_module ${CVC_DATA_OUT}/about.mod
  DEPENDS cvc_make_module
  COMMENT "Writing the About music about.mod")
add_custom_target(cvc_music_data ALL DEPENDS ${CVC_DATA_OUT}/about.mod)
