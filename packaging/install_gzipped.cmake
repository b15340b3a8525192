# tessvarn_install_gzipped(FILE DESTINATION): installs FILE (a file made in the build tree)
# compressed, as FILE.gz in DESTINATION, the way Debian's policy wants manual pages and
# changelogs. gzip -n leaves the name and time out, so the same sources give the same package.
function(tessvarn_install_gzipped file destination)
  set(gz ${file}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    VERBATIM)
  get_filename_component(name ${file} NAME)
  add_custom_target(tessvarn_gzip_${name} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION ${destination})
endfunction()
