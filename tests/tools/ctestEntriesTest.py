"""tools/ctestEntries.py registers the test binary with CTest as one entry a
folder, and an entry of its own for each test its ALONE table names: every
test lands in exactly one entry (as GoogleTest's own filter chooses), each
labelled with its folder; a table pattern that matches nothing, or entries
that run a test twice or drop one, fail the build."""
import fnmatch
import importlib.util
import json
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "tools", "ctestEntries.py")
spec = importlib.util.spec_from_file_location("ctestEntries", SCRIPT)
ctestEntries = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ctestEntries)

ADD_WALK = "Parts/AddDeviceAllocationWalkTest"
ADD_WALK_TEST = "AddDeviceSurvivesEveryAllocationFailingInTurn/"
SWEEP = "Knobs/LifeCycleFailureSweepTest"
SWEEP_TEST = "EveryFailingCallEndsInADocumentedCodeAndLeavesNothing/"


def suite(name, *tests):
    """tests: (test name, folder under tests/) each."""
    return {"name": name, "testsuite": [{"name": t, "file": "tests/%s/x.cpp" % folder} for t, folder in tests]}


# The add's allocation walk in parts beside the other end-to-end tests, the
# sweep's three knobs, the long start-ups beside a short one of their suite,
# a suite of one folder and one spread over two.
STARTUPS = ["ARefusedLockOrBlockStopsStartUpAndTeardownLeavesNothing",
            "AnAllocationFailingLateInStartLeavesEveryPropertyPublished",
            "EachTargetBelowTheTopStopsThereAndTeardownLeavesNoRegistration"]
SHUTDOWNS = ["AShutdownNotAcknowledgedNamesTheCallersPartsInUseAndTheTeardownGoesOn",
             "TheShutdownLinesAreBoundedEachOnItsOwn",
             "AShutdownStrobeNotTakenNamesTheCallersImagesInUse"]
LISTING = [
    suite("DriverEndToEndTest", ("LoadAddOpenRequestCloseRemoveDeleteUnload", "e2e"),
          ("AGrantedMSIReplacesTheLineInterrupt", "e2e")),
    suite(ADD_WALK, *[(ADD_WALK_TEST + part, "e2e") for part in ("0", "1")]),
    suite(SWEEP, *[(SWEEP_TEST + knob, "e2e") for knob in ("allocation", "mutexcreation", "usercopy")]),
    suite("LoadFailureTest", ("ALoadThatAFailedAllocationDidNotRefuseServesABoardToTheTop", "e2e")),
    suite("QuillStartupTest", *[(name, "device") for name in STARTUPS + ["AHealthyBoardStopsAtTheFirstUnbuiltLevel"]]),
    suite("ResetRecordTest", *[(name, "device") for name in SHUTDOWNS + ["AGoodRecordReachesTheTop"]]),
    suite("SpiFlashPathTest", ("Reads", "storage"), ("Writes", "storage")),
    suite("LayerObjectsTest", ("Counts", "support"), ("Leaks", "dma")),
]
ALONE = (["tests.e2e." + ADD_WALK + "." + ADD_WALK_TEST + part for part in ("0", "1")]
         + ["tests.e2e." + SWEEP + "." + SWEEP_TEST + knob for knob in ("allocation", "mutexcreation", "usercopy")]
         + ["tests.device.QuillStartupTest." + name for name in STARTUPS]
         + ["tests.device.ResetRecordTest." + name for name in SHUTDOWNS])


def gtest_selects(selection, name):
    """--gtest_filter's choice: any positive pattern (all when none) and no
    negative one."""
    positive, _, negative = selection.partition("-")
    chosen = any(fnmatch.fnmatchcase(name, p) for p in (positive or "*").split(":"))
    return chosen and not any(fnmatch.fnmatchcase(name, p) for p in negative.split(":") if p)


def register(listing, options=(), env=None):
    """Runs the script on a binary that lists `listing` (less what a filter
    in its environment leaves out, as GoogleTest's own list does), in ENV
    if given: its status, what it said, and the entries written, {name:
    (filter, label, timeout)}."""
    with tempfile.TemporaryDirectory() as folder:
        binary = os.path.join(folder, "tests")
        with open(binary, "w") as f:
            f.write("#!%s\nimport fnmatch, json, os, sys\n" % sys.executable)
            f.write("path = [a for a in sys.argv if a.startswith('--gtest_output=json:')][0].split(':', 1)[1]\n")
            f.write("only = os.environ.get('TESTBRIDGE_TEST_ONLY') or os.environ.get('GTEST_FILTER') or '*'\n")
            f.write("suites = [dict(s, testsuite=[t for t in s['testsuite'] if any(fnmatch.fnmatchcase("
                    "s['name'] + '.' + t['name'], p) for p in only.split(':'))]) for s in %s]\n" % json.dumps(listing))
            f.write("json.dump({'testsuites': [s for s in suites if s['testsuite']]}, open(path, 'w'))\n")
        os.chmod(binary, os.stat(binary).st_mode | stat.S_IEXEC)
        output = os.path.join(folder, "entries.cmake")
        run = subprocess.run([sys.executable, SCRIPT, *options, binary, output], capture_output=True, text=True,
                             env=None if env is None else dict(os.environ, **env))
        entries = {}
        if os.path.exists(output):
            with open(output) as f:
                text = f.read()
            # Each the binary under tools/ranToEnd.py, named as its entry.
            for name, runner, named, selection in re.findall(
                    r'add_test\("([^"]+)" "[^"]+" "([^"]+)" --name "([^"]+)" "[^"]+" "--gtest_filter=([^"]*)"', text):
                wrapped = (os.path.basename(runner), named) == ("ranToEnd.py", name)
                entries[name] = [selection if wrapped else None]
            for name, label, timeout in re.findall(r'set_tests_properties\("([^"]+)" PROPERTIES LABELS "([^"]+)" '
                                                   r'TIMEOUT (\d+)\)', text):
                folder, _, binary = label.partition(";")
                entries[name] += [folder if binary == ctestEntries.BINARY_LABEL else label, int(timeout)]
        return run.returncode, run.stderr, {name: tuple(e) for name, e in entries.items()}


