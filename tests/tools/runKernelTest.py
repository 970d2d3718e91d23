"""What `tools/run.sh --kernel` shows: the set-up's lines and apt's own
(a sudo prompt's line among them) as they come, the machine's own lines,
then the guest's screen ending in its RESULT line, or a last line naming
the step that failed (a refusal before the machine started is not the
machine's failure); a run's console is its own, a second run in the clone
waiting for the first. tools/vm.sh is a stand-in that speaks as the set-up
and the machine do and writes the guest's console, or the real one over a
stand-in set-up, in a clone of its own; nothing is built or booted."""
import os
import shutil
import subprocess
import time
import unittest

from runClone import ROOT, RunClone

# tools/vm.sh's stand-in: the set-up's lines and apt's on stderr, as
# tools/vm.sh sends them, the build folder's lock taken as tools/vm.sh
# takes it, then the guest's console (--console FILE) with the job's
# screen, or a failed build with no console at all (FAIL_AT=build), each
# step written to --step's file as it begins.
VM = r'''#!/usr/bin/env bash
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/buildLock.sh"
console=""
steps=/dev/null
while [[ $# -gt 0 ]]; do
  case "$1" in --console) console="$2"; shift 2 ;; --step) steps="$2"; shift 2 ;; *) shift ;; esac
done
echo set-up >"$steps"
build_lock vm "$root/build" cure
: >"$SHARED.locked-$TAG"
{
  echo "tools/setup.sh: missing qemu-system-x86: looked for in the system's sources first (apt-get update through sudo: not root)"
  echo "tools/setup.sh: installing qemu-system-x86 through sudo (not root)"
  echo "Setting up qemu-system-x86 (1:7.2+dfsg-7) ..."
} >&2
for ((i = 0; i < 1200; ++i)); do [[ -e $SHARED.hold-$TAG ]] || break; sleep 0.05; done
echo build >"$steps"
if [[ ${FAIL_AT:-} == build ]]; then
  echo "vm: building vorlan_guest_programs failed; the whole output is in $root/build/vm-build.log" >&2
  exit 1
fi
echo "virtual machine" >"$steps"
if [[ ${FAIL_AT:-} == machine ]]; then
  printf '%s\r\n' "boot noise" "Kernel panic - not syncing" >"$console"
  echo "vm: lark: mainjob: shell after 20.0 s, powered off after 40.0 s: FAILED" >&2
  exit 1
fi
printf '%s\r\n' "boot noise" "==== vorlan-guest: begin mainjob ($TAG)" "the job's screen ($TAG)" \
  "RESULT: success" "==== vorlan-guest: end mainjob" >"$console"
echo "vm: lark: mainjob: shell after 20.0 s, powered off after 40.0 s: ok" >&2
'''


def read(path):
    with open(path) as f:
        return f.read()


