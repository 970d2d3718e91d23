"""Stopped, a command ends what it started (tools/stopAll.sh): SIGTERM or
SIGHUP to tools/run.sh or tools/test.sh, or the terminal's Ctrl-C to its
process group, during a build or a boot, ends every process of the run,
whatever started it and however deep, and frees the build folder before
the command returns, also on a machine without ps (a fresh minimal Debian,
CI's container before its set-up). In a clone of its own, over stand-ins shaped as the
real tools are: a set-up whose build starts a compile every moment (as
make does), a CTest that runs a kernel entry beside another entry, and a
tools/vm.sh that holds the folder under its caller's lock and starts the
board's host process and QEMU without it; nothing is built or booted."""
import fcntl
import os
import shutil
import signal
import subprocess
import time
import unittest

from runClone import ROOT, RunClone

# The set-up: with BUILD_FOREVER, a build that keeps compiling; else done
# at once. It holds the folder as tools/setup.sh does.
SETUP = r'''#!/usr/bin/env bash
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/buildLock.sh"
build_lock tools/setup.sh "$2" cure
mkdir -p "$2"
[[ -n ${BUILD_FOREVER:-} ]] || exit 0
echo building >>"$SHARED"
while :; do
  sleep 5 &
  sleep 0.05
done
'''

# tools/vm.sh: goes on under its caller's lock, starts the board's host
# process and QEMU without the lock (as the real one does), removes its
# run's folder when it ends, and boots for ever.
VM = r'''#!/usr/bin/env bash
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/buildLock.sh"
build_lock vm "$root/build" cure
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(without_build_locks sleep 300) &
(without_build_locks sleep 301) &
echo booting >>"$SHARED"
wait
'''

# CTest: the kernel entry (tools/vm.sh) beside an entry of the test binary.
CTEST = r'''#!/usr/bin/env bash
"$ROOT_OF_CLONE/tools/vm.sh" mainjob &
sleep 302 &
wait
'''


class StoppedCommandTest(RunClone, unittest.TestCase):
    STAND_INS = {"setup.sh": SETUP, "vm.sh": VM}

    def setUp(self):
        super().setUp()
        # tools/test.sh and what it sources besides RunClone's.
        for name in ("test.sh", "unnarrowed.sh"):
            shutil.copy(os.path.join(ROOT, "tools", name), os.path.join(self.clone, "tools", name))
        self.bin = os.path.join(self.tmp.name, "bin")
        os.makedirs(self.bin)
        with open(os.path.join(self.bin, "ctest"), "w") as f:
            f.write(CTEST)
        os.chmod(os.path.join(self.bin, "ctest"), 0o755)
        # No ps: the shell's own answer where it is not installed.
        self.no_ps = os.path.join(self.tmp.name, "no-ps")
        os.makedirs(self.no_ps)
        with open(os.path.join(self.no_ps, "ps"), "w") as f:
            f.write('#!/bin/sh\necho "$0: command not found" >&2\nexit 127\n')
        os.chmod(os.path.join(self.no_ps, "ps"), 0o755)
        self.tmpdir = os.path.join(self.tmp.name, "tmp")
        os.makedirs(self.tmpdir)

    def run_environment(self, mark, ps=True, **more):
        environment = self.env(mark, ROOT_OF_CLONE=self.clone, STOP_TEST_MARK=mark, TMPDIR=self.tmpdir, **more)
        environment["PATH"] = self.bin + os.pathsep + environment["PATH"]
        if not ps:
            environment["PATH"] = self.no_ps + os.pathsep + environment["PATH"]
        return environment

    def said(self):
        with open(self.shared) as f:
            return f.read()

    @staticmethod
    def processes_of(mark):
        """The processes whose environment carries MARK: every one the run
        started, whoever its parent is now."""
        found = []
        needle = ("STOP_TEST_MARK=%s" % mark).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if needle in f.read().split(b"\0"):
                        with open("/proc/%s/cmdline" % pid, "rb") as c:
                            found.append("%s %s" % (pid, c.read().replace(b"\0", b" ").decode(errors="replace")))
            except OSError:
                pass
        return found

    def end_processes_of(self, mark):
        for line in self.processes_of(mark):
            try:
                os.kill(int(line.split()[0]), signal.SIGKILL)
            except OSError:
                pass

    def test_a_stop_ends_every_process_of_the_run_and_frees_the_folder(self):
        cases = [
            # (command, the stand-ins' switches, what it is doing, how it is stopped)
            (["run.sh"], {"BUILD_FOREVER": "1"}, "building", "SIGTERM"),
            (["run.sh", "--kernel"], {}, "booting", "SIGTERM"),
            (["run.sh", "--kernel"], {}, "booting", "SIGHUP"),
            (["test.sh"], {"BUILD_FOREVER": "1"}, "building", "SIGTERM"),
            (["test.sh", "-R", "kernel_vm"], {}, "booting", "SIGTERM"),
            (["test.sh", "-R", "kernel_vm"], {}, "booting", "SIGHUP"),
            (["test.sh", "-R", "kernel_vm"], {}, "booting", "Ctrl-C"),
            (["run.sh"], {"BUILD_FOREVER": "1", "ps": False}, "building", "SIGTERM"),
            (["test.sh", "-R", "kernel_vm"], {"ps": False}, "booting", "SIGTERM"),
        ]
        for number, (command, more, doing, stop) in enumerate(cases):
            with self.subTest(command=" ".join(command), doing=doing, stop=stop, ps=more.get("ps", True)):
                mark = "%d-%d" % (os.getpid(), number)
                try:
                    self.stop_one(number, mark, command, more, doing, stop)
                finally:
                    # Whatever the case left does not hold the next one's
                    # folder.
                    self.end_processes_of(mark)

    def stop_one(self, number, mark, command, more, doing, stop):
        open(self.shared, "w").close()
        # Its output to a file: a process left holding a pipe would keep a
        # reader waiting.
        err_path = os.path.join(self.tmp.name, "stderr-%d" % number)
        with open(err_path, "w") as err_file:
            run = subprocess.Popen([os.path.join(self.clone, "tools", command[0])] + command[1:],
                                   env=self.run_environment(mark, **more), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=err_file, start_new_session=True)
        self.addCleanup(lambda: (run.poll() is None and run.kill(), run.wait()))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and doing not in self.said():
            time.sleep(0.1)
        self.assertIn(doing, self.said(), "the run never got to %s" % doing)
        time.sleep(0.5)
        if stop == "Ctrl-C":
            # The terminal sends it to its foreground process group.
            os.killpg(run.pid, signal.SIGINT)
            name = "SIGINT"
        else:
            run.send_signal(getattr(signal, stop))
            name = stop
        try:
            run.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("%s did not return after %s: %s" % (command[0], stop, self.processes_of(mark)))
        self.assertEqual(self.processes_of(mark), [], "left running after %s" % stop)
        with open(os.path.join(self.clone, "build", ".lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        # Each ended on SIGTERM, as it can clean up after itself.
        self.assertEqual(os.listdir(self.tmpdir), [], "a machine's folder was left")
        with open(err_path) as f:
            err = f.read()
        self.assertEqual(run.returncode, 128 + getattr(signal, name), err)
        self.assertEqual(err.splitlines()[-1], "tools/%s: stopped by %s: ending what it started" % (command[0], name))


if __name__ == "__main__":
    unittest.main()
