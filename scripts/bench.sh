#!/usr/bin/env bash
# Runs every benchmark program (build/bench-bin/*) and benchmark script (bench/*.sh) and
# prints their figures.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
cmake --build "$build" --target bench_all
for program in "$build"/bench-bin/*; do
  [ -x "$program" ] || continue
  echo "=== $(basename "$program")"
  "$program" || status=1
done
for script in "$here"/bench/*.sh; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script")"
  bash "$script" "$build" || status=1
done
exit $status
