#!/usr/bin/env bash
# IPP service vs ippeveprinter, same machine, same libcups client loop:
# Get-Printer-Attributes requests per second and Print-Job of a 4 MB JPEG (time to the
# response). ippeveprinter will not start without avahi, so both servers and the client
# run in a network namespace of this script's own with a private dbus and avahi
# (tests/services/avahi.sh); all traffic stays on that namespace's loopback.
#
#   bench/ipp.sh <build dir> [gpa seconds] [print count]
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-5}
count=${3:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/ipp-bench.XXXXXX)
ns=vwbipp$$
client=$build/bin/ipp_bench_client
server=$build/bin/ipp_test_server
ours_port=18631
eve_port=18632

cleanup() {
    bash "$here/tests/services/avahi.sh" stop "$work/avahi" "$ns" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

for tool in ippeveprinter vips ip; do
    command -v "$tool" >/dev/null || { echo "ipp bench: $tool not found, skipped"; exit 0; }
done
[[ -x $client && -x $server ]] || { echo "ipp bench: build ipp_bench_client and ipp_test_server first"; exit 1; }

if ! bash "$here/tests/services/avahi.sh" start "$work/avahi" "$ns" >"$work/avahi-start.log" 2>&1; then
    echo "ipp bench: could not start avahi in a network namespace (root needed); skipped"
    cat "$work/avahi-start.log"
    exit 0
fi
# shellcheck disable=SC1091
source "$work/avahi/avahi.env"
in_ns() { DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS ip netns exec "$ns" "$@"; }

# A 4 MB photo-like JPEG.
vips gaussnoise "$work/noise.v" 3000 2250 --mean 128 --sigma 40 >/dev/null &&
    vips bandjoin "$work/noise.v $work/noise.v $work/noise.v" "$work/rgb.v" >/dev/null &&
    vips cast "$work/rgb.v" "$work/rgb8.v" uchar >/dev/null &&
    vips jpegsave "$work/rgb8.v" "$work/photo.jpg" --Q 88 >/dev/null
jpeg_bytes=$(stat -c %s "$work/photo.jpg")

mkdir -p "$work/spool"
in_ns "$server" --port "$ours_port" --bind 127.0.0.1 >/dev/null 2>&1 &
in_ns ippeveprinter -p "$eve_port" -n localhost -d "$work/spool" -f image/jpeg,image/pwg-raster -c /bin/true \
    -r _universal "Bench Printer" >/dev/null 2>"$work/eve.log" &

wait_port() {
    for _ in $(seq 100); do
        in_ns bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
wait_port "$ours_port" || { echo "ipp bench: our server did not start"; exit 1; }
wait_port "$eve_port" || { echo "ipp bench: ippeveprinter did not start"; cat "$work/eve.log"; exit 1; }

run() { in_ns "$client" "$@"; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

echo "IPP service vs ippeveprinter ($(ippeveprinter --version 2>&1 | head -1)), one libcups client, loopback"
ours_gpa=$(run gpa 127.0.0.1 "$ours_port" /ipp/print/1-normal "$seconds")
eve_gpa=$(run gpa 127.0.0.1 "$eve_port" /ipp/print "$seconds")
ours_print=$(run print 127.0.0.1 "$ours_port" /ipp/print/1-normal "$count" "$work/photo.jpg")
eve_print=$(run print 127.0.0.1 "$eve_port" /ipp/print "$count" "$work/photo.jpg")

ours_rps=$(echo "$ours_gpa" | field rps)
eve_rps=$(echo "$eve_gpa" | field rps)
ours_ms=$(echo "$ours_print" | field median_ms)
eve_ms=$(echo "$eve_print" | field median_ms)
printf '%-34s %12s %14s %8s\n' "" "station" "ippeveprinter" "ratio"
printf '%-34s %12s %14s %8s\n' "Get-Printer-Attributes (req/s)" "$ours_rps" "$eve_rps" \
    "$(awk -v a="$ours_rps" -v b="$eve_rps" 'BEGIN { if (b > 0) printf "%.2f", a / b }')"
printf '%-34s %12s %14s %8s\n' "Print-Job ${jpeg_bytes} B, median ms" "$ours_ms" "$eve_ms" \
    "$(awk -v a="$ours_ms" -v b="$eve_ms" 'BEGIN { if (a > 0) printf "%.2f", b / a }')"
echo "(ratios: station over ippeveprinter for req/s, ippeveprinter over station for time; above 1 = station faster)"
echo "station:       $ours_gpa | $ours_print"
echo "ippeveprinter: $eve_gpa | $eve_print"
