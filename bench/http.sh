#!/usr/bin/env bash
# wrk against our HTTP server and Qt HttpServer 6.4 (same machine, 127.0.0.1, one
# event-loop thread each); prints requests/s, p99 latency and the ratios:
#  - the bare server: a trivial JSON route, target at least 1.5x Qt HttpServer;
#  - the station's whole web pipeline (velloway-web: request log written to its file, CORS,
#    the IPP stage, error mapping, the Host and Origin checks, the PIN stage with a PIN set,
#    the API router) answering /api/health, target at least 1.2x Qt HttpServer's trivial
#    route with a p99 latency no worse than Qt's.
# The servers take turns for HTTP_BENCH_ROUNDS rounds (default 2) and each keeps its best
# round, so a burst of other work on the machine does not decide the ratio.
# Given two or more cores (the script's own CPU affinity), each server runs on the first
# and wrk on the others, one wrk thread per core. wrk times an answer until it has read it,
# so wrk threads taking turns on a core (or with the server) add their own waiting to the
# latency figures, and more of it the faster the server answers: that would measure the
# client's tail, not the server's. Every server gets the same one core.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
tools="$build/bench-tools"
duration=${HTTP_BENCH_DURATION:-5s}
rounds=${HTTP_BENCH_ROUNDS:-2}
pin=2468
command -v wrk >/dev/null || { echo "wrk not installed (make deps)"; exit 1; }

# The cores this script may use, e.g. "2-3" or "0,2,4-7", one by one.
cpus=()
IFS=, read -ra ranges < <(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)
for r in "${ranges[@]}"; do
  for ((c = ${r%-*}; c <= ${r#*-}; c++)); do cpus+=("$c"); done
done
server_on=() client_on=() wrk_threads=2
if [ "${#cpus[@]}" -ge 2 ]; then
  server_on=(taskset -c "${cpus[0]}")
  client_cpus=$(IFS=,; echo "${cpus[*]:1}")
  client_on=(taskset -c "$client_cpus")
  wrk_threads=$(( ${#cpus[@]} - 1 ))
  [ "$wrk_threads" -gt 8 ] && wrk_threads=8
  echo "servers on core ${cpus[0]}, wrk with $wrk_threads thread(s) on cores $client_cpus"
fi

pid=""
scratch=$(mktemp -d)
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; pid=""; }
trap 'cleanup; rm -rf "$scratch"' EXIT

# run_one NAME PATH HEADER PROGRAM [ARGS...] -> sets rps and p99. The program prints
# "PORT <n>" or "LISTENING <n>" once it listens on 127.0.0.1.
run_one() {
  local name=$1 path=$2 header=$3 out port
  shift 3
  out=$(mktemp)
  "${server_on[@]}" "$@" >"$out" 2>/dev/null &
  pid=$!
  port=""
  for _ in $(seq 1 200); do
    port=$(sed -n 's/^\(PORT\|LISTENING\) //p' "$out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  rm -f "$out"
  if [ -z "$port" ]; then echo "$name: did not start"; cleanup; return 1; fi
  local url="http://127.0.0.1:$port$path"
  curl -fsS -H "$header" "$url" >/dev/null || { echo "$name: no answer"; cleanup; return 1; }
  local report
  report=$("${client_on[@]}" wrk -t"$wrk_threads" -c32 -d"$duration" --latency -H "$header" "$url")
  cleanup
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$report")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$report")
  local errors
  errors=$(awk '/Non-2xx|Socket errors/' <<<"$report")
  printf '  round %-18s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
  [ -n "$errors" ] && echo "  $errors"
  return 0
}

# The station's pipeline: a home of its own (database, PIN, log file), no bus, so nothing
# is published, and no subnet scan. taskset and env each exec the next program, so the pid
# run_one keeps, and ends, is the server's own.
station=(env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/no-bus" VELLOWAY_SUBNET_SCAN=0
  "$build/bin/velloway-web" --home "$scratch/home" --ports 0 --pin "$pin" --no-printers)

better() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

best_ours=0 best_ours_p99=- best_pipeline=0 best_pipeline_p99=- best_theirs=0 best_theirs_p99=-
have_qt=0
[ -x "$tools/http_bench_qt_server" ] && have_qt=1
for _ in $(seq 1 "$rounds"); do
  run_one "velloway" /json "Accept: */*" "$tools/http_bench_server" || exit 1
  if better "$rps" "$best_ours"; then best_ours=$rps; best_ours_p99=$p99; fi
  run_one "velloway-pipeline" /api/health "X-Pin: $pin" "${station[@]}" || exit 1
  if better "$rps" "$best_pipeline"; then best_pipeline=$rps; best_pipeline_p99=$p99; fi
  if [ $have_qt = 1 ]; then
    run_one "qt-httpserver" /json "Accept: */*" "$tools/http_bench_qt_server" || exit 1
    if better "$rps" "$best_theirs"; then best_theirs=$rps; best_theirs_p99=$p99; fi
  fi
done
# The log rotates at 5 MiB and keeps three old files: this counts what is still there.
log_lines=$(cat "$scratch"/home/Documents/quillon/logs/velloway.log* 2>/dev/null | grep -c '\[HTTP\] GET /api/health')
printf '%-18s %12s req/s   p99 %s   (best of %s)\n' "velloway" "$best_ours" "$best_ours_p99" "$rounds"
printf '%-18s %12s req/s   p99 %s   (best of %s; %s request lines in the log files)\n' "velloway-pipeline" \
  "$best_pipeline" "$best_pipeline_p99" "$rounds" "$log_lines"
if [ $have_qt = 1 ]; then
  printf '%-18s %12s req/s   p99 %s   (best of %s)\n' "qt-httpserver" "$best_theirs" "$best_theirs_p99" "$rounds"
  awk -v a="$best_ours" -v b="$best_theirs" 'BEGIN {
    r = a / b; printf "ratio server     %.2fx (target >= 1.5x): %s\n", r, (r >= 1.5 ? "met" : "NOT met") }'
  awk -v a="$best_pipeline" -v b="$best_theirs" -v pa="$best_pipeline_p99" -v pb="$best_theirs_p99" '
    # wrk writes latencies as "812.00us", "1.25ms" or "1.02s".
    function us(t) {
      if (t ~ /us$/) return t + 0
      if (t ~ /ms$/) return t * 1000
      if (t ~ /s$/) return t * 1000000
      return -1
    }
    BEGIN {
      r = a / b; la = us(pa); lb = us(pb)
      printf "ratio pipeline   %.2fx (target >= 1.2x): %s\n", r, (r >= 1.2 ? "met" : "NOT met")
      printf "p99 pipeline     %s vs %s (target: no worse than Qt HttpServer): %s\n", pa, pb,
        (la >= 0 && lb >= 0 && la <= lb ? "met" : "NOT met") }'
else
  echo "qt-httpserver      not built (qt6-httpserver-dev missing)"
fi
