"""The tools that read the clone say plainly where git refuses to read it:
a clone whose top folder another user owns ("dubious ownership"), read as
root with a HOME of its own, as CI's container reads the runner's
checkout. Each names the folder and the line that lets git read it
(tools/gitRefused.sh), rather than skipping, taking another list of files
or failing in a later step's words; once that line is run, each reads the
clone. The clone is a commit of this tree's readers in a folder of the
test's own, given to uid 1001 as the hosted runner's user."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# What the readers need of the tree.
COPIED = ["VERSION", "CMakeLists.txt", "tools", "packaging", "linux", "vm", "tests/packaging/treeFiles.sh",
          "tests/tools/scriptJobsTest.py", "tests/build/clonePathTest.py"]
RUNNER_UID = 1001

# Each reader: its name, its command in the clone (CLONE stands for its
# folder), and whether it goes on having said so (the modules' version
# falls back to VERSION's text) or stops.
READERS = [
    ("the package's version", ["tools/version.sh"], "stops"),
    ("the modules' version", ["tools/version.sh", "--write", "OUT/version"], "goes on"),
    ("the package's module sources", ["packaging/build-deb.sh", "--list-sources"], "stops"),
    ("the install test's tree", ["tests/packaging/treeFiles.sh", "CLONE"], "stops"),
    ("tools.scriptJobsTest", [sys.executable, "-m", "unittest", "-q", "scriptJobsTest"], "stops"),
    ("clone_paths's files", [sys.executable, "-c", "import sys; sys.path.insert(0, 'tests/build'); "
                             "import clonePathTest; print(len(clonePathTest.tree_files()))"], "stops"),
]


class GitRefusedTest(unittest.TestCase):
    def setUp(self):
        if os.getuid() != 0:
            self.skipTest("needs root (only root can give a clone to another user, as the hosted runner's is)")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.clone = os.path.join(self.tmp.name, "__w", "vorlan", "vorlan")
        for name in COPIED:
            source, target = os.path.join(ROOT, name), os.path.join(self.clone, name)
            if os.path.isdir(source):
                shutil.copytree(source, target, symlinks=True,
                                ignore=shutil.ignore_patterns("__pycache__", "*.o", "*.ko", "*.cmd"))
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(source, target)
        self.home = os.path.join(self.tmp.name, "home")
        self.out = os.path.join(self.tmp.name, "out")
        os.makedirs(self.home)
        os.makedirs(self.out)
        # Neither this machine's nor this user's git settings: a fresh HOME,
        # and git's system-wide file left out.
        self.environment = {"PATH": os.environ["PATH"], "HOME": self.home, "LANG": "C.UTF-8",
                            "GIT_CONFIG_NOSYSTEM": "1"}
        git = ["git", "-C", self.clone, "-c", "user.name=test", "-c", "user.email=test@example.org"]
        for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "The readers"]):
            subprocess.run(git + command, env=self.environment, check=True, capture_output=True)
        # The runner's layout: its user owns the checkout's folder, root
        # the files in it (the checkout was root's).
        os.chown(self.clone, RUNNER_UID, RUNNER_UID)

    def run_reader(self, command):
        command = [word.replace("CLONE", self.clone).replace("OUT", self.out) for word in command]
        cwd = os.path.join(self.clone, "tests", "tools") if "scriptJobsTest" in command else self.clone
        if not command[0].startswith("/"):
            command[0] = os.path.join(self.clone, command[0]) if os.sep in command[0] else command[0]
        return subprocess.run(command, cwd=cwd, env=self.environment, capture_output=True, text=True, timeout=120)

    def test_each_reader_says_where_git_refuses_and_reads_once_let(self):
        remedy = "git config --global --add safe.directory " + self.clone
        for name, command, refused in READERS:
            with self.subTest(reader=name, git="refuses"):
                result = self.run_reader(command)
                said = result.stdout + result.stderr
                self.assertEqual(result.returncode != 0, refused == "stops", said)
                self.assertIn("git refuses to read the clone at %s: it belongs to uid %d" % (self.clone, RUNNER_UID),
                              said)
                self.assertIn("dubious ownership", said)
                self.assertIn(remedy, said)
        subprocess.run(remedy.split(), env=self.environment, check=True)
        for name, command, _ in READERS:
            with self.subTest(reader=name, git="reads"):
                result = self.run_reader(command)
                said = result.stdout + result.stderr
                self.assertEqual(result.returncode, 0, said)
                self.assertNotIn("git refuses", said)
                self.assertNotIn("skipped=", said)

    def test_no_clone_is_no_refusal(self):
        # An export (no .git of its own) is read another way: nothing said.
        shutil.rmtree(os.path.join(self.clone, ".git"))
        result = subprocess.run([os.path.join(ROOT, "tools", "gitRefused.sh"), self.clone], env=self.environment,
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
