#!/usr/bin/env bash
# Runs every test. The tests start the services they need themselves (CTest fixtures).
set -euo pipefail
build=${1:-build}
# TEST_JOBS caps how many tests run at once (default: one per core).
jobs=${TEST_JOBS:-$(nproc)}
[ "$jobs" -lt 2 ] && jobs=2
exec ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
