"""The sanitizers' canaries (tests/canaries): each fault passes its check
only where its sanitizer reported it and the run failed. Built here with
GCC as the builds would build them: with the sanitizer, without it, and
linked with it but compiled without, where the fault runs in silence and
the check, and with it the sanitizer build's phase, fails; the leak also
under options that turn the leak check off, which the environment may
hold."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SOURCE = os.path.join(ROOT, "tests", "canaries", "sanitizerCanaries.cpp")
CHECK = os.path.join(ROOT, "tests", "canaries", "canaryCheck.py")
WARNINGS = ["-Wall", "-Wextra", "-Werror", "-fno-rtti", "-O2", "-pthread"]
ADDRESS = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all"]
THREAD = ["-fsanitize=thread"]


class SanitizerCanaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.binaries = {}

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def canary(self, compiled, linked):
        key = (tuple(compiled), tuple(linked))
        if key not in self.binaries:
            base = os.path.join(self.dir.name, f"canary{len(self.binaries)}")
            subprocess.run(["g++", *WARNINGS, *compiled, "-c", SOURCE, "-o", base + ".o"], check=True)
            subprocess.run(["g++", "-pthread", *linked, base + ".o", "-o", base], check=True)
            self.binaries[key] = base
        return self.binaries[key]

    def test_a_fault_passes_only_where_its_sanitizer_reports_it(self):
        cases = [
            ("the address sanitizer", ADDRESS, ADDRESS, "heap-write", True, "reported a byte written past"),
            ("the undefined-behaviour sanitizer", ADDRESS, ADDRESS, "shift", True, "reported an int shifted"),
            ("the thread sanitizer", THREAD, THREAD, "race", True, "reported two threads adding"),
            ("no sanitizer: the heap write", [], [], "heap-write", False,
             "FAILED: the address sanitizer did not report"),
            ("no sanitizer: the shift", [], [], "shift", False, "FAILED: the undefined-behaviour sanitizer"),
            ("no sanitizer: the race", [], [], "race", False, "FAILED: the thread sanitizer did not report"),
            ("linked with the address sanitizer, compiled without", [], ADDRESS, "heap-write", False,
             "no 'ERROR: AddressSanitizer: heap-buffer-overflow' in its output"),
            ("linked with the thread sanitizer, compiled without", [], THREAD, "race", False,
             "FAILED: the thread sanitizer did not report"),
            ("the other build's sanitizer", THREAD, THREAD, "heap-write", False, "FAILED: the address sanitizer"),
            ("the leak sanitizer", ADDRESS, ADDRESS, "leak", True, "reported a heap block no pointer reaches"),
            ("no sanitizer: the leak", [], [], "leak", False, "FAILED: the leak sanitizer did not report"),
            # The allocator is the runtime's, instrumented or not: a leak
            # is seen wherever the sanitizer is linked.
            ("linked with the address sanitizer, compiled without: the leak", [], ADDRESS, "leak", True,
             "reported a heap block no pointer reaches"),
            ("the thread sanitizer's build: the leak", THREAD, THREAD, "leak", False,
             "FAILED: the leak sanitizer did not report"),
        ]
        # The leak check turned off by each variable the address
        # sanitizer's runtime reads it from, or its report made to exit 0.
        off = [({"LSAN_OPTIONS": "detect_leaks=0"}, "no 'ERROR: LeakSanitizer"),
               ({"ASAN_OPTIONS": "detect_leaks=0"}, "no 'ERROR: LeakSanitizer"),
               ({"ASAN_OPTIONS": "detect_leaks=1", "LSAN_OPTIONS": "detect_leaks=0"}, "no 'ERROR: LeakSanitizer"),
               ({"LSAN_OPTIONS": "exitcode=0"}, "its report was made, but the run exited 0")]
        cases += [(f"the leak under {env}", ADDRESS, ADDRESS, "leak", False, said, env) for env, said in off]
        for what, compiled, linked, fault, passes, said, *env in cases:
            with self.subTest(what):
                run = subprocess.run([sys.executable, CHECK, self.canary(compiled, linked), fault],
                                     capture_output=True, text=True, env=self.environment(*env))
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)

    @staticmethod
    def environment(given=None):
        # The sanitizers' options of the run this test runs in are not the
        # case's: each case gives its own.
        env = {k: v for k, v in os.environ.items() if not k.endswith("SAN_OPTIONS")}
        env.update(given or {})
        return env

    def test_a_missing_canary_fails(self):
        run = subprocess.run([sys.executable, CHECK, os.path.join(self.dir.name, "none"), "race"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no canary binary", run.stdout)

    def test_the_sanitized_builds_run_their_canaries(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            cmake = f.read()
        self.assertRegex(cmake, r"canaryCheck\.py\n? *\$<TARGET_FILE:vorlan_canaries> heap-write shift leak")
        with open(os.path.join(ROOT, "tools", "tsan.sh")) as f:
            self.assertIn('canaryCheck.py" "$build/vorlan_canaries" race', f.read())


if __name__ == "__main__":
    unittest.main()
