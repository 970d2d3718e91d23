"""CI's jobs between them run every entry the test command runs, each in
one job: the union of the jobs' selections (.ci/run --show JOB, read by
CTest itself) is the test command's whole selection, no entry in two jobs
and none in none. Checked against a fixture of the entries whose place is
the split's (the kernel entries, the packaging boot, the ones the test
command leaves out) and against the build's own entries. No job that runs
the test command selects nothing, and every kernel entry a kernel job names
is an entry of the build, whatever its compiler (a build that makes no
guest programs once had none, and its kernel jobs passed having booted
nothing). The test binary's entries are the ones its label marks, which
the tests job's one process runs: an entry merely named tests.* is no
entry of the binary. The thread sanitizer's jobs each run a share of its
tests, the shares together every one. The hosted CI's workflow runs
exactly .ci/run --list's jobs."""
import fnmatch
import json
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CI = os.path.join(ROOT, ".ci", "run")
WORKFLOW = os.path.join(ROOT, ".github", "workflows", "ci.yml")


def jobs():
    return subprocess.run([CI, "--list"], capture_output=True, text=True, check=True).stdout.split()


def arguments(job):
    return subprocess.run([CI, "--show", job], capture_output=True, text=True, check=True).stdout.split()


def left_out_labels():
    """The labels the test command runs only when asked for by name."""
    with open(os.path.join(ROOT, "tools", "test.sh"), encoding="utf-8") as f:
        found = re.search(r"^for label in ([^;\n]+); do", f.read(), re.M)
    if not found:
        raise AssertionError("tools/test.sh no longer says which labels it leaves out (for label in ...; do)")
    return found.group(1).split()


def binary_label():
    """The label of the test binary's entries, which the test command in
    one process (--whole-binary) leaves to that process."""
    with open(os.path.join(ROOT, "tools", "test.sh"), encoding="utf-8") as f:
        found = re.search(r"^binary_label=(\S+)$", f.read(), re.M)
    if not found:
        raise AssertionError("tools/test.sh no longer says which label its binary's entries carry (binary_label=)")
    return found.group(1)


def selection(job_arguments):
    """The CTest arguments of a test command given JOB_ARGUMENTS, as
    tools/test.sh makes them: its own exclusion joined with the caller's
    (CTest honours one -LE), the binary's tests in one process counted as
    their entries; None for the sanitizer build's, whose entries are not
    the test build's, and for the jobs that run no test command (the
    walk's, the thread sanitizer's)."""
    given = list(job_arguments)
    if given[:1] in (["--sanitize"], ["--walk"], ["--tsan"]):
        return None
    labels = left_out_labels()
    if given[:1] == ["--whole-binary"]:
        given = given[1:]
        labels.append(binary_label())
        if given[:1] and given[0].startswith("--gtest_filter="):
            given = given[1:]
    excluded = "^(" + "|".join(labels) + ")$"
    rest = []
    while given:
        if given[0] in ("-LE", "--label-exclude"):
            excluded += "|" + given[1]
            given = given[2:]
        else:
            rest.append(given.pop(0))
    return ["-LE", excluded] + rest


def entries(build, ctest_arguments):
    listed = subprocess.run(["ctest", "--test-dir", build, "-N", "--show-only=json-v1", *ctest_arguments],
                            capture_output=True, text=True, check=True).stdout
    return {test["name"] for test in json.loads(listed)["tests"]}


def placement(whole, chosen):
    """What is wrong with CHOSEN (job: its entries) against WHOLE: the
    entries in no job, those in two or more (with their jobs), and those a
    job runs that the whole run does not."""
    none = sorted(name for name in whole if not any(name in names for names in chosen.values()))
    twice = {name: sorted(job for job, names in chosen.items() if name in names) for name in whole}
    twice = {name: where for name, where in sorted(twice.items()) if len(where) > 1}
    outside = {job: sorted(names - whole) for job, names in chosen.items() if names - whole}
    return none, twice, outside


