#!/usr/bin/env python3
"""Runs Python tests as `python3 -m unittest` does and writes what each did
to a report in GoogleTest's XML form, so that a test skipped inside its
entry (skipTest, a skip decorator), which leaves unittest's exit status 0
("OK (skipped=1)"), is named with its reason by tools/skippedEntries.py as
a GoogleTest skip is, and so is a run that found no test at all.

Usage: unittestReport.py REPORT [unittest's arguments, e.g. discover -s DIR -p FILE]

Where TEST_PREMATURE_EXIT_FILE names a file, it keeps it as GoogleTest
does, for tools/ranToEnd.py: made when the run starts, the running test's
name in it, removed when the run ends normally. A test that ends the
process (os._exit(0), which unittest cannot catch) leaves it, naming the
test.
"""

import os
import sys
import unittest
from xml.sax.saxutils import quoteattr


class RunningTest:
    """The premature-exit file (TEST_PREMATURE_EXIT_FILE), as GoogleTest and
    tests/support's RunningTestRecord keep it. Taken out of the environment:
    a test binary or test file a test runs is another run."""

    def __init__(self):
        self.path = os.environ.pop("TEST_PREMATURE_EXIT_FILE", "")
        self.write("0")

    def write(self, text):
        if self.path:
            with open(self.path, "w", encoding="utf-8") as f:
                f.write(text + "\n")

    def ended(self):
        if self.path and os.path.exists(self.path):
            os.remove(self.path)


class RecordingResult(unittest.TextTestResult):
    """unittest's own result, which also keeps every test's outcome and
    writes the test under way to the premature-exit file."""

    running = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes = []

    def startTest(self, test):
        if self.running:
            self.running.write(test.id())
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        if self.running:
            self.running.write("after " + test.id())

    def _record(self, test, outcome, text=""):
        # A subtest's outcome belongs to the test it is part of.
        test = getattr(test, "test_case", test)
        self.outcomes.append((test.id(), outcome, text))

    def addSuccess(self, test):
        super().addSuccess(test)
        self._record(test, "completed")

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._record(test, "skipped", reason)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._record(test, "failed", self._exc_info_to_string(err, test))

    def addError(self, test, err):
        super().addError(test, err)
        self._record(test, "failed", self._exc_info_to_string(err, test))

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._record(test, "failed", self._exc_info_to_string(err, test))

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self._record(test, "completed")

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._record(test, "failed", "passed where it was expected to fail")


def write_report(path, outcomes):
    """One testcase a test, its worst outcome; GoogleTest's element names."""
    worst = {}
    rank = {"completed": 0, "skipped": 1, "failed": 2}
    for test, outcome, text in outcomes:
        if test not in worst or rank[outcome] > rank[worst[test][0]]:
            worst[test] = (outcome, text)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<testsuites tests="{len(worst)}" name="AllTests">']
    for test, (outcome, text) in worst.items():
        module_class, _, name = test.rpartition(".")
        classname = module_class.rpartition(".")[2] or module_class
        attributes = f'name={quoteattr(name)} classname={quoteattr(classname)} status="run" result={quoteattr(outcome)}'
        if outcome == "skipped":
            lines.append(f"  <testcase {attributes}><skipped message={quoteattr(text)}/></testcase>")
        elif outcome == "failed":
            lines.append(f"  <testcase {attributes}><failure message={quoteattr(text)}/></testcase>")
        else:
            lines.append(f"  <testcase {attributes}/>")
    lines.append("</testsuites>")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".part", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".part", path)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    report = argv[1]
    RecordingResult.running = RunningTest()
    runner = unittest.TextTestRunner(resultclass=RecordingResult)
    program = unittest.main(module=None, argv=["python3 -m unittest"] + argv[2:], testRunner=runner, exit=False)
    result = program.result
    write_report(report, result.outcomes)
    RecordingResult.running.ended()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
