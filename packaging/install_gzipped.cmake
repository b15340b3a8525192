# tessvarn_install_gzipped(FILE DESTINATION [COMPONENT component]): installs FILE (a file made
# in the build tree) compressed, as FILE.gz in DESTINATION, the way Debian's policy wants
# manual pages and changelogs. gzip -n leaves the name and time out, so the same sources give
# the same package.
function(tessvarn_install_gzipped file destination)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  set(gz ${file}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    VERBATIM)
  # Named after the file's place in the build tree: pages of one name in two languages differ.
  file(RELATIVE_PATH name ${PROJECT_BINARY_DIR} ${file})
  string(MAKE_C_IDENTIFIER "${name}" name)
  add_custom_target(tessvarn_gzip_${name} ALL DEPENDS ${gz})
  if(ARG_COMPONENT)
    install(FILES ${gz} DESTINATION ${destination} COMPONENT ${ARG_COMPONENT})
  else()
    install(FILES ${gz} DESTINATION ${destination})
  endif()
endfunction()
