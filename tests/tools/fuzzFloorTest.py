"""The fuzzer's minute (tools/fuzz.sh) over a stand-in fuzzer: it fails when
the coverage of the request path, of the checked-in seeds alone or of the
whole minute, stays below the floor written beside the seeds
(tools/fuzz/coverageFloor), as a fuzzer whose request path is not
instrumented (it covers 1 edge and finds nothing, exit 0), whose requests
are never sent or whose seeds are lost does, and when the fuzzer itself
fails; it passes at or above the floor, which it names. The stand-in prints
what the real fuzzer printed in each case (its figures in
tools/fuzz/coverageFloor), also where the fuzzer counted the device's
start-up as coverage."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FILES = ["tools/fuzz.sh", "tools/buildLock.sh", "tools/buildPath.sh", "tools/sanitizerAslr.sh", "tools/unnarrowed.sh", "tools/fuzz/coverageFloor"]


def floor():
    with open(os.path.join(ROOT, "tools", "fuzz", "coverageFloor")) as f:
        return int(next(line.split()[0] for line in f if line.strip() and not line.startswith("#")))


class FuzzFloorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.dir.name, "clone")
        for path in FILES:
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, path), os.path.join(self.root, path))
        os.makedirs(os.path.join(self.root, "tools", "fuzz", "requestCorpus"))
        self.script("tools/setup.sh", "#!/bin/sh\nexit 0\n")

    def tearDown(self):
        self.dir.cleanup()

    def script(self, path, text):
        os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
        with open(os.path.join(self.root, path), "w") as f:
            f.write(text)
        os.chmod(os.path.join(self.root, path), 0o755)

    def stand_in(self, folder, seeds, seeds_status, minute, status):
        """A fuzzer printing libFuzzer's lines: for the seeds alone (-runs=0),
        those covering `seeds`, else those covering `minute`."""
        def lines(covered):
            return "".join(f"echo '#{n}\tNEW    cov: {c} ft: {c + 7} corp: 3/40b' >&2\n"
                           for n, c in enumerate(covered, 2))
        self.script(f"{folder}/vorlan_request_fuzzer",
                    f'#!/bin/sh\ncase " $* " in *" -runs=0 "*)\n{lines(seeds)}exit {seeds_status} ;;\nesac\n'
                    f"{lines(minute)}exit {status}\n")

    def run_minute(self, **environment):
        env = {k: v for k, v in os.environ.items() if k != "VORLAN_SANITIZE_BUILD_DIR"}
        env.update(environment)
        return subprocess.run(["bash", os.path.join(self.root, "tools", "fuzz.sh"), "5"],
                              capture_output=True, text=True, timeout=60, env=env)

    def test_the_minute_fails_below_its_floor_or_when_the_fuzzer_fails(self):
        least = floor()
        seeds_short = f"seeds covered {least - 1} edges, below the floor of {least}"
        # what, the seeds' coverage and status alone, the minute's and its status, passes, what it says
        cases = [
            ("the parser not instrumented", [1], 0, [1, 1], 0, False, "covered 1 edges, below"),
            ("no coverage line at all", [], 0, [], 0, False, "covered 0 edges, below"),
            ("the seeds one edge short", [least - 1], 0, [least - 1, least + 500], 0, False, seeds_short),
            ("the minute one edge short", [least], 0, [least - 40, least - 1], 0, False,
             f"fuzzer covered {least - 1} edges, below its floor of {least}"),
            ("at the floor", [least], 0, [least - 100, least], 0, True,
             f"covered {least} edges, its seeds alone {least} (the floor {least}"),
            ("above it", [least + 226], 0, [least + 200, least + 321], 0, True, f"covered {least + 321} edges"),
            ("above it, a finding", [least + 226], 0, [least + 321], 1, False, ""),
            ("a finding among the seeds", [least + 226], 1, [least + 321], 0, False,
             "the fuzzer failed on its checked-in seeds"),
            # The real fuzzer's figures (tools/fuzz/coverageFloor): each
            # case as it is now, and as it was while a fresh device's
            # start-up (every 256 inputs) counted as coverage of the minute.
            ("its request loop never run, start-up counted", [252], 0, [252, 4058], 0, False,
             f"seeds covered 252 edges, below the floor of {least}"),
            ("its request loop never run", [252], 0, [252, 254], 0, False,
             f"seeds covered 252 edges, below the floor of {least}"),
            ("its seeds removed, start-up counted", [21], 0, [21, 6141], 0, False,
             f"seeds covered 21 edges, below the floor of {least}"),
            ("its seeds removed", [21], 0, [21, 3142], 0, False, f"seeds covered 21 edges, below the floor of {least}"),
            ("as checked in, start-up counted", [2626], 0, [2626, 5407], 0, True, "covered 5407 edges, its seeds alone 2626"),
            ("as checked in", [2626], 0, [2628, 4035], 0, True, "covered 4035 edges, its seeds alone 2626"),
        ]
        for what, seeds, seeds_status, minute, status, passes, said in cases:
            with self.subTest(what):
                self.stand_in("build-sanitize", seeds, seeds_status, minute, status)
                run = self.run_minute()
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)

    def test_the_sanitizer_build_folder_can_be_named(self):
        least = floor()
        self.stand_in("build-sanitize", [1], 0, [1], 0)
        self.stand_in("elsewhere", [least], 0, [least + 9], 0)
        run = self.run_minute(VORLAN_SANITIZE_BUILD_DIR=os.path.join(self.root, "elsewhere"))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn(f"covered {least + 9} edges", run.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.root, "elsewhere", "fuzz.log")))


if __name__ == "__main__":
    unittest.main()
