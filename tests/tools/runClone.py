"""A clone of tools/run.sh of a test's own, with the build folder's lock
(tools/buildLock.sh), the stop of what it started (tools/stopAll.sh) and
the path check it runs (tools/buildPath.sh), and the test's stand-ins for
the tools it runs."""
import os
import shutil
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class RunClone:
    """A mixin for a TestCase: self.clone, with tools/run.sh, the lock, its
    path check and STAND_INS (tools/NAME -> its text) written as executables."""
    STAND_INS = {}

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.clone = os.path.join(self.tmp.name, "clone")
        os.makedirs(os.path.join(self.clone, "tools"))
        for name in ("run.sh", "buildLock.sh", "buildPath.sh", "stopAll.sh"):
            shutil.copy(os.path.join(ROOT, "tools", name), os.path.join(self.clone, "tools", name))
        for name, text in self.STAND_INS.items():
            path = os.path.join(self.clone, "tools", name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.run_sh = os.path.join(self.clone, "tools", "run.sh")
        self.shared = os.path.join(self.tmp.name, "shared.log")
        open(self.shared, "w").close()

    def env(self, tag, **more):
        """The environment of a run marked TAG, its stand-ins writing to the
        shared log."""
        return dict({"PATH": os.environ["PATH"], "HOME": self.tmp.name, "LANG": "C.UTF-8", "TAG": tag,
                     "SHARED": self.shared}, **more)
