#!/usr/bin/env bash
# Self-check of screenshot.sh: the host program, started with a throw-away HOME, shows its
# 1280x720 window titled "Velloway" and the picture is not blank.
#   screenshot_check.sh <velloway program> <output.png>
set -euo pipefail
program=${1:?program} output=${2:?output.png}
here=$(dirname "$(realpath "$0")")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Its own HOME, temp and runtime folders: the single-instance socket and the data folder
# never meet a station that runs on this machine.
HOME=$home TMPDIR=$home XDG_RUNTIME_DIR=$home bash "$here/screenshot.sh" -d 2 -w 40 "$output" "$program"
tree=${output%.png}.txt
grep -E '"Velloway": \(.*"Velloway"\)  1280x720' "$tree" || {
    echo "no 1280x720 window titled Velloway in $tree:" >&2
    cat "$tree" >&2
    exit 1
}
# Picture of the screen: 1920x1080 and more than one colour.
read -r size colours < <(identify -format '%wx%h %k\n' "$output")
echo "$output: $size, $colours colours"
[[ $size == 1920x1080 && $colours -gt 1 ]]
