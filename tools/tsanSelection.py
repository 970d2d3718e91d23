#!/usr/bin/env python3
"""Which of the thread-sanitizer build's tests a share of its run runs, as
one GoogleTest filter. Every test runs, every row of every table of cases
(a value-parameterized test, "Name/Row"), on every commit, but

- the walks of every failure (LEFT_OUT): thousands of start-ups whose
  threads are the ones a single start-up runs, which the other tests of
  their files run here; the test build and the sanitizer build walk them.

Under the sanitizer a start-up runs at about a fiftieth of its speed, and
the whole of these tests takes longer than one CI job may: CI splits them
over several jobs (.ci/run's threads-K), each a fixed share. Share K of N
takes the tests numbered K, K+N, K+2N, ... in the binary's own list, so that the
rows of one table, which cost alike, spread evenly over the shares; the
seed orders the tests within a share and chooses none. The shares of one
N are every test, each in one share.

Usage: vorlan_tests --gtest_list_tests | tsanSelection.py [K/N]
(without K/N, the one share of all of them). Prints the filter on its
first line, what the share took and left out on its second, then the
tests it took, one line a suite ("Suite.: Name Name ...").
"""

import fnmatch
import re
import sys

# The walks, each with why the thread sanitizer leaves it to the other
# builds.
LEFT_OUT = (
    ("*LifeCycleFailureSweepTest.*", "the life-cycle sweep: its every failure a whole life of the driver"),
    ("*AddDeviceAllocationWalkTest.*", "the add's walk: every allocation of a start-up failing in turn"),
)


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


def share(tests, k, n):
    """(the tests share K of N takes, the walks left out) of TESTS."""
    kept = [test for test in tests
            if not any(fnmatch.fnmatchcase(test, pattern) for pattern, _ in LEFT_OUT)]
    return kept[k - 1::n], len(tests) - len(kept)


def by_suite(tests):
    """TESTS as lines of one suite each, in their order."""
    lines, suites = [], {}
    for test in tests:
        suite, _, name = test.partition(".")
        if suite not in suites:
            suites[suite] = len(lines)
            lines.append([suite + ".:"])
        lines[suites[suite]].append(name)
    return [" ".join(line) for line in lines]


def main(arguments):
    given = re.fullmatch(r"([0-9]+)/([0-9]+)", arguments[0]) if len(arguments) == 1 else None
    if len(arguments) > 1 or (arguments and (not given or not 1 <= int(given.group(1)) <= int(given.group(2)))):
        print("usage: vorlan_tests --gtest_list_tests | tsanSelection.py [K/N] (share K of N, 1 <= K <= N)",
              file=sys.stderr)
        return 2
    k, n = (int(given.group(1)), int(given.group(2))) if given else (1, 1)
    tests = listed(sys.stdin)
    if not tests:
        print("tsanSelection: the test binary listed no tests", file=sys.stderr)
        return 1
    taken, walks = share(tests, k, n)
    if not taken:
        print(f"tsanSelection: share {k} of {n} takes no test of the {len(tests)} listed", file=sys.stderr)
        return 1
    print(":".join(taken))
    which = f"numbers {k}, {k + n}, {k + 2 * n}, ... of its list" if n > 1 else "all but the walks"
    print(f"share {k} of {n}: {len(taken)} of {len(tests)} tests ({which}), {walks} of the walks of every "
          f"failure left out ({'; '.join(why for _, why in LEFT_OUT)})")
    for line in by_suite(taken):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
