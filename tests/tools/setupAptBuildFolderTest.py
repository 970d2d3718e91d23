"""The build folder tools/setup.sh is given, checked before apt is asked
anything: one it cannot write to, and a path the kernel's build cannot
take. The stand-ins are tests/tools/aptStandIns.py's."""
import os
import subprocess
import unittest

from aptStandIns import AptStandIns, SETUP, DEBIAN_12
from unwritable import unwritable_for


class SetupAptBuildFolderTest(AptStandIns):
    def test_a_build_folder_that_cannot_be_written_stops_first(self):
        # In a folder its user cannot write to (root too: tests/tools/
        # unwritable.py), or where a file is in the way: one line, before
        # apt is asked anything.
        parent = os.path.join(self.tmp.name, "parent")
        os.makedirs(parent)
        blocked = os.path.join(self.tmp.name, "a-file")
        open(blocked, "w").close()
        env = self.setup_env({"sources": DEBIAN_12})
        for case, build in (("read-only", os.path.join(parent, "build")), ("a file", os.path.join(blocked, "build"))):
            with self.subTest(case=case):
                command = ["bash", SETUP, "run", build]
                if case == "read-only":
                    os.chmod(parent, 0o555)
                    self.addCleanup(os.chmod, parent, 0o755)
                    command = unwritable_for(command)
                result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertRegex(result.stderr, r"^tools/setup\.sh: %s cannot be written to \(.*\): give a build folder "
                                                r"you can write to\n$" % build)
                self.assertEqual(self.calls("apt-get") + self.calls("apt-cache"), [])

    def test_a_path_kbuild_cannot_take_is_said_before_anything_is_done(self):
        # tools/run.sh builds no module: it works there.
        system = self.kernel_system()
        for purpose, status in (("kernel", 1), ("test", 1), ("run", 0)):
            with self.subTest(purpose=purpose):
                if os.path.exists(self.log):
                    os.remove(self.log)
                build = os.path.join(self.tmp.name, "a clone", "build")
                result = self.run_setup(purpose, system, build=build)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if status:
                    self.assertEqual(result.stderr.splitlines(), [
                        "tools/setup.sh: the kernel's build cannot take the path %s: it holds a space; clone the tree "
                        "where its path has none of them (tools/test.sh and tools/run.sh --kernel build in the clone's "
                        "build/), or give tools/vm.sh and tools/modules.sh a build folder elsewhere "
                        "(VORLAN_BUILD_DIR=/elsewhere/build tools/vm.sh; tools/modules.sh [--kernel K] /elsewhere/build)"
                        % build])
                    self.assertEqual(self.calls("apt-get") + self.calls("cmake"), [])
                    self.assertFalse(os.path.exists(build))


if __name__ == "__main__":
    unittest.main()
