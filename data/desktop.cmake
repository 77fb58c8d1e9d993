# The desktop entry and the program's icon, so that the desktop lists the
# program and file managers can open archives with it.
if(CVC_UI)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cvcrate4.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/src/browser/ui/icons/cvcrate4.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()
