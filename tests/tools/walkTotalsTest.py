"""The fail-nth walk's figures over its parts: each operation's counts
summed over the parts, its allocations as the lowest and highest a part's
clean round counted, each part counted once, and each walk's time."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOTALS = os.path.join(ROOT, "vm", "debugkernel", "walkTotals.awk")
GUEST = os.path.join(ROOT, "vm", "guest", "failNth.cpp")
ADD = "add device (the layer's worker)"
BIND = "bind (the probe)"


def report_formats():
    """The formats of the lines the guest's failnth program ends with, read
    from its source, so that a line it changes is a line this test reads."""
    with open(GUEST) as f:
        source = f.read()
    body = source[source.index("void Walk::report() const {"):]
    body = body[:body.index("\n}\n")]
    formats = []
    for call in re.finditer(r'std::printf\(((?:\s*"(?:[^"\\]|\\.)*")+)', body):
        text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', call.group(1)))
        # C's unsigned conversions, as Python's % writes them.
        text = re.sub(r"%(-?[0-9]*)(?:ll|l)?u", r"%\1d", text.replace("\\n", ""))
        formats.append(text)
    return formats


FORMATS = report_formats()


def report_format(words):
    found = [f for f in FORMATS if words in f]
    assert len(found) == 1, "the guest's report has %d lines with %r" % (len(found), words)
    return found[0]


TALLY = report_format(" allocations, ")
AGAIN = report_format("rounds again")
OWN = report_format("the kernel's own warnings")
OPENS = report_format("files opened while the add ran")
SECONDS = report_format(": %d s")


def tally(phase, item, allocations, walked, injected, refused, stopped, absorbed, at=()):
    """A line as the guest's failnth program prints it."""
    ns = "".join(" %d" % n for n in at)
    return TALLY % (phase, item, allocations, walked, injected, refused, stopped, absorbed,
                    " at" if at else "", ns)


def part(tallies, again=0, own=0, seconds=None, opens=(0, 0)):
    lines = ["==== vorlan-guest: begin failnth at 71.31 s",
             "  add device n=71: fault landed, 10 s (the last try: 2 s to the removal, 2 s to unload, 5 s for kmemleak)",
             "  walked every n; of those, the 70th of every 80 (vorlan.failnth.part)"]
    lines += tallies
    lines += [AGAIN % again, OWN % own, OPENS % opens]
    lines += [SECONDS % (walk, s) for walk, s in (seconds or {}).items()]
    return lines


def totals(*parts):
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, lines in enumerate(parts):
            paths.append(os.path.join(folder, "run-lark-instrumented-part%d.log" % i))
            with open(paths[-1], "w") as f:
                f.write("\n".join(lines) + "\n")
        return subprocess.run(["awk", "-f", TOTALS] + paths, check=True, capture_output=True,
                              text=True).stdout.splitlines()


class WalkTotalsTest(unittest.TestCase):
    def test_parts_sum_into_one_walk(self):
        cases = [
            ("one part", [part([tally("add device", ADD, 2188, 27, 27, 1, 25, 1, at=[2151])],
                               seconds={"add device": 1083})],
             "add device: " + ADD + ": 2188..2188 allocations, 27 walked, 27 injected, 1 refused, "
             "25 stopped below 20, 1 absorbed", "add device: 1083..1083 s a part, 1083 s in all"),
            ("two parts, their clean rounds a few apart",
             [part([tally("add device", ADD, 2188, 27, 27, 1, 25, 1, at=[2151])], seconds={"add device": 1083}),
              part([tally("add device", ADD, 2174, 28, 26, 2, 20, 4)], seconds={"add device": 2310})],
             "add device: " + ADD + ": 2174..2188 allocations, 55 walked, 53 injected, 3 refused, "
             "45 stopped below 20, 5 absorbed", "add device: 1083..2310 s a part, 3393 s in all"),
            ("a part that says it twice counts once",
             [part([tally("add device", ADD, 2188, 27, 27, 1, 25, 1)] * 2, seconds={"add device": 1083}) * 2],
             "add device: " + ADD + ": 2188..2188 allocations, 27 walked, 27 injected, 1 refused, "
             "25 stopped below 20, 1 absorbed", "add device: 1083..1083 s a part, 1083 s in all"),
        ]
        for what, parts, operation, time in cases:
            with self.subTest(what):
                out = totals(*parts)
                self.assertEqual(out[0], "parts: %d" % len(parts))
                self.assertIn(operation, out)
                self.assertIn(time, out)

    def test_each_operation_and_walk_on_a_line_of_its_own_in_the_order_first_seen(self):
        out = totals(part([tally("bind", BIND, 85, 0, 0, 0, 0, 0), tally("add device", ADD, 2188, 27, 27, 1, 25, 1)],
                          again=1, own=2, seconds={"bind": 3, "add device": 1083}, opens=(28, 2)),
                     part([tally("bind", BIND, 95, 0, 0, 0, 0, 0), tally("add device", ADD, 2190, 26, 26, 0, 26, 0)],
                          again=0, own=1, seconds={"add device": 900}, opens=(27, 0)))
        self.assertEqual(out, [
            "parts: 2",
            "bind: " + BIND + ": 85..95 allocations, 0 walked, 0 injected, 0 refused, 0 stopped below 20, 0 absorbed",
            "add device: " + ADD + ": 2188..2190 allocations, 53 walked, 53 injected, 1 refused, "
            "51 stopped below 20, 1 absorbed",
            "rounds again for the board's host's time-out: 1",
            "the kernel's own warnings listed apart: 3",
            "files opened while the add ran: 55, 2 of them on an add that failed",
            "bind: 3..3 s a part, 3 s in all",
            "add device: 900..1083 s a part, 1983 s in all",
        ])

    def test_a_round_line_is_not_a_walk_time(self):
        # "  add device n=71: fault landed, 10 s (...)" ends in no " s".
        out = totals(part([tally("add device", ADD, 2188, 1, 1, 0, 1, 0)],
                          seconds={}) + ["  add device n=151: fault landed, 22 s"])
        self.assertEqual([line for line in out if " s a part" in line], [])


if __name__ == "__main__":
    unittest.main()
