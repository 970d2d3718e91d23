#!/usr/bin/env bash
# Builds the request fuzzer with clang (address and undefined-behaviour
# sanitizers) and runs it from the checked-in seeds for a bounded time; any
# crash, leak or sanitizer report fails, and so does a run whose coverage
# of the request path stays below the floor in tools/fuzz/coverageFloor,
# the seeds' own or the whole minute's: a fuzzer that does not reach the
# request path (its code not instrumented, its seeds lost, its requests
# never sent) finds nothing while passing. The device's start-up is not
# counted (tools/fuzz/requestFuzzer.cpp). Usage: tools/fuzz.sh [seconds]
# VORLAN_SANITIZE_BUILD_DIR names the sanitizer build's folder
# (build-sanitize/ unless given).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
# The fuzzer lives in the sanitizer build (tools/test.sh --sanitize), which
# CI has built by the time it gets here.
build="${VORLAN_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
# Under CI, no setting inherited from the environment changes its run: each
# cleared is said; its sanitizers' options are its own in any case.
. "$root/tools/unnarrowed.sh"
unnarrowed tools/fuzz.sh
. "$root/tools/buildLock.sh"
# The kernel's address randomisation leaves the runtime room, or nothing is
# built (tools/sanitizerAslr.sh).
"$root/tools/sanitizerAslr.sh" tools/fuzz.sh || exit 1
build_lock tools/fuzz.sh "$build" "tools/fuzz.sh builds in the clone's build-sanitize/: clone the tree where you can write"
"$root/tools/setup.sh" sanitize "$build"
# New inputs go to a scratch directory; the seeds stay as checked in.
corpus="$build/requestCorpus"
mkdir -p "$corpus"
sanitizer_options tools/fuzz.sh ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
options=(-timeout=10 -rss_limit_mb=4096 -print_final_stats=1)
# The coverage a log shows: the highest of libFuzzer's "cov: N" (the edges
# its inputs covered).
covered() { { grep -o 'cov: [0-9]*' "$1" || true; } | awk '$2 > most { most = $2 } END { print most + 0 }'; }
floor="$(awk '!/^#/ && NF { print $1; exit }' "$root/tools/fuzz/coverageFloor")"
# The checked-in seeds alone first, each run once and nothing mutated: what
# they cover does not hang on the machine's speed, where the minute's
# figure does (a fuzzer without its seeds reaches thousands of edges by
# random requests on an idle machine).
seeds_log="$build/fuzz-seeds.log"
"$build/vorlan_request_fuzzer" -runs=0 "${options[@]}" "$root/tools/fuzz/requestCorpus" >"$seeds_log" 2>&1 || {
  cat "$seeds_log"
  echo "tools/fuzz.sh: the fuzzer failed on its checked-in seeds (tools/fuzz/requestCorpus)"
  exit 1
}
log="$build/fuzz.log"
"$build/vorlan_request_fuzzer" -max_total_time="$seconds" "${options[@]}" \
  "$corpus" "$root/tools/fuzz/requestCorpus" 2>&1 | tee "$log"
seeded="$(covered "$seeds_log")"
reached="$(covered "$log")"
if ((seeded < floor)); then
  echo "tools/fuzz.sh: the checked-in seeds covered $seeded edges, below the floor of $floor (tools/fuzz/coverageFloor): they are lost or no longer reach the request path, so the minute started from nothing there"
  exit 1
fi
if ((reached < floor)); then
  echo "tools/fuzz.sh: the fuzzer covered $reached edges, below its floor of $floor (tools/fuzz/coverageFloor): it did not reach the request path, so it checked nothing there"
  exit 1
fi
echo "tools/fuzz.sh: the fuzzer covered $reached edges, its seeds alone $seeded (the floor $floor, tools/fuzz/coverageFloor)"
