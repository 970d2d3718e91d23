"""The guest's RAM is a file that QEMU and the board's host process both
map (vm/image/guestRam.sh). It is made whole before the boot where there is
room for it: /dev/shm, else the temporary folder, said in a line; where no
folder has room the run is refused, naming what each had and how to give
it more, rather than QEMU dying of SIGBUS when the guest reaches a page
that did not fit. Reserving is shown with stand-ins for fallocate and df
over made-up free space, and once for real in a folder of the test's own.

The hosted workflow's container gives /dev/shm what the jobs' boots need:
the guest's RAM times the most machines a job boots at once
(tests/kernel/machinesAtOnce.sh), both asked of the scripts that boot
them; Docker's own 64 MiB held a tenth of one machine."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GUEST_RAM = os.path.join(ROOT, "vm", "image", "guestRam.sh")
AT_ONCE = os.path.join(ROOT, "tests", "kernel", "machinesAtOnce.sh")
WORKFLOW = os.path.join(ROOT, ".github", "workflows", "ci.yml")
SHM = "/dev/shm"

# fallocate and df over made-up free space: a folder in FAKE_FULL has no
# room (fallocate says so, after making the empty file as the real one
# does), one in FAKE_UNSUPPORTED cannot reserve, one in FAKE_ROOM has room
# (a sparse file stands for the reserved one); FAKE_FREE gives df's answer
# (FOLDER=MIB, ;-separated). Anything else goes to the real tools.
FALLOCATE = r'''#!/usr/bin/env bash
file="${@: -1}"
dir="${file%/*}"
case ";${FAKE_FULL:-};" in *";$dir;"*) : >"$file"; echo "fallocate: fallocate failed: No space left on device" >&2; exit 1 ;; esac
case ";${FAKE_UNSUPPORTED:-};" in *";$dir;"*) : >"$file"; echo "fallocate: fallocate failed: Operation not supported" >&2; exit 1 ;; esac
case ";${FAKE_ROOM:-};" in *";$dir;"*) truncate -s "$2" "$file"; exit ;; esac
exec /usr/bin/fallocate "$@"
'''
DF = r'''#!/usr/bin/env bash
dir="${@: -1}"
IFS=';' read -ra free <<<"${FAKE_FREE:-}"
for entry in "${free[@]}"; do
  if [[ ${entry%=*} == "$dir" ]]; then
    echo "Filesystem 1048576-blocks Used Available Capacity Mounted on"
    echo "tmpfs 64 1 ${entry##*=} 99% $dir"
    exit 0
  fi
done
exec /usr/bin/df "$@"
'''


def ram_mib():
    return int(subprocess.run([GUEST_RAM, "--size"], capture_output=True, text=True, check=True).stdout)


def mib(size):
    """Docker's size (--shm-size): a number with an optional unit, each
    1024 of the one before it."""
    found = re.fullmatch(r"(\d+(?:\.\d+)?)\s*([kmgt]?)(?:i?b)?", size.strip(), re.I)
    if not found:
        raise AssertionError(f"{size!r} is no size Docker takes")
    power = "bkmgt".index((found.group(2) or "b").lower())
    return float(found.group(1)) * 1024 ** power / 1024 ** 2


class GuestRamFileTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        for name, text in (("fallocate", FALLOCATE), ("df", DF)):
            with open(os.path.join(self.bin, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(self.bin, name), 0o755)
        self.tmp = os.path.join(self.folder, "tmp")
        os.mkdir(self.tmp)
        self.size = ram_mib()
        # A name of this test's own: /dev/shm is the machine's.
        self.name = "vorlan-vm-test." + os.path.basename(self.folder)

    def make(self, **env):
        environment = {k: v for k, v in os.environ.items() if not k.startswith(("FAKE_", "VORLAN_VM_RAM_DIR"))}
        environment.update(PATH=self.bin + ":" + environment["PATH"], TMPDIR=self.tmp, **env)
        run = subprocess.run([GUEST_RAM, "make", self.name], capture_output=True, text=True, env=environment)
        made = run.stdout.strip()
        if made:
            self.addCleanup(lambda: os.path.exists(made) and os.remove(made))
        return run.returncode, made, run.stderr

    def left(self, *folders):
        return [os.path.join(d, n) for d in folders for n in os.listdir(d) if n.startswith(self.name)]

    def test_the_size_is_whole_mib(self):
        self.assertGreater(self.size, 0)

    def test_the_file_goes_where_there_is_room_and_a_move_is_said(self):
        # what, the environment, where the file goes (None: refused), what
        # the line says (None: nothing), the folders the file must not be left in.
        chosen = os.path.join(self.folder, "chosen")
        os.mkdir(chosen)
        shm_free = f"{SHM}=63"
        cases = [
            ("/dev/shm with room", dict(FAKE_ROOM=SHM), SHM, None, [self.tmp]),
            ("/dev/shm full: the temporary folder, said",
             dict(FAKE_FULL=SHM, FAKE_FREE=shm_free), self.tmp,
             [f"vm: the guest's {self.size} MiB of RAM is a file in {self.tmp}: {SHM} has 63 MiB free",
              "--shm-size"], [SHM]),
            ("no folder with room: refused, each one's free space named",
             dict(FAKE_FULL=f"{SHM};{self.tmp}", FAKE_FREE=f"{shm_free};{self.tmp}=20"), None,
             [f"vm: no room for the guest's {self.size} MiB of RAM",
              f"{SHM} has 63 MiB free, {self.tmp} has 20 MiB free", "--shm-size", "VORLAN_VM_RAM_DIR"],
             [SHM, self.tmp]),
            ("the folder named has room: there, nothing said", dict(VORLAN_VM_RAM_DIR=chosen), chosen, None,
             [SHM, self.tmp]),
            ("the folder named is full: refused, no other tried",
             dict(VORLAN_VM_RAM_DIR=chosen, FAKE_FULL=chosen, FAKE_ROOM=SHM, FAKE_FREE=f"{chosen}=3"), None,
             [f"no room for the guest's {self.size} MiB of RAM", f"{chosen} has 3 MiB free"], [SHM, self.tmp, chosen]),
            ("the folder named is none", dict(VORLAN_VM_RAM_DIR=os.path.join(self.folder, "none")), None,
             [os.path.join(self.folder, "none") + " is no folder this user can write to"], [SHM, self.tmp]),
            ("no reserving there, but room", dict(FAKE_UNSUPPORTED=SHM, FAKE_FREE=f"{SHM}={self.size}"), SHM, None,
             [self.tmp]),
            ("no reserving there, nor room", dict(FAKE_UNSUPPORTED=SHM, FAKE_FREE=f"{SHM}={self.size - 1}"), self.tmp,
             [f"{SHM} has {self.size - 1} MiB free"], [SHM]),
        ]
        for what, env, where, said, not_in in cases:
            with self.subTest(what):
                status, made, stderr = self.make(**env)
                if where is None:
                    self.assertEqual((status, made), (1, ""), stderr)
                else:
                    self.assertEqual((status, made), (0, os.path.join(where, self.name + ".ram")), stderr)
                if said is None:
                    self.assertEqual(stderr, "")
                else:
                    self.assertEqual(len(stderr.splitlines()), 1, stderr)
                    for words in said:
                        self.assertIn(words, stderr)
                self.assertEqual(self.left(*not_in), [])
                if made:
                    os.remove(made)

    def test_the_whole_file_is_reserved_before_the_boot(self):
        chosen = os.path.join(self.folder, "chosen")
        os.mkdir(chosen)
        status, made, stderr = self.make(VORLAN_VM_RAM_DIR=chosen)
        self.assertEqual(status, 0, stderr)
        stat = os.stat(made)
        self.assertEqual(stat.st_size, self.size << 20)
        self.assertGreaterEqual(stat.st_blocks * 512, self.size << 20, "the file is sparse: nothing reserved")

    def test_usage(self):
        for args in ([], ["make"], ["make", "a/b"], ["make", "a", "b"], ["other"]):
            with self.subTest(args=args):
                run = subprocess.run([GUEST_RAM, *args], capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertIn("usage: vm/image/guestRam.sh", run.stderr)


def workflow_container():
    """The workflow's container: its image and its options (None where it
    is given as an image alone)."""
    with open(WORKFLOW, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = [i for i, line in enumerate(lines) if re.match(r"^\s+container:", line)]
    if len(found) != 1:
        raise AssertionError(f"the workflow has {len(found)} container: keys, where its one job has one")
    line = lines[found[0]]
    value = line.split(":", 1)[1].strip()
    if value:
        return value, None
    indent = len(line) - len(line.lstrip())
    fields = {}
    for line in lines[found[0] + 1:]:
        if line.strip() and len(line) - len(line.lstrip()) <= indent:
            break
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return fields.get("image"), fields.get("options")


def workflow_env(name):
    with open(WORKFLOW, encoding="utf-8") as f:
        found = re.findall(rf"^\s+{name}:\s*['\"]?([^'\"\s]+)", f.read(), re.M)
    return found[0] if found else None


class WorkflowSharedMemoryTest(unittest.TestCase):
    def test_the_container_gives_the_boots_the_shared_memory_they_need(self):
        # The most machines a job boots at once, on any runner's cores (the
        # workflow's own count, where it gives one): the one container is
        # every matrix job's.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "VORLAN_VM_AT_ONCE"))}
        env["OMP_NUM_THREADS"] = "4096"
        given = workflow_env("VORLAN_VM_AT_ONCE")
        if given:
            env["VORLAN_VM_AT_ONCE"] = given
        machines = int(subprocess.run([AT_ONCE], capture_output=True, text=True, env=env, check=True).stdout)
        need = machines * ram_mib()
        image, options = workflow_container()
        self.assertEqual(image, "debian:12")
        sizes = re.findall(r"--shm-size(?:=|\s+)(\S+)", options or "")
        self.assertEqual(len(sizes), 1, f"the workflow's container ({image}, options {options!r}) sets no "
                         f"--shm-size: its /dev/shm is Docker's 64 MiB, where {machines} machine(s) at once "
                         f"need {need} MiB")
        self.assertGreaterEqual(mib(sizes[0]), need, f"--shm-size={sizes[0]}: {machines} machine(s) at once "
                                f"need {need} MiB")

    def test_sizes_as_docker_reads_them(self):
        for size, want in (("2g", 2048), ("3G", 3072), ("512m", 512), ("1gb", 1024), ("2GiB", 2048),
                           ("1073741824", 1024), ("1048576k", 1024)):
            with self.subTest(size=size):
                self.assertEqual(mib(size), want)
        with self.assertRaises(AssertionError):
            mib("lots")


if __name__ == "__main__":
    unittest.main()
