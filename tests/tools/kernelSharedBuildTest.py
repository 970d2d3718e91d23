"""The kernel entry's shared build (tests/kernel/kernelTest.sh: the guest
programs, the board's host and the driver object, before any boot) runs on
every core the entry may use, as a CI job's taskset gives them: one file
at a time, it took most of a 2-core job's kernel entry. The real script,
over a made-up build folder that makes every program it boots, with a
stand-in cmake that says how it was asked to build and fails, which ends
the entry there."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
KERNEL_TEST = os.path.join(ROOT, "tests", "kernel", "kernelTest.sh")


def boots_programs():
    """Every program the script's boots run, read from its own lists (the
    arrays it asks tools/vm.sh --check about), so that a program added
    there is made by the made-up build too."""
    with open(KERNEL_TEST) as f:
        text = f.read()
    names = []
    for array in re.findall(r"^(?:programs|compat|two_boards|newer|charge)=\(([^)]*)\)", text, re.M):
        names += [name for name in array.split() if name not in names]
    return names


PROGRAMS = boots_programs()
CMAKE = '#!/bin/sh\necho "$*" >>"$CMAKE_LOG"\nexit 1\n'


class KernelSharedBuildTest(unittest.TestCase):
    def test_the_shared_build_takes_the_entrys_cores(self):
        with tempfile.TemporaryDirectory() as tmp:
            build = os.path.join(tmp, "build")
            os.makedirs(os.path.join(build, "vm", "guest"))
            with open(os.path.join(build, "vm", "guest", "programs.txt"), "w") as f:
                f.write("\n".join(PROGRAMS) + "\n")
            bin_folder = os.path.join(tmp, "bin")
            os.makedirs(bin_folder)
            with open(os.path.join(bin_folder, "cmake"), "w") as f:
                f.write(CMAKE)
            os.chmod(os.path.join(bin_folder, "cmake"), 0o755)
            log = os.path.join(tmp, "cmake.log")
            # Its kernels given from elsewhere (VORLAN_KERNEL_CACHE), so it
            # does not skip for want of them.
            env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"], CMAKE_LOG=log,
                       VORLAN_KERNEL_CACHE=os.path.join(tmp, "kernels"), VORLAN_VM_AT_ONCE="1")
            cores = sorted(os.sched_getaffinity(0))
            for given in ([cores[0]], cores[:2]):
                with self.subTest(cores=len(given)):
                    if os.path.exists(log):
                        os.remove(log)
                    run = subprocess.run(["taskset", "-c", ",".join(map(str, given)), KERNEL_TEST, build, "own"],
                                         env=env, capture_output=True, text=True, timeout=120)
                    self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                    self.assertIn("kernel: FAILED: building the guest programs", run.stdout)
                    with open(log) as f:
                        builds = f.read().splitlines()
                    self.assertEqual(len(builds), 1, builds)
                    self.assertIn("--build " + build, builds[0])
                    self.assertIn(f" -j{len(given)}", builds[0] + " ")


if __name__ == "__main__":
    unittest.main()
