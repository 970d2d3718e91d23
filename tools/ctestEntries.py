#!/usr/bin/env python3
"""Registers one GoogleTest binary with CTest as one entry per test folder.

Usage: ctestEntries.py [--subset] [--reports FOLDER] TEST_BINARY OUTPUT_FILE

Starting a process per test costs more than the tests themselves, so each
folder under tests/ (a subsystem) becomes one CTest entry, named
tests.<folder> and labelled <folder>, that runs that folder's suites in one
process. The binary tells where each test is written (--gtest_output=json
with --gtest_list_tests), so a new test file needs no registration.

The few tests named in ALONE take an entry of their own each (still
labelled with their folder), so that CTest spreads them over the cores
instead of running them one after another in their folder's process.
Every test of the binary lands in exactly one entry: the script checks
that before it writes them, and fails the build otherwise.

--subset says the binary was built from only some of the test files (the
thread-sanitizer build compiles only the threaded ones): there a pattern of
ALONE may match nothing, since its test may not be in that binary at all.

--reports FOLDER: each entry writes GoogleTest's XML report of its tests to
FOLDER/<entry>.xml, where tools/skippedEntries.py finds a test skipped or
disabled within it, or an entry that ran no test.

Each entry runs under tools/ranToEnd.py, which fails it when its process
ended before its normal end (a test's exit(0)), naming the test it was in;
each is labelled BINARY_LABEL besides its folder, so that the test command
can leave exactly these entries to a run of the whole binary.
"""

import collections
import fnmatch
import json
import os
import subprocess
import sys
import tempfile


def cmake_quote(text):
    # A "$" too: CMake would read "${" in a build folder's path as a variable.
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


# Each of these runs for minutes on a loaded machine, and in one process
# with the rest of their folder they took it past its timeout: at load 12 on
# 8 cores the add with every allocation failing in turn took 99 s, the three
# life-cycle sweeps 94 s together; at load 50 tests.device ran past its
# 600 s, a third of its time in its three longest start-up tests, and the
# add's walk alone ran past it (so it runs in parts, each a test of its own:
# tests/e2e/driverEndToEndTest.cpp). Patterns as --gtest_filter takes them;
# each test a pattern matches gets an entry of its own,
# tests.<folder>.<test>. A pattern that matches no test is an error, so that
# a renamed test does not quietly rejoin its folder's process.
ALONE = [
    "*AddDeviceAllocationWalkTest.*",
    "*LifeCycleFailureSweepTest.*",
    "QuillStartupTest.ARefusedLockOrBlockStopsStartUpAndTeardownLeavesNothing",
    "QuillStartupTest.AnAllocationFailingLateInStartLeavesEveryPropertyPublished",
    "QuillStartupTest.EachTargetBelowTheTopStopsThereAndTeardownLeavesNoRegistration",
    "ResetRecordTest.AShutdownNotAcknowledgedNamesTheCallersPartsInUseAndTheTeardownGoesOn",
    "ResetRecordTest.TheShutdownLinesAreBoundedEachOnItsOwn",
    "ResetRecordTest.AShutdownStrobeNotTakenNamesTheCallersImagesInUse",
]
# Folders whose entry outlasts the ALONE entries together: they start
# before them. In order after ALONE, the sanitizer build's tests.device
# (457 s of its entries' 987 s on 2 cores) started twelfth and ran on alone
# for its last three minutes.
FIRST = ["device"]
TIMEOUT = 600
# The label of every entry of the binary (tools/test.sh --whole-binary
# leaves them to its one process).
BINARY_LABEL = "test-binary"
RAN_TO_END = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ranToEnd.py")


def folder_of(path):
    parts = path.replace("\\", "/").split("/")
    # Paths are relative to the tree ("tests/<folder>/..."); keep working
    # with absolute ones too.
    if "tests" in parts:
        rest = parts[len(parts) - 1 - parts[::-1].index("tests") + 1:]
        if len(rest) > 1:
            return rest[0]
    return "other"


