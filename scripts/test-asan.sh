#!/usr/bin/env bash
# Runs every test of a sanitizer build (VELLOWAY_SANITIZE=ON, `make test-asan`) with the
# same ctest call as scripts/test.sh. The programs the tests start (the station, its tools)
# inherit these options, so their reports count too:
# - AddressSanitizer and LeakSanitizer write each report to a file of its own under
#   <build>/sanitizer-reports, and any such file fails the run, also one from a child that
#   a test only stops;
# - UndefinedBehaviorSanitizer ends the process at its first report. GCC's runtime writes
#   its reports to standard error whatever log_path says when ASan shares the process, so
#   the tests' output is searched for them as well.
set -uo pipefail
build=$(cd "${1:-build-asan}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"

export ASAN_OPTIONS="log_path=$reports/asan:log_exe_name=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan-suppressions.txt:print_suppressions=0"
# ASan's dlopen interceptor makes libasan the caller, so the loader no longer searches the
# program's RUNPATH for a library the station dlopens by name (libtetherlink.so); point
# it at the build's library folder instead.
export LD_LIBRARY_PATH="$build/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/scripts/ubsan-suppressions.txt"

"$here/scripts/test.sh" "$build"
status=$?

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  for report in "${found[@]}"; do
    echo "=== $report"
    cat "$report"
  done
  echo "${#found[@]} AddressSanitizer/LeakSanitizer report(s) in $reports" >&2
  status=1
fi
log=$build/Testing/Temporary/LastTest.log
if [ -f "$log" ] && grep -qE ':[0-9]+:[0-9]+: runtime error: ' "$log"; then
  grep -nE -A3 ':[0-9]+:[0-9]+: runtime error: ' "$log"
  echo "UndefinedBehaviorSanitizer reports in the tests' output ($log)" >&2
  status=1
fi
exit $status
