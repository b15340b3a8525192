# cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -DXGETTEXT=... -DHELP_MESSAGES=... \
#       -P make_pot.cmake
# Makes the messages' template OUTPUT from every source of the programs' layers, so that a
# message marked in a new file is found without a list to keep, and from the help's
# paragraphs that cli/'s option tables compose, which the program HELP_MESSAGES
# (tessvarn_help_messages, po/help_messages.cpp) writes out as source beside OUTPUT; their
# place in the template reads cli/composed_help.cpp.
foreach(var SOURCE_DIR OUTPUT VERSION XGETTEXT HELP_MESSAGES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_pot.cmake: ${var} is not set")
  endif()
endforeach()

set(layers app cli encoding i18n links resolve resolve_cli window)
set(sources)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.cpp
       ${SOURCE_DIR}/${layer}/*.h)
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

get_filename_component(folder ${OUTPUT} DIRECTORY)
set(composed_dir ${folder}/composed)
set(composed cli/composed_help.cpp)
if(EXISTS ${SOURCE_DIR}/${composed})
  message(FATAL_ERROR "make_pot.cmake: ${composed} is the composed help's name; the sources "
                      "may not hold a file of that name")
endif()
file(MAKE_DIRECTORY ${composed_dir}/cli)
execute_process(COMMAND ${HELP_MESSAGES} ${composed_dir}/${composed} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HELP_MESSAGES} failed (${status})")
endif()
list(APPEND sources ${composed})
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_
          --add-comments=TRANSLATORS: --add-location=file --package-name=tessvarn
          --package-version=${VERSION} --copyright-holder=The\ Tessvarn\ developers
          --msgid-bugs-address=tessvarn@users.noreply.github.com
          --directory=${SOURCE_DIR} --directory=${composed_dir} --output=${OUTPUT} ${sources}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status})")
endif()
