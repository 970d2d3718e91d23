#!/usr/bin/env bash
# The tests that run more than one thread, once more under ThreadSanitizer.
# GCC's sanitizer: its runtime is a shared library, so the driver's own
# allocation operators stay in force (clang's links its own in and clashes
# with them). The single-threaded tests would only be slower here, so this
# build's test binary holds only the test files that make a thread or use
# the real clock, and those whose code reaches the host layer's threads
# through what they build, a started device's work queue among them
# (tools/threadedTests.py, which CMakeLists.txt runs); a new threaded test
# joins by itself. Its run leaves the walks of every failure to the other
# builds and runs every other test, every row of every table.
#
#   tools/tsan.sh [K/N [BUILD_DIR]]
#
# K/N runs share K of N of them (tools/tsanSelection.py): CI splits them
# over N jobs, the whole of them being more than one job's time. BUILD_DIR
# is build-tsan/ unless given (CI's jobs side by side in one clone each
# have their own).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage="usage: tools/tsan.sh [K/N [BUILD_DIR]] (share K of the tests' N shares, in BUILD_DIR)"
if [[ $# -gt 2 || ( $# -ge 1 && ! $1 =~ ^[1-9][0-9]*/[1-9][0-9]*$ ) ]]; then
  echo "$usage" >&2
  exit 2
fi
part="${1:-1/1}"
if ((${part%/*} > ${part#*/})); then
  echo "$usage" >&2
  exit 2
fi
build="${2:-$root/build-tsan}"
[[ $build == /* ]] || build="$PWD/$build"
# Under CI, no setting inherited from the environment narrows its run
# (GTEST_FILTER, GTEST_TOTAL_SHARDS, TESTBRIDGE_TEST_ONLY, the sanitizers'
# options, ...): each cleared is said.
. "$root/tools/unnarrowed.sh"
unnarrowed tools/tsan.sh
# The kernel's address randomisation leaves the runtime room, or nothing is
# built (tools/sanitizerAslr.sh).
"$root/tools/sanitizerAslr.sh" tools/tsan.sh || exit 1
. "$root/tools/buildLock.sh"
build_lock tools/tsan.sh "$build" "tools/tsan.sh builds in ${build##*/}/: clone the tree where you can write, or give a build folder you can write to"
"$root/tools/setup.sh" tsan "$build"
# Its canary, a race it must report (tests/canaries): a thread sanitizer that
# is not at work would pass every test here.
cmake --build "$build" --target vorlan_canaries -j"$(nproc)"

sanitizer_options tools/tsan.sh "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
python3 "$root/tests/canaries/canaryCheck.py" "$build/vorlan_canaries" race
# Its tests' report, for what did not run in it (tools/skippedEntries.py;
# CI's table reads it too).
reports="$build/Testing/reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
# Not the walks of every failure, and of the rest the share asked for
# (tools/tsanSelection.py), each test it took named: which jobs ran a
# test is read from their logs.
if ! selected="$("$build/vorlan_tests" --gtest_list_tests | python3 "$root/tools/tsanSelection.py" "$part")"; then
  echo "tools/tsan.sh: no selection of $build/vorlan_tests's tests for share $part, so it fails"
  exit 1
fi
filter="$(head -n 1 <<<"$selected")"
echo "tools/tsan.sh: the thread sanitizer runs $(sed -n 2p <<<"$selected"); the tests it takes, by suite:"
tail -n +3 <<<"$selected" | sed 's/^/  /'
# One process per core, each a shard of the tests (GoogleTest's own
# sharding, set here after any inherited setting was cleared): under the
# sanitizer a test takes many times its plain time, and one process left
# every core but one idle. Each under tools/ranToEnd.py, as every test
# process: one that ends early (exit(0) in a test) fails, naming the test
# it was in. No more processes than the share has tests: one with none
# would have run nothing, and fail so.
shards="$(nproc)"
tests="$(tr ':' '\n' <<<"$filter" | wc -l)"
((shards <= tests)) || shards=$tests
pids=()
for ((shard = 0; shard < shards; ++shard)); do
  GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$shard" \
    python3 "$root/tools/ranToEnd.py" --name "vorlan_tests (${build##*/}, shard $shard of $shards)" \
    "$build/vorlan_tests" --gtest_brief=1 --gtest_filter="$filter" \
    --gtest_output="xml:$reports/vorlan_tests@$shard.xml" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
# A shard that wrote no report cannot show what it ran.
for ((shard = 0; shard < shards; ++shard)); do
  if [[ ! -f $reports/vorlan_tests@$shard.xml ]]; then
    echo "tools/tsan.sh: $build/vorlan_tests's shard $shard of $shards wrote no report of its tests ($reports/vorlan_tests@$shard.xml), so it fails"
    status=1
  fi
done
# A test skipped or disabled in it, or a run that selected none, named with
# its reason; under CI one that .ci/skips does not allow fails it.
if [[ -n ${CI:-} ]]; then
  python3 "$root/tools/skippedEntries.py" --ci "$root/.ci/skips" "$reports" || status=1
else
  python3 "$root/tools/skippedEntries.py" "$reports" || true
fi
exit "$status"
