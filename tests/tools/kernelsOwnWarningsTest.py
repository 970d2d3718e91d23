"""The host's screen of the guest's kernel log leaves out exactly the
warning blocks a guest program listed apart as the kernel's own, one block
per listed line, and keeps everything else."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FILTER = os.path.join(ROOT, "vm", "image", "kernelsOwnWarnings.awk")
LISTED = "==== vorlan-guest: the kernel's own warning: "
WARNING = "WARNING: CPU: 0 PID: 164 at fs/proc/generic.c:737 remove_proc_entry+0x13b/0x270"
OTHER = "WARNING: CPU: 1 PID: 9 at kernel/irq/manage.c:1890 free_irq+0x1/0x2"


def block(warning, timestamp=""):
    return [
        timestamp + "------------[ cut here ]------------",
        timestamp + "name 'node'",
        timestamp + warning,
        timestamp + "Call Trace:",
        timestamp + " unregister_irq_proc+0x13b/0x20f",
        timestamp + "---[ end trace 0000000000000000 ]---",
    ]


def screen(lines):
    """The console after the filter, and what it took out."""
    with tempfile.TemporaryDirectory() as folder:
        console = os.path.join(folder, "console.log")
        apart = os.path.join(folder, "apart")
        with open(console, "w") as f:
            f.write("\n".join(lines) + "\n")
        kept = subprocess.run(["awk", "-v", "apart=" + apart, "-f", FILTER, console, console],
                              check=True, capture_output=True, text=True).stdout.splitlines()
        taken = open(apart).read().splitlines() if os.path.exists(apart) else []
        return kept, taken


class KernelsOwnWarningsTest(unittest.TestCase):
    def test_blocks_left_out_are_the_listed_ones_one_per_line(self):
        head = ["==== vorlan-guest: kernel log", "vorlan_kal: nothing held"]
        tail = ["==== vorlan-guest: kernel log end"]
        cases = [
            ("listed once, one block", [LISTED + WARNING], [block(WARNING)], 0),
            ("not listed", [], [block(WARNING)], 1),
            ("listed once, the same warning twice", [LISTED + WARNING], [block(WARNING), block(WARNING)], 1),
            ("listed twice, the same warning twice", [LISTED + WARNING] * 2, [block(WARNING), block(WARNING)], 0),
            ("another warning listed", [LISTED + OTHER], [block(WARNING)], 1),
            ("listed, a block and another one", [LISTED + WARNING], [block(OTHER), block(WARNING)], 1),
            ("a console with timestamps", [LISTED + WARNING], [block(WARNING, "[   12.5] ")], 0),
        ]
        for what, listed, blocks, kept_blocks in cases:
            with self.subTest(what):
                lines = listed + head + [line for b in blocks for line in b] + tail
                kept, taken = screen(lines)
                self.assertEqual(sum("cut here" in line for line in kept), kept_blocks)
                self.assertEqual(sum("cut here" in line for line in taken), len(blocks) - kept_blocks)
                # Everything but the blocks taken out stays, in order.
                for line in listed + head + tail:
                    self.assertIn(line, kept)
                self.assertEqual(len(kept) + len(taken), len(lines))

    def test_an_unended_block_stays(self):
        lines = [LISTED + WARNING] + block(WARNING)[:-1]
        kept, taken = screen(lines)
        self.assertEqual(kept, lines)
        self.assertEqual(taken, [])


if __name__ == "__main__":
    unittest.main()
