"""How tools/setup.sh has apt-get run as root: sudo asked about apt-get as
it will run it, a password asked for only at a terminal, and every refusal
one line of the command's own naming what an administrator is to run. The
stand-ins are tests/tools/aptStandIns.py's."""
import os
import shutil
import subprocess
import unittest

from aptStandIns import AptStandIns, SETUP, DEBIAN_12


# What apt is told besides the names, in the administrator's line too.
SWITCHES = "--no-install-recommends --no-remove"


class SetupAptSudoTest(AptStandIns):
    def test_the_administrators_line_names_only_packages_of_the_sources(self):
        # A user sudo refuses, on Debian 13: the line to have an
        # administrator run names Debian 13's kbuild by its exact name,
        # never Debian 12's linux-kbuild-6.1 (a pattern for apt there).
        result = self.run_setup("package", self.debian_13(uid=1000, sudo_rules={}))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        said = [l for l in result.stderr.splitlines() if "apt-get install" in l]
        self.assertEqual(len(said), 1, result.stderr)
        self.assertIn("linux-kbuild-6.12.57+deb13=6.12.57-1", said[0])
        self.assertNotIn("linux-kbuild-6.1 ", said[0] + " ")
        self.assertNotIn("kbuild-of", said[0])

    def run_at_terminal(self, purpose, system):
        """tools/setup.sh with a terminal of its own as its controlling one
        (sudo reads a password there), as at a user's shell."""
        main, terminal = os.openpty()
        self.addCleanup(os.close, main)
        try:
            return subprocess.run(["setsid", "--ctty", "bash", SETUP, purpose, self.build],
                                  env=self.setup_env(system), stdin=terminal, capture_output=True, text=True,
                                  timeout=120)
        finally:
            os.close(terminal)

    def test_sudo_is_asked_about_apt_get_as_it_will_run_it(self):
        # sudo's answer for apt-get, whatever it would answer for `sudo -v`:
        # a NOPASSWD rule beside group sudo's password rule (-v wants the
        # password, apt-get does not), Debian's cloud images' first user,
        # a password asked for at a terminal only, after a line saying why.
        group_sudo = ["ALL"]
        cases = [
            # (who, sudo's rules, at a terminal, status, what sudo ran, prompts, the line said)
            ("NOPASSWD for apt-get, in group sudo", {"nopasswd": ["apt-get"], "passwd": group_sudo}, False, 0,
             ["-n", "--", "apt-get"], 0, None),
            ("the cloud image's first user", {"nopasswd": ["ALL"], "passwd": group_sudo}, False, 0,
             ["-n", "--", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get"], 0, None),
            ("the cloud image's first user, at a terminal", {"nopasswd": ["ALL"], "passwd": group_sudo}, True, 0,
             ["-n", "--", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get"], 0, None),
            ("a password rule, at a terminal", {"passwd": group_sudo}, True, 0,
             ["--", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get"], 1,
             r"^tools/setup\.sh: sudo asks for your password, to run apt-get as root \(missing packages: liblz4-dev\)$"),
            # In group sudo, a terminal would help; not in it, it would not
            # (sudo asks for the password, then refuses).
            ("a password rule, no terminal", {"passwd": group_sudo}, False, 1, None, 0,
             r"^tools/setup\.sh: missing packages: liblz4-dev; you are not root and sudo does not let you run apt-get "
             r"as root without a password \(sudo -n apt-get\), which there is no terminal to ask for: have an "
             r"administrator run, as root: apt-get update && apt-get install " + SWITCHES + r" liblz4-dev "
             r"\(or run this at a terminal, where sudo asks for your password\)$"),
            ("not in sudoers, no terminal", {}, False, 1, None, 0,
             r"^tools/setup\.sh: missing packages: liblz4-dev; you are not root and sudo does not let you run apt-get "
             r"as root without a password \(sudo -n apt-get\), which there is no terminal to ask for: have an "
             r"administrator run, as root: apt-get update && apt-get install " + SWITCHES + r" liblz4-dev$"),
            # A mistyped password is mended by the user.
            ("a password rule, the password not given", {"passwd": group_sudo, "password_given": False}, True, 1, None, 1,
             r"^tools/setup\.sh: sudo was not given your password \(its words above\): nothing was installed; "
             r"run this again and type the password you log in with$"),
            ("not in sudoers, at a terminal", {}, True, 1, None, 1,
             r"sudo did not let you run apt-get as root: have an administrator run, as root: apt-get update && "
             r"apt-get install " + SWITCHES + r" liblz4-dev \(or give you sudo rights for apt-get\)$"),
            ("no sudo", None, False, 1, None, 0,
             r"^tools/setup\.sh: missing packages: liblz4-dev; you are not root and there is no sudo: as root, run: "
             r"apt-get update && apt-get install " + SWITCHES + r" liblz4-dev$"),
        ]
        installed = {k: [v, ""] for k, v in DEBIAN_12.items() if k != "liblz4-dev"}
        for who, rules, terminal, status, ran, prompts, said in cases:
            with self.subTest(who=who):
                for left in (self.build, self.log):
                    shutil.rmtree(left, ignore_errors=True) if os.path.isdir(left) else \
                        os.path.exists(left) and os.remove(left)
                system = {"sources": DEBIAN_12, "installed": installed, "uid": 1000, "sudo_rules": rules,
                          "groups": ["someone"] + (["sudo"] if rules and rules.get("passwd") else [])}
                if terminal:
                    result = self.run_at_terminal("run", system)
                else:
                    result = self.run_setup("run", system, sudo=rules is not None)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertNotIn("unbound variable", result.stderr)
                self.assertEqual([c for c in self.calls("sudo") if "-v" in c], [], "asked sudo -v")
                self.assertEqual(len(self.calls("sudo-prompt")), prompts, result.stderr)
                lines = [l for l in result.stderr.splitlines() if l.startswith("tools/setup.sh: ") and "sudo" in l]
                self.assertEqual(len([l for l in lines if "you are not root" in l or "run this again" in l]), status,
                                 result.stderr)
                if said:
                    self.assertRegex(lines[-1], said)
                if ran:
                    runs = [c for c in self.calls("sudo") if "--version" not in c]
                    self.assertEqual([c[:len(ran)] for c in runs], [ran, ran], runs)
                    self.assertEqual(len(self.installs()), 1)
                else:
                    self.assertEqual(self.calls("apt-get", "update") + self.installs(), [])
                    self.assertEqual(self.made(), [])

    def test_every_refusal_is_one_line_of_its_own(self):
        # Each place the set-up needs root, for a user sudo will not let
        # run apt-get (no terminal to ask a password at) and for one with no
        # sudo: the command's own line, never bash's.
        lists_old = self.kernel_system(gone={"linux-image-6.1.0-58-amd64": "6.1.194-1"})
        name_unknown = dict(lists_old, gone={}, updated={"sources": DEBIAN_12},
                            sources={k: v for k, v in DEBIAN_12.items() if k != "linux-headers-6.12-amd64"})
        missing = {"sources": DEBIAN_12, "installed": {k: [v, ""] for k, v in DEBIAN_12.items() if k != "liblz4-dev"}}
        for where, purpose, system, what in (
                ("a package missing", "run", missing, "missing packages: liblz4-dev"),
                ("a name the lists do not have yet", "kernel", name_unknown,
                 "checking linux-headers-6.12-amd64 in the system's sources needs package lists brought up to date"),
                ("lists older than the mirror", "kernel", lists_old, "this machine's package lists are older than its mirror")):
            for who, rules in (("sudo wants a password", {"passwd": ["ALL"]}), ("no sudo", None)):
                with self.subTest(where=where, who=who):
                    for left in (self.build, self.log):
                        shutil.rmtree(left, ignore_errors=True) if os.path.isdir(left) else \
                            os.path.exists(left) and os.remove(left)
                    result = self.run_setup(purpose, dict(system, uid=1000, sudo_rules=rules), sudo=rules is not None)
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    refusals = [l for l in result.stderr.splitlines() if "you are not root" in l]
                    self.assertEqual(len(refusals), 1, result.stderr)
                    self.assertTrue(refusals[0].startswith("tools/setup.sh: "), refusals[0])
                    if rules is not None:
                        self.assertIn(what, refusals[0])
                    self.assertIn("as root", refusals[0])
                    # bash's own words: "tools/setup.sh: line 228: $2: unbound variable".
                    self.assertNotRegex(result.stderr, r": line [0-9]+: ")
                    self.assertEqual(self.calls("apt-get", "update") + self.installs(), [])


if __name__ == "__main__":
    unittest.main()
