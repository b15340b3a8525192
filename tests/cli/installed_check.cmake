# Installs the tessvarn-links component of BUILD_DIR into PREFIX, runs the installed copy and
# finds the hidden desktop entry that makes clicked links open through it.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                        --component links
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(program "${PREFIX}/bin/tessvarn-links")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "${program} was not installed")
endif()
set(entry "${PREFIX}/share/applications/io.github.tessvarn.tessvarn-links.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "${entry} was not installed")
endif()
execute_process(
  COMMAND "${program}" decode
          "thunder://QUFodHRwOi8veWluZy56dWlkYXppeXVhbi5jb20vMTcwNy/RqtfltdrLxLy+MDIubXA0Wlo="
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "http://ying.zuidaziyuan.com/1707/血族第四季02.mp4\n")
  message(FATAL_ERROR "installed tessvarn-links gave status ${status}, output '${out}', '${err}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
