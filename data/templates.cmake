# The default HTML template, compiled from its manifest and parts.
if(NOT TARGET cvc_compile_data)
  add_executable(cvc_compile_data ${CMAKE_SOURCE_DIR}/tools/compile_data.cpp)
  target_link_libraries(cvc_compile_data PRIVATE cvc_compilers cvc_foundation)
  target_compile_options(cvc_compile_data PRIVATE ${CVC_WARNINGS})
  # Build tools stay out of the data folder, which is installed as it is.
  set_target_properties(cvc_compile_data PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()
file(GLOB CVC_TEMPLATE_PARTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/templates/*)
add_custom_command(
  OUTPUT ${CVC_DATA_OUT}/default.tpl
  COMMAND cvc_compile_data template ${CMAKE_CURRENT_SOURCE_DIR}/templates/default.ts
  WORKING_DIRECTORY ${CVC_DATA_OUT}
  DEPENDS cvc_compile_data ${CVC_TEMPLATE_PARTS}
  COMMENT "Compiling the default HTML template")
add_custom_target(cvc_template_data ALL DEPENDS ${CVC_DATA_OUT}/default.tpl)
