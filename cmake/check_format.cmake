# Fails when a C++ source of the project differs from what clang-format (CLANG_FORMAT, the
# version the tree is formatted with) makes of it under the repository's .clang-format; names
# each such file and what would change. Run as the CTest test "format". The sources are every
# .cpp and .h file that git tracks (GIT), so that a new folder is checked as soon as it is
# added; from a tree that is no git checkout, every such file under SOURCE_DIR. Finding no
# source at all is a failure too: a check that looked at nothing has shown nothing.
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format-19 is missing (Debian's clang-format-19, in scripts/packages.txt)")
endif()
set(sources "")
set(listed 1)
if(GIT)
  # One path a line, as git writes them (core.quotePath off: a Chinese name stays as it is).
  # Not -z: a CMake string cannot hold the NUL that would separate them.
  execute_process(COMMAND ${GIT} -c core.quotePath=false ls-files -- "*.cpp" "*.h"
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE listed OUTPUT_VARIABLE tracked
                  ERROR_QUIET)
endif()
if(listed EQUAL 0)
  string(REPLACE ";" "\\;" tracked "${tracked}")
  string(REPLACE "\n" ";" tracked "${tracked}")
  foreach(file IN LISTS tracked)
    # A file deleted from the work tree but not yet from the index has nothing to check.
    if(file AND EXISTS ${SOURCE_DIR}/${file})
      list(APPEND sources ${SOURCE_DIR}/${file})
    endif()
  endforeach()
else()
  file(GLOB_RECURSE sources ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "^${SOURCE_DIR}/build")
endif()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no C++ source found to check under ${SOURCE_DIR}")
endif()
list(SORT sources)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${sources}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${said}\nNot as .clang-format has it; run: "
                      "${CLANG_FORMAT} -i <the files named above>")
endif()
message(STATUS "${count} sources as .clang-format has them")
