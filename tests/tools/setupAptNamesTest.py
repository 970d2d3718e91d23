"""The names tools/setup.sh gives apt: every one checked against the
system's sources before anything is installed (a missing one stops the
command in one line naming it and what needs it: apt-get would read it as a
pattern and install what matched), each distribution's own kernel's (Debian
13's kbuild, never Debian 12's), and no install that would bring a kernel
image into /boot. The stand-ins are tests/tools/aptStandIns.py's."""
import json
import os
import shutil
import subprocess
import unittest

from aptStandIns import AptStandIns, ROOT, DEPENDS_12, DEBIAN_12, DEBIAN_13, DEBIAN_13_KERNEL, kept


class SetupAptNamesTest(AptStandIns):
    def test_a_name_missing_from_the_sources_stops_before_anything_is_installed(self):
        cases = [
            # (purpose, sources, the names said to be missing)
            # Sources with no Debian kernel: none of its packages, nor the
            # kbuild its headers would name.
            ("package", {k: v for k, v in DEBIAN_13.items() if not k.startswith("linux-")}, ["linux-headers-amd64"]),
            ("kernel", {k: v for k, v in DEBIAN_13.items() if not k.startswith("linux-")},
             ["linux-headers-amd64", "linux-image-amd64", "linux-headers-6.12-amd64", "linux-image-6.12-amd64"]),
            ("run", dict(DEBIAN_12, **{"liblz4-dev": None}), ["liblz4-dev"]),
        ]
        for purpose, sources, missing in cases:
            with self.subTest(purpose=purpose, missing=missing):
                if os.path.exists(self.log):
                    os.remove(self.log)
                result = self.run_setup(purpose, {"sources": {k: v for k, v in sources.items() if v}})
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.installs(), [], result.stderr)
                self.assertEqual(self.calls("apt-get", "download"), [], result.stderr)
                lines = result.stderr.splitlines()
                for name in missing:
                    said = [l for l in lines if l.startswith("tools/setup.sh: " + name + " is not a package of this system's sources; needed by ")]
                    self.assertEqual(len(said), 1, result.stderr)
                    self.assertIn("(tools/packages.txt: ", said[0])
                self.assertIn("nothing was installed", lines[-1])
                if purpose in ("package", "kernel"):
                    self.assertIn("Debian 12 or 13", lines[-1])
                self.assertEqual(self.made(), [], "configured after a missing package")

    def test_only_checked_names_reach_apt_get_install(self):
        # The test build's packages: all but the commands this machine has.
        # The objtool's kbuild is the one Debian 12's own kernel's headers
        # name, at their version.
        result = self.run_setup("test", {"sources": DEBIAN_12, "depends": DEPENDS_12})
        installs = self.installs()
        self.assertEqual(len(installs), 1, result.stdout + result.stderr)
        names = installs[0][installs[0].index("--") + 1:]
        self.assertIn("linux-kbuild-6.1=6.1.194-1", names)
        # That kbuild is also what the fetched 6.1 headers need: each name
        # once, given to apt and said.
        self.assertEqual(len(names), len(set(names)), names)
        said = [l for l in result.stdout.splitlines() if l.startswith("tools/setup.sh: missing ")]
        self.assertEqual(len(said), 1, result.stdout)
        said = said[0][len("tools/setup.sh: missing "):].split(":")[0].split()
        self.assertEqual(len(said), len(set(said)), said)
        # Asked in one look-up for many names, or one by one.
        shown = [n for c in self.calls("apt-cache", "show") for n in c[c.index("--") + 1:]]
        for name in names:
            self.assertIn(name, shown, "%s given to apt-get unchecked" % name)
        updates = [i for i, c in enumerate(self.calls("apt-get")) if "update" in c]
        self.assertTrue(updates and updates[0] < len(self.calls("apt-get")) - 1, "no update before the install")

    def test_each_purpose_installs_what_its_entries_need(self):
        # A machine with everything but clang: the test command's entries
        # configure a clang build (kernel_compiler), as the sanitizer build
        # compiles with it; CI's jobs that run a part of the test build
        # alone, and the commands that build no test, do without it.
        system = self.kernel_system()
        del system["installed"]["clang"]
        for purpose, wanted in (("test", True), ("packaging-install", True), ("sanitize", True),
                                ("kernel-test", False), ("walk", False), ("tsan", False), ("run", False),
                                ("kernel", False), ("package", False)):
            with self.subTest(purpose=purpose):
                self.forget_run()
                result = self.run_setup(purpose, system, hidden=("clang", "clang++"))
                names = [n for c in self.installs() for n in c[c.index("--") + 1:]]
                self.assertEqual("clang" in names, wanted, result.stdout + result.stderr)

    def test_on_debian_13_every_command_gets_debian_13s_own_kernel(self):
        # Its own 6.12 is fetched for the virtual machine, its kbuild (at
        # the headers' version) installed for the driver object's objtool;
        # Debian 12's 6.1 objtool is never asked for, and the 6.12 row that
        # Debian 12 needs beside its own 6.1 asks nothing: nothing lacks.
        system = self.debian_13()
        for purpose, fetched in (("package", False), ("kernel", True), ("test", True), ("sanitize", False)):
            with self.subTest(purpose=purpose):
                for leftover in (self.log, os.path.join(self.tmp.name, "system.json.seen")):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                shutil.rmtree(self.build, ignore_errors=True)
                result = self.run_setup(purpose, system)
                if purpose == "package":
                    # The package's version is read from the clone first.
                    refused = subprocess.run([os.path.join(ROOT, "tools", "gitRefused.sh"), ROOT,
                                              "the package's build"], capture_output=True, text=True)
                    self.assertEqual(refused.returncode, 0, refused.stderr)
                    # The stand-in cmake builds no object: the package's
                    # build, past the set-up, says so.
                    self.assertEqual(result.stderr.splitlines()[-1:], ["no driver object at %s/vorlan_driver.o: "
                                     "tools/setup.sh package BUILD_DIR builds one and the package there, or set "
                                     "DRIVER_OBJECT" % self.build], result.stdout + result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotIn(" lacks ", result.stdout + result.stderr)
                names = [n for c in self.installs() for n in c[c.index("--") + 1:]]
                if purpose != "sanitize":
                    self.assertIn("linux-kbuild-6.12.57+deb13=6.12.57-1", names)
                self.assertEqual([n for n in names if n.partition("=")[0] == "linux-kbuild-6.1"], [])
                for name in names:
                    self.assertFalse(name.startswith(("linux-image", "linux-headers")), "%s installed" % name)
                downloads = [c[-1] for c in self.calls("apt-get", "download")]
                if fetched:
                    self.assertIn("linux-image-6.12.57+deb13-amd64=6.12.57-1", downloads)
                    self.assertEqual(kept(os.path.join(self.build, "kernels")), ["6.12.57+deb13-amd64"])
                    with open(os.path.join(self.build, "kernels", "6.12.57+deb13-amd64", "distribution")) as f:
                        self.assertEqual(f.read(), "deb13\n")
                    self.assertFalse(os.path.exists(os.path.join(self.build, "kernels.unavailable")))
                else:
                    self.assertEqual(downloads, [])
                self.assertNotIn("linux-headers-6.12-amd64", str(self.calls("apt-get")))
                configure = [c for c in self.calls("cmake") if "-B" in c][0]
                self.assertIn("-DVORLAN_SHIPPED_OBJECT_UNAVAILABLE=", configure)
        # With everything installed, a user's next run asks neither root nor
        # apt-get update for the 6.12 row its own kernel already is.
        with self.subTest(purpose="kernel", everything="installed"):
            self.forget_run()
            installed = {k: [v, ""] for k, v in DEBIAN_13_KERNEL.items() if not k.startswith(("linux-image", "linux-headers"))}
            result = self.run_setup("kernel", dict(system, installed=installed, uid=1000))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(self.calls("sudo") + self.calls("apt-get", "update"), [], result.stdout + result.stderr)

    def test_where_the_sources_lack_a_kernel_the_tests_skip_what_needs_it(self):
        # A system whose sources have no Debian kernel at all: the tests'
        # set-up installs everything else, fetches nothing, and leaves the
        # reasons for the entries that need them, naming no release. The
        # commands for those stop (the first test).
        sources = {k: v for k, v in DEBIAN_13.items() if not k.startswith("linux-")}
        for purpose in ("test", "sanitize"):
            with self.subTest(purpose=purpose):
                for leftover in (self.log, os.path.join(self.tmp.name, "system.json.seen")):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                shutil.rmtree(self.build, ignore_errors=True)
                result = self.run_setup(purpose, {"sources": sources})
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                said = [l for l in result.stdout.splitlines() if " lacks " in l]
                self.assertEqual(len(said), 1, result.stdout)
                lacking = "linux-headers-6.12-amd64 linux-headers-amd64 linux-image-6.12-amd64 linux-image-amd64" \
                    if purpose == "test" else "linux-headers-amd64"
                self.assertIn("lacks %s: the tests that need them skip" % lacking, said[0])
                self.assertEqual(result.stderr, "")
                installs = self.installs()
                self.assertEqual(len(installs), 1, result.stdout)
                names = installs[0][installs[0].index("--") + 1:]
                self.assertIn("libgtest-dev", names)
                for name in names:
                    self.assertFalse(name.startswith(("linux-", "kbuild-of")), "%s given to apt" % name)
                self.assertEqual(self.calls("apt-get", "download"), [])
                configure = [c for c in self.calls("cmake") if "-B" in c][0]
                reason = [o for o in configure if o.startswith("-DVORLAN_SHIPPED_OBJECT_UNAVAILABLE=")]
                self.assertEqual(len(reason), 1, configure)
                self.assertIn("has no linux-headers-amd64 (tools/packages.txt: package), whose objtool", reason[0])
                skip = subprocess.run([os.path.join(ROOT, "vm", "image", "kernelsSkip.sh"), self.build],
                                      capture_output=True, text=True)
                if purpose == "test":
                    self.assertEqual(skip.returncode, 0, skip.stderr)
                    self.assertIn("(tools/packages.txt: kernel): the virtual machine boots the kernels a Debian "
                                  "system's sources ship", skip.stdout)
                else:
                    # No kernel is wanted there: no reason left either.
                    self.assertFalse(os.path.exists(os.path.join(self.build, "kernels.unavailable")))

    def test_an_install_that_would_bring_a_kernel_image_stops_before_anything_is_installed(self):
        cases = [
            # (purpose, what a package needs besides, the package, the image it brings)
            # Debian 13's dkms recommends linux-headers-amd64, there 6.12's.
            ("test", {"dh-dkms": "dkms", "dkms": "linux-headers-6.12-amd64"}, "dh-dkms",
             "linux-image-6.12.118+deb12-amd64"),
            ("run", {"liblz4-dev": "liblz4-1, linux-image-amd64"}, "liblz4-dev",
             "linux-image-6.1.0-58-amd64 linux-image-amd64"),
        ]
        for purpose, depends, package, image in cases:
            with self.subTest(purpose=purpose, package=package):
                if os.path.exists(self.log):
                    os.remove(self.log)
                system = {"sources": DEBIAN_12, "depends": dict(DEPENDS_12, **depends)}
                result = self.run_setup(purpose, system)
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.installs(), [], result.stderr)
                self.assertEqual(self.calls("apt-get", "download"), [], result.stderr)
                said = [l for l in result.stderr.splitlines() if "would install the kernel" in l]
                self.assertEqual(said, ["tools/setup.sh: installing %s would install the kernel %s into /boot: "
                                        "nothing was installed (tools/packages.txt)" % (package, image)],
                                 result.stderr)
                self.assertEqual(self.made(), [], "configured after a refused install")

    def test_an_install_that_would_remove_a_package_stops_before_anything_changes(self):
        # apt removes a package that conflicts with one it adds: on a
        # machine that boots Debian's kernel, busybox-static's install
        # removed busybox and rebuilt that kernel's initramfs. The
        # simulation names it; the install itself refuses removals too.
        cases = [
            # (purpose, what a package needs besides, what conflicts with what, the package, what it removes)
            ("kernel", {}, {"g++-multilib": ["busybox"]}, "g++-multilib", "busybox"),
            ("run", {"liblz4-dev": "liblz4-1"}, {"liblz4-1": ["lz4-legacy", "busybox"]}, "liblz4-dev",
             "busybox lz4-legacy"),
        ]
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if k not in ("g++-multilib", "liblz4-dev")}
        installed.update({"busybox": ["1:1.35.0-4", ""], "lz4-legacy": ["1", ""]})
        for purpose, depends, conflicts, package, removed in cases:
            with self.subTest(purpose=purpose, package=package):
                self.forget_run()
                system = {"sources": DEBIAN_12, "depends": dict(DEPENDS_12, **depends), "installed": installed,
                          "conflicts": conflicts}
                result = self.run_setup(purpose, system)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(self.installs(), [], result.stderr)
                self.assertEqual(self.calls("removed"), [], result.stderr)
                self.assertEqual(self.calls("apt-get", "download"), [], result.stderr)
                self.assertEqual(result.stderr.splitlines()[-1],
                                 "tools/setup.sh: installing %s would remove %s, which this machine has "
                                 "(apt-get install -s says so): these commands never remove a package, so nothing "
                                 "was installed or removed (tools/packages.txt)" % (package, removed))
                self.assertEqual(self.made(), [], "configured after a refused install")

    def test_apt_is_told_to_add_only(self):
        # The install and the line an administrator is given alike: no
        # Recommends, and a removal refused by apt itself.
        switches = ["--no-install-recommends", "--no-remove"]
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if k != "liblz4-dev"}
        result = self.run_setup("run", {"sources": DEBIAN_12, "installed": installed})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(self.installs()), 1, result.stderr)
        for switch in switches:
            self.assertIn(switch, self.installs()[0])
        self.assertIn("none removed, and nothing under /boot changes", result.stdout)
        self.forget_run()
        result = self.run_setup("run", {"sources": DEBIAN_12, "installed": installed, "uid": 1000}, sudo=False)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        line = result.stderr.splitlines()[-1]
        self.assertIn("apt-get install %s liblz4-dev" % " ".join(switches), line)


if __name__ == "__main__":
    unittest.main()
