# Shared build helpers.

set(CVC_WARNINGS -Wall -Wextra)
# GCC 12 warns falsely (-Wrestrict) of overlapping copies in the std::string code it inlines when optimising.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND CVC_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()

# Sources of a subsystem folder: every .cpp below it, split into the core
# files and those of its ui/ folders.
function(cvc_collect_sources dir core_var ui_var)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(core "")
  set(ui "")
  foreach(f IN LISTS all)
    # Only the folders below `dir` count: a checkout may itself lie in a
    # folder named ui.
    file(RELATIVE_PATH rel "${dir}" "${f}")
    if(rel MATCHES "(^|/)ui/")
      list(APPEND ui "${f}")
    else()
      list(APPEND core "${f}")
    endif()
  endforeach()
  set(${core_var} "${core}" PARENT_SCOPE)
  set(${ui_var} "${ui}" PARENT_SCOPE)
endfunction()

# Links a library of ours whole, so that drivers and windows that register
# themselves from their own file are never dropped by the linker. A shared
# library is loaded whole anyway.
function(cvc_link_whole target library)
  if(CVC_SHARED_LIBS)
    target_link_libraries(${target} PRIVATE ${library})
  else()
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  endif()
endfunction()

function(cvc_link_core target)
  cvc_link_whole(${target} cvc_core)
  target_link_libraries(${target} PRIVATE cvc_compilers cvc_foundation)
endfunction()

# A library that stays valid while its folder has no sources yet: shared in
# the test and fuzz builds (CVC_SHARED_LIBS), where a hundred programs would
# otherwise each carry a copy of it, static in the build that is installed.
function(cvc_add_library name)
  set(sources ${ARGN})
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/stub_${name}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "namespace { [[maybe_unused]] int stub_${name}; }\n")
    endif()
    set(sources ${stub})
  endif()
  if(CVC_SHARED_LIBS)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
endfunction()
