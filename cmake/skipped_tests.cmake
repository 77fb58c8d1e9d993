# Tells which tests skipped and why, from the XML results that the test
# binaries write below RESULTS, one file per test; printed on standard output.
#   cmake -DRESULTS=<folder> -P skipped_tests.cmake
get_filename_component(RESULTS "${RESULTS}" ABSOLUTE)
file(GLOB_RECURSE files "${RESULTS}/*.xml")
list(SORT files)

# A semicolon would split CMake's lists of matches: it travels as a byte of
# its own until a reason is printed.
string(ASCII 1 semicolon)
set(lines "")
set(count 0)
foreach(file IN LISTS files)
  # The file is named after the ctest test: <binary folder>.<suite>.<test>.xml.
  file(RELATIVE_PATH test "${RESULTS}" "${file}")
  string(REGEX REPLACE "\\.xml$" "" test "${test}")
  file(READ "${file}" xml)
  string(REPLACE ";" "${semicolon}" xml "${xml}")
  string(REGEX MATCHALL "<testcase [^>]*result=\"skipped\"[^>]*>[ \t\r\n]*<skipped message=\"[^\"]*\"" cases "${xml}")
  foreach(case IN LISTS cases)
    string(REGEX MATCH "<skipped message=\"([^\"]*)\"" _ "${case}")
    set(why "${CMAKE_MATCH_1}")
    string(REPLACE "${semicolon}" ";" why "${why}")
    # The message starts with the place of the skip, then a line break.
    string(REGEX REPLACE "^[^&]*:[0-9]+&#x0A;" "" why "${why}")
    # The traces of the test's scopes follow the reason.
    string(REGEX REPLACE "&#x0A;Google Test trace:.*" "" why "${why}")
    string(REPLACE "&#x0A;" " " why "${why}")
    string(REPLACE "&quot;" "\"" why "${why}")
    string(REPLACE "&apos;" "'" why "${why}")
    string(REPLACE "&lt;" "<" why "${why}")
    string(REPLACE "&gt;" ">" why "${why}")
    string(REPLACE "&amp;" "&" why "${why}")
    if(why STREQUAL "")
      set(why "no reason given")
    endif()
    math(EXPR count "${count} + 1")
    string(APPEND lines "  ${test} skipped: ${why}\n")
  endforeach()
endforeach()

if(count EQUAL 0)
  set(text "No test was skipped.")
elseif(count EQUAL 1)
  set(text "1 test was skipped:\n${lines}")
else()
  set(text "${count} tests were skipped:\n${lines}")
endif()
# message() writes on standard error.
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
