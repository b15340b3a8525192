# Compiler settings shared by every target of the project.
add_library(tessvarn_warnings INTERFACE)
target_compile_options(tessvarn_warnings INTERFACE
  -Wall -Wextra -Wconversion -finput-charset=UTF-8 -fexec-charset=UTF-8
  $<$<BOOL:${TESSVARN_WERROR}>:-Werror>)

# The tests expect the programs' English messages whatever the language of the person who
# runs them: LANGUAGE=en comes before the locale's language (a test of another language gives
# its children an environment of its own).
set(TESSVARN_TEST_ENVIRONMENT LANGUAGE=en)

# tessvarn_add_test(NAME KIND plain|gui SOURCES... [LIBS libs...] [LABELS labels...]
#                   [SLOW gtest-patterns...] [ALONE test-names...] [ENGINE] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its cases with CTest. KIND chooses its
# main: "plain" tests get GoogleTest's own; "gui" tests (the window toolkit, maybe the browser
# engine) get tests/support's, which runs them in a private session (X server, bus, home) of
# their own. ENGINE puts the browser engine's module beside the executable. The cases that the
# SLOW patterns (GoogleTest filters such as "Memory.*") match take seconds each and are
# labelled slow too. The cases that ALONE names (whole names, "Suite.Case") run with no other
# test at the same time: those that start, take or break X servers that share /tmp/.X11-unix
# with every other test's.
function(tessvarn_add_test name)
  cmake_parse_arguments(ARG "ENGINE" "KIND;TIMEOUT" "SOURCES;LIBS;LABELS;SLOW;ALONE" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest tessvarn_warnings)
  if(ARG_KIND STREQUAL "plain")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  elseif(ARG_KIND STREQUAL "gui")
    target_link_libraries(${name} PRIVATE tessvarn_gui_test_main tessvarn_gui_test_support)
  else()
    message(FATAL_ERROR "tessvarn_add_test(${name}): KIND must be plain or gui")
  endif()
  if(ARG_ENGINE)
    tessvarn_place_webkit_module(${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The test knows its limit, so that what it waits for can fail it with a message first.
  target_compile_definitions(${name} PRIVATE TESSVARN_TEST_TIMEOUT_SECONDS=${ARG_TIMEOUT})
  if(ARG_SLOW)
    # The tests that SLOW's patterns name carry the label slow as well, so that
    # `ctest -LE slow` runs the quick rest. A list can't pass through the discovery's
    # PROPERTIES, so their labels are set by a file of ours that CTest reads after the
    # discovered list.
    list(JOIN ARG_SLOW ":" slow)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${slow}"
      TEST_LIST ${name}_SLOW_TESTS
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${TESSVARN_TEST_ENVIRONMENT}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${slow}"
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                 ENVIRONMENT "${TESSVARN_TEST_ENVIRONMENT}")
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_slow_labels.cmake)
    file(WRITE ${labels_file}
      "if(${name}_SLOW_TESTS)\n"
      "  set_tests_properties(\${${name}_SLOW_TESTS} PROPERTIES LABELS \"${ARG_LABELS};slow\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                 ENVIRONMENT "${TESSVARN_TEST_ENVIRONMENT}")
  endif()
  if(ARG_ALONE)
    # Read after the discovered list, as the slow labels are; a name that is not discovered
    # (renamed, say) fails CTest's reading of the file instead of running in company.
    set(alone_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_alone.cmake)
    list(JOIN ARG_ALONE " " alone)
    file(WRITE ${alone_file} "set_tests_properties(${alone} PROPERTIES RUN_SERIAL TRUE)\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${alone_file})
  endif()
endfunction()

# tessvarn_fill_from_link_forms(TARGET IN OUT): makes OUT from the template IN at build time,
# with the link forms' names and schemes from encoding/'s table (see
# cmake/fill_link_forms.cmake), as part of TARGET (an ALL target of that name is made).
function(tessvarn_fill_from_link_forms target in out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DLIST=$<TARGET_FILE:tessvarn_link_forms_list> -DIN=${in}
            -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/fill_link_forms.cmake
    DEPENDS tessvarn_link_forms_list ${in} ${PROJECT_SOURCE_DIR}/cmake/fill_link_forms.cmake
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# tessvarn_check_includes(TARGET FOLDERS...): the build of TARGET stops while a source or
# header of the current folder includes a project header ("folder/name.h") from a folder
# other than its own and FOLDERS: a layer reaches only the layers its rule names.
function(tessvarn_check_includes target)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
             OUTPUT_VARIABLE folder)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} "-DFILES=${files}" "-DALLOWED=${ARGN}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${folder}/"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
