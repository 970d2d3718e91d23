"""The kernel entry boots a machine again once, and only once, when the
guest's kernel panicked in its own start-up, before the guest's init ran:
no module of ours was loaded then. A panic after init started fails the
boot at once. The kernel entry's boot (tests/kernel/kernelBoot.sh), run
with a stand-in for tools/vm.sh that writes the console each case asks
for."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
KERNEL_BOOT = os.path.join(ROOT, "tests", "kernel", "kernelBoot.sh")

PANIC = "[    0.9] Kernel panic - not syncing: Fatal exception in interrupt\n"
SHELL = "==== vorlan-guest: shell 1.0\n"
# The stand-in's boots in turn: what each writes to the console, and its
# exit status.
VM = r'''#!/bin/bash
while [[ $# -gt 0 ]]; do [[ $1 == --console ]] && console=$2; shift; done
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo "$n" >"$COUNT"
IFS='|' read -r -a boots <<<"$BOOTS"
case "${boots[$((n - 1))]:-pass}" in
  early) printf '%s' "$PANIC" >"$console"; exit 1 ;;
  late) printf '%s%s' "$SHELL" "$PANIC" >"$console"; exit 1 ;;
  failed) printf '%s' "$SHELL" >"$console"; exit 1 ;;
  pass) printf '%s' "$SHELL" >"$console"; exit 0 ;;
esac
'''


class KernelBootRetryTest(unittest.TestCase):
    def test_only_a_panic_before_init_boots_again_once(self):
        cases = [
            # the boots in turn, the boots made, passed, the retry's line said
            ("a panic before init, then a pass", "early|pass", 2, True, True),
            ("a panic before init twice", "early|early", 2, False, True),
            ("a panic after init started", "late|pass", 1, False, False),
            ("a program that failed", "failed|pass", 1, False, False),
            ("a pass", "pass", 1, True, False),
        ]
        for what, boots, made, passes, said in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                root, build = os.path.join(work, "root"), os.path.join(work, "build")
                for folder in ("vm/image", "tools"):
                    os.makedirs(os.path.join(root, folder))
                os.makedirs(os.path.join(build, "vm"))
                os.makedirs(os.path.join(build, "kernel", "R1"))
                for module in ("vorlan_kal", "vorlan_driver", "vorlan_vmboard"):
                    open(os.path.join(build, "kernel", "R1", module + ".ko"), "w").close()
                for path, text in (("vm/image/kernel.sh", "#!/bin/bash\necho R1\n"), ("tools/vm.sh", VM)):
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                    os.chmod(os.path.join(root, path), 0o755)
                count = os.path.join(work, "count")
                run = subprocess.run(["bash", "-c", 'source "$1" && boot six k lark 1 mainjob', "bash", KERNEL_BOOT],
                                     capture_output=True, text=True,
                                     env=dict(os.environ, root=root, build=build, own="X", COUNT=count,
                                              BOOTS=boots, PANIC=PANIC, SHELL=SHELL))
                with open(count) as f:
                    self.assertEqual(int(f.read()), made, run.stdout)
                self.assertEqual(run.returncode == 0, passes, run.stdout)
                self.assertEqual("booting it again once" in run.stdout, said, run.stdout)


if __name__ == "__main__":
    unittest.main()
