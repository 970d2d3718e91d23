"""The scripts whose runs last hours (the virtual machine's boot, its bound,
the debug kernel's runs, the README's commands on a fresh machine) or wait
for minutes (the commands' set-up, for another apt's lock; the guest
kernels' download) are one
block that bash reads before running any of it. Bash reads a plain script
as it goes: a commit or checkout that rewrites the file under a run made
the run go on from the wrong offset ("unexpected EOF while looking for
matching" after QEMU ended), and the console went with the run's folder."""
import os
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTS = ["tools/vm.sh", "vm/image/loadBound.sh", "tools/debugkernel.sh", "tests/fresh/readmeOrders.sh",
           "tools/setup.sh", "vm/image/fetchKernel.sh"]


class ScriptsReadWholeTest(unittest.TestCase):
    def test_each_long_script_is_one_block(self):
        for script in SCRIPTS:
            with self.subTest(script=script):
                with open(os.path.join(ROOT, script)) as f:
                    lines = [line.rstrip("\n") for line in f]
                code = [i for i, line in enumerate(lines) if line.strip() and not line.startswith("#")]
                self.assertTrue(lines[0].startswith("#!"), "no interpreter line")
                # The header's comments (the script's --help) come first,
                # then everything else inside one { ... }.
                self.assertEqual(lines[code[0]], "{", "the first line of code opens the block")
                self.assertEqual(lines[code[-1]], "}", "the last line of code closes it")
                # A block closed early would leave that last } unmatched.
                parsed = subprocess.run(["bash", "-n", os.path.join(ROOT, script)], capture_output=True, text=True)
                self.assertEqual(parsed.returncode, 0, parsed.stderr)


if __name__ == "__main__":
    unittest.main()
