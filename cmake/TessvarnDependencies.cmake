# Every outside package of the project, found once. Targets elsewhere name only the targets
# defined here; no CMakeLists.txt below the top looks a package up itself.
#
# The fuzz build (TESSVARN_FUZZ) is the plain layers and their fuzz targets only, so it needs
# neither the window toolkit nor the browser engine.

find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)                 # PkgConfig::ICU

if(NOT TESSVARN_FUZZ)
  # wxWidgets as one target; its headers are system headers, so that our warning flags apply
  # to our code only.
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  add_library(tessvarn_wx INTERFACE)
  target_include_directories(tessvarn_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  # wx's own _() would stand for wxGetTranslation; the project's messages have theirs (i18n/).
  target_compile_definitions(tessvarn_wx INTERFACE ${wxWidgets_DEFINITIONS} WXINTL_NO_GETTEXT_MACRO)
  target_compile_options(tessvarn_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(tessvarn_wx INTERFACE ${wxWidgets_LIBRARIES})

  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)            # PkgConfig::GLIB
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)            # PkgConfig::GTK3
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)    # PkgConfig::FONTCONFIG
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)    # PkgConfig::WEBKIT
  pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)         # PkgConfig::SOUP
  find_package(nlohmann_json 3 REQUIRED)                               # nlohmann_json::nlohmann_json
  find_package(Threads REQUIRED)                                       # Threads::Threads
  find_package(X11 REQUIRED)                                           # X11::X11
endif()

if(NOT TESSVARN_FUZZ)
  # The messages' catalogues (GNU gettext) and the manual pages' translations (po4a, a Perl
  # program; the pages' line breaks for Chinese are set by a Perl script of ours).
  find_program(TESSVARN_XGETTEXT xgettext REQUIRED)
  find_program(TESSVARN_MSGFMT msgfmt REQUIRED)
  find_program(TESSVARN_MSGMERGE msgmerge REQUIRED)
  find_program(TESSVARN_PO4A po4a REQUIRED)
  find_program(TESSVARN_PERL perl REQUIRED)
endif()

if(NOT TESSVARN_FUZZ AND (TESSVARN_BUILD_TESTS OR TESSVARN_BUILD_BENCH))
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)      # PkgConfig::HTTPLIB
  # Its header is built with OpenSSL support and calls OpenSSL inline, while its pkg-config file
  # names OpenSSL only for static linking: each user links it too.
  pkg_check_modules(HTTPLIB_OPENSSL REQUIRED IMPORTED_TARGET openssl)
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE PkgConfig::HTTPLIB_OPENSSL)
endif()

if(TESSVARN_BUILD_TESTS)
  find_package(GTest REQUIRED)                                         # GTest::gtest, gtest_main
  # The tests build the locales they run the programs in (tests/support).
  find_program(TESSVARN_LOCALEDEF localedef REQUIRED)
  include(GoogleTest)
  if(NOT TESSVARN_FUZZ)
    pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)  # PkgConfig::PANGOCAIRO
    find_package(ZLIB REQUIRED)                                        # ZLIB::ZLIB
  endif()
endif()

if(TESSVARN_BUILD_BENCH)
  find_package(benchmark REQUIRED)                                     # benchmark::benchmark
endif()

if(NOT TESSVARN_FUZZ)
  # Where bash-completion looks for completions: its pkg-config completionsdir, taken relative
  # to bash-completion's own prefix so that it lands under ours, else
  # share/bash-completion/completions; and its main script, which the completion's test
  # sources for its helpers.
  set(TESSVARN_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  set(TESSVARN_BASH_COMPLETION_SCRIPT /usr/share/bash-completion/bash_completion)
  pkg_get_variable(bash_completion_dir bash-completion completionsdir)
  pkg_get_variable(bash_completion_prefix bash-completion prefix)
  if(bash_completion_dir AND bash_completion_prefix)
    cmake_path(IS_PREFIX bash_completion_prefix "${bash_completion_dir}" NORMALIZE under_prefix)
    if(under_prefix)
      cmake_path(RELATIVE_PATH bash_completion_dir BASE_DIRECTORY "${bash_completion_prefix}"
                 OUTPUT_VARIABLE TESSVARN_BASH_COMPLETION_DIR)
    endif()
  endif()
  if(bash_completion_dir)
    cmake_path(APPEND bash_completion_dir .. bash_completion
               OUTPUT_VARIABLE TESSVARN_BASH_COMPLETION_SCRIPT)
    cmake_path(NORMAL_PATH TESSVARN_BASH_COMPLETION_SCRIPT)
  endif()
endif()
