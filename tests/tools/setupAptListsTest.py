"""Package lists that no longer match the mirror while tools/setup.sh
fetches the kernels: lists older than the mirror brought up to date once,
lists changed by another apt-get update under the fetch read again once.
The stand-ins are tests/tools/aptStandIns.py's."""
import json
import os
import unittest

from aptStandIns import AptStandIns, kept


class SetupAptListsTest(AptStandIns):
    def newer_upload_system(self, **more):
        """The kernel system whose lists, once brought up to date, name
        6.1.0-59 at 6.1.195-1 in place of 6.1.0-58 at 6.1.194-1."""
        system = self.kernel_system(**more)
        system["updated"] = json.loads(json.dumps({k: system[k] for k in ("sources", "depends")})
                                       .replace("6.1.0-58", "6.1.0-59").replace("6.1.194-1", "6.1.195-1"))
        system["debs"].update({"linux-image-6.1.0-59-amd64": self.make_deb("linux-image-6.1.0-59-amd64", "6.1.0-59-amd64")})
        system["debs"].update(self.make_headers_debs("6.1.0-59-amd64", "linux-headers-6.1.0-59-common", "linux-kbuild-6.1"))
        return system

    def test_lists_older_than_the_mirror_are_brought_up_to_date_once(self):
        # The lists name 6.1.0-58 at 6.1.194-1, which the mirror has
        # replaced with 6.1.0-59 at 6.1.195-1.
        system = self.newer_upload_system(gone={"linux-image-6.1.0-58-amd64": "6.1.194-1"})
        cases = [
            # (who, what it ends with, its status)
            ("root", "6.1.0-59-amd64", 0),
            ("a user without sudo", None, 1),
            # The mirror behind its own lists: brought up to date once only.
            ("root, the lists ahead of the mirror", None, 1),
        ]
        for who, release, status in cases:
            with self.subTest(who=who):
                self.forget_run()
                if who == "root":
                    result = self.run_setup("kernel", system)
                elif who == "a user without sudo":
                    result = self.run_setup("kernel", dict(system, uid=1000), sudo=False)
                else:
                    result = self.run_setup("kernel", dict(system, updated={}))
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                said = [l for l in (result.stdout + result.stderr).splitlines() if "older than" in l]
                updates = self.calls("apt-get", "update")
                if release:
                    self.assertEqual(len(updates), 1, result.stderr)
                    self.assertIn(release, kept(os.path.join(self.build, "kernels")))
                    # The newer upload's kbuild, checked and installed.
                    self.assertIn("linux-kbuild-6.1=6.1.195-1", [n for c in self.installs() for n in c])
                    self.assertEqual(len(said), 1, said)
                elif who == "a user without sudo":
                    self.assertEqual(updates, [])
                    self.assertIn("sudo apt-get update", said[-1])
                else:
                    self.assertEqual(len(updates), 1, result.stderr)
                    # One cure, no line before it sending the user to
                    # apt-get update, which was just done.
                    self.assertIn("were brought up to date during this command, and still name a package the mirror "
                                  "no longer has", result.stderr.splitlines()[-1])
                    self.assertNotIn("brings them up to date", result.stderr)
                if not release:
                    self.assertNotIn("6.1.0-58-amd64", kept(os.path.join(self.build, "kernels")))

    def test_lists_that_change_during_the_fetch_are_read_again_once(self):
        # Another apt-get update (the daily one) brings the lists up to date
        # between the name check and the download: the command reads them
        # again and fetches the release they name now, with its kbuild. A
        # second change under it is said, with the cure, in one line.
        system = self.newer_upload_system()
        for changes, status in ((1, 0), (2, 1)):
            with self.subTest(changes=changes):
                self.forget_run()
                result = self.run_setup("kernel", dict(system, lists_change_at_download=changes))
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                said = [l for l in result.stdout.splitlines() if "changed since" in l]
                self.assertEqual(said, ["tools/setup.sh: the package lists changed since linux-headers-amd64 was read "
                                        "from them (they named 6.1.0-58-amd64 at 6.1.194-1): reading them again and "
                                        "fetching the release they name now"], result.stdout)
                # Only the update before the new kbuild's install.
                self.assertLessEqual(len(self.calls("apt-get", "update")), 1)
                self.assertNotIn("Unable to locate", result.stdout)
                kernels = kept(os.path.join(self.build, "kernels"))
                if status == 0:
                    self.assertIn("6.1.0-59-amd64", kernels)
                    self.assertIn("linux-kbuild-6.1=6.1.195-1", [n for c in self.installs() for n in c])
                else:
                    self.assertEqual(result.stderr.splitlines()[-1],
                                     "tools/setup.sh: the package lists changed again while linux-headers-amd64's "
                                     "kernel was fetched (another apt-get update ran meanwhile): run this again once "
                                     "it is done")
                    self.assertEqual([k for k in kernels if k.startswith("6.1.")], [])


if __name__ == "__main__":
    unittest.main()
