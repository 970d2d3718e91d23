"""CI's run over stand-ins: the real .ci/run, tools/test.sh, the phase
table and CI's skips, with a stand-in set-up that writes the entries CTest
runs, a stand-in test binary that says the order it was given, and
stand-in thread-sanitizer and fuzzer commands. An entry that could not run
for a reason CI's machine does not have fails its job, named with its
reason, and the table marks every skipped entry; every test binary runs in
shuffled order with the one seed the run says, in every job; a failed or
stopped phase keeps its time in its job's table; the whole run runs every
job side by side, fails when one failed and ends them all when stopped."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STAND_INS = {"tools/setup.sh", "tools/tsan.sh", "tools/fuzz.sh"}


def real_files():
    """CI's own files, and every script of tools/ they name in turn (the
    build folder's lock, its path's check): each the tree's."""
    files, queue = [], [".ci/run", ".ci/skips"]
    while queue:
        path = queue.pop()
        if path in files or path in STAND_INS:
            continue
        files.append(path)
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            text = f.read()
        queue += [m for m in re.findall(r"tools/[A-Za-z]+\.(?:sh|py)", text)
                  if os.path.exists(os.path.join(ROOT, m))]
        # A script's sibling named by its own folder (buildLock.sh's).
        queue += ["tools/" + m for m in re.findall(r'BASH_SOURCE\[0\]%/\*}/([A-Za-z]+\.sh)', text)]
    return files


REAL = real_files()

# The set-up: a build folder whose entries are the fixture's (ENTRIES, in
# CTest's own file's words; the kernel jobs' set-up the test build's), and
# a test binary that writes its order's settings to orders.log.
SETUP = r"""#!/usr/bin/env bash
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$2"
entries="$1"
case "$entries" in kernel-test | walk) entries=test ;; esac
# (The thread sanitizer's build has none: its fixture may give none.)
[ ! -e "$root/entries-$entries.cmake" ] ||
  sed "s|@ROOT@|$root|g; s|@BUILD@|$2|g" "$root/entries-$entries.cmake" >"$2/CTestTestfile.cmake"
# The thread sanitizer's test binary, where the fixture gave one.
[ "$1" = tsan ] && [ -e "$root/tsan_tests" ] && cp "$root/tsan_tests" "$2/vorlan_tests"
# Made once: the walk runs it while the test command sets up again.
[ -e "$2/vorlan_tests" ] && exit 0
cat >"$2/vorlan_tests" <<'BINARY'
#!/bin/sh
# Its tests, as GoogleTest lists them (the thread sanitizer's selection).
if [ "$*" = --gtest_list_tests ]; then
  printf 'Clock.\n  Waits\nDevice.\n  Starts\n'
  exit 0
fi
echo "$0 $* shuffle=${GTEST_SHUFFLE:-} seed=${GTEST_RANDOM_SEED:-} filter=${GTEST_FILTER:-} shards=${GTEST_TOTAL_SHARDS:-}" >>"$(dirname "$0")/../orders.log"
# GoogleTest's premature-exit file: made at the start, its test's name in
# it (tests/support's listener), removed at the normal end. A run whose
# command line holds $ENDS_EARLY_IN ends in the test $ENDS_EARLY_TEST with
# status 0, writing no report.
[ -z "${TEST_PREMATURE_EXIT_FILE:-}" ] || echo 0 >"$TEST_PREMATURE_EXIT_FILE"
case "$0 $*" in
  *"${ENDS_EARLY_IN:-no such run}"*)
    [ -z "${TEST_PREMATURE_EXIT_FILE:-}" ] || echo "$ENDS_EARLY_TEST" >"$TEST_PREMATURE_EXIT_FILE"
    exit 0 ;;
esac
# Its report where asked for one, as GoogleTest writes it: a sweep that saw
# its failures, and the tests of report-tests.xml if the fixture wrote one.
for argument in "$@"; do
  case "$argument" in
    --gtest_output=xml:*)
      report="${argument#--gtest_output=xml:}"
      tests="$(cat "$(dirname "$0")/../report-tests.xml" 2>/dev/null || true)"
      cat >"$report" <<REPORT
<?xml version="1.0"?><testsuites><testsuite name="Knobs/LifeCycleFailureSweepTest">
<testcase name="Every/allocation" status="run" result="completed" classname="Knobs/LifeCycleFailureSweepTest">
<properties><property name="failed_runs" value="3"/><property name="unseen" value="1"/></properties></testcase>
$tests</testsuite></testsuites>
REPORT
      ;;
  esac
done
[ -z "${TEST_PREMATURE_EXIT_FILE:-}" ] || rm -f "$TEST_PREMATURE_EXIT_FILE"
BINARY
chmod +x "$2/vorlan_tests"
"""
# The thread sanitizer's run and the fuzzer's: their orders' settings too.
STAND_IN = r"""#!/bin/sh
echo "$0 shuffle=${GTEST_SHUFFLE:-} seed=${GTEST_RANDOM_SEED:-}" >>"$(dirname "$0")/../orders.log"
"""


