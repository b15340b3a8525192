# cmake -DLOCALEDEF=... -DSOURCE=zh_CN -DFOLDER=.../zh_CN.UTF-8 -P make_locale.cmake
# Builds the locale SOURCE in UTF-8 into FOLDER, as a folder of its own (not the system's
# locale archive). localedef's status 1 says it warned and still wrote the locale.
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${LOCALEDEF} --no-archive -c -i ${SOURCE} -f UTF-8 ${FOLDER}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT (status EQUAL 0 OR status EQUAL 1) OR NOT EXISTS ${FOLDER}/LC_CTYPE
   OR NOT EXISTS ${FOLDER}/LC_MESSAGES)
  message(FATAL_ERROR "localedef could not build ${SOURCE}.UTF-8 (${status}): ${errors}")
endif()
