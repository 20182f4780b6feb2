#!/usr/bin/env bash
# Proves that a QML warning fails the runner: the file's own test functions pass, so the
# run may fail only through the warning it causes.
#   expect_warning_failure.sh <test_qml> <file.qml> <text of the warning>
set -uo pipefail
runner=${1:?runner} file=${2:?file} text=${3:?warning text}
output=$("$runner" -input "$file" 2>&1)
status=$?
printf '%s\n' "$output"
if ((status == 0 || status >= 128)); then
    echo "expected the runner to fail on the warning, got status $status" >&2
    exit 1
fi
grep -q "FAIL!  : .*QML warning" <<<"$output" || { echo "no failure line for the warning" >&2; exit 1; }
grep -qF -- "$text" <<<"$output" || { echo "the warning \"$text\" was not reported" >&2; exit 1; }
grep -q "^FAIL!  : velloway_qml::.*test_" <<<"$output" && { echo "a test function failed on its own" >&2; exit 1; }
echo "the warning failed the run (status $status), as it must"
