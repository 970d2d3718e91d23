"""What `tools/run.sh --kernel` shows: the set-up's lines and apt's own
(a sudo prompt's line among them) as they come, the machine's own lines,
then the guest's screen ending in its RESULT line; a run's console is its
own, a second run in the clone waiting for the first. tools/vm.sh is a
stand-in that speaks as the set-up and the machine do and writes the
guest's console, in a clone of its own; nothing is built or booted."""
import os
import subprocess
import time
import unittest

from runClone import RunClone

# tools/vm.sh's stand-in: the set-up's lines and apt's on stderr, as
# tools/vm.sh sends them, the build folder's lock taken as tools/vm.sh
# takes it, then the guest's console (--console FILE) with the job's
# screen, or a failed build with no console at all (FAIL_AT=build).
VM = r'''#!/usr/bin/env bash
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/tools/buildLock.sh"
build_lock vm "$root/build" cure
console=""
while [[ $# -gt 0 ]]; do
  case "$1" in --console) console="$2"; shift 2 ;; *) shift ;; esac
done
{
  echo "tools/setup.sh: missing qemu-system-x86: looked for in the system's sources first (apt-get update through sudo: not root)"
  echo "tools/setup.sh: installing qemu-system-x86 through sudo (not root)"
  echo "Setting up qemu-system-x86 (1:7.2+dfsg-7) ..."
} >&2
for ((i = 0; i < 300; ++i)); do [[ -e $SHARED.hold-$TAG ]] || break; sleep 0.05; done
if [[ ${FAIL_AT:-} == build ]]; then
  echo "vm: building vorlan_guest_programs failed; the whole output is in $root/build/vm-build.log" >&2
  exit 1
fi
printf '%s\r\n' "boot noise" "==== vorlan-guest: begin mainjob ($TAG)" "the job's screen ($TAG)" \
  "RESULT: success" "==== vorlan-guest: end mainjob" >"$console"
echo "vm: lark: mainjob: shell after 20.0 s, powered off after 40.0 s: ok" >&2
'''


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
              "RESULT: FAILED at virtual machine"]),
        ]
        for case, more, status, lines in cases:
            with self.subTest(case=case):
                result = subprocess.run([self.run_sh, "--kernel"], env=self.env("A", **more), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertEqual(result.stdout.splitlines(), lines)
                self.assertEqual(os.listdir(os.path.join(self.clone, "build", "vm")),
                                 ["run-kernel.log"] if status == 0 else [])

    def test_a_second_run_waits_and_each_console_is_its_own(self):
        open(self.shared + ".hold-A", "w").close()
        runs = {}
        for tag in ("A", "B"):
            runs[tag] = subprocess.Popen([self.run_sh, "--kernel"], env=self.env(tag), stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda p=runs[tag]: (p.poll() is None and p.kill(), p.communicate()))
            time.sleep(1)
        os.remove(self.shared + ".hold-A")
        said = {tag: run.communicate(timeout=60) for tag, run in runs.items()}
        for tag, (out, err) in said.items():
            self.assertEqual(out.splitlines(), ["the job's screen (%s)" % tag, "RESULT: success"], err)
        waits = [l for l in said["B"][1].splitlines() if "waiting for it to end" in l]
        self.assertEqual(len(waits), 1, said["B"][1])
        self.assertNotIn("waiting", said["A"][1])
        with open(os.path.join(self.clone, "build", "vm", "run-kernel.log")) as f:
            self.assertIn("(B)", f.read())


if __name__ == "__main__":
    unittest.main()
