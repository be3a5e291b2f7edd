#!/usr/bin/env bash
# Sets up a fresh machine, builds everything, checks that each file compiles
# on its own and runs all tests: the normal suite, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
# One test per core: most of a suite's time is programs and X servers
# starting, which costs the more the more start at once; twice as many tests
# as cores took longer (the tests hold on a machine loaded that much).
test_jobs=$jobs
# The tests' windows are small: Mesa's software renderer draws them in the
# program's own thread. With a thread per core in every program the suites
# spend more time handing frames between threads than drawing them, and
# more the more cores there are.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

scripts/install-deps.sh
scripts/build.sh
# The build compiles a folder's files eight to a unit, where a file may use
# what only the file before it includes; the default configuration compiles
# each file alone. The check runs beside the suites, at the lowest priority:
# their programs spend much of their time waiting (on their X server, their
# peers, their timers) and leave the cores idle that long, and the sanitizer
# build between them leaves it next to nothing. Its report comes out in one
# piece at the end.
check_log=build/check-alone.log
nice -n 19 scripts/check-alone.sh >"$check_log" 2>&1 &
check_alone=$!
trap 'kill "$check_alone" 2>/dev/null || true' EXIT

# The sanitizers' settings, for the programs of the sanitizer build (those the
# build runs as well) and its suite. The leak checker's own reading of
# dynamic TLS trips over stale slots the GL driver leaves behind on glibc 2.36
# and crashes now and then at exit; static TLS and every thread's stack are
# still scanned.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp

# GL tests need a display: run the suites under a virtual one when there is none.
run_ctest() {
  local dir=$1
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$dir" -j "$test_jobs" --timeout 300 --output-on-failure
  else
    ctest --test-dir "$dir" -j "$test_jobs" --timeout 300 --output-on-failure
  fi
}

echo "== tests"
run_ctest build
# One clang build serves the suite under the sanitizers and the fuzz targets.
echo "== sanitizer build"
scripts/sanitize-build.sh

# The sanitizer suite leaves cores idle while its programs start and wait:
# the fuzz runs run beside it, at a lower priority, their output kept for
# when they end. (A build beside the normal suite took longer than the two
# one after the other.)
fuzz_log=build-fuzz/fuzz-runs.log
nice -n 10 env QEM_FUZZ_BUILD=0 QEM_FUZZ_JOBS="${QEM_FUZZ_JOBS:-$jobs}" scripts/fuzz.sh all 5 >"$fuzz_log" 2>&1 &
fuzz_runs=$!
trap 'kill "$check_alone" "$fuzz_runs" 2>/dev/null || true' EXIT
echo "== tests with sanitizers"
run_ctest build-fuzz
echo "== fuzz targets (short runs)"
fuzz_status=0
wait "$fuzz_runs" || fuzz_status=$?
cat "$fuzz_log"
[ "$fuzz_status" = 0 ] || exit "$fuzz_status"
echo "== every file on its own"
check_status=0
wait "$check_alone" || check_status=$?
cat "$check_log"
[ "$check_status" = 0 ] || exit "$check_status"
echo "== all tests passed"
