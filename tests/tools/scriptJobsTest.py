"""The commands' builds take the machine's cores (nproc), as CMake's and
make's callers in tools/setup.sh do: a count written into one script
(build-deb.sh's, tools/vm.sh's and tools/modules.sh's -j4) starved an
8-core machine and crowded a 2-core one. The tests' own builds under
tests/ keep the counts they chose beside the other entries. The scripts
are the clone's (git's list): a clone git refuses to read fails, saying
why (tools/gitRefused.sh), rather than skipping."""
import os
import re
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FIXED = re.compile(r"(^|[^\w-])-j ?[0-9]+\b")


class ScriptJobsTest(unittest.TestCase):
    def test_no_command_fixes_its_jobs(self):
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "--", "tools", "packaging", "vm"],
                                capture_output=True, text=True)
        if listed.returncode != 0:
            refused = subprocess.run([os.path.join(ROOT, "tools", "gitRefused.sh"), ROOT, "tools.scriptJobsTest"],
                                     capture_output=True, text=True)
            self.assertEqual(refused.returncode, 0, refused.stderr)
            self.skipTest("not a git work tree: " + listed.stderr.strip())
        scripts = [name for name in listed.stdout.split() if name.endswith(".sh")]
        self.assertIn("packaging/build-deb.sh", scripts)
        for script in scripts:
            with open(os.path.join(ROOT, script)) as f:
                fixed = ["%d: %s" % (number, line.strip()) for number, line in enumerate(f, 1)
                         if not line.lstrip().startswith("#") and FIXED.search(line)]
            with self.subTest(script=script):
                self.assertEqual(fixed, [], "a fixed job count, not the machine's cores (nproc)")


if __name__ == "__main__":
    unittest.main()
