#!/usr/bin/env python3
"""Names every check that did not run, with its reason; under CI, fails for
each one CI's machine may not meet.

Usage: skippedEntries.py [--ci RULES] REPORT...

A REPORT is CTest's JUnit report of a test run (the tests' own reports in
the folder beside it, Testing/reports/, are read with it), a folder of the
tests' own reports, or one such report. What does not run:

- an entry CTest skipped (its exit code 77): CTest names it on the screen
  but keeps the reason in its log only; its JUnit report holds each one's
  output, and the reason is taken from there: the entry's "SKIP:" line, or
  else its last;
- an entry with CTest's DISABLED property, which CTest lists and passes by;
- a test skipped inside an entry (GTEST_SKIP, unittest's skipTest), which
  leaves its entry passed: named with its entry and its own reason;
- a disabled test (GoogleTest's DISABLED_), which its run only counts;
- a run that selected no test at all (a filter that matches nothing, a
  suite disabled whole): it passes with nothing checked.

The tests' own reports are GoogleTest's XML (--gtest_output=xml:FILE) and
the same written by tests/tools/unittestReport.py for the Python tests; the
file's name is the entry's, up to an "@" (the walk's parts: walk@0.xml).

RULES (.ci/skips) lists what CI's machine may really meet, one a line:
"entry<TAB>reason" for a skipped or disabled entry, "entry<TAB>test<TAB>
reason" for a test within one (entry and test may be shell patterns: a test's
entry `*` for any); the reason is the start of the one the check gives,
or, for a disabled entry or test, which gives none, "disabled: " and why it
is. A row names what it allows: one whose test (or, for an entry's row,
entry) pattern matches a made-up name (MADE_UP_TESTS, MADE_UP_ENTRIES)
would allow tests not written yet and is refused with its line, as is
every row when one is. A run that selected no test is never allowed. Anything else is a check CI could
not run, and CI fails on it, naming it and its reason.
"""

import fnmatch
import os
import re
import sys
import xml.etree.ElementTree as ET

# What a check that did not run is, as the table names it.
SKIPPED, DISABLED, NO_TEST = "skipped", "disabled", "no test"


class Unrun:
    """A check that did not run: its entry, its test within the entry (None
    for the whole entry), the kind and the reason; `where` the build folder
    it ran in."""

    def __init__(self, entry, test, kind, reason, where=""):
        self.entry, self.test, self.kind, self.reason, self.where = entry, test, kind, reason, where

    def name(self):
        return self.entry + (f" ({self.where})" if self.where and self.where != "build" else "") + \
            (f" {self.test}" if self.test else "")

    def line(self):
        return {SKIPPED: "Skipped", DISABLED: "Disabled", NO_TEST: "No test ran in"}[self.kind] + \
            f" {self.name()}: {self.reason}"


def build_folder(path):
    """The build folder a report lies in (.../build-sanitize/Testing/...)."""
    # The last Testing of the path: a build folder may itself lie in another
    # build's Testing (a test's own temporary folder under CTest).
    parts = os.path.abspath(path).split(os.sep)
    last = max((i for i, part in enumerate(parts) if part == "Testing" and i > 0), default=0)
    return parts[last - 1] if last else ""


def ctest_unrun(path):
    """The entries CTest's JUnit report says were skipped or disabled."""
    found = []
    where = build_folder(path)
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("status") == "disabled":
            found.append(Unrun(case.get("name"), None, DISABLED, "disabled (CTest's DISABLED property)", where))
            continue
        # An entry not run for a failed fixture is among CTest's failures.
        mark = case.find("skipped")
        if mark is None or not (mark.get("message") or "").startswith("SKIP_"):
            continue
        lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines() if line.strip()]
        said = [line[len("SKIP:"):].strip() for line in lines if line.startswith("SKIP:")]
        found.append(Unrun(case.get("name"), None, SKIPPED, (said or lines or [mark.get("message")])[-1], where))
    return found


def skip_reason(message):
    """GoogleTest's skip message less its first line, the skip's file:line."""
    lines = [line.strip() for line in (message or "").splitlines()]
    if lines and re.fullmatch(r"\S+:\d+", lines[0]):
        lines = lines[1:]
    reason = " ".join(line for line in lines if line)
    return reason or "(no reason given)"


def report_unrun(path):
    """What one of the tests' own reports says did not run."""
    entry = os.path.basename(path)[:-len(".xml")].split("@")[0]
    where = build_folder(path)
    found, ran = [], 0
    for case in ET.parse(path).getroot().iter("testcase"):
        test = f"{case.get('classname')}.{case.get('name')}"
        if case.get("status") == "notrun":
            found.append(Unrun(entry, test, DISABLED, "disabled", where))
            continue
        ran += 1
        mark = case.find("skipped")
        if case.get("result") == "skipped" or mark is not None:
            found.append(Unrun(entry, test, SKIPPED,
                               skip_reason(mark.get("message") if mark is not None else ""), where))
    # By name: a shuffled run writes its tests in its own order, and the
    # list reads the same whatever the order.
    found.sort(key=lambda item: item.test)
    if not ran:
        found.append(Unrun(entry, None, NO_TEST, "it selected no test to run", where))
    return found


