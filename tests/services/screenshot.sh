#!/usr/bin/env bash
# Screenshot of a Qt program for review: runs it on a fresh Xvfb screen (1920x1080x24) with
# the xcb platform (the offscreen one does not draw all of Material), waits, saves the root
# window as a PNG and the X window tree (titles, sizes) as a .txt beside it, then ends the
# program.
#
#   screenshot.sh [-d seconds] [-w seconds] <output.png> <program> [arguments...]
#
# -d: how long the program runs before the picture is taken (default 3).
# -w: while the screen is still one plain colour, take it again, for up to this many more
#     seconds (default 0); a loaded machine may need long for the first frame.
# Exits non-zero when the program ended before the picture or no picture could be taken.
# Needs xvfb-run, xauth, import and identify (imagemagick), xwininfo (x11-utils).
set -euo pipefail

usage() {
    echo "usage: screenshot.sh [-d seconds] <output.png> <program> [arguments...]" >&2
    exit 2
}

if [[ ${1:-} == --inside-xvfb ]]; then
    shift
    delay=$1 wait_more=$2 output=$3
    shift 3
    QT_QPA_PLATFORM=xcb "$@" </dev/null &
    pid=$!
    deadline=$((SECONDS + delay))
    while ((SECONDS < deadline)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            echo "screenshot.sh: $1 ended (status $status) before the picture was taken" >&2
            exit 1
        fi
        sleep 0.1
    done
    taken=0
    deadline=$((SECONDS + wait_more))
    while import -display "$DISPLAY" -window root "$output"; do
        taken=1
        ((SECONDS < deadline)) || break
        [[ $(identify -format '%k' "$output") == 1 ]] || break
        sleep 0.5
    done
    xwininfo -display "$DISPLAY" -root -tree >"${output%.png}.txt" 2>&1 || true
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    ((taken)) || { echo "screenshot.sh: import failed" >&2; exit 1; }
    exit 0
fi

delay=3
wait_more=0
while getopts "d:w:" opt; do
    case $opt in
    d) delay=$OPTARG ;;
    w) wait_more=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
(($# >= 2)) || usage
[[ $delay =~ ^[0-9]+$ && $wait_more =~ ^[0-9]+$ ]] || usage
output=$(realpath -m -- "$1")
shift
mkdir -p "$(dirname "$output")"
rm -f "$output"

exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$(realpath "$0")" --inside-xvfb "$delay" "$wait_more" "$output" "$@"
