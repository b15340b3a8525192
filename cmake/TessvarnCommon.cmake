# Compiler settings shared by every target of the project.
add_library(tessvarn_warnings INTERFACE)
target_compile_options(tessvarn_warnings INTERFACE
  -Wall -Wextra -Wconversion -finput-charset=UTF-8 -fexec-charset=UTF-8
  $<$<BOOL:${TESSVARN_WERROR}>:-Werror>)

find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

# tessvarn_add_test(NAME SOURCES... [LIBS libs...] [LABELS labels...])
# Builds one GoogleTest executable and registers its cases with CTest.
function(tessvarn_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main tessvarn_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