def check(test, build):
    whole = entries(build, selection([]))
    test.assertTrue(whole, f"no entries in {build}")
    chosen = {}
    for job in jobs():
        given = arguments(job)
        ctest_arguments = selection(given)
        if ctest_arguments is None:
            continue
        chosen[job] = entries(build, ctest_arguments)
        # The binary's entries, which its one process runs.
        if given[:1] == ["--whole-binary"]:
            chosen[job] |= entries(build, ["-L", f"^{binary_label()}$"])
        # The kernel entries its selection (-R) names.
        named = {name for option, value in zip(given, given[1:]) if option == "-R"
                 for name in re.findall(r"kernel_vm[a-z_]*", value)}
        test.assertEqual(sorted(named - chosen[job]), [],
                         f"the kernel entries the job {job} names that {build} does not have")
        test.assertTrue(chosen[job], f"the job {job} selects no entry of {build}: it would check nothing")
    none, twice, outside = placement(whole, chosen)
    test.assertEqual((none, twice, outside), ([], {}, {}),
                     "entries in no job, in two jobs, and run by a job but not by the test command")
    return chosen


# The entries whose place the split decides, with their labels, in CTest's
# own file's words.
FIXTURE = {
    "tests.device": "device;test-binary",
    "tests.device.StartupTest.Longest": "device;test-binary",
    "tests.script": "tools",
    "tools.ciRunTest": "tools",
    "clone_paths": "tools",
    "include_layers": "tools",
    "packaging_dkms": "packaging",
    "packaging_vm_modprobe": "packaging;kernel",
    "kernel_vm": "kernel",
    "kernel_vm_newer": "kernel",
    "kernel_vm_boards": "kernel",
    "kernel_debian13": "kernel-debian13",
    "kernel_debug_vm": "kernel-debug",
    "packaging_install": "packaging-install",
    "ci_container": "ci-container",
}


