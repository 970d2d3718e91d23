"""Which kernel the virtual machine boots and the modules are built for
(vm/image/kernel.sh), over made-up kernels fetched into the build folder
(images and headers): the system's own distribution's kernel by default
(6.1 on Debian 12 whatever newer kernel is fetched beside it, 6.12 on
Debian 13), a series' newest release of one distribution (Debian 13's
newer 6.12 is never Debian 12's 6.12), a release or an image named, and a
kernel without headers, without its headers' kbuild, or unknown refused.
A kernel in the machine's /boot, or headers in its /usr/src, are never the
guest's: its kernels come from the build folder only.
Then the scripts that take --kernel: a kernel they cannot find stops them
before they build or boot anything."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
KERNEL = os.path.join(ROOT, "vm", "image", "kernel.sh")

# The releases of the made-up tree: (release, has an image, has headers).
RELEASES = [
    ("6.1.0-57-amd64", True, True),
    ("6.1.0-58-amd64", True, True),
    ("6.1.0-59-amd64", True, False),   # its headers in the machine's /usr/src only
    ("6.1.0-61-amd64", True, "no kbuild"),  # its headers' kbuild not installed
    ("6.12.118+deb12-amd64", True, True),
    ("6.12.119+deb12-amd64", False, True),  # headers without an image
    ("6.13.2-amd64", True, True),
    # Debian 13's, fetched beside Debian 12's: newer, never Debian 12's 6.12.
    ("6.12.121+deb13-amd64", True, True),
    ("6.12.125+deb13-amd64", True, False),
]
# Trees whose release carries no +debNN: the distribution whose sources
# served them, as their fetch recorded it, says whose they are.
RECORDED = {"6.1.0-57-amd64": "deb12", "6.1.0-58-amd64": "deb12", "6.1.0-59-amd64": "deb12",
            "6.1.0-61-amd64": "deb12", "6.13.2-amd64": "deb13"}
# Installed in the machine's /boot only, with headers: never chosen.
BOOT_ONLY = ["6.1.0-60-amd64", "6.12.120+deb12-amd64"]


class KernelChoiceTest(unittest.TestCase):
    # Where the clone is, under the test's scratch folder.
    CLONE = "clone"

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.top = os.path.join(self.tmp.name, self.CLONE)
        self.cache = os.path.join(self.top, "build", "kernels")
        os.makedirs(os.path.join(self.top, "boot"))
        os.makedirs(os.path.join(self.top, "usr", "src"))
        for release, image, headers in RELEASES:
            if image:
                os.makedirs(os.path.join(self.cache, release, "boot"))
                open(os.path.join(self.cache, release, "boot", "vmlinuz-" + release), "w").close()
            if headers:
                # As tools/setup.sh unpacks them: scripts a link into the
                # kbuild, linked in turn to the installed one.
                tree = self.headers(release)
                os.makedirs(tree)
                open(os.path.join(tree, "Makefile"), "w").close()
                os.symlink("../../lib/linux-kbuild-x/scripts", os.path.join(tree, "scripts"))
                os.makedirs(os.path.join(self.cache, release, "usr", "lib"))
                kbuild = os.path.join(self.top, "installed-kbuild")
                os.makedirs(os.path.join(kbuild, "scripts"), exist_ok=True)
                if headers != "no kbuild":
                    os.symlink(kbuild, os.path.join(self.cache, release, "usr", "lib", "linux-kbuild-x"))
            else:
                os.makedirs(os.path.join(self.top, "usr", "src", "linux-headers-" + release))
        for release, distribution in RECORDED.items():
            with open(os.path.join(self.cache, release, "distribution"), "w") as f:
                f.write(distribution + "\n")
        # The system's own release, as /etc/os-release says it.
        self.os_release = {}
        for number in (12, 13):
            self.os_release[number] = os.path.join(self.tmp.name, "os-release-%d" % number)
            with open(self.os_release[number], "w") as f:
                f.write('PRETTY_NAME="Debian GNU/Linux %d"\nVERSION_ID="%d"\nVERSION_CODENAME=%s\n'
                        % (number, number, {12: "bookworm", 13: "trixie"}[number]))
        # A fetch's scratch and a tree it moved aside, each with a newer 6.1
        # release whole inside: never chosen.
        for aside, release in ((".old-4242-6.1.0-62-amd64", "6.1.0-62-amd64"), (".fetch.AbC123", "6.1.0-63-amd64")):
            os.makedirs(os.path.join(self.cache, aside, "boot"))
            open(os.path.join(self.cache, aside, "boot", "vmlinuz-" + release), "w").close()
        for release in BOOT_ONLY:
            open(os.path.join(self.top, "boot", "vmlinuz-" + release), "w").close()
            os.makedirs(os.path.join(self.top, "usr", "src", "linux-headers-" + release))

    def headers(self, release):
        return os.path.join(self.cache, release, "usr", "src", "linux-headers-" + release)

    def tearDown(self):
        self.tmp.cleanup()

    def run_kernel(self, *args, env=None, debian=12):
        environment = dict(os.environ, VORLAN_KERNEL_CACHE=self.cache, VORLAN_OS_RELEASE=self.os_release[debian])
        environment.pop("VORLAN_KERNEL_RELEASE", None)
        environment.update(env or {})
        return subprocess.run([KERNEL, *args], capture_output=True, text=True, env=environment)

    def test_choices(self):
        image = lambda release: os.path.join(self.cache, release, "boot", "vmlinuz-" + release)
        headers = self.headers
        cases = [
            # (arguments, environment, what it prints)
            ((), {}, image("6.1.0-58-amd64")),  # 6.1, not the newest installed
            (("--headers",), {}, headers("6.1.0-58-amd64")),
            (("6.1",), {}, image("6.1.0-58-amd64")),  # the series' newest with headers
            (("6.12",), {}, image("6.12.118+deb12-amd64")),  # 6.12 is not 6.1
            (("--headers", "6.12"), {}, headers("6.12.118+deb12-amd64")),
            (("6.1.0-57-amd64",), {}, image("6.1.0-57-amd64")),
            ((image("6.12.118+deb12-amd64"),), {}, image("6.12.118+deb12-amd64")),
            ((), {"VORLAN_KERNEL_RELEASE": "6.12"}, image("6.12.118+deb12-amd64")),
            (("6.1",), {"VORLAN_KERNEL_RELEASE": "6.12"}, image("6.1.0-58-amd64")),  # the argument wins
            (("--release", "6.12"), {}, "6.12.118+deb12-amd64"),
            (("--release",), {}, "6.1.0-58-amd64"),
            # Named by distribution: on Debian 12 a series alone is its own.
            (("--release", "6.12-deb12"), {}, "6.12.118+deb12-amd64"),
            (("--release", "6.1-deb12"), {}, "6.1.0-58-amd64"),
            (("--release", "6.12-deb13"), {}, "6.12.121+deb13-amd64"),
            (("--headers", "6.12-deb13"), {}, headers("6.12.121+deb13-amd64")),
            (("--release", "6.13-deb13"), {}, "6.13.2-amd64"),
            (("--release", "6.12.121+deb13-amd64"), {}, "6.12.121+deb13-amd64"),
            # On Debian 13: its own 6.12 by default and as 6.12.
            (("--release",), {}, "6.12.121+deb13-amd64", 13),
            (("--release", "6.12"), {}, "6.12.121+deb13-amd64", 13),
            (("--release", "6.12-deb12"), {}, "6.12.118+deb12-amd64", 13),
        ]
        for args, env, expected, *debian in cases:
            with self.subTest(args=args, env=env, debian=debian):
                result = self.run_kernel(*args, env=env, debian=(debian or [12])[0])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), expected)

    def test_refusals(self):
        cases = [
            ("6.2",),                      # no such series
            ("6.1.0-59-amd64",),           # an image without headers fetched
            ("6.1.0-61-amd64",),           # headers without their kbuild
            ("6.12.119+deb12-amd64",),     # headers without an image
            (os.path.join(self.top, "boot", "bzImage"),),  # not a vmlinuz-<release>
            ("6.1.0-60-amd64",),           # installed in /boot, not fetched
            ("6.12.120+deb12-amd64",),
            ("6.1", "6.12"),               # one kernel only
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.run_kernel(*args)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertEqual(result.stdout, "")
        # Debian 13 ships no 6.1: Debian 12's is not taken for one, and the
        # refusal says what is there, by distribution.
        for args in (("6.1",), ("6.1-deb13",), ("6.12-deb11",)):
            with self.subTest(args=args, debian=13):
                result = self.run_kernel("--release", *args, debian=13)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout, "")
                self.assertIn("6.12.121+deb13-amd64 (6.12-deb13)", result.stderr)
                self.assertIn("6.1.0-58-amd64 (6.1-deb12)", result.stderr)

    def test_scripts_that_build_modules_stop_on_a_path_kbuild_cannot_take(self):
        with tempfile.TemporaryDirectory() as scratch:
            build = os.path.join(scratch, "a clone", "build")
            env = dict(os.environ, VORLAN_KERNEL_CACHE=self.cache, VORLAN_BUILD_DIR=build, VORLAN_VM_BUILT="1")
            for command, name in (([os.path.join(ROOT, "tools", "modules.sh"), build], "modules"),
                                  ([os.path.join(ROOT, "tools", "vm.sh"), "mainjob"], "vm")):
                with self.subTest(command=command[0]):
                    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, "")
                    lines = result.stderr.splitlines()
                    self.assertEqual(len(lines), 1, result.stderr)
                    self.assertTrue(lines[0].startswith("%s: the kernel's build cannot take the path %s: it holds a "
                                                        "space; give a build folder elsewhere" % (name, build)), lines)
                    self.assertFalse(os.path.exists(build))

    def test_scripts_stop_on_a_kernel_they_cannot_find(self):
        # Before any build or boot: the build folder is never made.
        with tempfile.TemporaryDirectory() as scratch:
            build = os.path.join(scratch, "build")
            env = dict(os.environ, VORLAN_KERNEL_CACHE=self.cache,
                       VORLAN_BUILD_DIR=build, VORLAN_VM_BUILT="1")
            commands = [
                [os.path.join(ROOT, "tools", "modules.sh"), "--kernel", "6.2", build],
                [os.path.join(ROOT, "tools", "vm.sh"), "--kernel", "6.2", "shell"],
            ]
            for command in commands:
                with self.subTest(command=command[0]):
                    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn("no image of 6.2", result.stderr)
                    self.assertFalse(os.path.exists(build))


class KernelChoiceInAPathWithASpaceTest(KernelChoiceTest):
    """The same, the clone's path holding a space: its kernels' lookup
    split the path, and said nothing was fetched."""
    CLONE = "a clone"


if __name__ == "__main__":
    unittest.main()
