"""CI's phase table: every phase with its time and the total, a failed one
marked, and the test command's longest entries and the kernel entry's
builds and boots read from CTest's report, so that a phase or a boot that
grows is seen in the run where it grew. The kernel entry's lines are read
from its script's own echo lines, so that a line it rewords is a line
this test reads."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ciPhases  # noqa: E402

# The kernel entry and its boot, whose lines the table reads.
KERNEL_SCRIPTS = [os.path.join(ROOT, "tests", "kernel", name) for name in ("kernelTest.sh", "kernelBoot.sh")]


def kernel_lines():
    """The kernel entry's lines for a build of 6.1 in 95 s and a boot of
    lark passed in 700 s, made from the script's own echo formats."""
    script = ""
    for path in KERNEL_SCRIPTS:
        with open(path) as f:
            script += f.read()
    built = re.search(r'echo "(kernel: the modules for \$kernel built[^"]*)"', script).group(1)
    passed = re.search(r'echo "(kernel: \$name passed in[^"]*)"', script).group(1)
    failed = re.search(r'echo "(kernel: \$name FAILED after[^"]*)"', script).group(1)
    fill = lambda text, name, seconds: (text.replace("$kernel", "6.1").replace("$name", name)
                                        .replace("$((SECONDS - begun))", str(seconds))
                                        .replace("$console", "/b/vm/x.log"))
    return [fill(built, "", 95), fill(passed, "lark", 700), fill(failed, "6.12-wren", 61)]


JUNIT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="x" tests="3">
  <testcase name="tests.device" time="300.5"><system-out>ok</system-out></testcase>
  <testcase name="kernel_vm" time="1900"><system-out>{kernel}</system-out></testcase>
  <testcase name="tools.regmapgenTest" time="0.3"/>
  <testcase name="packaging_dkms" time="0.1"><skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>SKIP: this system has no linux-kbuild-6.1</system-out></testcase>
