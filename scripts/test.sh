#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite. Window and browser tests need an
# X display; without one the suite runs inside a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=default
[ -n "${CI:-}" ] && preset=ci
jobs=$(nproc)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$preset" -j "$jobs" "$@"
fi
exec ctest --preset "$preset" -j "$jobs" "$@"
