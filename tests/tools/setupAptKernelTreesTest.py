"""The kernels' trees vm/image/fetchKernel.sh keeps in a build folder: a
release replaced whole or not at all (two fetches at once, a fetch stopped
while the new tree moves in), an older release of a series removed unless a
run uses it, and two distributions' releases of a series side by side. The
stand-ins are tests/tools/aptStandIns.py's."""
import fcntl
import os
import shutil
import signal
import subprocess
import time
import unittest

from aptStandIns import AptStandIns, FETCH, DEBIAN_13, as_at_a_terminal, kept


class SetupAptKernelTreesTest(AptStandIns):
    def fetch(self, env):
        return subprocess.Popen([FETCH, os.path.join(self.build, "kernels"), "6.1.0-58-amd64", "6.1.194-1",
                                 "linux-headers-6.1.0-58-common"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True,
                                preexec_fn=as_at_a_terminal)

    def older_version(self, release="6.1.0-58-amd64", version="6.1.193-1"):
        """A whole tree of RELEASE at VERSION, with a file the new one lacks."""
        tree = os.path.join(self.build, "kernels", release)
        for folder in ("boot", os.path.join("usr", "src", "linux-headers-" + release)):
            os.makedirs(os.path.join(tree, folder))
        for name in ("boot/vmlinuz-" + release, "usr/src/linux-headers-%s/Makefile" % release, "old-only"):
            open(os.path.join(tree, name), "w").close()
        with open(os.path.join(tree, "version"), "w") as f:
            f.write(version + "\n")
        return tree

    def assert_whole(self, version, out=""):
        kernels = os.path.join(self.build, "kernels")
        self.assertEqual(kept(kernels), ["6.1.0-58-amd64"], out)
        tree = os.path.join(kernels, "6.1.0-58-amd64")
        with open(os.path.join(tree, "version")) as f:
            self.assertEqual(f.read().strip(), version, out)
        self.assertEqual(sorted(os.listdir(tree)), ["boot", "distribution", "lib", "usr", "version"] if version == "6.1.194-1"
                         else ["boot", "old-only", "usr", "version"], out)

    def test_a_release_is_replaced_whole_or_not_at_all(self):
        system = self.kernel_system()
        with self.subTest(case="two fetches at once over an older version"):
            self.older_version()
            env = self.setup_env(system)
            fetches = [self.fetch(env), self.fetch(env)]
            said = [f.communicate(timeout=120) for f in fetches]
            self.assertEqual([f.returncode for f in fetches], [0, 0], said)
            self.assert_whole("6.1.194-1", said)
            self.assertEqual(len(self.calls("apt-get", "download")), 3)
        for stop in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(case="stopped while the new tree moves in", stop=stop):
                shutil.rmtree(self.build)
                self.older_version()
                env = self.setup_env(dict(system, mv_hangs=2))
                fetch = self.fetch(env)
                for _ in range(600):
                    if os.path.exists(env["FAKE_SYSTEM"] + ".moving") or fetch.poll() is not None:
                        break
                    time.sleep(0.1)
                os.killpg(fetch.pid, stop)
                out, err = fetch.communicate(timeout=120)
                if stop == signal.SIGINT:
                    # The two renames are not split: the new tree is in.
                    self.assertEqual(fetch.returncode, 0, out + err)
                    self.assert_whole("6.1.194-1", out + err)
                    continue
                # Killed between them: the next fetch puts the old one back,
                # even when its own download then fails.
                self.assertNotIn("6.1.0-58-amd64", kept(os.path.join(self.build, "kernels")))
                failing = dict(system, debs={})
                fetch = self.fetch(self.setup_env(failing))
                out, err = fetch.communicate(timeout=120)
                self.assertEqual(fetch.returncode, 1, out + err)
                self.assertIn("put back", err)
                self.assert_whole("6.1.193-1", out + err)
                fetch = self.fetch(self.setup_env(system))
                out, err = fetch.communicate(timeout=120)
                self.assertEqual(fetch.returncode, 0, out + err)
                self.assert_whole("6.1.194-1", out + err)

    def test_a_newer_release_removes_the_older_one_of_its_series(self):
        # 6.1.0-57 and its modules' build go with 6.1.0-58's fetch, unless a
        # run uses it; 6.12's release is another series and stays.
        older = self.older_version("6.1.0-57-amd64", "6.1.190-1")
        other = self.older_version("6.12.118+deb12-amd64", "6.12.118-1~deb12u1")
        modules = os.path.join(self.build, "kernel", "6.1.0-57-amd64")
        os.makedirs(modules)
        env = self.setup_env(self.kernel_system())
        with open(os.path.join(older, "version")) as in_use:
            fcntl.flock(in_use, fcntl.LOCK_SH)
            out, err = self.fetch(env).communicate(timeout=120)
            self.assertIn("kept %s, older than 6.1.0-58-amd64: another run uses it" % older, err)
            self.assertTrue(os.path.isdir(older))
        out, err = self.fetch(env).communicate(timeout=120)
        self.assertIn("removed 6.1.0-57-amd64", out)
        self.assertFalse(os.path.exists(older) or os.path.exists(modules))
        self.assertEqual(kept(os.path.join(self.build, "kernels")), ["6.1.0-58-amd64", "6.12.118+deb12-amd64"])
        self.assertTrue(os.path.exists(os.path.join(other, "old-only")))

    def test_two_distributions_kernels_of_a_series_stay_side_by_side(self):
        # A host with Debian 12's 6.12 fetched fetches Debian 13's (its own
        # sources' or a Debian 13 root's): another distribution's release is
        # not older, only other, and stays; Debian 13's own older upload
        # goes, and so does the one fetched before a newer upload (the
        # upload after the fetch). Each tree records whose it is.
        kernels = os.path.join(self.build, "kernels")
        twelve = self.older_version("6.12.118+deb12-amd64", "6.12.118-1~deb12u1")
        with open(os.path.join(twelve, "distribution"), "w") as f:
            f.write("deb12\n")
        self.older_version("6.12.57+deb13-amd64", "6.12.57-1")
        sources, debs = dict(DEBIAN_13), {}
        for release, version in (("6.12.121+deb13-amd64", "6.12.121-1"), ("6.12.125+deb13-amd64", "6.12.125-1")):
            common = "linux-headers-%s-common" % release.replace("-amd64", "")
            for package in ("linux-image-" + release, "linux-headers-" + release, common):
                sources[package] = version
            debs["linux-image-" + release] = self.make_deb("linux-image-" + release, release)
            debs.update(self.make_headers_debs(release, common, "linux-kbuild-" + release.replace("-amd64", "")))
        env = self.setup_env({"sources": sources, "debs": debs})
        for release, version, gone in (("6.12.121+deb13-amd64", "6.12.121-1", "6.12.57+deb13-amd64"),
                                       ("6.12.125+deb13-amd64", "6.12.125-1", "6.12.121+deb13-amd64")):
            with self.subTest(release=release):
                common = "linux-headers-%s-common" % release.replace("-amd64", "")
                result = subprocess.run([FETCH, kernels, release, version, common], env=env,
                                        capture_output=True, text=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("removed %s (and its modules' build), older than %s" % (gone, release), result.stdout)
                self.assertNotIn("6.12.118", result.stdout + result.stderr)
                self.assertEqual(kept(kernels), ["6.12.118+deb12-amd64", release])
                self.assertTrue(os.path.exists(os.path.join(twelve, "old-only")))
                with open(os.path.join(kernels, release, "distribution")) as f:
                    self.assertEqual(f.read(), "deb13\n")


if __name__ == "__main__":
    unittest.main()
