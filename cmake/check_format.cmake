# Fails when a C++ source of the project differs from what clang-format (CLANG_FORMAT, the
# version the tree is formatted with) makes of it under the repository's .clang-format; names
# each such file and what would change. Run as the CTest test "format". The sources are every
# .cpp and .h file that git tracks (GIT), so that a new folder is checked as soon as it is
# added; from a tree that is no git checkout, every such file under SOURCE_DIR.
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format-19 is missing (Debian's clang-format-19, in scripts/packages.txt)")
endif()
set(sources "")
set(listed 1)
if(GIT)
  execute_process(COMMAND ${GIT} ls-files -z -- "*.cpp" "*.h"
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE listed OUTPUT_VARIABLE tracked)
endif()
if(listed EQUAL 0)
  string(REPLACE "\0" ";" tracked "${tracked}")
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
list(SORT sources)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${sources}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${said}\nNot as .clang-format has it; run: "
                      "${CLANG_FORMAT} -i <the files named above>")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources as .clang-format has them")
