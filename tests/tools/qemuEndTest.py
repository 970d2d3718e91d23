"""The verdict names QEMU's exit status as it is (vm/image/verdict.sh):
124 is the boot's bound (vm/image/loadBound.sh stopped it), above 128 the
signal that killed QEMU, by name, and any other QEMU's own status. A QEMU
killed by SIGBUS (135) was once said to have run past its bound. The
bound's status and a signal's come through vm/image/loadBound.sh as the
verdict reads them."""
import os
import subprocess
import unittest

from vmVerdictTest import console, verdict

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LOAD_BOUND = os.path.join(ROOT, "vm", "image", "loadBound.sh")


def qemu_line(status):
    """The verdict's line on QEMU's end, for the console's exit STATUS
    (None: no exit line), and the verdict's status."""
    qemu = [] if status is None else ["==== vorlan-vm: qemu exit %d" % status]
    result, said = verdict(console(qemu=qemu))
    lines = [line for line in said.splitlines() if "QEMU" in line]
    return result, lines


class QemuEndTest(unittest.TestCase):
    def test_each_status_is_named_as_it_is(self):
        # the exit status, the verdict's line on it
        bound = "QEMU ended with 124: the machine ran past its bound, 1500 s of the host's time, and was stopped"
        cases = [
            (124, bound),
            (135, "QEMU ended with 135: killed by SIGBUS (signal 7): a page of a mapped file it could not have"),
            (137, "QEMU ended with 137: killed by SIGKILL (signal 9): by the kernel's out-of-memory killer"),
            (139, "QEMU ended with 139: killed by SIGSEGV (signal 11)"),
            (134, "QEMU ended with 134: killed by SIGABRT (signal 6)"),
            (143, "QEMU ended with 143: killed by SIGTERM (signal 15)"),
            (129, "QEMU ended with 129: killed by SIGHUP (signal 1)"),
            (1, "QEMU ended with 1, its own exit status"),
            (2, "QEMU ended with 2, its own exit status"),
            (125, "QEMU ended with 125, its own exit status"),
            (128, "QEMU ended with 128, its own exit status"),
            (255, "QEMU ended with 255, its own exit status"),
            (None, "QEMU ended with nothing: no exit line on the console"),
        ]
        for status, said in cases:
            with self.subTest(status=status):
                result, lines = qemu_line(status)
                self.assertEqual(result, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("vm: " + said), lines[0])
                # Only the bound's status speaks of the bound.
                self.assertEqual("bound" in lines[0], status == 124, lines[0])

    def test_a_clean_end_says_nothing_of_qemu(self):
        self.assertEqual(qemu_line(0), (0, []))

    def test_the_bound_and_a_signal_come_through_the_bound_as_such(self):
        # what, the command under the bound, its seconds, the status
        cases = [
            ("killed by SIGBUS", ["bash", "-c", "kill -BUS $$"], 60, 135),
            ("killed by SIGSEGV", ["bash", "-c", "kill -SEGV $$"], 60, 139),
            ("its own status", ["bash", "-c", "exit 3"], 60, 3),
            ("past its bound", ["sleep", "30"], 1, 124),
        ]
        for what, command, seconds, status in cases:
            with self.subTest(what):
                run = subprocess.run([LOAD_BOUND, str(seconds), *command], capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, status, run.stderr)


if __name__ == "__main__":
    unittest.main()
