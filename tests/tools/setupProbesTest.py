"""What tools/setup.sh takes for missing when it runs on a user's PATH.
Debian keeps the system's own programs (dkms, modinfo, depmod, debootstrap)
in the sbin folders, which a user's PATH leaves out: a program of
tools/packages.txt that is installed there must not be installed again,
through sudo, at every run. apt-get, sudo and cmake are stand-ins that
write down what they were asked and do nothing."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SETUP = os.path.join(ROOT, "tools", "setup.sh")
PACKAGES = os.path.join(ROOT, "tools", "packages.txt")

USER_PATH = ["/usr/local/bin", "/usr/bin", "/bin"]
SBIN = ["/usr/local/sbin", "/usr/sbin", "/sbin"]

STUBS = {
    # A download (the guest's kernels) leaves a package holding only the
    # image's name, or a headers package only its tree's Makefile; the
    # guest's static busybox (downloaded where the machine has none, as a
    # machine that boots Debian's kernel has only the dynamic one) a static
    # program that exits.
    "apt-get": r'''#!/bin/sh
echo "$*" >>"$STUB_LOG"
case " $* " in
*" download "*)
  for last; do :; done
  package="${last%%=*}"
  scratch="$(mktemp -d)"
  mkdir -p "$scratch/DEBIAN" "$scratch/boot"
  printf 'Package: %s\nVersion: 1\nArchitecture: amd64\nMaintainer: n <n@example.org>\nDescription: d\n' "$package" >"$scratch/DEBIAN/control"
  : >"$scratch/boot/vmlinuz-${package#linux-image-}"
  case "$package" in
  linux-headers-*) mkdir -p "$scratch/usr/src/$package"; : >"$scratch/usr/src/$package/Makefile" ;;
  busybox-static)
    mkdir -p "$scratch/usr/bin"
    echo 'void _start(void) { for (;;) __asm__ volatile ("syscall" : : "a"(60), "D"(0)); }' |
      cc -x c -static -nostdlib -o "$scratch/usr/bin/busybox" - ;;
  esac
  dpkg-deb --root-owner-group -b "$scratch" "./$package.deb" >/dev/null
  rm -rf "$scratch" ;;
esac
''',
    # Lets a user who is not root run anything as root without a password
    # (sudo -n -l COMMAND answers yes), then runs it as itself.
    "sudo": '#!/bin/sh\nlist=0\nwhile [ "${1#-}" != "$1" ]; do [ "$1" != -l ] || list=1; [ "$1" != -- ] || { shift; break; }; '
            'shift; done\n[ "$list" = 0 ] || exit 0\nexec "$@"\n',
    "cmake": "#!/bin/sh\nexit 0\n",
    # The machine's busybox is the dynamic one that Debian's kernel brings
    # (through initramfs-tools), whatever this machine has: not the static
    # program the guest needs.
    "busybox": "#!/bin/sh\nexit 1\n",
}


def found_in(name, folders):
    return any(os.access(os.path.join(folder, name), os.X_OK) for folder in folders)


def sbin_only_programs():
    """(package, program) of every 'command' probe whose program this
    machine has in an sbin folder only."""
    pairs = []
    with open(PACKAGES) as listing:
        for line in listing:
            fields = line.split()
            if not fields or fields[0].startswith("#") or len(fields) < 4 or fields[2] != "command":
                continue
            package, program = fields[0], fields[3]
            if found_in(program, SBIN) and not found_in(program, USER_PATH):
                pairs.append((package, program))
    return pairs


class SetupProbesTest(unittest.TestCase):
    def test_sbin_programs_are_not_installed_again_on_a_users_path(self):
        pairs = sbin_only_programs()
        if not pairs:
            self.skipTest("no program of tools/packages.txt is installed in an sbin folder only")
        with tempfile.TemporaryDirectory() as tmp:
            stubs = os.path.join(tmp, "stubs")
            os.makedirs(stubs)
            for name, text in STUBS.items():
                path = os.path.join(stubs, name)
                with open(path, "w") as stub:
                    stub.write(text)
                os.chmod(path, 0o755)
            log = os.path.join(tmp, "apt-get.log")
            env = {
                "PATH": ":".join([stubs] + USER_PATH),
                "HOME": tmp,
                "STUB_LOG": log,
                "LANG": "C.UTF-8",
            }
            # packaging-install asks for every command the packaging
            # entries and the install test use.
            result = subprocess.run(
                ["bash", SETUP, "packaging-install", os.path.join(tmp, "build")],
                env=env, capture_output=True, text=True, timeout=600)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            asked = []
            if os.path.exists(log):
                with open(log) as calls:
                    for call in calls:
                        words = call.split()
                        if "install" in words:
                            asked += words[words.index("install") + 1:]
            for package, program in pairs:
                with self.subTest(package=package, program=program):
                    self.assertNotIn(package, asked,
                                     f"{program} is installed in an sbin folder, yet setup.sh installed {package} again")


if __name__ == "__main__":
    unittest.main()
