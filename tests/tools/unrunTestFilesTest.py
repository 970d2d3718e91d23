"""A test file that no entry of the build runs is named, and fails the check
(tools/unrunTestFiles.py): one the build's patterns miss, one nothing
names. Checked on a made-up tree and build, whose entries name their files
as CMakeLists.txt does (by path, or a folder and unittest's discover
pattern), and on this tree's own build."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "unrunTestFiles.py")

# The made-up tree's files, and its build's entries: @T@ the tree.
FILES = ["tests/tools/fooTest.py", "tests/tools/unittestReport.py", "tests/vm/loadBoundTest.py",
         "tests/packaging/debTest.sh", "tests/packaging/installSteps.sh", "tests/kernel/kernelTest.sh",
         "tests/device/deviceTest.cpp"]
ENTRIES = """add_test(tools.fooTest "python3" "@T@/tests/tools/unittestReport.py" "r.xml" "discover" "-s" "@T@/tests/tools" "-p" "*Test.py")
add_test(vm_load_bound "python3" "@T@/tests/tools/unittestReport.py" "r.xml" "discover" "-s" "@T@/tests/vm" "-p" "loadBoundTest.py")
add_test(packaging_deb "@T@/tests/packaging/debTest.sh")
add_test(kernel_vm "@T@/tests/kernel/kernelTest.sh" "own")
"""


class UnrunTestFilesTest(unittest.TestCase):
    def check(self, extra):
        with tempfile.TemporaryDirectory() as tree:
            for path in FILES + extra:
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                open(os.path.join(tree, path), "w").close()
            build = os.path.join(tree, "build")
            os.makedirs(build)
            with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                f.write(ENTRIES.replace("@T@", tree))
            return subprocess.run([sys.executable, CHECK, tree, build], capture_output=True, text=True)

    def test_a_test_file_no_entry_runs_is_named(self):
        cases = [
            ("every test file run", [], []),
            ("a Python test file nothing names", ["tests/vm/newTest.py"], ["tests/vm/newTest.py"]),
            ("one the pattern of its folder misses", ["tests/tools/test_new.py"], ["tests/tools/test_new.py"]),
            ("a test script nothing names", ["tests/packaging/newTest.sh"], ["tests/packaging/newTest.sh"]),
            ("a C++ test file the binary's pattern misses", ["tests/device/newTest.cc"], ["tests/device/newTest.cc"]),
            ("one the pattern takes", ["tests/tools/barTest.py"], []),
            ("a helper that is not a test file", ["tests/packaging/debianRoot.sh"], []),
            ("three at once", ["tests/vm/newTest.py", "tests/tools/test_new.py", "tests/packaging/newTest.sh"],
             ["tests/packaging/newTest.sh", "tests/tools/test_new.py", "tests/vm/newTest.py"]),
        ]
        for what, extra, named in cases:
            with self.subTest(what):
                run = self.check(extra)
                self.assertEqual(run.returncode == 0, not named, run.stdout + run.stderr)
                self.assertEqual([line.split(" ")[0] for line in run.stdout.splitlines()], named)
                for line in run.stdout.splitlines():
                    self.assertIn("is a test file that no entry of", line)

    def test_this_build_runs_every_test_file_of_the_tree(self):
        # Run as an entry, in the test build's folder; by hand, in build/.
        build = os.getcwd()
        if not os.path.exists(os.path.join(build, "CTestTestfile.cmake")):
            build = os.path.join(ROOT, "build")
        run = subprocess.run([sys.executable, CHECK, ROOT, build], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
