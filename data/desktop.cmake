# The desktop entry and the program's icon, so that the desktop lists the
# program and file managers can open archives with it.
if(CVC_UI)
  # The installed entry starts the installed program by its full path: a
  # prefix whose bin folder is not in the desktop's PATH (~/.local/bin until
  # the next login) still gives a menu item that starts. The prefix is known
  # only at install time (`cmake --install --prefix`), so the entry is copied
  # and then given the path; the copy of an earlier install goes first, or
  # the copy would take it for up to date and keep its path.
  install(CODE "set(cvc_bindir [==[${CMAKE_INSTALL_BINDIR}]==])\nset(cvc_datadir [==[${CMAKE_INSTALL_DATADIR}]==])")
  install(CODE [==[
    foreach(folder IN ITEMS bindir datadir)
      if(NOT IS_ABSOLUTE "${cvc_${folder}}")
        set(cvc_${folder} "${CMAKE_INSTALL_PREFIX}/${cvc_${folder}}")
      endif()
    endforeach()
    set(cvc_entry "$ENV{DESTDIR}${cvc_datadir}/applications/cvcrate4.desktop")
    file(REMOVE "${cvc_entry}")
  ]==])
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cvcrate4.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(CODE [==[
    set(cvc_program "${cvc_bindir}/cvcrate4")
    # Exec: one argument quoted, with \ " ` $ escaped inside the quotes and %
    # doubled; TryExec: a plain string. Both then take the escapes of a
    # desktop entry's string values.
    set(cvc_exec "${cvc_program}")
    foreach(special IN ITEMS "\\" "\"" "`" "$")
      string(REPLACE "${special}" "\\${special}" cvc_exec "${cvc_exec}")
    endforeach()
    string(REPLACE "%" "%%" cvc_exec "${cvc_exec}")
    set(cvc_exec "\"${cvc_exec}\"")
    set(cvc_try "${cvc_program}")
    foreach(value IN ITEMS cvc_exec cvc_try)
      string(REPLACE "\\" "\\\\" ${value} "${${value}}")
      string(REPLACE "\n" "\\n" ${value} "${${value}}")
      string(REPLACE "\t" "\\t" ${value} "${${value}}")
      string(REPLACE "\r" "\\r" ${value} "${${value}}")
    endforeach()
    file(READ "${cvc_entry}" cvc_text)
    string(REPLACE "\nExec=cvcrate4 " "\nExec=${cvc_exec} " cvc_placed "${cvc_text}")
    if(cvc_placed STREQUAL cvc_text)
      message(FATAL_ERROR "${cvc_entry}: no line Exec=cvcrate4 to give the program's full path")
    endif()
    string(REPLACE "\nTryExec=cvcrate4\n" "\nTryExec=${cvc_try}\n" cvc_placed "${cvc_placed}")
    file(WRITE "${cvc_entry}" "${cvc_placed}")
  ]==])
  install(FILES ${CMAKE_SOURCE_DIR}/src/browser/ui/icons/cvcrate4.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()
