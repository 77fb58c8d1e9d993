# The key base "common.lkb" and the English language, made at build time by
# our own tools from the built-in key list and data/lang/english.ls.
if(NOT TARGET cvc_compile_data)
  add_executable(cvc_compile_data ${CMAKE_SOURCE_DIR}/tools/compile_data.cpp)
  target_link_libraries(cvc_compile_data PRIVATE cvc_compilers cvc_foundation)
  target_compile_options(cvc_compile_data PRIVATE ${CVC_WARNINGS})
  # Build tools stay out of the data folder, which is installed as it is.
  set_target_properties(cvc_compile_data PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()
add_executable(cvc_make_keybase ${CMAKE_SOURCE_DIR}/tools/make_keybase.cpp)
target_link_libraries(cvc_make_keybase PRIVATE cvc_compilers cvc_foundation)
target_compile_options(cvc_make_keybase PRIVATE ${CVC_WARNINGS})
set_target_properties(cvc_make_keybase PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

add_custom_command(
  OUTPUT ${CVC_DATA_OUT}/common.lkb
  COMMAND cvc_make_keybase ${CVC_DATA_OUT}/common.lkb
  DEPENDS cvc_make_keybase
  COMMENT "Writing the key base common.lkb")
# english.ls names its output relatively, so it lands in the working folder.
add_custom_command(
  OUTPUT ${CVC_DATA_OUT}/english.lng
  COMMAND cvc_compile_data language ${CMAKE_CURRENT_SOURCE_DIR}/lang/english.ls
  WORKING_DIRECTORY ${CVC_DATA_OUT}
  DEPENDS cvc_compile_data ${CMAKE_CURRENT_SOURCE_DIR}/lang/english.ls
  COMMENT "Compiling the English language file")
add_custom_target(cvc_language_data ALL DEPENDS ${CVC_DATA_OUT}/common.lkb ${CVC_DATA_OUT}/english.lng)
