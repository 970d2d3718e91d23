"""The sanitizer builds' commands check first that the kernel's address
randomisation (vm.mmap_rnd_bits) leaves their runtimes room, and stop,
naming the setting, its value, the bound and what to do, where it does not
(tools/sanitizerAslr.sh): Debian 12's runtimes take 28 bits, and each test
process under them died at its start on a kernel with 32, in words that
name no setting. The check reads stand-in files here; the commands run in
a clone of their own over a stand-in of it and of their set-up."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "sanitizerAslr.sh")

DEBIAN_12 = 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nNAME="Debian GNU/Linux"\nVERSION_ID="12"\nID=debian\n'
DEBIAN_13 = 'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nVERSION_ID="13"\nID=debian\n'

# The check's stand-in in the commands' clone: refuses, saying so, and
# marks that it was asked; the set-up's marks that it ran.
REFUSING = '#!/bin/sh\necho "$1: vm.mmap_rnd_bits (made up)" >&2\necho check >>"$SHARED"\nexit 1\n'
SETUP = '#!/bin/sh\necho setup >>"$SHARED"\nexit 1\n'


class SanitizerAslrTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def write(self, name, text):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_the_check_stops_where_the_bits_exceed_the_runtimes_bound(self):
        #   release, vm.mmap_rnd_bits (None: no such file), stops
        cases = [
            (DEBIAN_12, "28\n", False),
            (DEBIAN_12, "24\n", False),
            (DEBIAN_12, "29\n", True),
            (DEBIAN_12, "32\n", True),
            (DEBIAN_12, None, False),
            # Debian 13's runtimes are not bound here.
            (DEBIAN_13, "32\n", False),
        ]
        for release, bits, stops in cases:
            with self.subTest(release=release.split("\n")[0], bits=bits):
                bits_file = self.write("bits", bits) if bits is not None else os.path.join(self.tmp.name, "none")
                result = subprocess.run([CHECK, "tools/tsan.sh", bits_file, self.write("os-release", release)],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1 if stops else 0, result.stderr)
                self.assertEqual(result.stdout, "")
                if not stops:
                    self.assertEqual(result.stderr, "")
                    continue
                said = result.stderr
                self.assertEqual(len(said.splitlines()), 1, said)
                self.assertTrue(said.startswith("tools/tsan.sh: "), said)
                self.assertIn("vm.mmap_rnd_bits=%s bits" % bits.strip(), said)
                self.assertIn("(28)", said)
                self.assertIn("sysctl -w vm.mmap_rnd_bits=28", said)

    def test_the_sanitizer_commands_check_before_anything_is_set_up(self):
        clone = os.path.join(self.tmp.name, "clone")
        os.makedirs(os.path.join(clone, "tools"))
        for name in ("test.sh", "tsan.sh", "fuzz.sh", "unnarrowed.sh", "buildLock.sh", "buildPath.sh", "stopAll.sh"):
            shutil.copy(os.path.join(ROOT, "tools", name), os.path.join(clone, "tools", name))
        for name, text in (("sanitizerAslr.sh", REFUSING), ("setup.sh", SETUP)):
            path = os.path.join(clone, "tools", name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        shared = self.write("shared", "")
        for command, who in ((["tools/test.sh", "--sanitize"], "tools/test.sh --sanitize"),
                             (["tools/tsan.sh"], "tools/tsan.sh"), (["tools/fuzz.sh", "1"], "tools/fuzz.sh")):
            with self.subTest(command=command):
                open(shared, "w").close()
                result = subprocess.run([os.path.join(clone, command[0])] + command[1:], cwd=clone,
                                        env={"PATH": os.environ["PATH"], "HOME": self.tmp.name, "SHARED": shared},
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(who + ": vm.mmap_rnd_bits (made up)", result.stderr)
                with open(shared) as f:
                    self.assertEqual(f.read(), "check\n", "set up or built before the check, or never checked")


if __name__ == "__main__":
    unittest.main()
