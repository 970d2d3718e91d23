"""vm/image/loadBound.sh, the bound on one boot counted in the host's time.

On this host, whatever else runs on it: a command that ends by itself gives
its own status; one that never ends is stopped, never before its bound on
the wall clock (a second credits one at most) and at the latest at the
wall clock's stop, four times it.

What each second credits is shown on a made-up host whose counts and clock
the test feeds the script turn by turn (its stat, loadavg and uptime,
VORLAN_LOAD_BOUND_PROC), each turn a second of its clock whatever it took:
the turns to the stop are counted, not timed, so they are the same beside
any real load."""
import errno
import os
import select
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "vm", "image", "loadBound.sh")
BOUND = 4
RAN_OUT = "its bound, %d s of the host's time, ran out" % BOUND
WALL_STOP = "four times its bound, %d s of the host's time, passed on the wall clock first" % BOUND
# After the wall clock's stop: the turn under way and the command's end
# after SIGTERM (sleep and bash end at once; SIGKILL comes 10 s later).
LAST_TURN = 12
HZ = os.sysconf("SC_CLK_TCK")
# The made-up host's CPUs: the command's and seven others.
OTHERS = 7
# Each case's command, which never ends by itself: stopped long before.
NEVER = ["sleep", "300"]


def bounded(command, env=None):
    """Runs the command under the bound: its status, what it said, and its
    seconds on the wall clock."""
    started = time.monotonic()
    run = subprocess.run(["bash", SCRIPT, str(BOUND)] + command,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, **(env or {})), timeout=4 * BOUND + 60)
    return run.returncode, run.stderr, time.monotonic() - started


class MadeUpHost:
    """A folder of stat, uptime and loadavg, each a FIFO the script opens
    once a turn, and self/status, which allows it CPU 0 of eight: each turn
    it is given the CPUs' counts grown by the case's ticks, a clock a
    second on, and the case's load. Counts its turns."""

    def __init__(self, load, ours, others):
        self.load = load
        self.ours = ours
        self.others = others
        self.folder = tempfile.TemporaryDirectory()
        self.turns = 0
        self.counts = {n: [1000] * 8 for n in range(OTHERS + 1)}
        self.done = threading.Event()
        self.uptime = 1000.0
        for name in ("stat", "uptime", "loadavg"):
            os.mkfifo(os.path.join(self.folder.name, name))
        os.mkdir(os.path.join(self.folder.name, "self"))
        with open(os.path.join(self.folder.name, "self", "status"), "w") as f:
            f.write("Name:\tbash\nCpus_allowed:\t01\nCpus_allowed_list:\t0\n")
        self.thread = threading.Thread(target=self.feed, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.done.set()
        self.thread.join(10)
        self.folder.cleanup()

    def stat(self):
        lines = ["cpu  0 0 0 0 0 0 0 0 0 0"]
        for n, counts in self.counts.items():
            lines.append("cpu%d %s 0 0" % (n, " ".join(str(c) for c in counts)))
        return "\n".join(lines + ["intr 0", "ctxt 0", ""])

    def grow(self):
        for n, counts in self.counts.items():
            busy, idle = self.ours if n == 0 else self.others
            counts[0] += busy  # user
            counts[3] += idle  # idle

    def give(self, name, text):
        """Waits for the script to open the FIFO, gives it the text and waits
        until it closed it again: false once the test is over."""
        path = os.path.join(self.folder.name, name)
        while not self.done.is_set():
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:
                if error.errno != errno.ENXIO:
                    raise
                time.sleep(0.01)
                continue
            try:
                os.write(fd, text.encode())
                # A pipe's writer hears POLLERR once its reader is gone: the
                # next open is the script's next sample, never this one's.
                poll = select.poll()
                poll.register(fd, 0)
                while not self.done.is_set() and not poll.poll(100):
                    pass
            finally:
                os.close(fd)
            return True
        return False

    def feed(self):
        # The sample and clock before the first turn, then each turn's
        # sample, clock and load, in the order the script reads them.
        if not (self.give("stat", self.stat()) and self.give("uptime", self.clock())):
            return
        while True:
            self.grow()
            self.uptime += 1
            if not (self.give("stat", self.stat()) and self.give("uptime", self.clock()) and
                    self.give("loadavg", "%.2f 0.00 0.00 1/100 4242\n" % self.load)):
                return
            self.turns += 1

    def clock(self):
        return "%.2f 4242.00\n" % self.uptime


class LoadBoundTest(unittest.TestCase):
    def test_on_this_host(self):
        status, said, wall = bounded(["sh", "-c", "exit 3"])
        self.assertEqual((status, said), (3, ""), "a command that ends gives its own status")
        status, said, wall = bounded(NEVER)
        print("a command that never ends on this host: stopped after %.1f s (%s)" % (wall, said.strip()))
        self.assertEqual(status, 124, said)
        self.assertTrue(RAN_OUT in said or WALL_STOP in said, said)
        self.assertGreaterEqual(wall, BOUND, said)
        self.assertLess(wall, 4 * BOUND + LAST_TURN, said)

    def test_what_a_turn_credits(self):
        # what, the load, the command's CPU's and each other CPU's ticks a
        # turn (busy, idle), the turns to the stop, and whether its bound
        # ran out (or the wall clock's stop came first, at 4 * BOUND turns).
        whole = (0, HZ)
        spinning = (HZ, 0)
        cases = [
            ("an idle host", 0.0, whole, whole, BOUND, True),
            ("the other CPUs busy, the command asleep: idle time counts whole", 16.0, whole, spinning, BOUND, True),
            # Its own CPU's load is the machine's shared out by how busy each
            # is: 10 over 8 busy CPUs, a turn 8/10 of a second.
            ("every CPU busy, the load above their count", 10.0, spinning, spinning, 5, True),
            # The whole load on the command's CPU: the others' idle does not
            # water it down, as it did when the load was read over them all.
            ("only the command's CPU busy, the load above one", 1.25, spinning, whole, 5, True),
            ("every CPU busy at eight times their count", 64.0, spinning, spinning, 4 * BOUND, False),
            # A turn never counts for more than it took on the wall clock.
            ("counts that run ahead of the clock (a virtual machine)", 0.0, (0, 3 * HZ), whole, BOUND, True),
            # A CPU taken off line in the turn leaves it the whole turn.
            ("the command's CPU's count going back", 8.0, (-HZ, HZ), spinning, BOUND, True),
        ]
        for what, load, ours, others, turns, ran_out in cases:
            with self.subTest(what), MadeUpHost(load, ours, others) as host:
                status, said, wall = bounded(NEVER, {"VORLAN_LOAD_BOUND_PROC": host.folder.name})
                print("%s: stopped after %d turns, %.1f s" % (what, host.turns, wall))
                self.assertEqual(status, 124, said)
                self.assertIn(RAN_OUT if ran_out else WALL_STOP, said)
                self.assertEqual(host.turns, turns, said)


if __name__ == "__main__":
    unittest.main()
