"""One build folder, one command at a time (tools/buildLock.sh): a second
command on a folder waits for the first, saying so in one line, and the two
runs' work and logs do not mix; a command its holder runs on the same
folder (the set-up under tools/run.sh or tools/test.sh, the set-up running
itself again, the folder named through a symlink) goes on under the
holder's lock rather than waiting for it; a process that outlives its
command (QEMU, the board's host process) does not keep the folder from
the next; a wait whose holder was killed, leaving what it started holding
the folder, names those and how to end them. tools/run.sh runs over stand-ins of its set-up and virtual
machine in a clone of its own; the machine is not touched."""
import os
import select
import shutil
import subprocess
import time
import unittest

from runClone import ROOT, RunClone
from unwritable import unwritable_for

LOCK = os.path.join(ROOT, "tools", "buildLock.sh")

# The set-up's stand-in: takes the folder's lock as tools/setup.sh does,
# runs itself again once (as setup.sh does after bringing the lists up to
# date), then marks its start in the shared log, waits for the test's word
# and marks its end, leaving a main job that says whose run it was.
SETUP = r'''#!/usr/bin/env bash
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/buildLock.sh"
build_lock tools/setup.sh "$2" "give a build folder you can write to"
[[ -n ${AGAIN:-} ]] || AGAIN=1 exec "$0" "$@"
echo "$TAG start" >>"$SHARED"
for ((i = 0; i < 300; ++i)); do [[ -e $SHARED.hold-$TAG ]] || break; sleep 0.05; done
printf '#!/bin/sh\necho "RESULT: success ($TAG)"\n' >"$2/vorlan_run"
chmod +x "$2/vorlan_run"
echo "$TAG build" >"$2/run-build.log"
echo "$TAG end" >>"$SHARED"
'''


def script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


