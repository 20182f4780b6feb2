#!/usr/bin/env bash
# Installs the network set-up scripts where they run as root, then starts the station from
# the build folder; without a display it runs under Xvfb.
set -euo pipefail
build=${1:-build}
"$(dirname "$0")/install-setup-scripts.sh"
bin="$build/bin/velloway"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$bin"
fi
exec "$bin"
