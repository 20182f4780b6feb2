#!/usr/bin/env bash
# A phone's Print-Job of a 12 MP JPEG to the whole station (answer, and CUPS job accepted
# at the selected queue) beside ippeveprinter answering the same request. ippeveprinter
# will not start without avahi, so everything runs in a network namespace of this
# script's own with a private dbus and avahi; all traffic stays on its loopback.
#
#   bench/phone_print.sh <build dir> [runs]
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/phone-bench.XXXXXX)
ns=vwbphone$$
program=$build/bin/phone_print_bench

cleanup() {
    bash "$here/tests/services/avahi.sh" stop "$work/avahi" "$ns" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

for tool in ippeveprinter ip; do
    command -v "$tool" >/dev/null || { echo "phone print bench: $tool not found, skipped"; exit 0; }
done
[[ -x $program ]] || { echo "phone print bench: build phone_print_bench first"; exit 1; }
if ! bash "$here/tests/services/avahi.sh" start "$work/avahi" "$ns" >"$work/avahi-start.log" 2>&1; then
    echo "phone print bench: could not start avahi in a network namespace (root needed); skipped"
    cat "$work/avahi-start.log"
    exit 0
fi
# shellcheck disable=SC1091
source "$work/avahi/avahi.env"
DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS VELLOWAY_AVAHI_BUS=$DBUS_SYSTEM_BUS_ADDRESS PATH="$build/bin:$PATH" ip netns exec "$ns" "$program" "$runs"
