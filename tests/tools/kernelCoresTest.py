"""How many machines the kernel entry boots at once, and the cores CTest
keeps for it: one machine per three cores, one at least and four at most,
VORLAN_VM_AT_ONCE over the count; the entry's PROCESSORS are those cores,
so that on 2 cores no other entry runs beside its boots (a guest and its
board's host spin on each other's answers, and an entry beside them made
lark's first boot take twice as long)."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "tests", "kernel", "machinesAtOnce.sh")


def at_once(cores, given=None, *args):
    # nproc answers OMP_NUM_THREADS where it is set: a machine of that many.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "VORLAN_VM_AT_ONCE"))}
    env["OMP_NUM_THREADS"] = str(cores)
    if given is not None:
        env["VORLAN_VM_AT_ONCE"] = given
    return subprocess.run([SCRIPT, *args], env=env, capture_output=True, text=True)


class KernelCoresTest(unittest.TestCase):
    def test_machines_and_their_cores_by_the_hosts_cores(self):
        cases = [
            # cores, VORLAN_VM_AT_ONCE, machines, their cores
            (1, None, 1, 3),
            (2, None, 1, 3),
            (3, None, 1, 3),
            (5, None, 1, 3),
            (6, None, 2, 6),
            (8, None, 2, 6),
            (12, None, 4, 12),
            (64, None, 4, 12),
            (8, "1", 1, 3),
            (2, "3", 3, 9),
            (8, "0", 1, 3),
            (8, "9", 4, 12),
        ]
        for cores, given, machines, taken in cases:
            with self.subTest(cores=cores, given=given):
                got = at_once(cores, given)
                self.assertEqual((got.returncode, got.stdout.strip()), (0, str(machines)), got.stderr)
                got = at_once(cores, given, "--cores")
                self.assertEqual((got.returncode, got.stdout.strip()), (0, str(taken)), got.stderr)

    def test_a_count_that_is_no_number_is_refused_in_words(self):
        for given in ("two", "-1", "1.5", " 2"):
            with self.subTest(given=given):
                got = at_once(8, given, "--cores")
                self.assertEqual(got.returncode, 1)
                self.assertEqual(got.stdout, "")
                self.assertIn("VORLAN_VM_AT_ONCE takes a count of machines", got.stderr)

    def test_ctest_runs_no_entry_beside_the_kernel_entry_on_two_cores(self):
        # The entry's own file, in a project that stands in for its
        # script: CTest with -j2 on a machine of 2 cores starts the kernel
        # entry first and alone, and the others after it.
        with tempfile.TemporaryDirectory() as tmp:
            source, build = os.path.join(tmp, "source"), os.path.join(tmp, "build")
            os.makedirs(os.path.join(source, "tests", "kernel"))
            with open(os.path.join(ROOT, "tests", "kernel", "kernel.cmake")) as f:
                kernel_cmake = f.read()
            # Only the kernel entry's block; the script is the tree's.
            kernel_cmake = kernel_cmake[:kernel_cmake.index("# Debian 13")]
            kernel_cmake = kernel_cmake.replace("${CMAKE_SOURCE_DIR}/tests/kernel/machinesAtOnce.sh", SCRIPT)
            stamp = os.path.join(tmp, "times")
            with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
                f.write("cmake_minimum_required(VERSION 3.13)\nproject(p NONE)\nenable_testing()\n"
                        "set(VORLAN_TESTS ON)\nadd_custom_target(vorlan_guest_programs)\n"
                        + kernel_cmake +
                        f'foreach(n one two three)\n  add_test(NAME other_${{n}} COMMAND sh -c '
                        f'"echo begin ${{n}} $(date +%s.%N) >>{stamp}; sleep 0.5; echo end ${{n}} $(date +%s.%N) >>{stamp}")\n'
                        "endforeach()\n")
            with open(os.path.join(source, "tests", "kernel", "kernelTest.sh"), "w") as f:
                f.write(f"#!/bin/sh\necho begin kernel $(date +%s.%N) >>{stamp}\nsleep 1\n"
                        f"echo end kernel $(date +%s.%N) >>{stamp}\n")
            os.chmod(os.path.join(source, "tests", "kernel", "kernelTest.sh"), 0o755)
            env = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "VORLAN_VM_AT_ONCE"))}
            env["OMP_NUM_THREADS"] = "2"
            subprocess.run(["cmake", "-S", source, "-B", build], env=env, check=True, capture_output=True)
            with open(os.path.join(build, "CTestTestfile.cmake")) as f:
                self.assertRegex(f.read(), r"kernel_vm PROPERTIES .*PROCESSORS \"3\"")
            run = subprocess.run(["ctest", "--test-dir", build, "-j2"], env=env, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            with open(stamp) as f:
                times = {}
                for line in f:
                    what, name, at = line.split()
                    times.setdefault(name, {})[what] = float(at)
            kernel = times.pop("kernel")
            self.assertEqual(len(times), 3)
            for name, other in times.items():
                overlap = other["begin"] < kernel["end"] and kernel["begin"] < other["end"]
                self.assertFalse(overlap, f"{name} ran beside the kernel entry: {times} {kernel}")


if __name__ == "__main__":
    unittest.main()
