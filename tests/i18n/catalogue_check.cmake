# cmake -DSOURCE_DIR=... -DVERSION=... -DXGETTEXT=... -DHELP_MESSAGES=... -DMSGFMT=...
#       -DMSGMERGE=... -DPO4A=... -DLANGUAGES=zh_CN;... -DSCRATCH=folder
#       [-DFAULT=untranslated|fuzzy|placeholder|obsolete|manpage] -P catalogue_check.cmake
# Fails unless every language's catalogues translate all that the sources say: the messages'
# template is made anew from the sources (po/make_pot.cmake) and the manual pages' by po4a,
# each is merged with a copy of the language's .po, and the result must pass msgfmt --check
# (a translation's placeholders are its message's) with no untranslated or fuzzy entry, and
# without a translation that the merge made obsolete: one whose message the sources no longer
# give (the next merge into po/ would drop it from what the programs find).
# FAULT puts one fault into the copies, to show that the check finds it.
foreach(var SOURCE_DIR VERSION XGETTEXT HELP_MESSAGES MSGFMT MSGMERGE PO4A LANGUAGES SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "catalogue_check.cmake: ${var} is not set")
  endif()
endforeach()
# The tools' reports are read here: in English, whatever the caller's language.
set(ENV{LC_ALL} C)
get_filename_component(gettext_bin ${MSGFMT} DIRECTORY)
find_program(MSGATTRIB msgattrib HINTS ${gettext_bin} REQUIRED)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/po/man ${SCRATCH}/src/man)
set(problems)

# Checks the merged catalogue `po` (named `name` in the report) and adds what is wrong.
function(check_catalogue po name)
  execute_process(COMMAND ${MSGFMT} --check --statistics -o /dev/null ${po}
                  RESULT_VARIABLE status ERROR_VARIABLE report)
  if(NOT status EQUAL 0)
    set(problems "${problems}${name}: the placeholders differ or the file is broken:\n${report}"
        PARENT_SCOPE)
    return()
  endif()
  set(missing 0)
  foreach(kind fuzzy untranslated)
    if(report MATCHES "([0-9]+) ${kind}")
      math(EXPR missing "${missing} + ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(missing GREATER 0)
    execute_process(COMMAND ${MSGATTRIB} --untranslated ${po} OUTPUT_VARIABLE untranslated)
    execute_process(COMMAND ${MSGATTRIB} --only-fuzzy ${po} OUTPUT_VARIABLE fuzzy)
    set(problems "${problems}${name}: ${missing} untranslated or fuzzy (${report}):\n"
                 "${untranslated}${fuzzy}" PARENT_SCOPE)
  endif()
  message(STATUS "${name}: ${report}")
endfunction()

# The messages.
set(pot ${SCRATCH}/tessvarn.pot)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT=${pot}
                        -DVERSION=${VERSION} -DXGETTEXT=${XGETTEXT}
                        -DHELP_MESSAGES=${HELP_MESSAGES} -P ${SOURCE_DIR}/po/make_pot.cmake
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make the messages' template")
endif()
if(FAULT STREQUAL "untranslated")
  file(APPEND ${pot} "\nmsgid \"a message that nobody has translated yet\"\nmsgstr \"\"\n")
endif()
foreach(lang IN LISTS LANGUAGES)
  file(READ ${SOURCE_DIR}/po/${lang}.po text)
  if(FAULT STREQUAL "fuzzy")
    # The first entry after the header.
    string(FIND "${text}" "\n\n#" at)
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${text}" 0 ${at} head)
    string(SUBSTRING "${text}" ${at} -1 tail)
    set(text "${head}#, fuzzy\n${tail}")
  elseif(FAULT STREQUAL "placeholder")
    string(REGEX REPLACE "(\nmsgstr \"[^\n]*)%s" "\\1%d" text "${text}")
  elseif(FAULT STREQUAL "obsolete")
    string(APPEND text "\nmsgid \"a message that no source gives any more\"\n"
                       "msgstr \"一条已不再使用的消息\"\n")
  endif()
  file(WRITE ${SCRATCH}/${lang}.po "${text}")
  execute_process(COMMAND ${MSGMERGE} --quiet -o ${SCRATCH}/po/${lang}.po ${SCRATCH}/${lang}.po
                          ${pot}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msgmerge failed on po/${lang}.po")
  endif()
  check_catalogue(${SCRATCH}/po/${lang}.po po/${lang}.po)
  # What the merge made obsolete beyond what was so already.
  set(counts)
  foreach(po ${SCRATCH}/${lang}.po ${SCRATCH}/po/${lang}.po)
    execute_process(COMMAND ${MSGATTRIB} --only-obsolete ${po} OUTPUT_VARIABLE obsolete)
    string(REGEX MATCHALL "\n#~ msgid " found "\n${obsolete}")
    list(LENGTH found count)
    list(APPEND counts ${count})
  endforeach()
  list(GET counts 0 before)
  list(GET counts 1 after)
  if(after GREATER before)
    math(EXPR dropped "${after} - ${before}")
    string(APPEND problems "po/${lang}.po: ${dropped} translation(s) whose message the sources "
                           "no longer give, among the obsolete entries of the merge:\n${obsolete}")
  endif()
endforeach()

# The manual pages, from copies of their templates: po4a's list (po/po4a.cfg.in) points at
# the scratch folder's templates and catalogues.
file(COPY ${SOURCE_DIR}/man/tessvarn.1.in ${SOURCE_DIR}/man/tessvarn-links.1.in
     DESTINATION ${SCRATCH}/src/man)
if(FAULT STREQUAL "manpage")
  file(APPEND ${SCRATCH}/src/man/tessvarn.1.in ".PP\nA paragraph that nobody has translated yet.\n")
endif()
foreach(lang IN LISTS LANGUAGES)
  file(COPY ${SOURCE_DIR}/po/man/${lang}.po DESTINATION ${SCRATCH}/po/man)
endforeach()
list(JOIN LANGUAGES " " po4a_languages)
set(CMAKE_CURRENT_BINARY_DIR ${SCRATCH}/po)
set(CMAKE_CURRENT_SOURCE_DIR ${SCRATCH}/po)
configure_file(${SOURCE_DIR}/po/po4a.cfg.in ${SCRATCH}/po4a.cfg @ONLY)
execute_process(COMMAND ${PO4A} --quiet --no-translations --srcdir ${SCRATCH}/src
                        --destdir ${SCRATCH} ${SCRATCH}/po4a.cfg
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "po4a could not make the manual pages' template")
endif()
foreach(lang IN LISTS LANGUAGES)
  check_catalogue(${SCRATCH}/po/man/${lang}.po po/man/${lang}.po)
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
