#!/usr/bin/env bash
# Sets everything up, builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -x build/app/tessvarn ]; then
  echo "run: build/app/tessvarn was not built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the window inside a virtual X server (Xvfb)" >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/app/tessvarn
fi
exec build/app/tessvarn
