"""What did not run, as the test runs themselves report it: a GoogleTest
skip, a disabled test, a filter that selects nothing, a unittest skip or a
unittest run that found no test, an entry CTest skipped or holds disabled.
Each is named with its entry and reason (tools/skippedEntries.py), and under
CI fails unless .ci/skips' rules allow it; a run that selected no test is
never allowed. The reports are the real tools' own: a small GoogleTest
program's XML, tests/tools/unittestReport.py's and CTest's JUnit."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ENTRIES = os.path.join(ROOT, "tools", "skippedEntries.py")
UNITTEST = os.path.join(ROOT, "tests", "tools", "unittestReport.py")

PROGRAM = r"""
#include <gtest/gtest.h>
TEST(Board, Runs) { EXPECT_TRUE(true); }
TEST(Board, Skips) { GTEST_SKIP() << "no board on this machine"; }
TEST(Board, DISABLED_Later) {}
TEST(DISABLED_Whole, Suite) {}
"""

PYTHON_TESTS = """
import unittest
class Probe(unittest.TestCase):
    def test_runs(self):
        pass
    def test_skips(self):
        self.skipTest("no busybox on this machine")
"""

CTEST = """
cmake_minimum_required(VERSION 3.16)
project(probe NONE)
enable_testing()
add_test(NAME runs COMMAND true)
add_test(NAME off COMMAND true)
set_tests_properties(off PROPERTIES DISABLED TRUE)
add_test(NAME nodes COMMAND sh -c "echo 'SKIP: needs root (a mount namespace)'; exit 77")
set_tests_properties(nodes PROPERTIES SKIP_RETURN_CODE 77)
"""


class UnrunTestsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        source = os.path.join(cls.dir.name, "probe.cpp")
        with open(source, "w") as f:
            f.write(PROGRAM)
        cls.binary = os.path.join(cls.dir.name, "probe")
        subprocess.run(["g++", "-o", cls.binary, source, "-lgtest", "-lgtest_main", "-pthread"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.dir.name)
        # Where the test command's build keeps them.
        self.reports = os.path.join(self.work, "build", "Testing", "reports")
        os.makedirs(self.reports)

    def tearDown(self):
        shutil.rmtree(self.work)

    def gtest(self, entry, selection):
        subprocess.run([self.binary, "--gtest_brief=1", selection,
                        "--gtest_output=xml:" + os.path.join(self.reports, entry + ".xml")],
                       check=True, capture_output=True)
        return self.reports

    def python_tests(self, entry, pattern):
        folder = os.path.join(self.work, "pytests")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "probeTest.py"), "w") as f:
            f.write(textwrap.dedent(PYTHON_TESTS))
        run = subprocess.run([sys.executable, UNITTEST, os.path.join(self.reports, entry + ".xml"),
                              "discover", "-s", folder, "-p", pattern], capture_output=True, text=True)
        # unittest's own exit status: a skip and an empty run both pass.
        self.assertEqual(run.returncode, 0, run.stderr)
        return self.reports

    def ctest(self):
        source = os.path.join(self.work, "ctest")
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(CTEST)
        build = os.path.join(self.work, "build")
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, capture_output=True)
        junit = os.path.join(build, "Testing", "Temporary", "LastTest.junit.xml")
        run = subprocess.run(["ctest", "--test-dir", build, "--output-junit", junit], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        return junit

    def check(self, report, rules):
        path = os.path.join(self.work, "skips")
        with open(path, "w") as f:
            f.write("# CI's skips\n" + "".join("\t".join(rule) + "\n" for rule in rules))
        return subprocess.run([sys.executable, ENTRIES, "--ci", path, report], capture_output=True, text=True)

    def test_each_unrun_check_is_named_and_fails_ci_unless_a_rule_allows_it(self):
        gtest_skip = lambda: self.gtest("tests.board", "--gtest_filter=Board.Runs:Board.Skips")
        disabled = lambda: self.gtest("tests.board", "--gtest_filter=Board.*")
        unittest_skip = lambda: self.python_tests("tools.probeTest", "probeTest.py")
        cases = [
            # what, report, rules, named as, passes
            ("a GoogleTest skip", gtest_skip, [],
             "Skipped tests.board Board.Skips: no board on this machine", False),
            ("a GoogleTest skip CI's machine has", gtest_skip,
             [("tests.board", "Board.Skips", "no board on")], "Skipped tests.board Board.Skips", True),
            ("a GoogleTest skip, the rule for another test", gtest_skip,
             [("tests.board", "Board.Other", "no board on")], "Skipped tests.board Board.Skips", False),
            ("a GoogleTest skip, the rule for another reason", gtest_skip,
             [("tests.board", "Board.Skips", "no FPGA")], "Skipped tests.board Board.Skips", False),
            ("a GoogleTest skip, a rule for its suite's tests", gtest_skip,
             [("tests.board", "Board.*", "no board on")], "Skipped tests.board Board.Skips", True),
            ("a GoogleTest skip, a rule for one test in any entry", gtest_skip,
             [("*", "Board.Skips", "no board on")], "Skipped tests.board Board.Skips", True),
            ("a GoogleTest skip, an entry's rule (no test named)", gtest_skip,
             [("tests.board", "no board on")], "Skipped tests.board Board.Skips", False),
            ("a DISABLED_ test", disabled, [], "Disabled tests.board Board.DISABLED_Later: disabled", False),
            ("a DISABLED_ test with its reason", disabled,
             [("tests.board", "Board.Skips", "no board on"),
              ("tests.board", "Board.DISABLED_Later", "disabled: waits for the second FPGA's image")],
             "Disabled tests.board Board.DISABLED_Later", True),
            ("a suite disabled whole runs no test",
             lambda: self.gtest("tests.whole", "--gtest_filter=DISABLED_Whole.*"),
             [("tests.whole", "DISABLED_Whole.*", "disabled: any")], "No test ran in tests.whole", False),
            ("an empty filter", lambda: self.gtest("vorlan_tests", "--gtest_filter="), [("vorlan_tests", "it selected")],
             "No test ran in vorlan_tests: it selected no test to run", False),
            ("a filter that matches nothing", lambda: self.gtest("walk@0", "--gtest_filter=NoSuchSuite.*"), [],
             "No test ran in walk", False),
            ("a unittest skip", unittest_skip, [],
             "Skipped tools.probeTest Probe.test_skips: no busybox on this machine", False),
            ("a unittest skip CI's machine has", unittest_skip,
             [("tools.probeTest", "Probe.test_skips", "no busybox")], "Skipped tools.probeTest Probe.test_skips", True),
            ("a unittest run that found no test", lambda: self.python_tests("tools.none", "noSuchTest.py"), [],
             "No test ran in tools.none", False),
            ("a CTest entry with the DISABLED property", self.ctest, [("nodes", "needs root")],
             "Disabled off: disabled (CTest's DISABLED property)", False),
            ("a disabled CTest entry with its reason", self.ctest,
             [("nodes", "needs root"), ("off", "disabled: the probe is for another machine")], "Disabled off", True),
            ("an entry CTest skipped, an entry's rule", self.ctest,
             [("off", "disabled: the probe is for another machine")], "Skipped nodes: needs root (a mount", False),
        ]
        for what, report, rules, named, passes in cases:
            with self.subTest(what):
                shutil.rmtree(self.reports)
                os.makedirs(self.reports)
                run = self.check(report(), rules)
                self.assertIn(named, run.stdout)
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertEqual("so CI fails" in run.stdout, not passes, run.stdout)

    def test_a_passing_run_of_tests_that_all_ran_names_nothing(self):
        run = self.check(self.gtest("tests.board", "--gtest_filter=Board.Runs"), [])
        self.assertEqual((run.returncode, run.stdout), (0, ""))

    def test_without_ci_each_is_named_and_nothing_fails(self):
        self.gtest("tests.board", "--gtest_filter=Board.*")
        run = subprocess.run([sys.executable, ENTRIES, self.reports], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        # By name, whatever order the run took them in (CI shuffles it).
        self.assertEqual(run.stdout.splitlines(), ["Disabled tests.board Board.DISABLED_Later: disabled",
                                                   "Skipped tests.board Board.Skips: no board on this machine"])

    def test_a_disabled_checks_rule_says_why_and_each_row_names_what_it_allows(self):
        wildcards = "names the entry or the test it allows, not wildcards alone"
        made_up = "a made-up name, so it would allow tests that do not exist yet"
        for row, readable, said in [
                (("off", "disabled"), False, "says why"), (("tests.x", "A.DISABLED_B", "disabled:"), False, "says why"),
                (("off", "disabled: another machine's"), True, ""), (("nodes", "needs root"), True, ""),
                (("tests.x", "A.B", "no board"), True, ""), (("a", "b", "c", "d"), False, "not an entry"),
                # A row of wildcards alone would allow every disabled test,
                # or every skip of its reason, in every entry.
                (("*", "*", "disabled: the second board's"), False, wildcards),
                (("*", "*.*", "no board"), False, wildcards),
                (("?*", "[A-Z]*.*", "no board"), False, wildcards),
                (("*", "disabled: the second board's"), False, wildcards),
                # A pattern that any test's name may match, written before
                # or after the row, allows tests that do not exist yet:
                # each of these every disabled test.
                (("*", "*_*", "disabled: the second board's"), False, "its test '*_*' matches 'QzxTest.Vwk_Jyq'"),
                (("*", "*DISABLED_*", "disabled: the second board's"), False, made_up),
                (("*", "*.DISABLED_*", "disabled: the second board's"), False, made_up),
                (("vorlan_tests", "*", "disabled: the second board's"), False, made_up),
                (("tests.*", "*", "disabled: the second board's"), False, made_up),
                (("tests.board", "*", "no board"), False, made_up),
                (("*", "*Test.*", "no board"), False, made_up),
                (("*", "*/*", "no board"), False, made_up),
                (("*", "*.test_*", "no board"), False, made_up),
                (("tests.*", "needs root ("), False, "its entry 'tests.*' matches 'tests.qzx'"),
                # One test, or one family by its own stem, in one entry or
                # in any.
                (("*", "Board.*", "no board"), True, ""),
                (("*", "Board.Skips", "no board"), True, ""),
                (("walk", "Knobs/LifeCycleFailureSweepTest.*", "no board"), True, ""),
                (("*", "*LifeCycleFailureSweepTest.*", "no board"), True, ""),
                (("tools.probeTest", "Probe.test_*", "no busybox"), True, ""),
                (("kernel_vm*", "no kernel"), True, "")]:
            with self.subTest(row=row):
                run = self.check(self.gtest("tests.board", "--gtest_filter=Board.Runs"), [row])
                self.assertEqual(run.returncode == 0, readable, run.stdout + run.stderr)
                self.assertEqual("cannot be read" in run.stderr, not readable)
                self.assertIn(said, run.stderr)

    def test_the_tree_registers_every_python_and_googletest_entry_with_its_report(self):
        # An entry that writes no report could skip unseen.
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            cmake = f.read()
        self.assertNotIn("-m unittest discover", cmake)
        self.assertIn("tests/tools/unittestReport.py", cmake)
        with open(os.path.join(ROOT, "tools", "ctestEntries.py")) as f:
            self.assertIn("--gtest_output=xml:", f.read())


if __name__ == "__main__":
    unittest.main()
