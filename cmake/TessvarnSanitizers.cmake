# Instrumented build configurations. Included before any target is made, so every library and
# executable of the project is built the same way.
#
# TESSVARN_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer over the whole project;
#   the first report ends the process (so a test fails on it). Used by the preset "asan".
#   Its test preset sets the runtime options: halt on the first report, leaks checked with the
#   suppressions in cmake/lsan.supp (system libraries only), intercept_tls_get_addr=0 (with
#   it, LeakSanitizer's tracer follows a bogus dynamic TLS range recorded for one of WebKit's
#   threads and crashes at exit), and NO_AT_BRIDGE=1 (GTK's accessibility bridge, which has no
#   bus under Xvfb, keeps its D-Bus connection and names until exit).
#   Built with g++, the compiler of the ordinary build, whose sanitizer runtimes come with it.
# TESSVARN_FUZZ: clang only; the libraries get libFuzzer's coverage instrumentation with ASan
#   and UBSan, and fuzz/ builds real libFuzzer executables instead of corpus replays. Used by
#   the preset "fuzz".
option(TESSVARN_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TESSVARN_FUZZ "Build the libFuzzer executables in fuzz/ (clang only)" OFF)

set(TESSVARN_SANITIZER_FLAGS
  -fsanitize=address,undefined
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer)

if(TESSVARN_SANITIZE AND TESSVARN_FUZZ)
  message(FATAL_ERROR "TESSVARN_SANITIZE and TESSVARN_FUZZ are separate configurations; set one")
endif()

if(TESSVARN_SANITIZE)
  add_compile_options(${TESSVARN_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

if(TESSVARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSVARN_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${TESSVARN_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
