#!/usr/bin/env bash
# wrk against a trivial JSON route on our HTTP server and on Qt HttpServer 6.4 (same
# machine, 127.0.0.1, one event-loop thread each); prints requests/s, p99 latency and the
# ratio. Target: ours at least 1.5x Qt HttpServer's requests/s.
# The two servers take turns for HTTP_BENCH_ROUNDS rounds (default 2) and each keeps its
# best round, so a burst of other work on the machine does not decide the ratio.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
tools="$build/bench-tools"
duration=${HTTP_BENCH_DURATION:-5s}
rounds=${HTTP_BENCH_ROUNDS:-2}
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
  printf '  round %-16s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
  [ -n "$errors" ] && echo "  $errors"
  return 0
}

best_ours=0 best_ours_p99=- best_theirs=0 best_theirs_p99=-
have_qt=0
[ -x "$tools/http_bench_qt_server" ] && have_qt=1
for _ in $(seq 1 "$rounds"); do
  run_one "velloway" "$tools/http_bench_server" || exit 1
  if awk -v a="$rps" -v b="$best_ours" 'BEGIN { exit !(a > b) }'; then best_ours=$rps; best_ours_p99=$p99; fi
  if [ $have_qt = 1 ]; then
    run_one "qt-httpserver" "$tools/http_bench_qt_server" || exit 1
    if awk -v a="$rps" -v b="$best_theirs" 'BEGIN { exit !(a > b) }'; then best_theirs=$rps; best_theirs_p99=$p99; fi
  fi
done
printf '%-16s %12s req/s   p99 %s   (best of %s)\n' "velloway" "$best_ours" "$best_ours_p99" "$rounds"
if [ $have_qt = 1 ]; then
  printf '%-16s %12s req/s   p99 %s   (best of %s)\n' "qt-httpserver" "$best_theirs" "$best_theirs_p99" "$rounds"
  awk -v a="$best_ours" -v b="$best_theirs" 'BEGIN {
    r = a / b; printf "ratio            %.2fx (target >= 1.5x): %s\n", r, (r >= 1.5 ? "met" : "NOT met") }'
else
  echo "qt-httpserver    not built (qt6-httpserver-dev missing)"
fi
