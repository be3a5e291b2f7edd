# qem_test_suites(<target> PREFIX <prefix> [PROPERTIES <name> <value>...]):
# one CTest test per GoogleTest test suite of the program, named
# <prefix><suite> and running the suite's cases in one process
# (--gtest_filter=<suite>.*). A case's process costs more than most cases:
# the dynamic loader, the sanitizers' set-up and leak check, the libraries'
# start. The suites are listed when CTest runs, and again only once the
# program is newer than the list.
function(qem_test_suites target)
  cmake_parse_arguments(ARG "" "PREFIX" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(list_file "${base}_suites.cmake")
  set(include_file "${base}_suites_include.cmake")
  set(properties "")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${list_file}]==])
if(NOT EXISTS \"\${program}\")
  add_test([==[${ARG_PREFIX}NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
if(NOT EXISTS \"\${list_file}\" OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${program}\"
   OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
  execute_process(COMMAND \"\${program}\" --gtest_list_tests WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                  TIMEOUT 120 RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"${target} --gtest_list_tests failed (\${status}):\\n\${listing}\${errors}\")
  endif()
  set(tests \"\")
  string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
  foreach(line IN LISTS lines)
    # A suite's line: its name and a dot, then for typed suites a comment.
    if(line MATCHES \"^([A-Za-z_][A-Za-z0-9_/]*)\\\\.\")
      set(suite \"\${CMAKE_MATCH_1}\")
      string(APPEND tests \"add_test([==[${ARG_PREFIX}\${suite}]==] [==[\${program}]==] [==[--gtest_filter=\${suite}.*]==])\\n\"
             \"set_tests_properties([==[${ARG_PREFIX}\${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]${properties})\\n\")
    endif()
  endforeach()
  file(WRITE \"\${list_file}\" \"\${tests}\")
endif()
include(\"\${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
