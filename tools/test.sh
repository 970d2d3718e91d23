#!/usr/bin/env bash
# Builds and runs every test. With --sanitize (first), in a separate build
# with the address and undefined-behaviour sanitizers. With --whole-binary
# (next, then optionally its own --gtest_filter=...), the test binary's tests
# run in one process rather than one entry per test folder, beside the other
# entries: in shuffled order (GTEST_SHUFFLE=1), an order across the folders
# too. Any other arguments go to CTest: `tools/test.sh -L regmaps`,
# `tools/test.sh -R tests.storage`.
#
# CI's jobs (.ci/run) side by side in one clone give each its own folder:
# VORLAN_TEST_BUILD_DIR names the test build's (build/ unless given; the
# sanitizer build's is build-sanitize/), and VORLAN_TEST_SETUP=kernel-test
# sets it up without building, for the kernel entries alone, which build
# what they boot themselves.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The caller's settings of this run, read once and kept from its entries:
# a command an entry runs (a clone's own tools/test.sh, in the clones'
# entry) is another run, with a build folder and a table of its own.
phases_file="${VORLAN_PHASES_FILE:-}"
build="${VORLAN_TEST_BUILD_DIR:-$root/build}"
test_setup="${VORLAN_TEST_SETUP:-test}"
unset VORLAN_PHASES_FILE VORLAN_TEST_BUILD_DIR VORLAN_TEST_SETUP
# Its two phases' times, the set-up with the build and then the entries,
# printed last; VORLAN_PHASES_FILE (.ci/run's table) gets them too.
what="the test command"
[[ "${1:-}" != --sanitize ]] || what="the sanitizer build"
begun=$SECONDS
phase_done() {
  local seconds=$((SECONDS - begun)) result="$2"
  phases+="$1 ${seconds} s, "
  [[ -z $phases_file ]] ||
    printf '%s\t%s\t%s\n' "$seconds" "$result" "$what: $1" >>"$phases_file"
  begun=$SECONDS
}
# The step under way, beside the table's file (PHASES_FILE.step), for the
# row of a job stopped in it (.ci/run).
step() {
  [[ -z $phases_file ]] || echo "$what: $1" >"$phases_file.step"
}
step "set-up and build"
phases=""
sanitize=""
# The build folder is this run's alone (tools/buildLock.sh): a second
# command on it waits, saying so; the set-up's wait is counted in its phase.
. "$root/tools/buildLock.sh"
# Stopped (SIGTERM, SIGHUP, Ctrl-C), it ends CTest, every entry, build and
# machine it started before it returns (tools/stopAll.sh).
. "$root/tools/stopAll.sh"
stop_all_on_signals tools/test.sh
# Under CI, no setting inherited from the environment narrows its runs
# (GTEST_FILTER, GTEST_TOTAL_SHARDS, TESTBRIDGE_TEST_ONLY, the sanitizers'
# options, ...): each cleared is said.
. "$root/tools/unnarrowed.sh"
unnarrowed "$what"
# The sanitizer build's runtimes need room that the kernel's address
# randomisation may not leave them: said before anything is built
# (tools/sanitizerAslr.sh).
if [[ "${1:-}" == --sanitize ]] && ! "$root/tools/sanitizerAslr.sh" "tools/test.sh --sanitize"; then
  phase_done "set-up and build" 1
  exit 1
fi
[[ "${1:-}" != --sanitize ]] || build="$root/build-sanitize"
# Its kernel entries build modules with Kbuild in the build folder: a path
# Kbuild cannot take is said before the folder is made.
[[ "${1:-}" == --sanitize ]] ||
  "$root/tools/buildPath.sh" kernel tools/test.sh "clone the tree where its path has none of them" "$build" || exit 1
build_lock tools/test.sh "$build" "tools/test.sh builds in the clone's ${build##*/}/: clone the tree where you can write"
if [ "${1:-}" = "--sanitize" ]; then
  shift
  sanitize=1
  build="$root/build-sanitize"
  # The sanitizer build is also the clang build (the plain one uses GCC)
  # and holds the request fuzzer (tools/fuzz.sh runs it).
  stoppable "$root/tools/setup.sh" sanitize "$build" || { rc=$?; phase_done "set-up and build" "$rc"; exit "$rc"; }
  # Its sanitizers' options, whatever the environment's (LSAN_OPTIONS
  # unset: the address sanitizer's own asks for the leak check).
  sanitizer_options "$what" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  case " $* " in
    # The install test's own packages (debootstrap), which the check of
    # Debian 13's kernel from another Debian and the commands' check on
    # machines like the users' use too, only when asked for.
    *packaging-install* | *kernel-debian13* | *machine-roots*) purpose=packaging-install ;;
    # The CI rehearsal's engine and image's tools (tools/ciContainer.sh).
    *ci-container*) purpose=ci-container ;;
    *) purpose="$test_setup" ;;
  esac
  stoppable "$root/tools/setup.sh" "$purpose" "$build" || { rc=$?; phase_done "set-up and build" "$rc"; exit "$rc"; }
fi
phase_done "set-up and build" 0
step "entries"
whole=""
binary_filter=()
if [[ ${1:-} == --whole-binary ]]; then
  shift
  whole=1
  # The binary's own selection, if any, next (.ci/run leaves the life-cycle
  # sweep to its walk).
  if [[ ${1:-} == --gtest_filter=* ]]; then
    binary_filter=("$1")
    shift
  fi
