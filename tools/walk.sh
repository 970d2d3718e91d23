#!/usr/bin/env bash
# The walk of every failure: the life-cycle sweep with every N of each knob
# failed in turn (VORLAN_EVERY_FAILURE=1) rather than the test command's
# sample, split over one process per core, each taking every n-th failure
# of each knob (VORLAN_SWEEP_PART). Each part writes its report to
# REPORTS/walk@PART.xml; a part that ran no test, a knob whose every
# failure went unseen over the parts, or (under CI) a test skipped without
# a row of .ci/skips fails the walk.
#   tools/walk.sh BUILD_DIR REPORTS
#   tools/walk.sh --filter     the sweep's GoogleTest filter (the tests
#                              job of .ci/run leaves it out)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sweep='*LifeCycleFailureSweepTest.*'
if [[ ${1:-} == --filter && $# -eq 1 ]]; then
  echo "$sweep"
  exit 0
fi
if [[ $# -ne 2 ]]; then
  echo "usage: tools/walk.sh BUILD_DIR REPORTS | --filter" >&2
  exit 2
fi
build="$1"
reports="$2"
# Under CI, no setting inherited from the environment narrows its parts
# (TESTBRIDGE_TEST_ONLY, GTEST_REPEAT, ...): each cleared is said.
. "$root/tools/unnarrowed.sh"
unnarrowed tools/walk.sh
begun=$SECONDS
parts="$(nproc)"
status=0
rm -rf "$reports"
mkdir -p "$reports"
pids=()
# Each part under tools/ranToEnd.py, its premature-exit file kept beside
# its report: a part that ended early (exit(0) in a test) fails, and its
# figures are not counted (tools/walkSeen.py --parts).
for ((part = 0; part < parts; ++part)); do
  VORLAN_EVERY_FAILURE=1 VORLAN_SWEEP_PART="$part/$parts" \
    python3 "$root/tools/ranToEnd.py" --name "walk@$part" --file "$reports/walk@$part.running" \
    "$build/vorlan_tests" --gtest_filter="$sweep" --gtest_brief=1 \
    --gtest_output="xml:$reports/walk@$part.xml" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if [[ -n ${CI:-} ]]; then
  python3 "$root/tools/skippedEntries.py" --ci "$root/.ci/skips" "$reports" || status=1
else
  python3 "$root/tools/skippedEntries.py" "$reports" || true
fi
python3 "$root/tools/walkSeen.py" --parts "$parts" "$reports" || status=1
echo "the walk of every failure took $((SECONDS - begun)) s in all ($parts parts); $([[ $status == 0 ]] && echo passed || echo FAILED)"
exit $status