class BuildLockTest(RunClone, unittest.TestCase):
    STAND_INS = {"setup.sh": SETUP}

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
        process.communicate()

    def marks(self):
        with open(self.shared) as f:
            return f.read().split("\n")[:-1]

    def wait_for(self, mark):
        for _ in range(200):
            if mark in self.marks():
                return
            time.sleep(0.05)
        self.fail("no %r in %s" % (mark, self.marks()))

    def test_a_second_run_in_a_clone_waits_for_the_first(self):
        # The first run's set-up is held until the second has had time to
        # start: the second waits, says so once, and builds after it.
        open(self.shared + ".hold-A", "w").close()
        run = self.run_sh
        first = subprocess.Popen([run], env=self.env("A"), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, first)
        self.wait_for("A start")
        second = subprocess.Popen([run], env=self.env("B"), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, second)
        time.sleep(1.5)
        self.assertEqual(self.marks(), ["A start"], "the second run's set-up began beside the first's")
        os.remove(self.shared + ".hold-A")
        out_a, err_a = first.communicate(timeout=60)
        out_b, err_b = second.communicate(timeout=60)
        self.assertEqual((first.returncode, second.returncode), (0, 0), err_a + err_b)
        self.assertEqual(self.marks(), ["A start", "A end", "B start", "B end"])
        self.assertEqual(out_a, "RESULT: success (A)\n")
        self.assertEqual(out_b, "RESULT: success (B)\n")
        self.assertEqual(err_a, "")
        build = os.path.join(self.clone, "build")
        self.assertRegex(err_b, r"^tools/run\.sh: another command is building or running in %s \(tools/run\.sh, "
                                r"pid [0-9]+\): waiting for it to end\n$" % build)
        with open(os.path.join(build, "run-build.log")) as f:
            self.assertEqual(f.read(), "B build\n")

    def test_a_command_its_holder_runs_goes_on_under_the_holders_lock(self):
        # The holder runs a command on the same folder: by its path, through
        # a symlink to it, and one that runs itself again. Each would wait
        # for its own caller, for ever, if it took the lock anew.
        build = os.path.join(self.tmp.name, "build")
        link = os.path.join(self.tmp.name, "link")
        os.makedirs(build)
        os.symlink(build, link)
        inner = os.path.join(self.tmp.name, "inner.sh")
        script(inner, '#!/usr/bin/env bash\nset -euo pipefail\n. "%s"\nbuild_lock inner "$1" cure\n'
                      '[[ -n ${AGAIN:-} ]] || AGAIN=1 exec "$0" "$@"\necho "inner went on"\n' % LOCK)
        for case, path in (("its path", build), ("a symlink", link), ("another spelling", build + "/./")):
            with self.subTest(case=case):
                result = subprocess.run(
                    ["bash", "-c", '. "$1"; build_lock outer "$2" cure; "$3" "$4"', "-", LOCK, build, inner, path],
                    capture_output=True, text=True, timeout=20)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "inner went on\n")
                self.assertEqual(result.stderr, "")

    def test_a_process_that_outlives_its_command_does_not_hold_the_folder(self):
        # A command leaves a process running (QEMU or the board's host
        # process after a run killed): started without the lock's file
        # (without_build_locks), the next command goes on at once; started
        # plainly, it would hold the folder for as long as it lives.
        build = os.path.join(self.tmp.name, "build")
        for started, waits in (("without_build_locks sleep 30", False), ("sleep 30", True)):
            with self.subTest(started=started):
                leftover = subprocess.run(
                    ["bash", "-c", '. "$1"; build_lock first "$2" cure; (%s) >/dev/null 2>&1 & echo $!' % started,
                     "-", LOCK, build], capture_output=True, text=True, timeout=20)
                self.addCleanup(subprocess.run, ["kill", leftover.stdout.strip()], capture_output=True)
                began = time.monotonic()
                result = subprocess.run(["timeout", "3", "bash", "-c", '. "$1"; build_lock second "$2" cure; echo in',
                                         "-", LOCK, build], capture_output=True, text=True)
                self.assertEqual(result.returncode != 0, waits, result.stdout + result.stderr)
                if not waits:
                    self.assertEqual(result.stdout, "in\n")
                    self.assertLess(time.monotonic() - began, 2)
                subprocess.run(["kill", leftover.stdout.strip()], capture_output=True)
                time.sleep(0.2)

    def test_a_wait_whose_holder_was_killed_names_what_holds_the_folder_now(self):
        # The holder starts two processes that inherit the lock's
        # descriptor, as a build or CTest does, and is killed with SIGKILL,
        # which it cannot answer by ending them: before the second command
        # starts, or while it waits. The second names them and how to end
        # them, and goes on once they are ended that way.
        for killed in ("before the wait", "during the wait"):
            with self.subTest(killed=killed):
                build = os.path.join(self.tmp.name, killed.replace(" ", "-"), "build")
                holder = subprocess.Popen(
                    ["bash", "-c", '. "$1"; build_lock first "$2" cure; for i in 1 2; do sleep 60 & echo $!; done; '
                                   'exec >&-; wait', "-", LOCK, build], stdout=subprocess.PIPE, text=True)
                self.addCleanup(self.stop, holder)
                children = [holder.stdout.readline().strip() for _ in range(2)]
                self.addCleanup(subprocess.run, ["kill"] + children, capture_output=True)
                if killed == "before the wait":
                    holder.kill()
                    holder.wait()
                second = subprocess.Popen(["bash", "-c", '. "$1"; build_lock second "$2" cure; echo in', "-", LOCK,
                                           build], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.addCleanup(self.stop, second)
                lines = [self.next_line(second.stderr)]
                if killed == "during the wait":
                    self.assertEqual(lines[0], "second: another command is building or running in %s (first, pid %d): "
                                               "waiting for it to end" % (build, holder.pid))
                    holder.kill()
                    holder.wait()
                    lines.append(self.next_line(second.stderr))
                self.assertEqual(
                    lines[-1],
                    "second: first (pid %d) has ended, but what it started still holds %s: pid %s (sleep 60), pid %s "
                    "(sleep 60): waiting for them to end (to end them now: kill %s)"
                    % (holder.pid, build, children[0], children[1], " ".join(children)))
                subprocess.run(lines[-1].rsplit("now: ", 1)[1][:-1].split(), check=True)
                out, err = second.communicate(timeout=20)
                self.assertEqual((second.returncode, out, err), (0, "in\n", ""))

    @staticmethod
    def next_line(stream, seconds=20):
        """The next line STREAM gives within SECONDS, without its newline."""
        ready, _, _ = select.select([stream], [], [], seconds)
        if not ready:
            raise AssertionError("no line within %d s" % seconds)
        return stream.readline().rstrip("\n")

    def test_a_clone_that_cannot_be_written_to_stops_in_the_commands_words(self):
        # A clone its user cannot write to (root too: tests/tools/
        # unwritable.py), with and without its build folder: one line
        # naming the folder, before anything is made (not mkdir's or rm's
        # words).
        for case in ("no build folder", "a build folder"):
            for arguments in ([], ["--kernel"]):
                with self.subTest(case=case, arguments=arguments):
                    build = os.path.join(self.clone, "build")
                    shutil.rmtree(build, ignore_errors=True)
                    if case == "a build folder":
                        os.makedirs(os.path.join(build, "vm"))
                    command = unwritable_for([os.path.join(self.clone, "tools", "run.sh")] + arguments)
                    for folder in (self.clone, build):
                        if os.path.isdir(folder):
                            os.chmod(folder, 0o555)
                            self.addCleanup(os.chmod, folder, 0o755)
                    result = subprocess.run(command, env=self.env("A"), capture_output=True, text=True, timeout=60)
                    for folder in (self.clone, build):
                        if os.path.isdir(folder):
                            os.chmod(folder, 0o755)
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertRegex(result.stderr, r"^tools/run\.sh: %s cannot be written to \(.*\): tools/run\.sh "
                                                    r"builds in the clone's build/: clone the tree where you can "
                                                    r"write\n$" % build)


if __name__ == "__main__":
    unittest.main()
