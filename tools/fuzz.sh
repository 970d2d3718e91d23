#!/usr/bin/env bash
# Builds the request fuzzer with clang (address and undefined-behaviour
# sanitizers) and runs it from the checked-in seeds for a bounded time; any
# crash, leak or sanitizer report fails, and so does a run whose coverage
# stays below the floor in tools/fuzz/coverageFloor: a fuzzer that does not
# reach the request path (its code not instrumented, its seeds lost) finds
# nothing while passing. Usage: tools/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
# The fuzzer lives in the sanitizer build (tools/test.sh --sanitize), which
# CI has built by the time it gets here.
build="$root/build-sanitize"
. "$root/tools/buildLock.sh"
build_lock tools/fuzz.sh "$build" "tools/fuzz.sh builds in the clone's build-sanitize/: clone the tree where you can write"
"$root/tools/setup.sh" sanitize "$build"
# New inputs go to a scratch directory; the seeds stay as checked in.
corpus="$build/requestCorpus"
mkdir -p "$corpus"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$build/fuzz.log"
"$build/vorlan_request_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
  "$corpus" "$root/tools/fuzz/requestCorpus" 2>&1 | tee "$log"
# The coverage it reached: the highest of libFuzzer's "cov: N" (the edges
# its inputs covered), against the floor written beside the seeds.
floor="$(awk '!/^#/ && NF { print $1; exit }' "$root/tools/fuzz/coverageFloor")"
reached="$({ grep -o 'cov: [0-9]*' "$log" || true; } | awk '$2 > most { most = $2 } END { print most + 0 }')"
if ((reached < floor)); then
  echo "tools/fuzz.sh: the fuzzer covered $reached edges, below its floor of $floor (tools/fuzz/coverageFloor): it did not reach the request path, so it checked nothing there"
  exit 1
fi
echo "tools/fuzz.sh: the fuzzer covered $reached edges (its floor $floor, tools/fuzz/coverageFloor)"
