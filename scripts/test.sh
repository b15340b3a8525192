#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite twice: first as built for use, then,
# if that passed, built with AddressSanitizer and UndefinedBehaviorSanitizer (CMake preset
# "asan", into build-asan/), so the last line is the sanitizer run's CTest summary.
# Window and browser tests need no display of the person's: each test runs in a private session
# of its own (its own X server, session bus, home and runtime folders; see tests/support), the
# same on a bare machine, under a desktop session or at a display with a window manager.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=default
[ -n "${CI:-}" ] && preset=ci
jobs=$(nproc)

ctest --preset "$preset" -j "$jobs" "$@"

echo "test.sh: the same suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$jobs" "$@"