class CiJobsTest(unittest.TestCase):
    def test_the_check_finds_an_entry_in_no_job_in_two_and_outside_the_run(self):
        whole = {"a", "b", "c"}
        cases = [
            ("each in one", {"x": {"a", "b"}, "y": {"c"}}, ([], {}, {})),
            ("one in none", {"x": {"a"}, "y": {"c"}}, (["b"], {}, {})),
            ("one in two", {"x": {"a", "b"}, "y": {"b", "c"}}, ([], {"b": ["x", "y"]}, {})),
            ("one outside", {"x": {"a", "b", "d"}, "y": {"c"}}, ([], {}, {"x": ["d"]})),
        ]
        for what, chosen, wrong in cases:
            with self.subTest(what):
                self.assertEqual(placement(whole, chosen), wrong)

    def test_every_entry_of_the_fixture_is_in_exactly_one_job(self):
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                for name, labels in FIXTURE.items():
                    f.write(f'add_test({name} "/bin/true")\n'
                            f'set_tests_properties({name} PROPERTIES LABELS "{labels}")\n')
            chosen = check(self, build)
        # Each kernel series a job of its own, the clones' build beside the
        # newer one's short boots; the packaging boot with the packaging
        # entries it needs; the ones the test command leaves out in none.
        self.assertEqual(chosen["kernel"], {"kernel_vm"})
        self.assertEqual(chosen["kernel-newer"], {"kernel_vm_newer", "kernel_vm_boards", "clone_paths"})
        self.assertIn("packaging_vm_modprobe", chosen["tests"])
        self.assertIn("tests.script", chosen["tests"])
        # The tools' tests a job of their own.
        self.assertEqual(chosen["tools"], {"tools.ciRunTest"})
        for name in ("kernel_debian13", "kernel_debug_vm", "packaging_install", "ci_container"):
            self.assertFalse([job for job, names in chosen.items() if name in names], name)

    def test_a_build_without_a_jobs_kernel_entries_fails_the_check(self):
        for missing in ("kernel_vm", "kernel_vm_newer"):
            with self.subTest(missing=missing), tempfile.TemporaryDirectory() as build:
                with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                    for name, labels in FIXTURE.items():
                        if name != missing:
                            f.write(f'add_test({name} "/bin/true")\n'
                                    f'set_tests_properties({name} PROPERTIES LABELS "{labels}")\n')
                with self.assertRaises(AssertionError) as failed:
                    check(self, build)
                self.assertIn(f"['{missing}'] != []", str(failed.exception))

    def test_every_entry_of_this_build_is_in_exactly_one_job(self):
        # Run as an entry, in the test build's folder (CTest's working
        # folder); by hand, in the tree's build/.
        build = os.getcwd()
        if not os.path.exists(os.path.join(build, "CTestTestfile.cmake")):
            build = os.path.join(ROOT, "build")
        self.assertTrue(os.path.exists(os.path.join(build, "CTestTestfile.cmake")),
                        "no build folder to read the entries of: run it from one, or build the tree's build/")
        check(self, build)

    def test_exactly_one_job_runs_the_sanitizer_build(self):
        self.assertEqual([job for job in jobs() if arguments(job)[:1] == ["--sanitize"]], ["sanitizers"])

    def test_the_walk_the_thread_sanitizer_and_the_fuzzer_each_run_in_exactly_one_arm(self):
        # What a job runs beside or instead of the test command: the
        # commands each arm of .ci/run's case of the job names, and the
        # jobs that arm's pattern takes. The thread sanitizer's arm takes
        # every job of its shares.
        with open(CI, encoding="utf-8") as f:
            text = f.read()
        cases = text[text.index('\ncase "$job" in\n  kernel | kernel-newer)'):]
        cases = cases[:cases.index("\nesac\n")]
        arms = dict(re.findall(r"\n  ([a-z| *-]+)\)\n(.*?)\n    ;;", cases, re.S))
        self.assertTrue(arms, "no job's arm found in .ci/run")
        for command, argument in (("tools/walk.sh", "--walk"), ("tools/tsan.sh", "--tsan"),
                                  ("tools/fuzz.sh", None)):
            with self.subTest(command):
                naming = [pattern for pattern, arm in arms.items() if command in arm]
                self.assertEqual(len(naming), 1, f"{command} is run by {naming}")
                taken = [job for job in jobs()
                         if any(fnmatch.fnmatchcase(job, one.strip()) for one in naming[0].split("|"))]
                self.assertTrue(taken, f"the arm {naming[0]} takes no job")
                if argument:
                    self.assertEqual([job for job in jobs() if arguments(job)[:1] == [argument]], taken)
                else:
                    self.assertEqual(len(taken), 1, f"{command} is run by the jobs {taken}")

    def test_the_thread_sanitizers_jobs_each_run_one_share_and_together_every_one(self):
        # Share K of N, each K once, one N: the shares together are every
        # test (tools/tsanSelection.py, tests/tools/tsanSelectionTest.py).
        shares = [arguments(job)[1:] for job in jobs() if arguments(job)[:1] == ["--tsan"]]
        self.assertTrue(shares, "no job runs the thread sanitizer")
        self.assertTrue(all(len(share) == 1 and re.fullmatch(r"[0-9]+/[0-9]+", share[0]) for share in shares),
                        shares)
        n = len(shares)
        self.assertEqual(sorted(share[0] for share in shares), sorted(f"{k}/{n}" for k in range(1, n + 1)))

    def test_the_workflows_matrix_is_the_jobs_list(self):
        with open(WORKFLOW, encoding="utf-8") as f:
            found = re.findall(r"^\s+job: \[([^\]]*)\]\s*$", f.read(), re.M)
        self.assertEqual(len(found), 1, "the workflow's matrix: one `job: [...]` line")
        self.assertEqual([job.strip() for job in found[0].split(",")], jobs())


if __name__ == "__main__":
    unittest.main()