fi
# The debug kernel's entries (label kernel-debug: a kernel build and long
# boots), the install test (label packaging-install: a Debian root of its
# own, a download on its first run), Debian 13's kernel checked from
# another Debian (label kernel-debian13: a root of its own too) and the
# commands on machines like the users' (label machine-roots: two roots, each
# a whole set-up) and the hosted CI's jobs rehearsed in a container engine
# (label ci-container: every job, each a whole one) run only when asked for
# by name.
excluded=()
for label in kernel-debug packaging-install kernel-debian13 machine-roots ci-container; do
  case " $* " in
    *"$label"*) ;;
    *) excluded+=("$label") ;;
  esac
done
# The test binary's entries carry this label (tools/ctestEntries.py): in
# one process (--whole-binary) they are left to it, and every other entry,
# whatever its name, runs beside it.
binary_label=test-binary
[[ -z $whole ]] || excluded+=("$binary_label")
# CTest honours one -LE and one -E only, so a caller's own exclusion joins
# ours in one expression rather than being dropped.
# join_exclusion SHORT LONG OURS ARGS...: `joined` is OURS|each expression
# the caller gave with SHORT or LONG, `rest` the other ARGS.
join_exclusion() {
  local short="$1" long="$2"
  joined="$3"
  shift 3
  rest=()
  while [[ $# -gt 0 ]]; do
    case "$1" in
      "$short" | "$long")
        joined="$joined|${2:?$1 needs a regular expression}"
        shift 2 ;;
      *) rest+=("$1"); shift ;;
    esac
  done
}
if [[ ${#excluded[@]} -gt 0 ]]; then
  join_exclusion -LE --label-exclude "^($(IFS='|'; echo "${excluded[*]}"))\$" "$@"
  set -- -LE "$joined" ${rest[@]+"${rest[@]}"}
fi
# In shuffled order (GTEST_SHUFFLE=1), every entry's tests take one seed,
# chosen here unless GTEST_RANDOM_SEED gives it, and said: the entries run
# with --gtest_brief=1, which hides GoogleTest's own line of it, and a
# failure that depends on the order is replayed only with its seed.
if [[ -n ${GTEST_SHUFFLE:-} && ${GTEST_SHUFFLE} != 0 ]]; then
  export GTEST_RANDOM_SEED="${GTEST_RANDOM_SEED:-$(((RANDOM * 32768 + RANDOM) % 99999 + 1))}"
  echo "$what: the tests in shuffled order with the seed $GTEST_RANDOM_SEED; the same order again: GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$GTEST_RANDOM_SEED tools/test.sh${sanitize:+ --sanitize}${whole:+ --whole-binary}${binary_filter[*]:+ ${binary_filter[*]@Q}} [-R ENTRY]"
fi
# It keeps 1 KB of a passed entry's output unless told more: the kernel
# entry's lines of each build and boot, which CI's phase table reads, run
# past that.
junit="$build/Testing/Temporary/LastTest.junit.xml"
rm -f "$junit"
# The tests' own reports, one a run of the test binary or of a Python test
# file (Testing/reports/<entry>.xml): a test skipped or disabled inside an
# entry that passed, or a run that selected none, is read from there
# (tools/skippedEntries.py). An earlier run's are not this one's.
reports="$build/Testing/reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
# CTest's run that selects no entry fails (--no-tests=error): a job whose
# selection matches nothing checked nothing.
if [[ -n $whole ]]; then
  stoppable_start ctest --test-dir "$build" --output-on-failure --test-output-size-passed 16384 \
    --output-junit "$junit" --no-tests=error -j"$(nproc)" "$@" </dev/null
  entries=$stoppable_pid
  # A hang ends at an hour, a backstop far above its time (the entries
  # have 10 minutes each). In this command's process group (--foreground),
  # where the terminal's Ctrl-C reaches it.
  echo "$what: every test of $build/vorlan_tests${binary_filter[*]:+ that ${binary_filter[*]} keeps} in one process, beside the other entries"
  # Under tools/ranToEnd.py, as every entry: a test that ends the process
  # early (exit(0)) fails the run, named.
  stoppable timeout --foreground --kill-after=60 3600 python3 "$root/tools/ranToEnd.py" --name vorlan_tests \
    "$build/vorlan_tests" --gtest_brief=1 \
    ${binary_filter[@]+"${binary_filter[@]}"} --gtest_output="xml:$reports/vorlan_tests.xml" || status=1
  wait "$entries" || status=1
  # A run that wrote no report cannot show what it ran.
  if [[ -n ${CI:-} && ! -f $reports/vorlan_tests.xml ]]; then
    echo "CI: $build/vorlan_tests wrote no report of its tests ($reports/vorlan_tests.xml), so CI fails"
    status=1
  fi
else
  stoppable ctest --test-dir "$build" --output-on-failure --test-output-size-passed 16384 --output-junit "$junit" \
    --no-tests=error -j"$(nproc)" "$@" || status=$?
fi
# Each skipped or disabled entry, and each test skipped or disabled within
# an entry, named with its reason (CTest's screen gives a skipped entry's
# name only, and a passed entry's skipped tests not at all). Under CI, one
# for a reason CI's machine does not have (not in .ci/skips) fails the
# command, and so does a run that selected no test: a check that could not
# run.
if [[ -n ${CI:-} ]]; then
  python3 "$root/tools/skippedEntries.py" --ci "$root/.ci/skips" "$junit" || status=1
elif [[ -f $junit ]] && command -v python3 >/dev/null; then
  python3 "$root/tools/skippedEntries.py" "$junit" || true
fi
phase_done "entries" "$status"
echo "$what: ${phases%, }"
exit "$status"