def entries(suites, alone=ALONE, subset=False, first=FIRST):
    """The entries for the binary's listing: (name, label, filter) each.
    Raises ValueError for a pattern of ALONE that matches no test, unless
    the binary holds only a subset of the tests."""
    tests = [(suite["name"] + "." + t["name"], suite["name"], folder_of(t["file"]))
             for suite in suites for t in suite["testsuite"]]
    own = {}
    for pattern in alone:
        matched = [name for name, _, _ in tests if fnmatch.fnmatchcase(name, pattern)]
        if not matched and not subset:
            raise ValueError("ALONE's " + pattern + " matches no test")
        own.update(dict.fromkeys(matched))
    # In its folder's entry, a suite whose tests all are there is named by a
    # pattern, any other test by its name.
    in_folder = collections.defaultdict(list)
    for name, suite, folder in tests:
        if name not in own:
            in_folder[(suite, folder)].append(name)
    suite_sizes = collections.Counter(suite for _, suite, _ in tests)
    patterns = collections.defaultdict(list)
    for (suite, folder), names in in_folder.items():
        patterns[folder] += [suite + ".*"] if len(names) == suite_sizes[suite] else names
    # The long ones first, FIRST's folders then the table's tests in its
    # order: CTest starts entries in this order until it has their times
    # from a run (a fresh clone, CI), and a long one started last would run
    # on alone.
    folders = {name: folder for name, _, folder in tests}
    ahead = [folder for folder in first if folder in patterns]
    result = [("tests." + folder, folder, ":".join(patterns[folder])) for folder in ahead]
    result += [("tests." + folders[name] + "." + name, folders[name], name) for name in own]
    result += [("tests." + folder, folder, ":".join(patterns[folder])) for folder in sorted(patterns)
               if folder not in ahead]
    return result


def check_partition(suites, result):
    """Every test in exactly one entry, as --gtest_filter would choose it."""
    names = [suite["name"] + "." + t["name"] for suite in suites for t in suite["testsuite"]]
    problems = []
    for name in names:
        homes = [entry for entry, _, selection in result
                 if any(fnmatch.fnmatchcase(name, p) for p in selection.split(":"))]
        if len(homes) != 1:
            problems.append(name + " is in " + (", ".join(homes) if homes else "no entry"))
    return problems


def main(argv):
    subset = "--subset" in argv[1:2]
    if subset:
        argv = argv[:1] + argv[2:]
    reports = None
    if argv[1:2] == ["--reports"] and len(argv) > 2:
        reports = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, output = argv[1], argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "list.json")
        # The binary's whole list, whatever filter the build's environment
        # holds (GTEST_FILTER, TESTBRIDGE_TEST_ONLY): the entries written
        # here outlive it, and one made from a narrowed list would leave
        # the tests it dropped out of every later run.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("GTEST_", "TESTBRIDGE_"))}
        subprocess.run([binary, "--gtest_list_tests", "--gtest_output=json:" + listing],
                       check=True, stdout=subprocess.DEVNULL, env=env)
        with open(listing, encoding="utf-8") as f:
            suites = json.load(f)["testsuites"]

    try:
        result = entries(suites, subset=subset)
    except ValueError as error:
        print("ctestEntries.py: " + str(error), file=sys.stderr)
        return 1
    problems = check_partition(suites, result)
    if problems:
        print("ctestEntries.py: not one entry per test:\n  " + "\n  ".join(problems), file=sys.stderr)
        return 1

    lines = ["# Written by tools/ctestEntries.py after each build of the test binary."]
    for name, folder, selection in result:
        report = f" {cmake_quote('--gtest_output=xml:' + os.path.join(reports, name + '.xml'))}" if reports else ""
        lines.append(f"add_test({cmake_quote(name)} {cmake_quote(sys.executable)} {cmake_quote(RAN_TO_END)} "
                     f"--name {cmake_quote(name)} {cmake_quote(binary)} {cmake_quote('--gtest_filter=' + selection)} "
                     f"--gtest_brief=1{report})")
        lines.append(f"set_tests_properties({cmake_quote(name)} PROPERTIES LABELS {cmake_quote(folder + ';' + BINARY_LABEL)} "
                     f"TIMEOUT {TIMEOUT})")
    text = "\n".join(lines) + "\n"
    if not os.path.exists(output) or open(output, encoding="utf-8").read() != text:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
