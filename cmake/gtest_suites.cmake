# pellix_gtest_suites(TARGET [TIMEOUT seconds] [LABELS label...])
#
# One CTest test per GoogleTest suite of TARGET, named TARGET.SUITE and run
# as TARGET --gtest_filter=SUITE.*: every case still runs and is asserted,
# but a suite of a thousand table cases (the URL conformance data) is one
# entry, and one process, rather than a thousand. The suites are read from
# the built executable (--gtest_list_tests) after each build, as
# gtest_discover_tests does for single cases.
set(PELLIX_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_discover.cmake)

function(pellix_gtest_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  string(REPLACE ";" "," labels "${arg_LABELS}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND}
            -D "TEST_TARGET=${target}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_TIMEOUT=${arg_TIMEOUT}"
            -D "TEST_LABELS=${labels}"
            -D "OUTPUT=${list_file}"
            -P ${PELLIX_GTEST_SUITES_SCRIPT}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS \"${list_file}\")\n"
       "  include(\"${list_file}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
