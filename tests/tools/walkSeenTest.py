"""The walk of every failure over its parts' reports: each knob's injected
failures and the unseen ones summed over the parts, and the walk failing
where a knob's every failure went unseen (its sweep checked nothing), where
no part ran a sweep (disabled, filtered away), where a part's report
lacks the figures, or where a part did not reach its end (no report, or its
premature-exit file left: tools/ranToEnd.py), named with the test it was
in: the other parts' figures are not the walk's. The property names are read from the sweep's source, so
that a name it changes is a name this test reads."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WALK_SEEN = os.path.join(ROOT, "tools", "walkSeen.py")
SWEEP = os.path.join(ROOT, "tests", "e2e", "lifeCycleFailureSweepTest.cpp")
SUITE = "Knobs/LifeCycleFailureSweepTest"


def recorded():
    with open(SWEEP) as f:
        return re.findall(r'RecordProperty\("(\w+)"', f.read())


RUNS, UNSEEN = recorded()


def part(*knobs, status="run"):
    """A part's report as GoogleTest writes it: knob, failed runs, unseen."""
    cases = "".join(
        f'<testcase name="EveryFailingCall/{knob}" status="{status}" result="completed" classname="{SUITE}">'
        + (f'<properties><property name="{RUNS}" value="{runs}"/><property name="{UNSEEN}" value="{unseen}"/>'
           "</properties>" if runs is not None else "")
        + "</testcase>" for knob, runs, unseen in knobs)
    return f'<?xml version="1.0"?><testsuites><testsuite name="{SUITE}">{cases}</testsuite></testsuites>'


class WalkSeenTest(unittest.TestCase):
    def walk(self, *parts, ran=None):
        """PARTS' reports (None: a part that wrote none); with RAN, the
        walk's part count given, and each part's premature-exit file left
        with its text (None: none left)."""
        with tempfile.TemporaryDirectory() as folder:
            for number, text in enumerate(parts):
                if text is not None:
                    with open(os.path.join(folder, f"walk@{number}.xml"), "w") as f:
                        f.write(text)
            counted = []
            if ran is not None:
                counted = ["--parts", str(len(parts))]
                for number, left in enumerate(ran):
                    if left is not None:
                        with open(os.path.join(folder, f"walk@{number}.running"), "w") as f:
                            f.write(left)
            return subprocess.run([sys.executable, WALK_SEEN, *counted, folder], capture_output=True, text=True)

    def test_the_walk_fails_where_it_checked_nothing(self):
        seen = ("allocation", 40, 3)
        cases = [
            ("every knob seen", [part(seen, ("mutexcreation", 12, 0))], True,
             f"{SUITE}.EveryFailingCall/allocation: 40 failures injected over 1 part(s), 3 of them unseen"),
            ("one part's failures all unseen, the knob's not",
             [part(("allocation", 5, 5)), part(("allocation", 6, 1))], True,
             "allocation: 11 failures injected over 2 part(s), 6 of them unseen"),
            ("a knob's failures all unseen over its parts",
             [part(seen, ("usercopy", 4, 4)), part(seen, ("usercopy", 3, 3))], False,
             "usercopy: 7 failures injected over 2 part(s), 7 of them unseen: every failure injected went unseen"),
            ("a knob with no failure injected", [part(seen, ("usercopy", 0, 0))], False,
             "usercopy: 0 failures injected"),
            ("no part ran the sweep (a filter that matches nothing)",
             ['<?xml version="1.0"?><testsuites tests="0"></testsuites>'], False, "no part ran a test"),
            ("the suite disabled", [part(seen, status="notrun")], False, "no part ran a test"),
            ("a part without the figures", [part(seen), part(("allocation", None, None))], False,
             "records no failed_runs and unseen"),
        ]
        for what, parts, passes, said in cases:
            with self.subTest(what):
                run = self.walk(*parts)
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)

    def test_every_part_must_reach_its_end(self):
        seen = ("allocation", 40, 3)
        cases = [
            ("both parts ended", [part(seen), part(seen)], [None, None], True,
             "allocation: 80 failures injected over 2 part(s)"),
            ("a part exited in a test, before its report", [part(seen), None],
             [None, f"{SUITE}.EveryFailingCall/usercopy\n"], False,
             f"part 1 of 2 did not reach its end (in {SUITE}.EveryFailingCall/usercopy)"),
            # Its report written, then the process ended before its end:
            # its figures are not counted.
            ("a part exited after its report", [part(seen), part(seen)],
             [None, f"after {SUITE}.EveryFailingCall/allocation\n"], False,
             "allocation: 40 failures injected over 1 part(s)"),
            ("a part that wrote no report and left no file", [part(seen), None], [None, None], False,
             "part 1 of 2 wrote no report: it did not reach its end"),
        ]
        for what, parts, ran, passes, said in cases:
            with self.subTest(what):
                run = self.walk(*parts, ran=ran)
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)


if __name__ == "__main__":
    unittest.main()
