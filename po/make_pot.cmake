# cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -DXGETTEXT=... -P make_pot.cmake
# Makes the messages' template OUTPUT from every source of the programs' layers, so that a
# message marked in a new file is found without a list to keep.
foreach(var SOURCE_DIR OUTPUT VERSION XGETTEXT)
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
file(MAKE_DIRECTORY ${folder})
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_
          --add-comments=TRANSLATORS: --add-location=file --package-name=tessvarn
          --package-version=${VERSION} --copyright-holder=The\ Tessvarn\ developers
          --msgid-bugs-address=tessvarn@users.noreply.github.com
          --directory=${SOURCE_DIR} --output=${OUTPUT} ${sources}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status})")
endif()