</testsuite>
"""


class CiPhasesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.phases = os.path.join(self.dir.name, "phases.tsv")
        self.junit = os.path.join(self.dir.name, "junit.xml")
        with open(self.phases, "w") as f:
            f.write("600\t0\tthe test command: set-up and build\n"
                    "1900\t0\tthe test command: entries\n"
                    "not a phase line\n"
                    "61\t1\tthe fuzzer's minute\n")
        with open(self.junit, "w") as f:
            f.write(JUNIT.format(kernel="\n".join(kernel_lines())))

    def tearDown(self):
        self.dir.cleanup()

    def run_table(self, *args):
        return subprocess.run([sys.executable, os.path.join(ROOT, "tools", "ciPhases.py"), *args],
                              capture_output=True, text=True, check=True).stdout

    def test_each_phase_its_time_a_failure_marked_and_the_total(self):
        out = self.run_table(self.phases)
        rows = {line.split("  ")[1].strip(): line for line in out.splitlines()[1:]}
        cases = [("the test command: set-up and build", "10:00", False),
                 ("the test command: entries", "31:40", False),
                 ("the fuzzer's minute", "1:01", True),
                 ("total", "42:41", False)]
        for name, clock, failed in cases:
            with self.subTest(name=name):
                self.assertIn(name, rows)
                self.assertIn(clock, rows[name])
                self.assertEqual("FAILED" in rows[name], failed)
        self.assertTrue(out.splitlines()[-1].strip().startswith("total"))

    def test_the_longest_entries_and_the_kernel_entrys_jobs_are_named(self):
        out = self.run_table(self.phases, self.junit)
        longest = next(line for line in out.splitlines() if "longest entries" in line)
        self.assertLess(longest.index("kernel_vm 31:40"), longest.index("tests.device 5:00"))
        jobs = next(line for line in out.splitlines() if "builds and boots" in line)
        for job in ("modules 6.1 1:35", "lark 11:40", "6.12-wren 1:01"):
            with self.subTest(job=job):
                self.assertIn(job, jobs)

    def test_each_kernel_entrys_builds_and_boots_are_named(self):
        # One kernel entry per series (a CI job each): the newer one's too.
        with open(self.junit, "w") as f:
            f.write(JUNIT.replace('name="kernel_vm"', 'name="kernel_vm_newer"')
                    .format(kernel="\n".join(kernel_lines())))
        out = self.run_table(self.phases, self.junit)
        jobs = next(line for line in out.splitlines() if "builds and boots" in line)
        self.assertIn("lark 11:40", jobs)

    def test_every_skipped_entry_and_a_stopped_phase_are_marked(self):
        with open(self.phases, "a") as f:
            f.write("75\tstopped by SIGTERM\tthe thread sanitizer's build and tests\n")
        out = self.run_table(self.phases, self.junit, self.junit.replace("junit", "none"))
        self.assertIn("  SKIPPED packaging_dkms: this system has no linux-kbuild-6.1", out)
        self.assertRegex(out, r"the thread sanitizer's build and tests +1:15  STOPPED BY SIGTERM")
        self.assertRegex(out, r"total +43:56")

    def test_a_stopped_phase_names_the_step_build_or_boot_it_stopped_in(self):
        where = ("the test command: entries; the kernel entry's builds and boots under way: "
                 "the boot lark, the check build of the modules for 6.12")
        with open(self.phases, "a") as f:
            f.write(f"75\tstopped by SIGTERM\tthe test command\t{where}\n")
        lines = self.run_table(self.phases).splitlines()
        row = next(i for i, line in enumerate(lines) if "STOPPED BY SIGTERM" in line)
        self.assertRegex(lines[row], r"^  the test command +1:15  STOPPED BY SIGTERM$")
        self.assertEqual(lines[row + 1], "    stopped in: " + where)
        # Its time is counted once, and the line is no phase.
        self.assertRegex(lines[-1], r"total +43:56")

    def test_a_jobs_total_is_shown_against_its_budget(self):
        cases = [("within", "45", "  of its budget of 45:00"),
                 ("over", "40", "  OVER its budget of 40:00"),
                 ("exactly at", "42", "  OVER its budget of 42:00")]
        for what, minutes, said in cases:
            with self.subTest(what):
                out = self.run_table("--budget", minutes, self.phases)
                total = out.splitlines()[-1]
                self.assertRegex(total, r"^  total +42:41")
                self.assertTrue(total.endswith(said), total)
        self.assertNotIn("budget", self.run_table(self.phases))

    def test_the_tests_that_did_not_run_in_a_folder_of_reports_are_marked(self):
        reports = os.path.join(self.dir.name, "build-tsan", "Testing", "reports")
        walk = os.path.join(self.dir.name, "build", "Testing", "walk")
        for folder, text in ((reports, '<testsuites><testcase name="Waits" classname="Clock" status="run" '
                              'result="skipped"><skipped message="clock.cpp:9&#x0A;no real clock"/></testcase>'
                              '<testcase name="DISABLED_Race" classname="Clock" status="notrun"/></testsuites>'),
                             (walk, '<testsuites tests="0"></testsuites>')):
            os.makedirs(folder)
            with open(os.path.join(folder, "walk@0.xml" if folder == walk else "vorlan_tests.xml"), "w") as f:
                f.write(text)
        out = self.run_table(self.phases, self.junit, reports, walk, os.path.join(self.dir.name, "never-made"))
        for row in ("  SKIPPED packaging_dkms: this system has no linux-kbuild-6.1",
                    "  SKIPPED vorlan_tests (build-tsan) Clock.Waits: no real clock",
                    "  DISABLED vorlan_tests (build-tsan) Clock.DISABLED_Race: disabled",
                    "  NO TEST RAN in walk: it selected no test to run"):
            with self.subTest(row=row):
                self.assertIn(row, out.splitlines())

    def test_a_missing_report_still_prints_the_phases(self):
        out = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "ciPhases.py"), self.phases,
                              os.path.join(self.dir.name, "none.xml")], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0)
        self.assertIn("total", out.stdout)
        self.assertIn("no entries' times", out.stderr)

    def test_clock(self):
        for seconds, text in [(0, "0:00"), (59.6, "1:00"), (3600, "60:00"), (4084, "68:04")]:
            with self.subTest(seconds=seconds):
                self.assertEqual(ciPhases.clock(seconds), text)


if __name__ == "__main__":
    unittest.main()
