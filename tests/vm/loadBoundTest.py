"""vm/image/loadBound.sh, the bound on one boot counted in the host's time:
a command that ends by itself gives its own status; one that never ends is
stopped near its bound, never before it, on an idle host and pinned to one
CPU (taskset -c, as CI pins its run) beside a host kept busy on every
other CPU this test may use, where the bound must run out well before the
wall clock's stop at four times it. The busy host's load is let build up
first: the one-minute load takes time to rise, and a bound that credited
each second by that load over the CPUs it may use ran to the wall clock's
stop only once it had.

The command's CPU must be free of the machine's other work: crowded, the
bound rightly stretches, and the test says so and shows nothing."""
import ctypes
import os
import signal
import subprocess
import sys
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "vm", "image", "loadBound.sh")
BOUND = 5
# Stopped by the bound: between BOUND (a second credits one at most) and
# this, well short of the wall clock's stop at 4 * BOUND.
LATEST = 3 * BOUND
RAN_OUT = "its bound, %d s of the host's time, ran out" % BOUND
# The busy host: spinners on the CPUs other than the command's, enough to
# raise the load fast even on two CPUs; the test waits until the load is
# twice the command's one CPU, or this long.
WARM_UP = 20
PR_SET_PDEATHSIG = 1


def busy_share(cpu, seconds=2):
    """How busy the CPU was over those seconds, 0 to 1 (/proc/stat)."""
    def ticks():
        with open("/proc/stat") as f:
            for line in f:
                fields = line.split()
                if fields[0] == "cpu%d" % cpu:
                    values = [int(v) for v in fields[1:9]]
                    return sum(values), values[3] + values[4]
        return 0, 0
    total, idle = ticks()
    time.sleep(seconds)
    total2, idle2 = ticks()
    return 1 - (idle2 - idle) / max(1, total2 - total)


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def die_with_the_test():
    # The spinners must not outlive a test killed by CTest's timeout.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class BusyHost:
    def __init__(self, cpus):
        self.cpus = cpus
        self.spinners = []

    def __enter__(self):
        count = max(16, 2 * (len(self.cpus) + 1)) if self.cpus else 0
        for i in range(count):
            cpu = self.cpus[i % len(self.cpus)]
            self.spinners.append(subprocess.Popen(["taskset", "-c", str(cpu), "bash", "-c", "while :; do :; done"],
                                                  preexec_fn=die_with_the_test))
        started = time.monotonic()
        while self.cpus and load() < 2 and time.monotonic() - started < WARM_UP:
            time.sleep(1)
        return self

    def __exit__(self, *_):
        for spinner in self.spinners:
            spinner.kill()
        for spinner in self.spinners:
            spinner.wait()


def bounded(command, cpu):
    """Runs the command under the bound on that CPU: its status, what it
    said, and its seconds on the wall clock."""
    started = time.monotonic()
    run = subprocess.Popen(["taskset", "-c", str(cpu), "bash", SCRIPT, str(BOUND)] + command,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=die_with_the_test)
    try:
        _, said = run.communicate(timeout=4 * BOUND + 20)
    except subprocess.TimeoutExpired:
        # Its trap stops the command too.
        run.terminate()
        _, said = run.communicate()
    return run.returncode, said, time.monotonic() - started


class LoadBoundTest(unittest.TestCase):
    def setUp(self):
        self.cpus = sorted(os.sched_getaffinity(0))
        self.cpu = self.cpus[0]

    def test_a_command_that_ends_gives_its_own_status(self):
        status, said, wall = bounded(["sh", "-c", "exit 3"], self.cpu)
        self.assertEqual((status, said), (3, ""))
        self.assertLess(wall, BOUND)

    def test_a_command_that_never_ends_is_stopped_near_its_bound(self):
        others = self.cpus[1:]
        if not others:
            self.skipTest("one CPU allowed: no other CPU to keep busy")
        crowded = busy_share(self.cpu)
        if crowded > 0.5:
            self.skipTest("CPU %d is busy with the machine's other work (%.0f%%): the bound stretches there"
                          % (self.cpu, 100 * crowded))
        # what, the host's busy CPUs, the command: one that sleeps (a guest
        # hung idle) and one that spins (a guest hung in a loop, which QEMU
        # runs at full speed). Each "never" ends after 2 minutes, long past
        # the wall clock's stop: a test killed outright leaves nothing behind
        # for long.
        sleeps = ["sleep", "120"]
        spins = ["bash", "-c", "while ((SECONDS < 120)); do :; done"]
        cases = [
            ("an idle host", [], sleeps),
            ("a host busy on the other CPUs, the command asleep", others, sleeps),
            ("a host busy on the other CPUs, the command spinning", others, spins),
        ]
        for what, busy, command in cases:
            with self.subTest(what), BusyHost(busy):
                start_load = load()
                status, said, wall = bounded(command, self.cpu)
                print("%s: stopped after %.1f s, load %.2f at the start" % (what, wall, start_load), file=sys.stderr)
                self.assertEqual(status, 124, said)
                self.assertIn(RAN_OUT, said)
                self.assertGreaterEqual(wall, BOUND)
                self.assertLess(wall, LATEST, said)


if __name__ == "__main__":
    unittest.main()
