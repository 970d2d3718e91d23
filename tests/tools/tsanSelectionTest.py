"""The thread sanitizer's shares: every test but the walks of every
failure, every row of every table, each in exactly one share of any number
of them, whatever the run's seed; each share says what it took, and a
share of nothing, or a binary that listed nothing, fails."""
import os
import subprocess
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import tsanSelection  # noqa: E402

COMMAND = [sys.executable, os.path.join(ROOT, "tools", "tsanSelection.py")]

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
Variants/Session.
  Detaches/Wren  # GetParam() = 0
  Detaches/Lark  # GetParam() = 1
Knobs/LifeCycleFailureSweepTest.
  EveryFailingCallEndsInADocumentedCodeAndLeavesNothing/allocation  # GetParam() = 0
Parts/AddDeviceAllocationWalkTest.
  AddDeviceSurvivesEveryAllocationFailingInTurn/0  # GetParam() = 0
"""
TESTS = tsanSelection.listed(LISTING.splitlines())
WALKS = {"Knobs/LifeCycleFailureSweepTest.EveryFailingCallEndsInADocumentedCodeAndLeavesNothing/allocation",
         "Parts/AddDeviceAllocationWalkTest.AddDeviceSurvivesEveryAllocationFailingInTurn/0"}


class TsanSelectionTest(unittest.TestCase):
    def test_every_test_and_row_is_in_exactly_one_share(self):
        self.assertEqual(len(TESTS), 12)
        wanted = [test for test in TESTS if test not in WALKS]
        for n in range(1, len(wanted) + 1):
            with self.subTest(shares=n):
                taken = []
                for k in range(1, n + 1):
                    share, walks = tsanSelection.share(TESTS, k, n)
                    self.assertTrue(share, f"share {k} of {n} took nothing")
                    self.assertEqual(walks, 2)
                    taken += share
                # Each once, the walks in none.
                self.assertEqual(sorted(taken), sorted(wanted))

    def test_the_rows_of_a_table_spread_over_the_shares(self):
        rows = [test for test in TESTS if test.startswith("Table/StartupFaults.StopsAtItsLevel/")]
        for k in (1, 2, 3):
            with self.subTest(share=k):
                share = tsanSelection.share(TESTS, k, 3)[0]
                self.assertIn(len([test for test in share if test in rows]), (1, 2))

    def test_a_share_is_the_same_under_any_seed(self):
        # A race in one row runs in the same job whatever the seed: the
        # command takes none, and the environment's is not read.
        runs = []
        for seed in ("4240", "4241", "4242", "4243"):
            env = dict(os.environ, GTEST_RANDOM_SEED=seed, GTEST_SHUFFLE="1")
            runs.append(subprocess.run(COMMAND + ["2/3"], input=LISTING, capture_output=True, text=True,
                                       env=env).stdout)
        self.assertEqual(len(set(runs)), 1, runs)

    def test_the_command_prints_the_filter_what_it_took_and_each_test(self):
        run = subprocess.run(COMMAND + ["2/3"], input=LISTING, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        first, said, *suites = run.stdout.splitlines()
        share = tsanSelection.share(TESTS, 2, 3)[0]
        self.assertEqual(first.split(":"), share)
        self.assertRegex(said, r"^share 2 of 3: 3 of 12 tests \(numbers 2, 5, 8, \.\.\. .*\), "
                               r"2 of the walks of every failure left out ")
        # Each test it took named, under its suite.
        self.assertEqual(suites, ["Clock.: Advances",
                                  "Table/StartupFaults.: StopsAtItsLevel/CpldSilent NamesItsStep/BridgeMissing"])
        # Without a share, every test but the walks.
        whole = subprocess.run(COMMAND, input=LISTING, capture_output=True, text=True)
        self.assertEqual(whole.returncode, 0, whole.stderr)
        self.assertEqual(len(whole.stdout.splitlines()[0].split(":")), 10)

    def test_a_share_of_nothing_or_a_wrong_share_fails(self):
        cases = [
            ("the binary listed nothing", ["1/2"], "", 1, "listed no tests"),
            ("more shares than tests", ["11/11"], LISTING, 1, "takes no test"),
            ("share 0", ["0/3"], LISTING, 2, "usage"),
            ("a share past the last", ["4/3"], LISTING, 2, "usage"),
            ("no count of shares", ["3"], LISTING, 2, "usage"),
            ("two shares", ["1/3", "2/3"], LISTING, 2, "usage"),
        ]
        for what, arguments, listing, status, said in cases:
            with self.subTest(what):
                run = subprocess.run(COMMAND + arguments, input=listing, capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(said, run.stderr)
                self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
