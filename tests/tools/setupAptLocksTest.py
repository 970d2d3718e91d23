"""Another package manager's locks, as tools/setup.sh meets them: the
lists' lock and dpkg's waited for, each said once, for a time the user may
give; apt's own lines shown as they come. The stand-ins are
tests/tools/aptStandIns.py's."""
import json
import os
import subprocess
import unittest

from aptStandIns import AptStandIns, SETUP, DEBIAN_12


class SetupAptLocksTest(AptStandIns):
    def test_apt_speaks_for_itself_while_it_installs(self):
        # What apt adds and each step, on the screen as it goes (the
        # stand-in goes on only once its first step was seen), and its
        # waits for dpkg's lock as one line of ours.
        system = {"sources": DEBIAN_12, "dpkg_lock_held": True, "install_waits": True}
        env = self.setup_env(system)
        setup = subprocess.Popen(["bash", SETUP, "run", self.build], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        shown = []
        for line in setup.stdout:
            shown.append(line)
            if line.startswith("Setting up "):
                open(env["FAKE_SYSTEM"] + ".seen", "w").close()
                break
        out, err = setup.communicate(timeout=120)
        out = "".join(shown) + out
        self.assertEqual(setup.returncode, 0, out + err)
        names = self.installs()[0][self.installs()[0].index("--") + 1:]
        self.assertIn("The following NEW packages will be installed:\n  " + " ".join(names), out)
        self.assertEqual(len([l for l in out.splitlines() if l.startswith("Setting up ")]), len(names), out)
        waits = [l for l in err.splitlines() if "dpkg's lock" in l]
        self.assertEqual(len(waits), 1, err)
        self.assertNotIn("Waiting for cache lock", out + err)

    def test_the_lock_wait_is_a_time(self):
        # Seconds, or with s, m or h; anything else stops the command before
        # it asks apt anything, in one line.
        for given, seconds in (("90", 90), ("2m", 120), ("1h", 3600), ("45s", 45), ("08", 8), (None, 900)):
            with self.subTest(given=given):
                if os.path.exists(self.log):
                    os.remove(self.log)
                wait = {} if given is None else {"VORLAN_APT_LOCK_WAIT": given}
                lock = os.path.join(self.tmp.name, "system.json.lists_lock_held")
                if os.path.exists(lock):
                    os.remove(lock)
                result = self.run_setup("run", {"sources": DEBIAN_12, "lists_lock_held": 1}, **wait)
                self.assertEqual(result.returncode, 0, result.stderr)
                waits = [l for l in result.stderr.splitlines() if "waiting up to" in l]
                self.assertEqual(len(waits), 1, result.stderr)
                self.assertIn("waiting up to %d s " % seconds, waits[0])
                self.assertNotIn("base", result.stderr)
        for given in ("2x", "-5", "1.5m", "15 m", "m"):
            with self.subTest(given=given):
                if os.path.exists(self.log):
                    os.remove(self.log)
                result = self.run_setup("run", {"sources": DEBIAN_12}, VORLAN_APT_LOCK_WAIT=given)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.splitlines(),
                                 ["tools/setup.sh: VORLAN_APT_LOCK_WAIT is '%s', which is no time to wait for another "
                                  "package manager's lock: give seconds (900) or a number with s, m or h (15m)" % given])
                self.assertEqual(self.calls("apt-get") + self.calls("apt-cache") + self.calls("sudo"), [])

    def test_another_apts_lock_is_waited_for(self):
        # The lists' lock held through the first update, dpkg's through the
        # install: both waited for, each said once, and the command goes on.
        result = self.run_setup("run", {"sources": DEBIAN_12, "lists_lock_held": 1, "dpkg_lock_held": True})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        waits = [l for l in result.stderr.splitlines() if "waiting up to" in l]
        self.assertEqual(len(waits), 2, result.stderr)
        self.assertIn("/var/lib/apt/lists/lock", waits[0])
        self.assertIn("/var/lib/dpkg/lock-frontend", waits[1])
        self.assertEqual(len(self.calls("apt-get", "update")), 2)
        install = self.installs()
        self.assertEqual(len(install), 1)
        self.assertTrue(any(o.startswith("DPkg::Lock::Timeout=") for o in install[0]), install)


if __name__ == "__main__":
    unittest.main()
