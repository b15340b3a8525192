# Fails when a C++ source of the project differs from what clang-format (CLANG_FORMAT, the
# version the tree is formatted with) makes of it under the repository's .clang-format; names
# each such file and what would change. Run as the CTest test "format".
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format-19 is missing (Debian's clang-format-19, in scripts/packages.txt)")
endif()
set(sources "")
foreach(folder app bench cli encoding engine fuzz i18n resolve tests window)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()
list(SORT sources)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${sources}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${said}\nNot as .clang-format has it; run: "
                      "${CLANG_FORMAT} -i <the files named above>")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources as .clang-format has them")
