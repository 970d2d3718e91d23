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
# builds and takes some rows of each table (tools/tsanSelection.py).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
# Under CI, no setting inherited from the environment narrows its run
# (GTEST_FILTER, GTEST_TOTAL_SHARDS, TESTBRIDGE_TEST_ONLY, the sanitizers'
# options, ...): each cleared is said.
. "$root/tools/unnarrowed.sh"
unnarrowed tools/tsan.sh
# The kernel's address randomisation leaves the runtime room, or nothing is
# built (tools/sanitizerAslr.sh).
"$root/tools/sanitizerAslr.sh" tools/tsan.sh || exit 1
. "$root/tools/buildLock.sh"
build_lock tools/tsan.sh "$build" "tools/tsan.sh builds in the clone's build-tsan/: clone the tree where you can write"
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
# One process per core, each a shard of the tests (GoogleTest's own
# sharding, set here after any inherited setting was cleared): under the
# sanitizer a test takes many times its plain time, and one process left
# every core but one idle. Each under tools/ranToEnd.py, as every test
# process: one that ends early (exit(0) in a test) fails, naming the test
# it was in.
# Not the walks of every failure, and of each table of cases every few
# rows, from an offset the run's seed picks (tools/tsanSelection.py): the
# whole of them took over 50 minutes on 2 cores here.
seed="${GTEST_RANDOM_SEED:-$((RANDOM % 1000))}"
selected="$("$build/vorlan_tests" --gtest_list_tests | python3 "$root/tools/tsanSelection.py" "$seed")"
filter="$(head -n 1 <<<"$selected")"
echo "tools/tsan.sh: the thread sanitizer runs $(tail -n 1 <<<"$selected"), seed $seed"
shards="$(nproc)"
pids=()
for ((shard = 0; shard < shards; ++shard)); do
  GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$shard" \
    python3 "$root/tools/ranToEnd.py" --name "vorlan_tests (build-tsan, shard $shard of $shards)" \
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
