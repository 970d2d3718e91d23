"""The thread sanitizer's selection: every test but the walks of every
failure, and of each table of cases every few rows from the seed's offset,
always one; other seeds take the other rows, so that CI's runs over time
take every row."""
import os
import subprocess
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import tsanSelection  # noqa: E402

# --gtest_list_tests's words.
LISTING = """Clock.
  Waits
  Advances
Table/StartupFaults.
  StopsAtItsLevel/BridgeMissing  # GetParam() = 4-byte object <01-00 00-00>
  StopsAtItsLevel/PllUnlocked  # GetParam() = 4-byte object <02-00 00-00>
  StopsAtItsLevel/CpldSilent  # GetParam() = 4-byte object <03-00 00-00>
  StopsAtItsLevel/LinkDown  # GetParam() = 4-byte object <04-00 00-00>
  StopsAtItsLevel/FlashBlank  # GetParam() = 4-byte object <05-00 00-00>
  NamesItsStep/BridgeMissing  # GetParam() = 4-byte object <01-00 00-00>
Knobs/LifeCycleFailureSweepTest.
  EveryFailingCallEndsInADocumentedCodeAndLeavesNothing/allocation  # GetParam() = 0
Parts/AddDeviceAllocationWalkTest.
  AddDeviceSurvivesEveryAllocationFailingInTurn/0  # GetParam() = 0
"""
ROWS = ["Table/StartupFaults.StopsAtItsLevel/" + row
        for row in ("BridgeMissing", "PllUnlocked", "CpldSilent", "LinkDown", "FlashBlank")]


class TsanSelectionTest(unittest.TestCase):
    def test_the_tests_each_seed_runs(self):
        plain = ["Clock.Waits", "Clock.Advances"]
        one_row = "Table/StartupFaults.NamesItsStep/BridgeMissing"
        cases = [
            ("offset 0", 0, ROWS[0::4]),
            ("offset 1", 1, ROWS[1::4]),
            ("offset 3", 7, ROWS[3::4]),
        ]
        tests = tsanSelection.listed(LISTING.splitlines())
        for what, seed, rows in cases:
            with self.subTest(what):
                kept, walks, left = tsanSelection.selection(tests, seed)
                # Every plain test, no walk, the seed's rows, and a table of
                # one row always.
                self.assertEqual(sorted(kept), sorted(plain + rows + [one_row]))
                self.assertEqual(walks, 2)
                self.assertEqual(left, len(ROWS) - len(rows))

    def test_the_seeds_over_time_take_every_row(self):
        tests = tsanSelection.listed(LISTING.splitlines())
        taken = set()
        for seed in range(tsanSelection.SPACING):
            taken.update(tsanSelection.selection(tests, seed)[0])
        self.assertTrue(set(ROWS) <= taken, set(ROWS) - taken)

    def test_the_command_prints_the_filter_and_what_it_left_out(self):
        run = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "tsanSelection.py"), "0"],
                             input=LISTING, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        first, said = run.stdout.splitlines()
        self.assertIn("Clock.Waits", first.split(":"))
        self.assertNotIn("Parts/AddDeviceAllocationWalkTest.AddDeviceSurvivesEveryAllocationFailingInTurn/0",
                         first.split(":"))
        self.assertRegex(said, r"^5 of 10 tests: 2 of the walks of every failure left out .*, 3 rows of tables not taken")
        # A binary that listed nothing selected nothing: it fails.
        empty = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "tsanSelection.py"), "0"],
                               input="", capture_output=True, text=True)
        self.assertNotEqual(empty.returncode, 0)


if __name__ == "__main__":
    unittest.main()
