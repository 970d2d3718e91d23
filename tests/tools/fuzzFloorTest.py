"""The fuzzer's minute (tools/fuzz.sh) over a stand-in fuzzer: it fails when
the coverage reached stays below the floor written beside the seeds
(tools/fuzz/coverageFloor), as a fuzzer whose request path is not
instrumented does (it covers 1 edge and finds nothing, exit 0), and when
the fuzzer itself fails; it passes at or above the floor, which it names."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FILES = ["tools/fuzz.sh", "tools/buildLock.sh", "tools/buildPath.sh", "tools/fuzz/coverageFloor"]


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
        os.makedirs(os.path.join(self.root, "build-sanitize"))
        self.script("tools/setup.sh", "#!/bin/sh\nexit 0\n")

    def tearDown(self):
        self.dir.cleanup()

    def script(self, path, text):
        with open(os.path.join(self.root, path), "w") as f:
            f.write(text)
        os.chmod(os.path.join(self.root, path), 0o755)

    def test_the_minute_fails_below_its_floor_or_when_the_fuzzer_fails(self):
        least = floor()
        cases = [
            ("the parser not instrumented", [1, 1], 0, False, f"covered 1 edges, below its floor of {least}"),
            ("no coverage line at all", [], 0, False, f"covered 0 edges, below its floor of {least}"),
            ("one edge short", [least - 40, least - 1], 0, False, f"covered {least - 1} edges, below"),
            ("at the floor", [least - 100, least], 0, True, f"covered {least} edges (its floor {least}"),
            ("above it", [least + 200, least + 321], 0, True, f"covered {least + 321} edges"),
            ("above it, a finding", [least + 321], 1, False, ""),
        ]
        for what, covered, status, passes, said in cases:
            with self.subTest(what):
                lines = "".join(f"echo '#{n}\tNEW    cov: {c} ft: {c + 7} corp: 3/40b' >&2\n"
                                for n, c in enumerate(covered, 2))
                self.script("build-sanitize/vorlan_request_fuzzer", f"#!/bin/sh\n{lines}exit {status}\n")
                run = subprocess.run(["bash", os.path.join(self.root, "tools", "fuzz.sh"), "5"],
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)


if __name__ == "__main__":
    unittest.main()
