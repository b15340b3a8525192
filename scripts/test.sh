#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite twice: first as built for use, then,
# if that passed, built with AddressSanitizer and UndefinedBehaviorSanitizer (CMake preset
# "asan", into build-asan/), so the last line is the sanitizer run's CTest summary. Window and
# browser tests need an X display; without one each run goes inside a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=default
[ -n "${CI:-}" ] && preset=ci
jobs=$(nproc)

run_ctest() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest "$@"
  else
    ctest "$@"
  fi
}

run_ctest --preset "$preset" -j "$jobs" "$@"

echo "test.sh: the same suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
cmake --preset asan >/dev/null
cmake --build --preset asan
run_ctest --preset asan -j "$jobs" "$@"
