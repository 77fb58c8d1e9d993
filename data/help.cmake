# The compilers' help texts, named by their usage lines, and the sources of the
# shipped language and template as examples to start from.
set(CVC_HELP_FILES CVLFC.TXT CVTPComp.TXT)
set(CVC_EXAMPLE_FILES lang/english.ls templates/default.ts templates/header.html templates/row.html
    templates/footer.html)
foreach(f IN LISTS CVC_HELP_FILES)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/help/${f} ${CVC_DATA_OUT}/${f} COPYONLY)
endforeach()
foreach(f IN LISTS CVC_EXAMPLE_FILES)
  get_filename_component(name ${f} NAME)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${f} ${CVC_DATA_OUT}/examples/${name} COPYONLY)
endforeach()