def entry(name, command, **properties):
    lines = [f'add_test({name} "/bin/sh" "-c" "{command}")']
    if properties:
        lines.append(f"set_tests_properties({name} PROPERTIES " +
                     " ".join(f"{key} {value}" for key, value in properties.items()) + ")")
    return "\n".join(lines) + "\n"


# An entry of the test binary, labelled as tools/ctestEntries.py labels them.
BINARY_ENTRY = entry("tests.device", "@BUILD@/vorlan_tests --gtest_filter=Device.* --gtest_brief=1",
                     LABELS='"device;test-binary"')
# The kernel entries' stand-ins, each saying of its boot that it passed as
# tests/kernel/kernelBoot.sh does; the fixture's own kernel_vm replaces
# that one.
KERNEL_ENTRIES = ("kernel_vm", "kernel_vm_boards", "kernel_vm_newer")
BOOTS = {name: entry(name, f"echo 'kernel: {name}-lark passed in 1 s (console)'", LABELS="kernel")
         for name in KERNEL_ENTRIES}
# An entry of the test command's beside the binary's (a job of the binary
# alone selects no entry, and CTest fails that).
BESIDE = entry("include_layers", "true", LABELS="tools")
# A tool's test, the tools job's.
TOOL = entry("tools.listed", "true", LABELS="tools")
KERNEL_SKIPS = entry("kernel_vm", "echo 'SKIP: this system has no linux-headers-6.1-amd64 (tools/packages.txt: kernel)'; exit 77",
                     SKIP_RETURN_CODE=77, LABELS="kernel")
NOT_ROOT = entry("packaging_device_nodes", "echo 'SKIP: needs root (a private mount namespace and its mounts)'; exit 77",
                 SKIP_RETURN_CODE=77, LABELS="packaging")
NO_BUSYBOX = entry("packaging_device_nodes", "echo 'SKIP: no busybox (tools/packages.txt: busybox-static)'; exit 77",
                   SKIP_RETURN_CODE=77, LABELS="packaging")
FAILS = entry("fails", "echo broken; exit 1")
# .ci/run --list, in its order.
JOBS = ["threads-1", "kernel", "walk", "sanitizers", "kernel-newer", "tests", "tools", "threads-2", "threads-3", "threads-4"]
# A kernel entry that hangs in its boot, which it names as
# tests/kernel/kernelTest.sh does.
HANGS = entry("kernel_vm", "mkdir -p @BUILD@/vm; echo 'the boot lark' >@BUILD@/vm/kernel-test.running; sleep 300",
              LABELS="kernel")
# A job that starts processes all the time, as make does its compiles.
FORKS = entry("kernel_vm", "while :; do sleep 300 & sleep 0.05; done", LABELS="kernel")


