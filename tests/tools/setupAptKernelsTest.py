"""The guest's kernels, as tools/setup.sh fetches them: downloaded and
unpacked into the build folder, never installed, only what their headers
need besides installed; a fetch that fails or is stopped leaves only whole
kernels, and a disk too full for one is said before anything is
downloaded. The stand-ins are tests/tools/aptStandIns.py's."""
import os
import shutil
import signal
import subprocess
import time
import unittest

from aptStandIns import AptStandIns, ROOT, SETUP, DEPENDS_12, DEBIAN_12, as_at_a_terminal, kept


class SetupAptKernelsTest(AptStandIns):
    def test_the_guests_kernels_are_fetched_into_the_build_folder_not_installed(self):
        # A machine with none of the kernels' packages: Debian 12's 6.12
        # headers depend on their image, so installing them would put a
        # kernel into /boot. Images and headers are fetched, and only what
        # the headers need besides (kbuild, compiler) installed.
        debs = self.kernel_debs()
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if "linux-" not in k and k != "gcc-12"}
        system = {"sources": DEBIAN_12, "depends": DEPENDS_12, "installed": installed, "debs": debs}
        result = self.run_setup("kernel", system)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(self.installs()), 1, result.stdout + result.stderr)
        install = self.installs()[0]
        self.assertEqual(sorted(install[install.index("--") + 1:]),
                         sorted(["gcc-12", "linux-base", "linux-compiler-gcc-12-x86", "linux-kbuild-6.1=6.1.194-1",
                                 "linux-kbuild-6.12.118+deb12=6.12.118-1~deb12u1"]))
        brought = [name for call in self.calls("brought") for name in call]
        self.assertEqual([n for n in brought if n.startswith(("linux-image-", "linux-headers-"))], [], brought)
        # Each release's own upload, by exact name and version, as the user.
        self.assertEqual(sorted(c[-1] for c in self.calls("apt-get", "download")),
                         ["linux-headers-6.1.0-58-amd64=6.1.194-1", "linux-headers-6.1.0-58-common=6.1.194-1",
                          "linux-headers-6.12.118+deb12-amd64=6.12.118-1~deb12u1",
                          "linux-headers-6.12.118+deb12-common=6.12.118-1~deb12u1",
                          "linux-image-6.1.0-58-amd64=6.1.194-1",
                          "linux-image-6.12.118+deb12-amd64=6.12.118-1~deb12u1"])
        for release, common, kbuild in (("6.1.0-58-amd64", "linux-headers-6.1.0-58-common", "linux-kbuild-6.1"),
                                        ("6.12.118+deb12-amd64", "linux-headers-6.12.118+deb12-common",
                                         "linux-kbuild-6.12.118+deb12")):
            with self.subTest(release=release):
                tree = os.path.join(self.build, "kernels", release)
                self.assertTrue(os.path.isfile(os.path.join(tree, "boot", "vmlinuz-" + release)), result.stdout)
                self.assertTrue(os.path.isfile(os.path.join(tree, "lib", "modules", release, "modules.order")))
                self.assertFalse(os.path.exists(os.path.join(tree, "lib", "modules", release, "kernel")),
                                 "the image's modules were unpacked too")
                self.assertFalse(os.path.lexists(os.path.join(tree, "lib", "modules", release, "build")),
                                 "a link to the machine's /usr/src was unpacked")
                headers = os.path.join(tree, "usr", "src", "linux-headers-" + release)
                # The unpacked common headers' Makefile, wherever the build
                # folder is, not the machine's /usr/src.
                with open(os.path.join(headers, "Makefile")) as f:
                    makefile = f.read()
                self.assertNotIn("/usr/src", makefile)
                # What it includes, as make reads it there.
                with open(os.path.join(headers, "probe.mk"), "w") as f:
                    f.write(makefile.replace("include ", "common := ") + "shown:\n\t@echo $(common)\n")
                included = subprocess.run(["make", "-s", "-C", headers, "-f", "probe.mk", "shown"],
                                          capture_output=True, text=True).stdout.strip()
                self.assertEqual(os.path.realpath(included),
                                 os.path.join(os.path.realpath(tree), "usr", "src", common, "Makefile"))
                self.assertEqual(os.readlink(os.path.join(tree, "usr", "lib", kbuild)), "/usr/lib/" + kbuild)
                self.assertEqual(os.path.realpath(os.path.join(headers, "scripts")),
                                 os.path.realpath(os.path.join("/usr/lib", kbuild, "scripts")))
        self.assertEqual(kept(os.path.join(self.build, "kernels")), ["6.1.0-58-amd64", "6.12.118+deb12-amd64"])
        # Root (sudo, for a user who is not root) only for the lists and the
        # install, never for a download.
        self.assertEqual([c for c in self.calls("sudo") if "download" in c], [])
        # Once there, with what the headers need installed, not fetched
        # again and no root asked for: every boot of tools/vm.sh runs this.
        for name in install[install.index("--") + 1:]:
            installed[name.partition("=")[0]] = [name.partition("=")[2] or "1", ""]
        before = len(self.calls("apt-get"))
        sudo_before = len(self.calls("sudo"))
        result = self.run_setup("kernel", dict(system, installed=installed))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(self.calls("apt-get")), before)
        self.assertEqual(len(self.calls("sudo")), sudo_before)

    def test_the_guests_busybox_is_unpacked_into_the_build_folder_not_installed(self):
        # busybox-static conflicts with busybox, which a machine that boots
        # Debian's kernel has: installed, it removed that one. A static
        # busybox on the PATH serves as it is; else the package is fetched
        # and unpacked, and the machine's own busybox stays.
        debs = dict(self.kernel_debs(), **{"busybox-static": self.busybox_deb()})
        for where, static, fetched in (("the PATH's busybox is not static", False, True),
                                       ("the PATH's busybox is static", True, False)):
            with self.subTest(where=where):
                self.forget_run()
                self.busybox_on_path(static)
                installed = {k: [v, ""] for k, v in DEBIAN_12.items() if k != "busybox-static"}
                installed["busybox"] = ["1:1.35.0-4", ""]
                system = {"sources": DEBIAN_12, "depends": DEPENDS_12, "installed": installed,
                          "conflicts": {"busybox-static": ["busybox"]},
                          "debs": debs}
                result = self.run_setup("kernel", system)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.installs(), [], result.stdout)
                self.assertEqual(self.calls("removed"), [])
                self.assertEqual("busybox-static" in [c[-1] for c in self.calls("apt-get", "download")], fetched,
                                 result.stdout)
                unpacked = os.path.join(self.build, "unpacked", "busybox-static", "bin", "busybox")
                self.assertEqual(os.path.exists(unpacked), fetched)
                self.assertEqual("is not installed" in result.stdout, fetched, result.stdout)
                found = subprocess.run([os.path.join(ROOT, "tools", "unpacked.sh"), "find", self.build, "busybox"],
                                       env=self.setup_env(system), capture_output=True, text=True)
                self.assertEqual(found.stdout.strip(),
                                 unpacked if fetched else os.path.join(self.stubs, "busybox"), found.stderr)

    def test_a_fetch_that_fails_or_is_stopped_leaves_only_whole_kernels(self):
        # 6.12's common headers fail to download, or the download is
        # stopped with Ctrl-C: 6.1, fetched before it, stays; nothing
        # half-unpacked is left in the build folder for the next run.
        common = "linux-headers-6.12.118+deb12-common"
        every_deb = self.kernel_debs()
        for stop in ("a failed download", "Ctrl-C"):
            with self.subTest(stop=stop):
                if os.path.exists(self.build):
                    shutil.rmtree(self.build)
                debs = dict(every_deb)
                installed = {k: [v, ""] for k, v in DEBIAN_12.items() if "linux-" not in k and k != "gcc-12"}
                system = {"sources": DEBIAN_12, "depends": DEPENDS_12, "installed": installed, "debs": debs}
                if stop == "Ctrl-C":
                    system["download_hangs"] = common
                else:
                    del debs[common]
                env = self.setup_env(system)
                path = env["FAKE_SYSTEM"]
                setup = subprocess.Popen(["bash", SETUP, "kernel", self.build], env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, start_new_session=True,
                                         preexec_fn=as_at_a_terminal)
                if stop == "Ctrl-C":
                    for _ in range(600):
                        if os.path.exists(path + ".downloading") or setup.poll() is not None:
                            break
                        time.sleep(0.1)
                    # As a terminal sends it: to the whole foreground group.
                    os.killpg(setup.pid, signal.SIGINT)
                out, err = setup.communicate(timeout=120)
                self.assertNotEqual(setup.returncode, 0, out + err)
                kernels = os.path.join(self.build, "kernels")
                self.assertEqual(kept(kernels), ["6.1.0-58-amd64"], out + err)
                self.assertTrue(os.path.isfile(os.path.join(kernels, "6.1.0-58-amd64", "version")))

    def test_a_full_disk_is_said_before_anything_is_downloaded(self):
        # 6.1's real sizes: its peak (108,085 KB) does not fit in 100 MB,
        # nor in 3 KB less than it, which never reads as what it needs.
        sizes = {"linux-image-6.1.0-58-amd64": [70749784, 401141], "linux-headers-6.1.0-58-amd64": [1935164, 4243],
                 "linux-headers-6.1.0-58-common": [10633492, 57318]}
        system = self.kernel_system(sizes=sizes)
        for free_kb, has in ((100 * 1024, "100 MB"), (108085 - 3, "105 MB")):
            with self.subTest(free_kb=free_kb):
                if os.path.exists(self.log):
                    os.remove(self.log)
                result = self.run_setup("kernel", dict(system, free_kb=free_kb))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(self.calls("apt-get", "download"), [])
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertRegex(lines[0], r"fetching 6\.1\.0-58-amd64 needs 106 MB free in .* it has %s: nothing was "
                                           r"fetched" % has)
        with self.subTest(free_kb=108085):
            result = self.run_setup("kernel", dict(system, free_kb=108085))
            self.assertNotIn("needs 106 MB", result.stderr)


if __name__ == "__main__":
    unittest.main()