def reports_in(folder):
    return sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".xml"))


def unrun(path):
    """Every check the report (or folder of reports) at PATH did not run."""
    if os.path.isdir(path):
        return [u for report in reports_in(path) for u in report_unrun(report)]
    if ET.parse(path).getroot().tag == "testsuites":
        return report_unrun(path)
    found = ctest_unrun(path)
    beside = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(path))), "reports")
    if os.path.isdir(beside):
        found += unrun(beside)
    return found


# Names no test or entry has yet, in every shape the tree's are given:
# GoogleTest's (a suite named ...Test, a disabled test or suite, a test of
# a value- or type-parameterized table, an underscore) and unittest's
# (Class.test_name), and CTest's entries (a test folder's, a tool's, an
# entry of its own). A row's pattern that matches one of them would allow
# tests that do not exist yet, and every one of their kind: `*`, `*_*`,
# `*DISABLED_*`, `*Test.*`, `tests.*`. A pattern that names one test, or a
# family by its own stem (`Board.*`, `*LifeCycleFailureSweepTest.*`,
# `kernel_vm*`), matches none of them.
MADE_UP_TESTS = ["Qzx.Vwk", "QzxTest.Vwk", "QzxTests.VwkJyq", "QzxTest.Vwk_Jyq", "QzxTest.DISABLED_Vwk",
                 "DISABLED_QzxTest.Vwk", "Jyq/QzxTest.Vwk/0", "Jyq/QzxTest.Vwk/Jyq", "QzxTest/0.Vwk",
                 "QzxTest.test_vwk", "QzxTest.test_vwk_jyq", "qzx_test.QzxTest.test_vwk"]
MADE_UP_ENTRIES = ["qzx", "qzx_vwk", "tests.qzx", "tests.qzx.QzxTest.Vwk", "tools.qzxTest", "qzx@0"]


def too_wide(pattern, made_up):
    """The first of the MADE_UP names a row's PATTERN matches, or None."""
    return next((name for name in made_up if fnmatch.fnmatchcase(name, pattern.strip())), None)


def read_rules(path):
    """(entry, test or None, reason's start) of every skip CI's machine may meet."""
    rules = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) not in (2, 3) or not all(f.strip() for f in fields):
                raise ValueError(f"{path}:{number}: not an entry, a tab, maybe a test and a tab, "
                                 f"and the start of its reason: {line!r}")
            entry, test, reason = (fields[0], None, fields[1]) if len(fields) == 2 else fields
            # A row of a test may take it in any entry (`*`): the test
            # binary in one process, its folder's entry and the walk's parts
            # run the same test.
            what, pattern, made_up = ("entry", entry, MADE_UP_ENTRIES) if test is None else \
                ("test", test, MADE_UP_TESTS)
            matched = too_wide(pattern, made_up)
            if matched:
                raise ValueError(f"{path}:{number}: a row names the entry or the test it allows, not wildcards "
                                 f"alone or a pattern any name may match: its {what} {pattern!r} matches "
                                 f"{matched!r}, a made-up name, so it would allow {what}s that do not exist yet; "
                                 f"name the {what}, or its family by its own stem (Suite.*): {line!r}")
            if reason.strip().startswith("disabled") and not re.match(r"disabled:\s*\S", reason.strip()):
                raise ValueError(f"{path}:{number}: a disabled check's row says why: \"disabled: <why>\": {line!r}")
            rules.append((entry, test, reason.strip()))
    return rules


def allowed(item, rules):
    if item.kind == NO_TEST:
        return False
    for entry, test, reason in rules:
        if not fnmatch.fnmatchcase(item.entry, entry):
            continue
        if (test is None) != (item.test is None) or (test is not None and not fnmatch.fnmatchcase(item.test, test)):
            continue
        if item.kind == DISABLED:
            if reason.startswith("disabled:"):
                return True
        elif item.reason.startswith(reason):
            return True
    return False


def main(argv):
    args = argv[1:]
    rules, rules_path = None, None
    if args[:1] == ["--ci"] and len(args) >= 2:
        rules_path = args[1]
        try:
            rules = read_rules(rules_path)
        except (OSError, ValueError) as error:
            print(f"skippedEntries.py: CI's skips cannot be read: {error}", file=sys.stderr)
            return 2
        args = args[2:]
    if not args:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    failed = 0
    # The command's own build folder (its first report's) goes unnamed; the
    # others' reports are named by their folder.
    home = build_folder(args[0])
    for path in args:
        try:
            found = unrun(path)
        except (OSError, ET.ParseError) as error:
            print(f"skippedEntries.py: no report of the tests ({error})", file=sys.stderr)
            if rules is not None:
                failed = 2
            continue
        for item in found:
            if item.where == home:
                item.where = ""
            print(item.line())
            if rules is not None and not allowed(item, rules):
                what = {SKIPPED: "could not run", DISABLED: "is disabled",
                        NO_TEST: "ran no test"}[item.kind]
                print(f"CI: {item.name()} {what} ({item.reason}): a check CI's machine must run, so CI fails "
                      f"(the skips CI may meet: {rules_path})")
                failed = failed or 1
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
