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
#                   [ENGINE] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its cases with CTest. KIND chooses its
# main: "plain" tests get GoogleTest's own; "gui" tests (the window toolkit, maybe the browser
# engine) get tests/support's, which runs them in a private session (X server, bus, home) of
# their own. ENGINE puts the browser engine's module beside the executable.
function(tessvarn_add_test name)
  cmake_parse_arguments(ARG "ENGINE" "KIND;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "${TESSVARN_TEST_ENVIRONMENT}")
endfunction()
