"""Which guest programs tools/vm.sh takes from a build, over a made-up build
folder: only those the build's list (vm/guest/guest.cmake writes it at each
configure) names as made. One it cannot make is refused naming the package
it lacks and how to install it, a name no build makes naming what the build
does make, a build with no list at all as not configured for the guest;
shell needs no program. Each refusal comes before anything is built or
booted, and without --check a program listed but not built is refused
too."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VM = os.path.join(ROOT, "tools", "vm.sh")

# The list of a build configured without g++-multilib.
LIST = """# The guest programs this build makes (vm/guest/guest.cmake); after a name, the package it lacks.
mainjob
families
edges
families32 g++-multilib
edges32 g++-multilib
"""


class VmProgramsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.build = os.path.join(self.tmp.name, "build")
        self.guest = os.path.join(self.build, "vm", "guest")
        os.makedirs(self.guest)
        with open(os.path.join(self.guest, "programs.txt"), "w") as f:
            f.write(LIST)

    def tearDown(self):
        self.tmp.cleanup()

    def vm(self, *args, build=None):
        # A kernel no machine has: a run that got past the programs' check
        # would stop at it, so what stops it first shows in its words.
        env = dict(os.environ, VORLAN_BUILD_DIR=build or self.build, VORLAN_VM_BUILT="1")
        return subprocess.run([VM, *args], capture_output=True, text=True, env=env, timeout=60)

    def test_check(self):
        cases = [
            # (programs, whether taken, words the refusal holds)
            (("mainjob", "families", "edges"), True, ()),
            (("shell",), True, ()),
            (("mainjob", "shell"), True, ()),
            (("families32",), False, ("does not make families32,", "g++-multilib", "apt-get install g++-multilib",
                                      "tools/setup.sh kernel")),
            (("mainjob", "families32", "edges32"), False, ("does not make families32 edges32,", "g++-multilib")),
            (("famlies",), False, ("no guest program famlies;", "makes mainjob families edges and shell")),
            (("edges32", "famlies"), False, ("does not make edges32,", "no guest program famlies;")),
        ]
        for programs, taken, words in cases:
            with self.subTest(programs=programs):
                result = self.vm("--check", *programs)
                self.assertEqual(result.returncode == 0, taken, result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)

    def test_a_build_without_a_list(self):
        nowhere = os.path.join(self.tmp.name, "unconfigured")
        self.assertEqual(self.vm("--check", "shell", build=nowhere).returncode, 0)
        result = self.vm("--check", "mainjob", build=nowhere)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("makes no guest programs", result.stderr)
        self.assertIn("it is not configured", result.stderr)
        self.assertFalse(os.path.exists(nowhere))

    def test_a_build_that_makes_none_says_why_its_configure_found(self):
        # Configured with another compiler (CXX=clang++) or the sanitizers,
        # the build names what its configure found (vm/guest/guest.cmake),
        # not every cause there might be.
        os.remove(os.path.join(self.guest, "programs.txt"))
        for reason in ("it was configured with the C++ compiler /usr/bin/clang++ (Clang 14.0.6), and they are "
                       "built with GCC's g++ alone: configure a build folder of its own with CXX unset or CXX=g++",
                       "it is a sanitizer build, compiled by /usr/bin/clang++ (Clang 14.0.6), and a sanitizer's "
                       "runtime does not link statically"):
            with self.subTest(reason=reason[:40]):
                with open(os.path.join(self.guest, "unmade.txt"), "w") as f:
                    f.write(reason + "\n")
                result = self.vm("--check", "mainjob")
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stderr, f"vm: {self.build} makes no guest programs: {reason}\n")

    def test_a_run_stops_before_the_kernel(self):
        cases = [
            # (programs, words of the refusal)
            (("families32",), "g++-multilib"),
            (("famlies",), "no guest program famlies"),
            (("families",), "vorlan_guest_families: the build lists families but did not build it"),
        ]
        for programs, words in cases:
            with self.subTest(programs=programs):
                result = self.vm("--kernel", "6.1", *programs)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(words, result.stderr)
                self.assertNotIn("no image", result.stderr)
        # Built, the program passes the checks and the run goes on to the
        # kernel, which the made-up machine does not have.
        program = os.path.join(self.guest, "vorlan_guest_families")
        with open(program, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(program, 0o755)
        result = self.vm("--kernel", "6.1", "families")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no image of 6.1", result.stderr)


if __name__ == "__main__":
    unittest.main()
