"""Every test process proves it reached its normal end (tools/ranToEnd.py):
a GoogleTest binary's entry, as tools/ctestEntries.py registers it and
CTest runs it, and a Python test file, as CMakeLists.txt registers it, fail
when a test ends the process early with status 0 (exit(0), _exit(0),
os._exit(0)), named with the test they were in; a crash names it too; a
process that never started a run of tests fails. The GoogleTest binary is a
small real one, with tests/support's listener as the test binary has it."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RAN_TO_END = os.path.join(ROOT, "tools", "ranToEnd.py")
ENTRIES = os.path.join(ROOT, "tools", "ctestEntries.py")
UNITTEST = os.path.join(ROOT, "tests", "tools", "unittestReport.py")
LISTENER = os.path.join(ROOT, "tests", "support", "RunningTestRecord.cpp")

# Each test ends its process as PROBE_END says when PROBE_END names it.
PROGRAM = r"""
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
static void endAs(const char* name) {
  const char* how = std::getenv("PROBE_END");
  if (how == nullptr || std::strncmp(how, name, std::strlen(name)) != 0) return;
  how += std::strlen(name);
  if (std::strcmp(how, ":exit") == 0) std::exit(0);
  if (std::strcmp(how, ":_exit") == 0) _exit(0);
  if (std::strcmp(how, ":abort") == 0) std::abort();
}
TEST(Board, Adds) { endAs("Adds"); }
TEST(Board, Removes) { endAs("Removes"); }
"""

PYTHON_TESTS = """
import os
import subprocess
import unittest
class Probe(unittest.TestCase):
    def test_adds(self):
        if os.environ.get("PROBE_BINARY"):
            subprocess.run([os.environ["PROBE_BINARY"], "--gtest_brief=1"], check=True,
                           env=dict(os.environ, PROBE_END=""))
        if os.environ.get("PROBE_END") == "test_adds:os._exit":
            os._exit(0)
    def test_removes(self):
        pass
"""


class RanToEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        # In a tests/<folder>/ of its own: its entry is tests.board.
        source = os.path.join(cls.dir.name, "tests", "board", "probeTest.cpp")
        os.makedirs(os.path.dirname(source))
        with open(source, "w") as f:
            f.write(PROGRAM)
        cls.binary = os.path.join(cls.dir.name, "probe")
        subprocess.run(["g++", "-o", cls.binary, source, LISTENER, "-lgtest", "-lgtest_main", "-pthread"],
                       check=True)
        cls.build = os.path.join(cls.dir.name, "build")
        os.makedirs(cls.build)
        subprocess.run([sys.executable, ENTRIES, "--subset", "--reports", os.path.join(cls.build, "reports"), cls.binary,
                        os.path.join(cls.build, "CTestTestfile.cmake")], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def ctest(self, end):
        env = dict(os.environ, PROBE_END=end)
        env.pop("TEST_PREMATURE_EXIT_FILE", None)
        run = subprocess.run(["ctest", "--test-dir", self.build, "--output-on-failure", "--no-tests=error"],
                             env=env, capture_output=True, text=True, timeout=120)
        return run.returncode, run.stdout

    def test_a_googletest_entry_that_ended_early_fails_naming_its_test(self):
        cases = [
            ("every test ran", "", True, None),
            ("exit(0) in a test", "Adds:exit", False, "tests.board: ended before its end, in the test Board.Adds, "
                                                     "with status 0: the tests after that point never ran"),
            ("_exit(0) in a test", "Removes:_exit", False, "in the test Board.Removes, with status 0"),
            ("a crash in a test", "Adds:abort", False, "in the test Board.Adds, with status 134"),
        ]
        for what, end, passes, said in cases:
            with self.subTest(what):
                status, out = self.ctest(end)
                self.assertEqual(status == 0, passes, out)
                if said:
                    self.assertIn(said, out)

    def run_python(self, end, *command, env_binary=""):
        folder = os.path.join(self.dir.name, "pytests")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "probeTest.py"), "w") as f:
            f.write(textwrap.dedent(PYTHON_TESTS))
        env = dict(os.environ, PROBE_END=end, PROBE_BINARY=env_binary)
        env.pop("TEST_PREMATURE_EXIT_FILE", None)
        command = command or (sys.executable, UNITTEST, os.path.join(self.dir.name, "reports", "probe.xml"),
                              "discover", "-s", folder, "-p", "probeTest.py")
        return subprocess.run([sys.executable, RAN_TO_END, "--name", "tools.probeTest", *command],
                              env=env, capture_output=True, text=True, timeout=120)

    def test_a_python_test_file_that_ended_early_fails_naming_its_test(self):
        cases = [
            ("every test ran", "", True, None),
            ("os._exit(0) in a test", "test_adds:os._exit", False,
             "tools.probeTest: ended before its end, in the test probeTest.Probe.test_adds, with status 0"),
            ("a process that never started a run of tests", "", False,
             "tools.probeTest: never started a run of tests"),
        ]
        for what, end, passes, said in cases:
            with self.subTest(what):
                run = self.run_python(end, *(["true"] if "never" in what else []))
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                if said:
                    self.assertIn(said, run.stdout)

    def test_the_walks_part_keeps_its_file_and_a_nested_run_is_its_own(self):
        # --file keeps the file of a part that ended early, its test named
        # (tools/walkSeen.py reads it).
        kept = os.path.join(self.dir.name, "walk", "walk@1.running")
        env = dict(os.environ, PROBE_END="Removes:_exit")
        run = subprocess.run([sys.executable, RAN_TO_END, "--name", "walk@1", "--file", kept, self.binary,
                              "--gtest_brief=1"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("walk@1: ended before its end, in the test Board.Removes", run.stdout)
        with open(kept) as f:
            self.assertEqual(f.read().strip(), "Board.Removes")
        # A test binary that a Python test runs is a run of its own: it
        # neither makes nor removes the file of the test file around it,
        # which still names the test that then ended the process.
        run = self.run_python("test_adds:os._exit", env_binary=self.binary)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("in the test probeTest.Probe.test_adds, with status 0", run.stdout)

    def test_the_tree_runs_every_test_process_under_it(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            cmake = f.read()
        # Every Python test file's entry, vm_load_bound's too.
        registered = re.findall(r"add_test\(NAME (\S+) COMMAND ([^\n]*\n[^\n]*\n?[^\n]*)", cmake)
        python = {name: command for name, command in registered if "${VORLAN_UNITTEST}" in command
                  or "Test.py" in command}
        self.assertIn("vm_load_bound", python)
        for name, command in python.items():
            with self.subTest(entry=name):
                self.assertTrue(command.startswith("${VORLAN_RAN_TO_END} --name "), command)
                self.assertIn("${VORLAN_UNITTEST}", command)
        for script, run in (("tools/test.sh", "tools/ranToEnd.py\" --name vorlan_tests"),
                            ("tools/tsan.sh", "tools/ranToEnd.py\" --name \"vorlan_tests (${build##*/}, shard"),
                            ("tools/walk.sh", "tools/ranToEnd.py\" --name \"walk@$part\"")):
            with self.subTest(script=script), open(os.path.join(ROOT, script)) as f:
                self.assertIn(run, f.read())


if __name__ == "__main__":
    unittest.main()
