"""A test file that no entry of the build runs is named, and fails the check
(tools/unrunTestFiles.py): one the build's patterns miss, one nothing
names, wherever it lies and whatever its name, known by what it holds (a
GoogleTest test, a unittest test, a script that can fail). Checked on a
made-up tree and build, whose entries name their files as CMakeLists.txt
does (by path, or a folder and unittest's discover pattern) and whose test
binary holds every tests/*.cpp but tests/canaries/ as its glob does, and on
this tree's own build."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "unrunTestFiles.py")

# What makes a file a test, and what does not.
UNITTEST = "import unittest\n\n\nclass NewTest(unittest.TestCase):\n    def test_it(self):\n        self.fail()\n"
# A test on a base of the tree's own (tests/tools/aptStandIns.py's).
DERIVED = "from standIns import StandIns\n\n\nclass NewTest(StandIns):\n    def test_it(self):\n        self.fail()\n"
BASE = "import unittest\n\n\nclass StandIns(unittest.TestCase):\n    def setUp(self):\n        pass\n"
SCRIPT = '#!/usr/bin/env bash\nfail() { echo "FAIL: $*"; exit 1; }\nfail it\n'
GOOGLETEST = "#include <gtest/gtest.h>\n\nTEST(NewSuite, Fails) { FAIL(); }\n"
FIXTURE_TEST = "#include <gtest/gtest.h>\n\nclass Fx : public ::testing::Test {};\nTEST_F(Fx, Fails) { FAIL(); }\n"
# Not tests: a piece a test sources, a script that only skips, a tool that
# says FAILED in its last line, support code, a Python helper.
SOURCED = '# sourced by debTest.sh\n[ -n "$root" ] || { echo "SKIP: no root"; exit 77; }\n'
SKIP_ONLY = '#!/bin/sh\necho "SKIP: $1"\nexit 77\n'
TOOL = '#!/usr/bin/env bash\nstatus=1\necho "the walk: $([[ $status == 0 ]] && echo passed || echo FAILED)"\n'
SUPPORT = "#include <cstdio>\nvoid tested() { std::puts(\"TEST(\"); }\n"
HELPER = "import os\n\n\ndef test_folder():\n    return os.getcwd()\n"

# The made-up tree's files, and its build's entries: @T@ the tree.
FILES = {"tests/tools/fooTest.py": UNITTEST, "tests/tools/unittestReport.py": HELPER,
         "tests/vm/loadBoundTest.py": UNITTEST, "tests/packaging/debTest.sh": SCRIPT,
         "tests/packaging/installSteps.sh": SOURCED, "tests/kernel/kernelTest.sh": SCRIPT,
         "tests/device/deviceTest.cpp": GOOGLETEST, "tests/support/Support.cpp": SUPPORT,
         "tests/canaries/sanitizerCanaries.cpp": SUPPORT, "tests/tools/standIns.py": BASE,
         "tests/tools/skip.sh": SKIP_ONLY, "tools/walk.sh": TOOL, "tools/ranToEnd.py": HELPER}
ENTRIES = """add_test(tools.fooTest "python3" "@T@/tests/tools/unittestReport.py" "r.xml" "discover" "-s" "@T@/tests/tools" "-p" "*Test.py")
add_test(vm_load_bound "python3" "@T@/tests/tools/unittestReport.py" "r.xml" "discover" "-s" "@T@/tests/vm" "-p" "loadBoundTest.py")
add_test(packaging_deb "@T@/tests/packaging/debTest.sh")
add_test(kernel_vm "@T@/tests/kernel/kernelTest.sh" "own")
add_test(tests.device "python3" "@T@/tools/ranToEnd.py" "@T@/build/vorlan_tests" "--gtest_filter=*" "--gtest_brief=1")
"""
# The test binary, as GoogleTest lists its tests: every tests/*.cpp but
# tests/canaries/, as CMakeLists.txt's glob takes them, with its TEST
# lines, each file named from the tree's top as the build names them
# (-ffile-prefix-map).
BINARY = r'''#!/usr/bin/env python3
import json, os, re, sys
tree = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = [a[len("--gtest_output=json:"):] for a in sys.argv if a.startswith("--gtest_output=json:")]
assert "--gtest_list_tests" in sys.argv and out, sys.argv
suites = []
for folder, _, names in os.walk(os.path.join(tree, "tests")):
    for name in names:
        path = os.path.join(folder, name)
        if not name.endswith(".cpp") or "/tests/canaries/" in path:
            continue
        for suite, test in re.findall(r"^TEST\w*\((\w+), (\w+)\)", open(path).read(), re.M):
            suites.append({"name": suite, "testsuite": [{"name": test, "file": os.path.relpath(path, tree),
                                                           "line": 1}]})
json.dump({"testsuites": suites}, open(out[0], "w"))
'''


class UnrunTestFilesTest(unittest.TestCase):
    def check(self, extra):
        with tempfile.TemporaryDirectory() as tree:
            for path, text in {**FILES, **extra}.items():
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                with open(os.path.join(tree, path), "w") as f:
                    f.write(text)
            build = os.path.join(tree, "build")
            os.makedirs(build)
            with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                f.write(ENTRIES.replace("@T@", tree))
            with open(os.path.join(build, "vorlan_tests"), "w") as f:
                f.write(BINARY)
            os.chmod(os.path.join(build, "vorlan_tests"), 0o755)
            return subprocess.run([sys.executable, CHECK, tree, build], capture_output=True, text=True)

    def test_a_test_file_no_entry_runs_is_named(self):
        cases = [
            # what, the files added, those named (with what they are)
            ("every test file run", {}, []),
            ("a Python test file nothing names", {"tests/vm/newTest.py": UNITTEST}, ["tests/vm/newTest.py"]),
            ("one the pattern of its folder misses", {"tests/tools/test_new.py": UNITTEST},
             ["tests/tools/test_new.py"]),
            ("one named Tests", {"tests/tools/newTests.py": UNITTEST}, ["tests/tools/newTests.py"]),
            ("one named in lower case", {"tests/tools/newtest.py": UNITTEST}, ["tests/tools/newtest.py"]),
            ("one not named as a test at all", {"tests/tools/checkNew.py": UNITTEST}, ["tests/tools/checkNew.py"]),
            ("one on a base of the tree's own", {"tests/tools/checkNew.py": DERIVED}, ["tests/tools/checkNew.py"]),
            ("one outside tests/", {"tools/newTest.py": UNITTEST}, ["tools/newTest.py"]),
            ("a test script nothing names", {"tests/packaging/newTest.sh": SCRIPT}, ["tests/packaging/newTest.sh"]),
            ("one named Tests", {"tests/packaging/newTests.sh": SCRIPT}, ["tests/packaging/newTests.sh"]),
            ("one outside tests/", {"vm/image/newTest.sh": SCRIPT}, ["vm/image/newTest.sh"]),
            ("one with no .sh", {"tests/packaging/newcheck": SCRIPT}, ["tests/packaging/newcheck"]),
            ("a C++ test file the binary's pattern misses", {"tests/device/newTest.cc": GOOGLETEST},
             ["tests/device/newTest.cc"]),
            ("one in the canaries' folder, which the binary leaves out", {"tests/canaries/newTest.cpp": FIXTURE_TEST},
             ["tests/canaries/newTest.cpp"]),
            ("one outside tests/", {"vm/guest/newTest.cpp": GOOGLETEST}, ["vm/guest/newTest.cpp"]),
            ("one the pattern takes", {"tests/tools/barTest.py": UNITTEST}, []),
            ("a C++ test file the binary holds, whatever its name", {"tests/device/deviceChecks.cpp": FIXTURE_TEST},
             []),
            ("files that are not tests", {"tests/packaging/debianRoot.sh": SOURCED, "tests/tools/stub.sh": SKIP_ONLY,
                                          "tools/run.sh": TOOL, "tests/support/More.cpp": SUPPORT,
                                          "tests/tools/paths.py": HELPER, "tests/tools/moreStandIns.py": BASE}, []),
            ("three at once", {"tests/vm/newTest.py": UNITTEST, "tests/tools/test_new.py": UNITTEST,
                               "tests/packaging/newTest.sh": SCRIPT},
             ["tests/packaging/newTest.sh", "tests/tools/test_new.py", "tests/vm/newTest.py"]),
        ]
        kinds = {UNITTEST: "a unittest test file", DERIVED: "a unittest test file", SCRIPT: "a test script",
                 GOOGLETEST: "a GoogleTest test file", FIXTURE_TEST: "a GoogleTest test file"}
        for what, extra, named in cases:
            with self.subTest(what, files=list(extra)):
                run = self.check(extra)
                self.assertEqual(run.returncode == 0, not named, run.stdout + run.stderr)
                self.assertEqual([line.split(" ")[0] for line in run.stdout.splitlines()], named)
                for path in named:
                    self.assertIn(f"{path} is {kinds[extra[path]]} that no entry of ", run.stdout)

    def test_this_build_runs_every_test_file_of_the_tree(self):
        # Run as an entry, in the test build's folder; by hand, in build/.
        build = os.getcwd()
        if not os.path.exists(os.path.join(build, "CTestTestfile.cmake")):
            build = os.path.join(ROOT, "build")
        run = subprocess.run([sys.executable, CHECK, ROOT, build], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
