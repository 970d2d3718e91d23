"""How many machines the kernel entry boots at once: one per three cores,
one at least and four at most, VORLAN_VM_AT_ONCE over the count, and a
count that is no number refused in words rather than taken as one."""
import os
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "tests", "kernel", "machinesAtOnce.sh")


def at_once(cores, given=None):
    # nproc answers OMP_NUM_THREADS where it is set: a machine of that many.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "VORLAN_VM_AT_ONCE"))}
    env["OMP_NUM_THREADS"] = str(cores)
    if given is not None:
        env["VORLAN_VM_AT_ONCE"] = given
    return subprocess.run([SCRIPT], env=env, capture_output=True, text=True)


class MachinesAtOnceTest(unittest.TestCase):
    def test_machines_by_the_hosts_cores(self):
        cases = [
            # cores, VORLAN_VM_AT_ONCE, machines
            (1, None, 1), (2, None, 1), (3, None, 1), (5, None, 1), (6, None, 2), (8, None, 2),
            (12, None, 4), (64, None, 4),
            (8, "1", 1), (2, "3", 3), (8, "0", 1), (8, "9", 4),
        ]
        for cores, given, machines in cases:
            with self.subTest(cores=cores, given=given):
                got = at_once(cores, given)
                self.assertEqual((got.returncode, got.stdout.strip()), (0, str(machines)), got.stderr)

    def test_a_count_that_is_no_number_is_refused_in_words(self):
        for given in ("two", "-1", "1.5", " 2"):
            with self.subTest(given=given):
                got = at_once(8, given)
                self.assertEqual(got.returncode, 1)
                self.assertEqual(got.stdout, "")
                self.assertIn("VORLAN_VM_AT_ONCE takes a count of machines", got.stderr)


if __name__ == "__main__":
    unittest.main()
