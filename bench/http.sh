#!/usr/bin/env bash
# wrk against a trivial JSON route on our HTTP server and on Qt HttpServer 6.4 (same
# machine, 127.0.0.1, one event-loop thread each); prints requests/s, p99 latency and the
# ratio. Target: ours at least 1.5x Qt HttpServer's requests/s.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
tools="$build/bench-tools"
duration=${HTTP_BENCH_DURATION:-5s}
command -v wrk >/dev/null || { echo "wrk not installed (make deps)"; exit 1; }

pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; pid=""; }
trap cleanup EXIT

# run_one NAME PROGRAM -> sets rps and p99
run_one() {
  local name=$1 program=$2 out port
  out=$(mktemp)
  "$program" >"$out" 2>/dev/null &
  pid=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^PORT //p' "$out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  rm -f "$out"
  if [ -z "$port" ]; then echo "$name: did not start"; cleanup; return 1; fi
  curl -fsS "http://127.0.0.1:$port/json" >/dev/null || { echo "$name: no answer"; cleanup; return 1; }
  local report
  report=$(wrk -t2 -c32 -d"$duration" --latency "http://127.0.0.1:$port/json")
  cleanup
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$report")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$report")
  local errors
  errors=$(awk '/Non-2xx|Socket errors/' <<<"$report")
  printf '%-16s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
  [ -n "$errors" ] && echo "  $errors"
  return 0
}

run_one "velloway" "$tools/http_bench_server" || exit 1
ours=$rps
if [ -x "$tools/http_bench_qt_server" ]; then
  run_one "qt-httpserver" "$tools/http_bench_qt_server" || exit 1
  theirs=$rps
  awk -v a="$ours" -v b="$theirs" 'BEGIN {
    r = a / b; printf "ratio            %.2fx (target >= 1.5x): %s\n", r, (r >= 1.5 ? "met" : "NOT met") }'
else
  echo "qt-httpserver    not built (qt6-httpserver-dev missing)"
fi
