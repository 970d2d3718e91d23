"""What the environment cannot switch off: the real tools/test.sh and
tools/fuzz.sh in a clone of their own, their set-up stood in, run as CI
runs them (CI=true) under settings a runner may leave behind. A leak in a
sanitized entry and in the fuzzer fails them under an inherited leak check
turned off (LSAN_OPTIONS, which the address sanitizer reads after its own
ASAN_OPTIONS), each variable dropped said; a GoogleTest entry runs every
one of its tests under an inherited TESTBRIDGE_TEST_ONLY, GoogleTest's
filter by another name, which is cleared and said. The leak is the
sanitizers' canary's (tests/canaries), built with GCC's address
sanitizer."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CANARY = os.path.join(ROOT, "tests", "canaries", "sanitizerCanaries.cpp")

PROBE = r"""
#include <gtest/gtest.h>
TEST(Board, Runs) { EXPECT_TRUE(true); }
TEST(Board, Probes) { EXPECT_TRUE(true); }
"""

# The set-up: the build folder's entries (entries.cmake, @BUILD@ the
# folder) and, for the sanitizer build, its fuzzer (fuzzer.sh).
SETUP = r"""#!/bin/sh
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$2"
sed "s|@BUILD@|$2|g" "$root/entries.cmake" >"$2/CTestTestfile.cmake"
if [ "$1" = sanitize ]; then
  cp "$root/fuzzer.sh" "$2/vorlan_request_fuzzer"
  chmod +x "$2/vorlan_request_fuzzer"
fi
"""

# A fuzzer that covers the floor's edges at once, then leaks as the
# canary does, in every run.
FUZZER = """#!/bin/sh
echo "#2 INITED cov: 9999 ft: 1 corp: 1/1b exec/s: 0 rss: 30Mb"
exec {canary} leak
"""


def tree_files():
    """The scripts the two commands run, and those they name in turn."""
    files, queue = [], ["tools/test.sh", "tools/fuzz.sh", ".ci/skips", "tools/fuzz/coverageFloor"]
    while queue:
        path = queue.pop()
        if path in files or path == "tools/setup.sh":
            continue
        files.append(path)
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            text = f.read()
        queue += [m for m in re.findall(r"tools/[A-Za-z]+\.(?:sh|py)", text) if os.path.exists(os.path.join(ROOT, m))]
    return files


class SanitizerOptionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.canary = os.path.join(cls.dir.name, "canary")
        subprocess.run(["g++", "-O2", "-pthread", "-fsanitize=address,undefined", CANARY, "-o", cls.canary],
                       check=True)
        cls.probe = os.path.join(cls.dir.name, "probe")
        with open(cls.probe + ".cpp", "w") as f:
            f.write(PROBE)
        subprocess.run(["g++", "-o", cls.probe, cls.probe + ".cpp", "-lgtest", "-lgtest_main", "-pthread"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def setUp(self):
        self.root = tempfile.mkdtemp(dir=self.dir.name)
        for path in tree_files():
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, path), os.path.join(self.root, path))
        for name, text in (("tools/setup.sh", SETUP), ("fuzzer.sh", FUZZER.format(canary=self.canary))):
            with open(os.path.join(self.root, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(self.root, name), 0o755)
        os.makedirs(os.path.join(self.root, "tools", "fuzz", "requestCorpus"))

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_tool(self, entries, *command, **inherited):
        with open(os.path.join(self.root, "entries.cmake"), "w") as f:
            f.write(entries)
        # CI's run, but not this test's own run's settings: only the case's.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("GTEST_", "TESTBRIDGE_", "VORLAN_"))
               and not k.endswith("SAN_OPTIONS")}
        env.update(dict(CI="true"), **inherited)
        return subprocess.run([os.path.join(self.root, *command[0].split("/")), *command[1:]], cwd=self.root,
                              env=env, capture_output=True, text=True, timeout=120)

    def test_a_leak_fails_the_sanitizer_build_and_the_fuzzer_whatever_the_environment_turned_off(self):
        entry = f'add_test(tests.storage "{self.canary}" "leak")\n'
        cleared = "CI runs every test: {} from the environment is cleared".format
        cases = [
            # what, the environment's, what the run says of it
            ("no setting", {}, []),
            ("the leak check off in LSAN_OPTIONS", {"LSAN_OPTIONS": "detect_leaks=0"},
             [cleared("LSAN_OPTIONS=detect_leaks=0")]),
            ("the leak's exit status made 0", {"LSAN_OPTIONS": "exitcode=0"}, [cleared("LSAN_OPTIONS=exitcode=0")]),
            ("the leak check off in ASAN_OPTIONS", {"ASAN_OPTIONS": "detect_leaks=0"},
             [cleared("ASAN_OPTIONS=detect_leaks=0")]),
            ("every sanitizer's options", {"LSAN_OPTIONS": "detect_leaks=0", "UBSAN_OPTIONS": "halt_on_error=0",
                                           "TSAN_OPTIONS": "report_bugs=0", "MSAN_OPTIONS": "exitcode=0"},
             [cleared(name) for name in ("LSAN_OPTIONS=detect_leaks=0", "UBSAN_OPTIONS=halt_on_error=0",
                                         "TSAN_OPTIONS=report_bugs=0", "MSAN_OPTIONS=exitcode=0")]),
            # Out of CI too: the tools' options were always their own.
            ("the leak check off, out of CI", {"CI": "", "LSAN_OPTIONS": "detect_leaks=0"},
             ["not the environment's LSAN_OPTIONS=detect_leaks=0"]),
        ]
        for what, inherited, said in cases:
            for who, command in (("the sanitizer build", ("tools/test.sh", "--sanitize")),
                                 ("tools/fuzz.sh", ("tools/fuzz.sh", "1"))):
                with self.subTest(what, command=command[0]):
                    run = self.run_tool(entry, *command, **inherited)
                    out = run.stdout + run.stderr
                    self.assertNotEqual(run.returncode, 0, out)
                    self.assertIn("ERROR: LeakSanitizer: detected memory leaks", out)
                    for words in said:
                        self.assertRegex(out, rf"(?m)^{re.escape(who)}: .*{re.escape(words)}")
                    self.assertIn(f"{who}: the sanitizers run with ASAN_OPTIONS=detect_leaks=1", out)

    def test_a_testbridge_filter_in_the_environment_is_cleared_and_said(self):
        reports = "@BUILD@/Testing/reports"
        entry = f'add_test(tests.board "{self.probe}" "--gtest_output=xml:{reports}/tests.board.xml")\n'
        for what, command, who in (("the test command", ("tools/test.sh",), "the test command"),
                                   ("the sanitizer build", ("tools/test.sh", "--sanitize"), "the sanitizer build")):
            with self.subTest(what):
                run = self.run_tool(entry, *command, TESTBRIDGE_TEST_ONLY="Board.Runs",
                                    TESTBRIDGE_TEST_RUNNER_FAIL_FAST="1")
                out = run.stdout + run.stderr
                self.assertEqual(run.returncode, 0, out)
                build = "build-sanitize" if "--sanitize" in command else "build"
                report = ET.parse(os.path.join(self.root, build, "Testing", "reports", "tests.board.xml"))
                self.assertEqual(sorted(case.get("name") for case in report.iter("testcase")), ["Probes", "Runs"])
                for name in ("TESTBRIDGE_TEST_ONLY=Board.Runs", "TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1"):
                    self.assertIn(f"{who}: CI runs every test: {name} from the environment is cleared", out)


if __name__ == "__main__":
    unittest.main()
