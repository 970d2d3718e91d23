#!/usr/bin/env python3
"""Which of the thread-sanitizer build's tests its run runs, as one
GoogleTest filter: every test, but

- the walks of every failure (LEFT_OUT): thousands of start-ups whose
  threads are the ones a single start-up runs, which the other tests of
  their files run here; the test build and the sanitizer build walk them;
- of each table of cases (a value-parameterized test, "Name/Row"), every
  SPACING-th row from an offset the run's seed picks, and always one: the
  rows differ in where a start-up fails, not in its threads, and under the
  sanitizer each row is a start-up at a fiftieth of its speed. Another
  seed takes other rows, so CI's runs over time take them all; the seed
  a run said gives its rows again.

Usage: vorlan_tests --gtest_list_tests | tsanSelection.py SEED
Prints the filter on its first line, then what it left out, one line.
"""

import fnmatch
import sys

# The walks, each with why the thread sanitizer leaves it to the other
# builds.
LEFT_OUT = (
    ("*LifeCycleFailureSweepTest.*", "the life-cycle sweep: its every failure a whole life of the driver"),
    ("*AddDeviceAllocationWalkTest.*", "the add's walk: every allocation of a start-up failing in turn"),
)
# Every how many rows of a table the run takes.
SPACING = 4


def listed(lines):
    """The tests of --gtest_list_tests's output, in its order."""
    suite, tests = None, []
    for line in lines:
        line = line.rstrip("\n")
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite:
            tests.append(suite + line.split("#")[0].strip())
    return tests


def selection(tests, seed):
    """(kept, left out by walk, rows not taken) of TESTS for SEED."""
    kept, walks, rows = [], 0, 0
    tables = {}
    for test in tests:
        if any(fnmatch.fnmatchcase(test, pattern) for pattern, _ in LEFT_OUT):
            walks += 1
            continue
        suite, _, name = test.partition(".")
        if "/" in name:
            tables.setdefault((suite, name.rsplit("/", 1)[0]), []).append(test)
        else:
            kept.append(test)
    for table in tables.values():
        offset = seed % SPACING
        taken = table[offset::SPACING] or [table[seed % len(table)]]
        kept += taken
        rows += len(table) - len(taken)
    return kept, walks, rows


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        print("usage: vorlan_tests --gtest_list_tests | tsanSelection.py SEED", file=sys.stderr)
        return 2
    tests = listed(sys.stdin)
    if not tests:
        print("tsanSelection: the test binary listed no tests", file=sys.stderr)
        return 1
    kept, walks, rows = selection(tests, int(sys.argv[1]))
    print(":".join(kept))
    print(f"{len(kept)} of {len(tests)} tests: {walks} of the walks of every failure left out "
          f"({'; '.join(why for _, why in LEFT_OUT)}), {rows} rows of tables not taken "
          f"(every {SPACING}th row from the seed's offset)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
