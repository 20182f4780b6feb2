#!/usr/bin/env bash
# Starts the station from the build folder; without a display it runs under Xvfb.
set -euo pipefail
build=${1:-build}
bin="$build/bin/velloway"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$bin"
fi
exec "$bin"