# A thread sanitizer's test binary of a table of twelve rows, the sixth
# racing: it lists its tests, runs those of its filter and shard as
# GoogleTest does (its premature-exit file, its report), and ends in the
# racing row as the sanitizer does, with status 66.
RACY_BINARY = r"""#!/usr/bin/env python3
import fnmatch
import os
import sys

TESTS = ["Clock.Waits"] + [f"Table/Rows.Starts/Row{n}" for n in range(12)]
if sys.argv[1:] == ["--gtest_list_tests"]:
    print("Clock.\n  Waits\nTable/Rows.\n" + "".join(f"  Starts/Row{n}  # GetParam() = {n}\n" for n in range(12)))
    sys.exit(0)
options = dict(argument[2:].split("=", 1) for argument in sys.argv[1:] if "=" in argument)
positive, _, negative = options.get("gtest_filter", "*").partition("-")
chosen = [test for test in TESTS if any(fnmatch.fnmatchcase(test, p) for p in positive.split(":"))
          and not any(fnmatch.fnmatchcase(test, n) for n in negative.split(":") if n)]
shards, shard = int(os.environ.get("GTEST_TOTAL_SHARDS", "1")), int(os.environ.get("GTEST_SHARD_INDEX", "0"))
chosen = [test for n, test in enumerate(chosen) if n % shards == shard]
mark = os.environ.get("TEST_PREMATURE_EXIT_FILE")
for test in chosen:
    if mark:
        with open(mark, "w") as f:
            f.write(test)
    if test == "Table/Rows.Starts/Row5":
        print("WARNING: ThreadSanitizer: data race (pid=1)")
        sys.exit(66)
with open(options["gtest_output"][len("xml:"):], "w") as f:
    f.write('<?xml version="1.0"?><testsuites>' + "".join(
        f'<testsuite name="{t.split(".")[0]}"><testcase name="{t.split(".")[1]}" status="run" result="completed" '
        f'classname="{t.split(".")[0]}"/></testsuite>' for t in chosen) + "</testsuites>")
if mark:
    os.remove(mark)
"""


class CiRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.dir.name, "clone")
        for path in REAL:
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, path), os.path.join(self.root, path))
        for name, text in (("setup.sh", SETUP), ("tsan.sh", STAND_IN), ("fuzz.sh", STAND_IN)):
            path = os.path.join(self.root, "tools", name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)

    def tearDown(self):
        self.dir.cleanup()

    def entries(self, test, sanitize=BINARY_ENTRY, boots=KERNEL_ENTRIES):
        test += "".join(BOOTS[name] for name in boots if f"add_test({name} " not in test) + BESIDE + TOOL
        for purpose, text in (("test", test), ("sanitize", sanitize)):
            with open(os.path.join(self.root, f"entries-{purpose}.cmake"), "w") as f:
                f.write(text)

    def environment(self, **extra):
        # Not the phase table of a CI run this test runs under: the test
        # command run here would write its rows there.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("GTEST_") and k not in ("CI", "VORLAN_PHASES_FILE")}
        env.update(extra)
        return env

    def ci(self, *job, **extra):
        return subprocess.run([os.path.join(self.root, ".ci", "run"), *job], cwd=self.root,
                              env=self.environment(**extra), capture_output=True, text=True, timeout=180)

    def orders(self):
        with open(os.path.join(self.root, "orders.log")) as f:
            return f.read().splitlines()

    def table(self, out, job=None):
        """A job's table: the last one printed, or JOB's in the whole run's."""
        header = f"CI's job {job} " if job else "CI's job "
        return out[out.rindex(header):]

    def test_the_jobs_are_listed_and_an_unknown_one_refused(self):
        run = self.ci("--list")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.split(), JOBS)
        shown = self.ci("--show", "kernel")
        self.assertEqual(shown.stdout.split(), ["-R", "^kernel_vm$"])
        for wrong in (["nojob"], ["--show", "nojob"], ["tests", "kernel"]):
            with self.subTest(wrong=wrong):
                run = self.ci(*wrong)
                self.assertEqual(run.returncode, 2)
                self.assertIn("the jobs: " + " ".join(JOBS), run.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.root, "build-ci")))

    def test_a_skip_ci_does_not_allow_fails_the_job_naming_the_entry_and_its_reason(self):
        cases = [
            ("the kernel entry, its kernels missing from the sources", "kernel", BINARY_ENTRY + KERNEL_SKIPS, False,
             "kernel_vm", "this system has no linux-headers-6.1-amd64"),
            ("a package missing", "tests", BINARY_ENTRY + NO_BUSYBOX, False, "packaging_device_nodes", "no busybox"),
            ("a user who is not root, a fact of CI's machine", "tests", BINARY_ENTRY + NOT_ROOT, True,
             "packaging_device_nodes", "needs root"),
        ]
        for what, job, test, passes, name, reason in cases:
            with self.subTest(what):
                self.entries(test)
                run = self.ci(job)
                out = run.stdout
                self.assertEqual(run.returncode == 0, passes, out + run.stderr)
                table = self.table(out, job)
                self.assertRegex(table, rf"SKIPPED {name}: {re.escape(reason)}")
                said = f"CI: {name} could not run ({reason}"
                if passes:
                    self.assertNotIn(said, out)
                    self.assertNotIn("FAILED", table)
                else:
                    self.assertIn(said, out)
                    self.assertRegex(table, r"the test command: entries +[0-9:]+  FAILED")

    def test_each_jobs_table_shows_its_time_against_its_budget(self):
        self.entries(BINARY_ENTRY)
        for job, phase in (("walk", "the walk of every failure"), ("tests", "the test command: entries"),
                           ("sanitizers", "the fuzzer's minute"),
                           ("threads-2", "the thread sanitizer's share 2/4 of the tests"),
                           ("kernel", "the test command: entries"), ("tools", "the test command: entries")):
            with self.subTest(job=job):
                run = self.ci(job)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                table = self.table(run.stdout, job)
                self.assertIn(phase, table)
                self.assertRegex(table, r"\n  total +[0-9:]+  of its budget of 30:00")
                # Every report the table reads is there: the jobs that run
                # no CTest read no CTest's junit.
                self.assertNotIn("ciPhases: no entries' times", run.stdout + run.stderr)

    def test_a_test_that_did_not_run_inside_a_passing_binary_fails_the_run_naming_it(self):
        cases = [
            ("a skipped test", '<testcase name="Probe" status="run" result="skipped" classname="Board">'
             '<skipped message="board.cpp:3&#x0A;no board here"/></testcase>',
             "SKIPPED vorlan_tests Board.Probe: no board here", "CI: vorlan_tests Board.Probe could not run"),
            ("a disabled test", '<testcase name="DISABLED_Probe" status="notrun" result="suppressed" '
             'classname="Board"/>', "DISABLED vorlan_tests Board.DISABLED_Probe: disabled",
             "CI: vorlan_tests Board.DISABLED_Probe is disabled"),
        ]
        for what, test, row, said in cases:
            with self.subTest(what):
                self.entries(BINARY_ENTRY)
                with open(os.path.join(self.root, "report-tests.xml"), "w") as f:
                    f.write(test)
                run = self.ci()
                self.assertNotEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)
                table = self.table(run.stdout, "tests")
                self.assertIn(row, table)
                self.assertRegex(table, r"the test command: entries +[0-9:]+  FAILED")

    def test_every_test_binary_runs_shuffled_with_the_one_seed_the_run_says(self):
        for given in (None, "4242"):
            with self.subTest(seed=given or "chosen by the run"):
                self.entries(BINARY_ENTRY)
                if os.path.exists(os.path.join(self.root, "orders.log")):
                    os.remove(os.path.join(self.root, "orders.log"))
                run = self.ci(**({"GTEST_RANDOM_SEED": given} if given else {}))
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                seed = re.search(r"shuffled order with the seed (\d+)", run.stdout).group(1)
                if given:
                    self.assertEqual(seed, given)
                for job in JOBS:
                    self.assertIn(f"the tests' seed {seed}", self.table(run.stdout, job))
                orders = self.orders()
                runs = {"the walk": "/build-walk/vorlan_tests --gtest_filter=*LifeCycleFailureSweepTest.* ",
                        "the test command's binary, in one process":
                            "/build/vorlan_tests --gtest_brief=1 --gtest_filter=-*LifeCycleFailureSweepTest.* ",
                        "the sanitizer's entry": "/build-sanitize/vorlan_tests --gtest_filter=Device.* ",
                        "the thread sanitizer": "/tools/tsan.sh "}
                for who, command in runs.items():
                    got = [line for line in orders if command in line]
                    self.assertTrue(got, f"{who} did not run: {orders}")
                    for line in got:
                        self.assertIn(f"shuffle=1 seed={seed}", line, who)
                # The test build's tests run once: in the one process, not
                # in their folder's entry too, nor in a kernel job.
                self.assertFalse([line for line in orders if "vorlan_tests --gtest_filter=Device.* " in line
                                  and "/build-sanitize/" not in line], orders)

    def test_the_whole_run_runs_every_job_and_fails_when_one_failed(self):
        self.entries(BINARY_ENTRY + FAILS)
        run = self.ci()
        self.assertNotEqual(run.returncode, 0)
        out = run.stdout
        summary = out[out.rindex("CI's jobs on"):]
        for job, status in ((job, "FAILED (1)" if job == "tests" else "passed") for job in JOBS):
            with self.subTest(job=job):
                self.assertRegex(summary, rf"\n  {re.escape(job)} +[0-9:]+  {re.escape(status)}\n")
                self.assertIn(f"=== {job}:\nCI's job {job} ", out)
        # The failed job's own output is shown, not only its table.
        self.assertIn("=== tests: its output before its table", out)
        self.assertIn("broken", out)

    def test_a_stop_keeps_the_running_phase_and_a_failure_before_its_rows_has_one(self):
        for what, hanging, job in (("a hanging entry", HANGS, ["kernel"]),
                                   ("an entry that starts processes all the time", FORKS, ["kernel"]),
                                   ("a hanging entry in the whole run", HANGS, [])):
            with self.subTest(what):
                self.entries(BINARY_ENTRY + hanging)
                with open(os.path.join(self.dir.name, "out"), "w+") as out:
                    ci = subprocess.Popen([os.path.join(self.root, ".ci", "run"), *job], cwd=self.root,
                                          env=self.environment(), stdout=out, stderr=subprocess.STDOUT,
                                          start_new_session=True)
                    deadline = time.monotonic() + 60
                    while time.monotonic() < deadline and not self.sleeping(ci.pid):
                        time.sleep(0.2)
                    self.assertTrue(self.sleeping(ci.pid), "the hanging entry never started")
                    time.sleep(1)
                    ci.send_signal(signal.SIGTERM)
                    self.assertNotEqual(ci.wait(timeout=60), 0)
                    out.seek(0)
                    text = out.read()
                table = self.table(text, "kernel")
                self.assertRegex(table, r"the test command +[0-9:]+  STOPPED BY SIGTERM\n")
                # What it stopped in: the test command's step, and the
                # kernel entry's boot where the entry said it.
                where = "\n    stopped in: the test command: entries"
                if hanging is HANGS:
                    where += "; the kernel entry's builds and boots under way: the boot lark"
                self.assertIn(where + "\n", table)
                if not job:
                    self.assertRegex(text[text.rindex("CI's jobs on"):], r"\n  kernel +[0-9:]+  STOPPED BY SIGTERM\n")
                # Nothing of the run outlives it, nor anything its jobs
                # started while it was being stopped.
                time.sleep(0.5)
                self.assertFalse(self.sleeping(ci.pid), "a process of the entry outlived the run")

        # A test command that fails before its own rows still has one.
        with open(os.path.join(self.root, "tools", "test.sh"), "r+") as f:
            script = f.read()
            f.seek(0)
            f.write(script.replace("set -euo pipefail\n", "set -euo pipefail\nexit 3\n", 1))
        run = self.ci("tests")
        self.assertNotEqual(run.returncode, 0)
        self.assertRegex(self.table(run.stdout), r"the test command +[0-9:]+  FAILED \(3\)")

    def test_a_job_that_checked_less_than_it_says_fails_naming_what(self):
        clones = entry("clone_paths", "true", LABELS="tools")
        said_nothing = entry("kernel_vm", "echo 'kernel: nothing to boot here'", LABELS="kernel")
        # A .ci/skips row of wildcards alone, and the disabled test it
        # would allow.
        wildcards = "*\t*\tdisabled: any test\n"
        disabled = ('<testcase name="DISABLED_Probe" status="notrun" result="suppressed" classname="Board"/>')
        cases = [
            # what, job, entries, kernel entries that boot, environment,
            # a skips row and a test in the binary's report, passes, said
            ("the kernel job without its kernel entry (a build that makes no guest programs)", "kernel",
             BINARY_ENTRY, (), {}, None, False, "No tests were found"),
            ("the newer kernel's job with the clones' entry alone", "kernel-newer", BINARY_ENTRY + clones,
             ("kernel_vm",), {}, None, False,
             "CI: the kernel entry kernel_vm_newer booted nothing CI can count: it is not in the build's entries"),
            ("a kernel entry that passed having booted nothing", "kernel", BINARY_ENTRY + said_nothing,
             KERNEL_ENTRIES, {}, None, False,
             "CI: the kernel entry kernel_vm booted nothing CI can count: it passed, but said of no boot"),
            ("the kernel entries booted", "kernel-newer", BINARY_ENTRY + clones, KERNEL_ENTRIES, {}, None, True,
             "CI: the kernel entry kernel_vm_newer ran, its boots kernel_vm_newer-lark passed"),
            ("the whole binary ended early in a test", "tests", BINARY_ENTRY, KERNEL_ENTRIES,
             {"ENDS_EARLY_IN": "--gtest_filter=-", "ENDS_EARLY_TEST": "Device.Adds"}, None, False,
             "vorlan_tests: ended before its end, in the test Device.Adds, with status 0"),
            ("a part of the walk ended early in a test", "walk", BINARY_ENTRY, KERNEL_ENTRIES,
             {"ENDS_EARLY_IN": "walk@1.xml", "ENDS_EARLY_TEST": "Knobs/LifeCycleFailureSweepTest.Every/usercopy"},
             None, False, "the walk: part 1 of "),
            ("a .ci/skips row of wildcards alone", "tests", BINARY_ENTRY, KERNEL_ENTRIES, {},
             (wildcards, disabled), False, "a row names the entry or the test it allows, not wildcards alone"),
            ("an entry named tests.* that is not the binary's", "tests",
             BINARY_ENTRY + entry("tests.script", "echo the script ran >>@ROOT@/orders.log", LABELS="tools"),
             KERNEL_ENTRIES, {}, None, True, ""),
        ]
        for what, job, test, boots, env, skips, passes, said in cases:
            with self.subTest(what):
                self.entries(test, boots=boots)
                for name in ("orders.log", "report-tests.xml"):
                    if os.path.exists(os.path.join(self.root, name)):
                        os.remove(os.path.join(self.root, name))
                shutil.copy2(os.path.join(ROOT, ".ci", "skips"), os.path.join(self.root, ".ci", "skips"))
                if skips:
                    with open(os.path.join(self.root, ".ci", "skips"), "a") as f:
                        f.write(skips[0])
                    with open(os.path.join(self.root, "report-tests.xml"), "w") as f:
                        f.write(skips[1])
                run = self.ci(job, **env)
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertIn(said, run.stdout + run.stderr)
                if "tests.script" in test:
                    self.assertIn("the script ran", self.orders())
        # The walk's part is named with the test it was in.
        self.assertIn("did not reach its end (in Knobs/LifeCycleFailureSweepTest.Every/usercopy)",
                      self.ci("walk", ENDS_EARLY_IN="walk@1.xml",
                              ENDS_EARLY_TEST="Knobs/LifeCycleFailureSweepTest.Every/usercopy").stdout)

    def real_tsan(self):
        """The real tools/tsan.sh, over the stand-in set-up and test binary,
        its canary's build and check stood in (a cmake on the PATH and a
        canaryCheck.py that pass): the PATH to run it with."""
        with open(os.path.join(self.root, "entries-tsan.cmake"), "w") as f:
            f.write("")
        for script in ("tsan.sh", "tsanSelection.py"):
            shutil.copy2(os.path.join(ROOT, "tools", script), os.path.join(self.root, "tools", script))
        bin_folder = os.path.join(self.dir.name, "bin")
        os.makedirs(os.path.join(self.root, "tests", "canaries"), exist_ok=True)
        for path in (os.path.join(bin_folder, "cmake"), os.path.join(self.root, "tests", "canaries", "canaryCheck.py")):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexit 0\n" if path.endswith("cmake") else "import sys\nsys.exit(0)\n")
            os.chmod(path, 0o755)
        return bin_folder + os.pathsep + os.environ["PATH"]

    def tsan_jobs(self):
        """The thread sanitizer's jobs, as .ci/run lists them."""
        return [job for job in self.ci("--list").stdout.split()
                if self.ci("--show", job).stdout.split()[:1] == ["--tsan"]]

    def test_the_thread_sanitizers_run_must_reach_its_end_and_is_not_narrowed(self):
        self.entries(BINARY_ENTRY)
        path = self.real_tsan()
        # What, the job's environment, the job or the script alone (a
        # setting given to the script alone: .ci/run clears it first),
        # passes, said.
        cases = [
            ("its run reached its end", {}, True, True, ""),
            ("its run ended early in a test", {"ENDS_EARLY_IN": "build-tsan-1/vorlan_tests",
                                               "ENDS_EARLY_TEST": "Clock.Waits"}, True, False,
             "vorlan_tests (build-tsan-1, shard 0 of "),
            ("a filter in the environment", {"GTEST_FILTER": "Clock.*"}, False, True,
             "tools/tsan.sh: CI runs every test: GTEST_FILTER=Clock.* from the environment is cleared"),
        ]
        for what, env, job, passes, said in cases:
            with self.subTest(what):
                if os.path.exists(os.path.join(self.root, "orders.log")):
                    os.remove(os.path.join(self.root, "orders.log"))
                command = [os.path.join(self.root, ".ci", "run"), "threads-1"] if job else \
                    ["bash", "-c", 'export CI=true GTEST_SHUFFLE=1; exec "$@"', "-",
                     os.path.join(self.root, "tools", "tsan.sh")]
                run = subprocess.run(command, cwd=self.root, env=self.environment(PATH=path, **env),
                                     capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)
                if not passes:
                    self.assertIn("ended before its end, in the test Clock.Waits, with status 0", run.stdout)
                # One process a core, each a shard of its own set here, not
                # the environment's.
                ran = [line for line in self.orders() if "build-tsan" in line and "/vorlan_tests " in line]
                self.assertTrue(ran, self.orders())
                # Its own selection (tools/tsanSelection.py), said: the
                # job's share of the two tests, or all of them.
                share, taken = ("Clock.Waits", "share 1 of 4: 1 of 2 tests") if job else \
                    ("Clock.Waits:Device.Starts", "share 1 of 1: 2 of 2 tests")
                for line in ran:
                    self.assertRegex(line, rf" filter= shards={len(ran)}$")
                    self.assertIn(f" --gtest_filter={share} ", line)
                self.assertIn(f"tools/tsan.sh: the thread sanitizer runs {taken}", run.stdout)

    def test_a_race_in_one_row_of_a_table_fails_a_thread_sanitizer_job_under_any_seed(self):
        # A test binary whose table of twelve rows races in its sixth: the
        # sanitizer ends the process in that row (halt_on_error). Whatever
        # the run's seed, one of the thread sanitizer's jobs runs the row
        # and fails, naming it, and no other job runs it.
        self.entries(BINARY_ENTRY)
        path = self.real_tsan()
        with open(os.path.join(self.root, "tsan_tests"), "w") as f:
            f.write(RACY_BINARY)
        os.chmod(os.path.join(self.root, "tsan_tests"), 0o755)
        jobs = self.tsan_jobs()
        self.assertTrue(jobs)
        for seed in ("4240", "4241", "4242", "4243"):
            with self.subTest(seed=seed):
                failed = []
                for job in jobs:
                    run = self.ci(job, PATH=path, GTEST_RANDOM_SEED=seed)
                    if run.returncode != 0:
                        self.assertIn("ended before its end, in the test Table/Rows.Starts/Row5, with status 66",
                                      run.stdout)
                        failed.append(job)
                self.assertEqual(len(failed), 1, f"the jobs that ran the racing row: {failed}")

    def test_a_narrowing_setting_in_the_environment_is_cleared_and_said(self):
        self.entries(BINARY_ENTRY)
        narrowing = {"GTEST_FILTER": "Device.*", "GTEST_TOTAL_SHARDS": "2", "GTEST_SHARD_INDEX": "0",
                     "GTEST_ALSO_RUN_DISABLED_TESTS": "1", "VORLAN_SWEEP_PART": "0/2"}
        run = self.ci(**narrowing)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        for name, value in narrowing.items():
            self.assertIn(f"CI: CI runs every test: {name}={value} from the environment is cleared", run.stdout)
        orders = [line for line in self.orders() if "vorlan_tests" in line]
        self.assertTrue(orders)
        for line in orders:
            self.assertRegex(line, r" filter= shards=$")

    def test_the_whole_binary_keeps_its_entries_out_beside_a_callers_own_exclusion(self):
        # CTest honours one -E: a caller's must not bring the binary's
        # entries back beside the binary's one process.
        self.entries(BINARY_ENTRY + FAILS)
        outer = os.environ.get("VORLAN_PHASES_FILE")
        os.environ["VORLAN_PHASES_FILE"] = os.path.join(self.dir.name, "outer-phases.tsv")
        try:
            run = subprocess.run([os.path.join(self.root, "tools", "test.sh"), "--whole-binary", "-E",
                                  "^fails$"], cwd=self.root, env=self.environment(), capture_output=True,
                                 text=True, timeout=120)
        finally:
            if outer is None:
                del os.environ["VORLAN_PHASES_FILE"]
            else:
                os.environ["VORLAN_PHASES_FILE"] = outer
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # Run under CI, it writes nothing into CI's own table.
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "outer-phases.tsv")))
        orders = self.orders()
        self.assertTrue([line for line in orders if "/build/vorlan_tests --gtest_brief=1" in line], orders)
        self.assertFalse([line for line in orders if "--gtest_filter=Device.*" in line], orders)

    def sleeping(self, session):
        """Whether the fixture's hanging entry runs in the run's session."""
        found = subprocess.run(["ps", "-s", str(session), "-o", "args="], capture_output=True, text=True).stdout
        return any(line.strip() == "sleep 300" for line in found.splitlines())


if __name__ == "__main__":
    unittest.main()