class CtestEntriesTest(unittest.TestCase):
    def test_each_test_lands_in_exactly_one_entry_labelled_with_its_folder(self):
        status, said, entries = register(LISTING)
        self.assertEqual(status, 0, said)
        folders = ["tests.device", "tests.dma", "tests.e2e", "tests.storage", "tests.support"]
        self.assertEqual(sorted(entries), sorted(folders + ALONE))
        for s in LISTING:
            for t in s["testsuite"]:
                name = s["name"] + "." + t["name"]
                folder = t["file"].split("/")[1]
                with self.subTest(name):
                    homes = [entry for entry, (selection, _, _) in entries.items() if gtest_selects(selection, name)]
                    own = "tests.%s.%s" % (folder, name)
                    self.assertEqual(homes, [own if own in ALONE else "tests." + folder])
                    self.assertEqual(entries[homes[0]][1:], (folder, 600))

    def test_a_filter_in_the_builds_environment_narrows_no_entry(self):
        # The entries are written at a build and kept: a filter the build's
        # shell held would drop its tests from every later run.
        whole = register(LISTING)
        self.assertEqual(whole[0], 0, whole[1])
        for env in ({"TESTBRIDGE_TEST_ONLY": "SpiFlashPathTest.*"}, {"GTEST_FILTER": "SpiFlashPathTest.*"}):
            with self.subTest(env=env):
                self.assertEqual(register(LISTING, env=env), whole)

    def test_the_longest_start_first(self):
        # CTest starts a fresh clone's entries in the order written: the
        # device folder's (the longest under the sanitizers) before the
        # table's tests, then the table's in its order, then the other
        # folders by name.
        status, said, entries = register(LISTING)
        self.assertEqual(status, 0, said)
        self.assertEqual(list(entries), ["tests.device"] + ALONE + ["tests.dma", "tests.e2e", "tests.storage",
                                                                    "tests.support"])
        # A folder of FIRST a binary does not hold (the thread sanitizer's)
        # is no entry.
        listing = [suite("A", ("One", "e2e"))]
        self.assertEqual([name for name, _, _ in ctestEntries.entries(listing, alone=[], first=["device"])],
                         ["tests.e2e"])

    def test_a_table_pattern_that_matches_no_test_fails(self):
        # The sweep renamed: its pattern in the table finds nothing.
        renamed = [s for s in LISTING if s["name"] != SWEEP] + [suite("Knobs/LifeCycleSweepTest", ("X/allocation", "e2e"))]
        status, said, entries = register(renamed)
        self.assertEqual((status, entries), (1, {}))
        self.assertIn("*LifeCycleFailureSweepTest.* matches no test", said)

    def test_a_build_of_some_test_files_may_lack_a_table_test_but_keeps_the_others_apart(self):
        # The thread-sanitizer build: the walk's and the start-ups' files are
        # not compiled in, the sweep's is. Without --subset that build fails;
        # with it the sweep still gets its own entries and the rest its folder.
        threaded = [s for s in LISTING if s["name"] not in (ADD_WALK, "QuillStartupTest", "ResetRecordTest")]
        status, said, _ = register(threaded)
        self.assertEqual(status, 1)
        self.assertIn("*AddDeviceAllocationWalkTest.* matches no test", said)
        status, said, entries = register(threaded, ["--subset"])
        self.assertEqual(status, 0, said)
        sweeps = [name for name in ALONE if SWEEP in name]
        self.assertEqual(sorted(entries), sorted(["tests.dma", "tests.e2e", "tests.storage", "tests.support"] + sweeps))

    def test_the_check_names_a_test_run_twice_and_one_dropped(self):
        listing = [suite("A", ("One", "e2e"), ("Two", "e2e"))]
        twice_and_dropped = [("tests.e2e", "e2e", "A.*"), ("tests.e2e.A.One", "e2e", "A.One")]
        self.assertEqual(ctestEntries.check_partition(listing, twice_and_dropped),
                         ["A.One is in tests.e2e, tests.e2e.A.One"])
        self.assertEqual(ctestEntries.check_partition(listing, [("tests.e2e", "e2e", "A.One")]),
                         ["A.Two is in no entry"])
        self.assertEqual(ctestEntries.check_partition(listing, ctestEntries.entries(listing, alone=["A.One"])), [])


if __name__ == "__main__":
    unittest.main()
