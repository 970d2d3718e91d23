"""The verdict on a virtual machine's console fails a run for each thing that
went wrong and says which, and passes a clean one without a word. A
program that ended well must have counted what it did, at least the floor
vm/guest/floors.txt gives it, and every program the build makes has one."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERDICT = os.path.join(ROOT, "vm", "image", "verdict.sh")
FLOORS = os.path.join(ROOT, "vm", "guest", "floors.txt")
GUEST_CMAKE = os.path.join(ROOT, "vm", "guest", "guest.cmake")
GUEST = "==== vorlan-guest: "

BOOT = ["SeaBIOS (version 1.16.2-debian-1.16.2-1)", "Booting from ROM..."]
PROGRAM = [GUEST + "insmod vorlan_kal vorlan_driver vorlan_vmboard",
           GUEST + "begin mainjob at 3.1 s", "mainjob: level 20", "vorlan-guest: counted 40 steps",
           GUEST + "end mainjob rc=0 at 9.4 s"]
LOG = ["[    0.000000] Linux version 6.1.194", "[    9.9] vorlan_kal: nothing held"]
QEMU_OK = ["==== vorlan-vm: qemu exit 0"]
HOST = ["boardhost: lark board, waiting for QEMU at /tmp/vorlan-vm.x/ivshmem.sock",
        "boardhost: 12 reads, 34 writes in 9.9 s"]
# A kernel that panics at boot, as the console had it: nothing after it but
# QEMU's exit (with -no-reboot, a clean one) and the board host's lines.
PANIC = ["..MP-BIOS bug: 8254 timer not connected to IO-APIC",
         "Kernel panic - not syncing: IO-APIC + timer doesn't work!  Boot with apic=debug and send a report.",
         "CPU: 0 PID: 0 Comm: swapper/0 Not tainted 6.1.194 #1", "Call Trace:", " <TASK>",
         " panic+0x22c/0x47a", " start_kernel+0x2bc/0x325", " </TASK>"]
WARNING_BLOCK = ["[   5.1] ------------[ cut here ]------------",
                 "[   5.1] WARNING: CPU: 1 PID: 9 at kernel/irq/manage.c:1890 free_irq+0x1/0x2",
                 "[   5.1] Call Trace:", "[   5.1] ---[ end trace 0000000000000000 ]---"]


def console(program=PROGRAM, log=LOG, failures=0, qemu=QEMU_OK, before=BOOT):
    return (before + program + [GUEST + "kernel log"] + log + [GUEST + "kernel log end",
            GUEST + "done failures=%d" % failures] + qemu + HOST)


def verdict(lines, modules=1):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "console.log")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        run = subprocess.run(["bash", VERDICT, path, "1500", str(modules)], capture_output=True, text=True)
        return run.returncode, run.stderr


def read_floors():
    """vm/guest/floors.txt: program to its row."""
    floors = {}
    with open(FLOORS) as f:
        for line in f:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            program, counts, floor, by, narrowed = line.split()
            floors[program] = {"counts": counts, "floor": int(floor), "narrowed-by": by,
                               "narrowed-floor": None if narrowed == "-" else int(narrowed)}
    return floors


class VmVerdictTest(unittest.TestCase):
    def test_a_clean_run_passes_without_a_word(self):
        for modules in (0, 1):
            with self.subTest(modules=modules):
                self.assertEqual(verdict(console(), modules), (0, ""))

    def test_each_fault_fails_the_run_and_is_named(self):
        # what, the console, the exit status, what it says (None: nothing),
        # and whether the run loaded the modules when that is not 1.
        kcsan = ["[   6.0] BUG: KCSAN: data-race in kal_x / kal_y", "[   6.0] =========="]
        cases = [
            ("a kernel that panics at boot", BOOT + PANIC + QEMU_OK + HOST, 1,
             "the guest's kernel panicked: Kernel panic - not syncing: IO-APIC + timer doesn't work!"),
            ("a kernel that panics while a program runs", BOOT + PROGRAM[:3] + PANIC + QEMU_OK + HOST, 1,
             "the guest's kernel panicked: Kernel panic"),
            ("a machine past its time", BOOT + PROGRAM[:3] + ["==== vorlan-vm: qemu exit 124"] + HOST, 1,
             "QEMU ended with 124"),
            ("a console with no QEMU exit at all", BOOT + PROGRAM[:3], 1, "QEMU ended with nothing"),
            ("a program that failed", console(program=PROGRAM[:3] + [GUEST + "end mainjob rc=1 at 9.4 s"],
                                              failures=1), 1, "end mainjob rc=1"),
            ("a warning in the kernel's log", console(log=LOG + WARNING_BLOCK), 1,
             "WARNING: CPU: 1 PID: 9 at kernel/irq/manage.c"),
            ("a layer that held something", console(log=LOG[:1] + ["vorlan_kal: held after unload: 1 mutex"]), 1,
             "held after unload: 1 mutex"),
            ("no word from the layer at all", console(log=LOG[:1]), 1, "held nothing after unload: no line"),
            ("a DMA fault on the board", console() + ["boardhost: DMA fault at 0x1000"], 1,
             "the board reported a DMA fault"),
            # Not the verdict's to judge or to fail on.
            ("a run without the modules says nothing of the layer", console(log=LOG[:1]), 0, None, 0),
            ("a data race, left to the debug kernel's script", console(log=LOG + kcsan), 0, None),
            ("a program's output that reads like a report", console(program=PROGRAM[:2] + [
                "edges: WARNING: the kernel refused, as it should"] + PROGRAM[3:]), 0, None),
            ("a warning the guest listed apart as the kernel's own",
             console(program=[GUEST + "the kernel's own warning: " + WARNING_BLOCK[1].split("] ", 1)[1]] + PROGRAM,
                     log=LOG + WARNING_BLOCK), 0, "listed apart by the guest: 1"),
        ]
        for case in cases:
            what, lines, failed, said = case[:4]
            modules = case[4] if len(case) > 4 else 1
            with self.subTest(what):
                status, stderr = verdict(lines, modules)
                self.assertEqual(status, failed, stderr)
                if said is None:
                    self.assertEqual(stderr, "")
                else:
                    self.assertIn(said, stderr)

    def test_a_program_that_did_not_count_its_work_fails(self):
        floors = read_floors()
        families = floors["families"]
        edges = floors["edges"]
        self.assertLess(edges["narrowed-floor"], edges["floor"], "the table's narrowed floor is lower")

        def ran(program, *said, rc=0):
            return ([GUEST + "begin %s at 10.0 s" % program] + list(said) +
                    [GUEST + "end %s rc=%d at 10.1 s" % (program, rc)])

        def count(n, what):
            return "vorlan-guest: counted %d %s" % (n, what)

        narrowed = GUEST + "command line console=ttyS0 no_timer_check vorlan.run=edges vorlan.edges=signal:"
        # what, the programs after the main job, the exit status, what it
        # says (None: nothing), the lines before the boot's programs.
        cases = [
            ("a program that returned at once", ran("families"), 1,
             "families ended without counting what it did"),
            ("a count below the floor", ran("families", count(families["floor"] - 1, "steps")), 1,
             "families counted %d steps, below its floor of %d" % (families["floor"] - 1, families["floor"])),
            ("a count of something else", ran("families", count(families["floor"], "cases")), 1,
             "families counted %d cases, where its floor counts steps" % families["floor"]),
            ("a program with no floor", ran("newcomer", count(1000, "steps")), 1,
             "newcomer has no floor in vm/guest/floors.txt"),
            ("the count of the program before, not its own",
             ran("families", count(families["floor"], "steps")) + ran("edges"), 1,
             "edges ended without counting"),
            ("a count after the program's end", ran("families") + [count(families["floor"], "steps")], 1,
             "families ended without counting"),
            ("a narrowed run below its narrowed floor", ran("edges", count(edges["narrowed-floor"] - 1, "cases")), 1,
             "below its floor of %d (vm/guest/floors.txt, vorlan.edges given)" % edges["narrowed-floor"], [narrowed]),
            # Passes.
            ("a count at the floor", ran("families", count(families["floor"], "steps")), 0, None),
            ("a narrowed run at its narrowed floor", ran("edges", count(edges["narrowed-floor"], "cases")), 0, None,
             [narrowed]),
            ("the shell, which is no program", ran("shell"), 0, None),
            # Its exit code has failed it: the count is not judged on top.
            ("a failed program", ran("families", rc=1), 1, "end families rc=1"),
        ]
        for case in cases:
            what, programs, failed, said = case[:4]
            before = case[4] if len(case) > 4 else []
            with self.subTest(what):
                status, stderr = verdict(console(program=before + PROGRAM + programs, failures=int(
                    any("rc=1" in line for line in programs))))
                self.assertEqual(status, failed, stderr)
                if said is None:
                    self.assertEqual(stderr, "")
                else:
                    self.assertIn(said, stderr)
                    if "rc=1" in said:
                        self.assertNotIn("count", stderr)

    def test_every_program_the_build_makes_has_a_floor(self):
        floors = read_floors()
        with open(GUEST_CMAKE) as f:
            source = "".join(line for line in f if not line.lstrip().startswith("#"))
        made = set(re.findall(r"\b([a-z0-9]+):[A-Za-z$]", source))
        self.assertIn("families32", made)
        self.assertEqual(sorted(floors), sorted(made))
        for program, row in floors.items():
            with self.subTest(program):
                self.assertGreaterEqual(row["floor"], 1)
                if row["narrowed-by"] != "-":
                    self.assertRegex(row["narrowed-by"], r"^vorlan\.[a-z.]+$")
                    self.assertGreaterEqual(row["narrowed-floor"], 1)
                    self.assertLessEqual(row["narrowed-floor"], row["floor"])

    def test_a_panic_is_named_once_before_what_follows_from_it(self):
        status, stderr = verdict(BOOT + PANIC + QEMU_OK + HOST)
        self.assertEqual(status, 1)
        said = stderr.splitlines()
        self.assertEqual(sum("panicked" in line for line in said), 1)
        self.assertIn("panicked", said[0])


if __name__ == "__main__":
    unittest.main()
