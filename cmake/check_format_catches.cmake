# Shows that the format check can fail: run as the CTest test "format-catches", it runs
# check_format.cmake (CHECK) on small git trees of its own, under WORK, with the project's
# .clang-format (SOURCE_DIR): a tree with one misformatted file among formatted ones must fail
# naming that file alone, a formatted tree must pass having counted its files, and a tree with
# no source must fail.
foreach(var CLANG_FORMAT GIT CHECK SOURCE_DIR WORK)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(make_tree dir)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${SOURCE_DIR}/.clang-format DESTINATION ${dir})
  execute_process(COMMAND ${GIT} init -q WORKING_DIRECTORY ${dir} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git init failed in ${dir}")
  endif()
endfunction()

function(add_file dir name text)
  get_filename_component(folder ${dir}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${dir}/${name} "${text}")
  execute_process(COMMAND ${GIT} add -- ${name} WORKING_DIRECTORY ${dir})
endfunction()

function(run_check dir status_var said_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT} -DSOURCE_DIR=${dir}
                          -DGIT=${GIT} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${status_var} ${status} PARENT_SCOPE)
  set(${said_var} "${out}${err}" PARENT_SCOPE)
endfunction()

set(formatted "int Answer() { return 42; }\n")
set(misformatted "int   Answer( ){return 42;}\n")

# One misformatted file, in a folder with a Chinese name, among formatted ones.
make_tree(${WORK}/mixed)
add_file(${WORK}/mixed "a/good.cpp" "${formatted}")
add_file(${WORK}/mixed "b/good.h" "${formatted}")
add_file(${WORK}/mixed "下载/bad.cpp" "${misformatted}")
run_check(${WORK}/mixed status said)
if(status EQUAL 0)
  message(FATAL_ERROR "a misformatted file passed the check:\n${said}")
endif()
if(NOT said MATCHES "下载/bad\\.cpp" OR said MATCHES "good\\.(cpp|h)")
  message(FATAL_ERROR "the check should name bad.cpp and nothing else:\n${said}")
endif()

# The same tree, mended: it passes, and says it looked at all three.
file(WRITE ${WORK}/mixed/下载/bad.cpp "${formatted}")
run_check(${WORK}/mixed status said)
if(NOT status EQUAL 0 OR NOT said MATCHES "3 sources as .clang-format has them")
  message(FATAL_ERROR "a formatted tree of 3 sources should pass, counting 3:\n${said}")
endif()

# No source at all.
make_tree(${WORK}/empty)
add_file(${WORK}/empty "notes.txt" "no code here\n")
run_check(${WORK}/empty status said)
if(status EQUAL 0 OR NOT said MATCHES "no C\\+\\+ source found")
  message(FATAL_ERROR "a tree with no source passed the check:\n${said}")
endif()

file(REMOVE_RECURSE ${WORK})
message(STATUS "the format check fails on a misformatted file and on an empty tree")