class RunKernelTest(RunClone, unittest.TestCase):
    STAND_INS = {"vm.sh": VM}

    def test_the_set_up_and_the_machine_are_on_the_screen_as_they_come(self):
        cases = [
            # (how the machine ends, its status, the lines in order)
            ("the job ran", {}, 0,
             ["tools/setup.sh: missing qemu-system-x86: looked for in the system's sources first (apt-get update "
              "through sudo: not root)",
              "tools/setup.sh: installing qemu-system-x86 through sudo (not root)",
              "Setting up qemu-system-x86 (1:7.2+dfsg-7) ...",
              "vm: lark: mainjob: shell after 20.0 s, powered off after 40.0 s: ok",
              "the job's screen (A)",
              "RESULT: success"]),
            ("the build failed", {"FAIL_AT": "build"}, 1,
             ["tools/setup.sh: missing qemu-system-x86: looked for in the system's sources first (apt-get update "
              "through sudo: not root)",
              "tools/setup.sh: installing qemu-system-x86 through sudo (not root)",
              "Setting up qemu-system-x86 (1:7.2+dfsg-7) ...",
              "vm: building vorlan_guest_programs failed; the whole output is in %s/build/vm-build.log" % self.clone,
              "RESULT: FAILED at build"]),
            ("the machine failed", {"FAIL_AT": "machine"}, 1,
             ["tools/setup.sh: missing qemu-system-x86: looked for in the system's sources first (apt-get update "
              "through sudo: not root)",
              "tools/setup.sh: installing qemu-system-x86 through sudo (not root)",
              "Setting up qemu-system-x86 (1:7.2+dfsg-7) ...",
              "vm: lark: mainjob: shell after 20.0 s, powered off after 40.0 s: FAILED",
              "RESULT: FAILED at virtual machine"]),
        ]
        for case, more, status, lines in cases:
            with self.subTest(case=case):
                result = subprocess.run([self.run_sh, "--kernel"], env=self.env("A", **more), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertEqual(result.stdout.splitlines(), lines)
                self.assertEqual(os.listdir(os.path.join(self.clone, "build", "vm")),
                                 [] if case == "the build failed" else ["run-kernel.log"])

    def until(self, what, seen):
        """Waits (a minute at most, a loaded machine being slow) for SEEN."""
        for _ in range(1200):
            if seen():
                return
            time.sleep(0.05)
        self.fail("not seen in a minute: " + what)

    def test_a_second_run_waits_and_each_console_is_its_own(self):
        # B is started once A holds the build folder, and A let go once B
        # waits for it: each step seen, not a time guessed, so that a
        # loaded machine only makes the test slower.
        open(self.shared + ".hold-A", "w").close()
        runs, errors = {}, {}
        for tag, ready, seen in (
                ("A", "A holding the build folder", lambda: os.path.exists(self.shared + ".locked-A")),
                ("B", "B waiting for A", lambda: "waiting for it to end" in read(errors["B"]))):
            errors[tag] = os.path.join(self.clone, "stderr-" + tag)
            with open(errors[tag], "w") as err:
                runs[tag] = subprocess.Popen([self.run_sh, "--kernel"], env=self.env(tag), stdout=subprocess.PIPE,
                                             stderr=err, text=True)
            self.addCleanup(lambda p=runs[tag]: (p.poll() is None and p.kill(), p.communicate()))
            self.until(ready, seen)
        os.remove(self.shared + ".hold-A")
        said = {tag: (run.communicate(timeout=60)[0], read(errors[tag])) for tag, run in runs.items()}
        for tag, (out, err) in said.items():
            self.assertEqual(out.splitlines(), ["the job's screen (%s)" % tag, "RESULT: success"], err)
        waits = [l for l in said["B"][1].splitlines() if "waiting for it to end" in l]
        self.assertEqual(len(waits), 1, said["B"][1])
        self.assertNotIn("waiting", said["A"][1])
        with open(os.path.join(self.clone, "build", "vm", "run-kernel.log")) as f:
            self.assertIn("(B)", f.read())


# tools/setup.sh's stand-in under the real tools/vm.sh: refused as sudo
# refuses (SETUP=refused), or done, leaving the list of the guest programs
# the build makes (SETUP=configured) or none (a folder never configured).
SETUP = r'''#!/usr/bin/env bash
set -euo pipefail
if [[ ${SETUP:-} == refused ]]; then
  echo "tools/setup.sh: missing packages: qemu-system-x86; you are not root and sudo does not let you run apt-get as root: have an administrator run, as root: apt-get install qemu-system-x86" >&2
  exit 1
fi
mkdir -p "$2"
if [[ ${SETUP:-} == configured ]]; then
  mkdir -p "$2/vm/guest"
  echo mainjob >"$2/vm/guest/programs.txt"
fi
'''


class RunKernelRefusalTest(RunClone, unittest.TestCase):
    """The real tools/vm.sh, stopped before its machine starts: the last
    line names the step that failed, not the machine."""
    STAND_INS = {"setup.sh": SETUP}

    def setUp(self):
        super().setUp()
        shutil.copy(os.path.join(ROOT, "tools", "vm.sh"), os.path.join(self.clone, "tools", "vm.sh"))

    def test_a_refusal_before_the_machine_names_its_step(self):
        build = os.path.join(self.clone, "build")
        cases = [
            # (the set-up, the last two lines)
            ("refused", ["tools/setup.sh: missing packages: qemu-system-x86; you are not root and sudo does not let "
                         "you run apt-get as root: have an administrator run, as root: apt-get install "
                         "qemu-system-x86",
                         "RESULT: FAILED at set-up"]),
            ("not configured", ["vm: %s makes no guest programs (no %s/vm/guest/programs.txt): it is not configured; "
                                "tools/setup.sh kernel %s configures it" % (build, build, build),
                                "RESULT: FAILED at set-up"]),
            ("configured", ["vm: building vorlan_guest_programs vorlan_driver_object vorlan_boardhost failed; the "
                            "whole output is in %s/vm-build.log" % build,
                            "RESULT: FAILED at build"]),
        ]
        for setup, lines in cases:
            with self.subTest(setup=setup):
                shutil.rmtree(build, ignore_errors=True)
                result = subprocess.run([self.run_sh, "--kernel"], env=self.env("A", SETUP=setup),
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines()[-2:], lines, result.stdout)
                self.assertFalse(os.path.exists(os.path.join(build, "vm", "run-kernel.step")))


if __name__ == "__main__":
    unittest.main()
