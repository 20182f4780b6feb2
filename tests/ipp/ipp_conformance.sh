#!/usr/bin/env bash
# Runs ipptool's shipped conformance files (ipp-1.1.test, ipp-everywhere.test) as they
# ship against a fresh ipp_test_server each, and prints every check with what ipptool
# found besides the two answers the service gives on purpose (status-message as
# textWithLanguage; handled operations answered as IPP/1.1). Not part of ctest: many
# checks ask for more than the virtual printers offer, and Debian's cups-ipp-utils does
# not ship the sample documents both files print last.
#
#   tests/ipp/ipp_conformance.sh <build dir> [test file ...]
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
files=("$@")
[[ ${#files[@]} -eq 0 ]] && files=(ipp-1.1.test ipp-everywhere.test)
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d /tmp/ipp-conformance.XXXXXX)
pid=
trap 'kill "$pid" 2>/dev/null; rm -rf "$out"' EXIT

for file in "${files[@]}"; do
    "$build/bin/ipp_test_server" >"$out/server.out" 2>/dev/null &
    pid=$!
    for _ in $(seq 50); do grep -q LISTENING "$out/server.out" && break; sleep 0.1; done
    port=$(awk '/LISTENING/ {print $2}' "$out/server.out")
    echo "=== $file against ipp://127.0.0.1:$port/ipp/print/1-normal"
    (cd "$here/fixtures" && ipptool -I -t -T 10 -f photo-60x40.jpg "ipp://127.0.0.1:$port/ipp/print/1-normal" \
        "$file") 2>&1 |
        grep -v -e 'status-message (text(255)) has wrong value tag textWithLanguage' \
            -e 'Bad version 1.1 in response - expected 2.0' -e 'RECEIVED: ' -e 'status-code = ' \
            -e '^        GOT: ' -e '^        [a-z0-9-]* ([a-zA-Z0-9 ]*) = '
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
done
