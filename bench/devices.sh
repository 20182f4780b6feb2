#!/usr/bin/env bash
# Capture-device figures: the import rate on loopback, then the time from a DNS-SD
# registration to the device being listed, inside a network namespace made here with its
# own avahi (the test fixture's script), so nothing reaches a real network.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
bench="$build/bench-tools/bench_devices"
"$bench" import --photos 500 2>/dev/null || exit 1
dir="$build/bench-services/avahi"
ns="vwb$(echo -n "$build" | md5sum | cut -c1-8)"
bash "$here/tests/services/avahi.sh" start "$dir" "$ns" >/dev/null || exit 1
# The namespace and everything in it go however the script ends (an interrupted run too).
trap 'bash "$here/tests/services/avahi.sh" stop "$dir" "$ns" >/dev/null' EXIT
# shellcheck disable=SC1091
. "$dir/avahi.env"
DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" VELLOWAY_SUBNET_SCAN=0 \
  ip netns exec "$ns" "$bench" discovery "$ADDRESS" --runs 5 2>/dev/null
