"""Clones in the folders users keep them in.

A file manager's "Copy (2)", brackets, quotes, a dollar and the like must
reach CMake, make, the compiler, ccache and the generators as one word:
tools/run.sh builds and runs the main job in a copy of this tree under one
folder that holds all of them (the compile cache makes its build cheap),
and the build's generators run under each one alone, so that a failure
names its character. Where a build cannot take a character at all
(tools/buildPath.sh), each command says so in its first line, naming the
path and the character, and does nothing else: apt, sudo, cmake, make and
QEMU are stand-ins here that write down any call.

    python3 -m unittest discover -s tests/build -p clonePathTest.py
"""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Every character the builds take but Kbuild, in one folder's name; but a
# "$", under which ccache is given no base folder and compiles everything
# afresh (EACH_TAKEN compiles under one).
EVERY_TAKEN = "-Copy (2) a[b] & x'z {c}!~=%,*?@+^`id` \u00e9\u2713"
# The same, a name each: the build's generators under it.
EACH_TAKEN = ["Copy (2)", "a[b]", "it's", "a&b", "a$b", "$HOME", "50%", "hey!",
              "{x}", "a=b", "~x", "-x", "a,b", "a*b", "a?b", "a`b", "M\u00fcller \u2713"]
# (folder name, the characters said) that CMake and make cannot take.
BUILD_REFUSED = [("a;b", "';'"), ("no#1", "'#'"), ("a|b", "'|'"), ("a<b>", "'<', '>'"),
                 ("a:b", "':'"), ("a\\b", "'\\'"), ("a\tb", "a tab"), ("a\nb", "a newline"),
                 ('say "x"', "'\"'"), ("a${HOME}", "'${'"), ("a$ENV{HOME}", "'$ENV{'"), ("a$(id)", "'$('")]
# (folder name, the characters said) that Kbuild cannot take, though the
# build can.
KERNEL_REFUSED = [("Copy (2)", "a space, '(', ')'"), ("a[b]", "'[', ']'"), ("a$b", "'$'"),
                  ("it's", "a quote (')"), ("a=b", "'='"), ("a,b", "','"), ("50%", "'%'"),
                  ("a*b", "'*'"), ("a?b", "'?'"), ("a&b", "'&'"), ("a`b", "a backquote")]

STUB = '#!/bin/sh\necho "$(basename "$0") $*" >>"$STUB_LOG"\nexit 1\n'
STUBBED = ["apt-get", "apt-cache", "sudo", "cmake", "make", "dpkg-query", "qemu-system-x86_64", "dkms"]


def tree_files():
    """The tree's files as they are now, the working copy's changes too: a
    clone's are git's, and one git refuses to read fails, saying why."""
    refused = subprocess.run([os.path.join(ROOT, "tools", "gitRefused.sh"), ROOT, "clone_paths"],
                             capture_output=True, text=True)
    if refused.returncode != 0:
        raise AssertionError(refused.stderr)
    try:
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, check=True).stdout.decode().split("\0")
        return [name for name in listed if name and os.path.lexists(os.path.join(ROOT, name))]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, dirs, files in os.walk(ROOT):
            if folder == ROOT:
                dirs[:] = [d for d in dirs if not d.startswith("build") and d != ".git"]
            names += [os.path.relpath(os.path.join(folder, f), ROOT) for f in files]
        return names


def copy_tree(destination, only=None):
    for name in tree_files():
        if only and not name.startswith(only + "/"):
            continue
        target = os.path.join(destination, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, name), target, follow_symlinks=False)


class ClonePathTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        # As the commands resolve it, so that their line shows it once.
        self.top = os.path.realpath(self.tmp.name)

    def clone(self, name, only=None, beside=()):
        """A copy of the tree (or of its folder ONLY) in NAME/vd, in a
        folder of its own with the folders BESIDE."""
        self.clones = getattr(self, "clones", 0) + 1
        parent = os.path.join(self.top, str(self.clones))
        for other in beside:
            os.makedirs(os.path.join(parent, other, "vd"))
        top = os.path.join(parent, name, "vd")
        os.makedirs(top)
        copy_tree(top, only)
        return top

    def test_run_builds_and_runs_the_main_job_under_every_character_the_build_takes(self):
        top = self.clone(EVERY_TAKEN)
        result = subprocess.run([os.path.join(top, "tools", "run.sh")], cwd=top, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=1500)
        log = os.path.join(top, "build", "run-build.log")
        said = result.stdout + result.stderr
        if result.returncode and os.path.exists(log):
            with open(log, errors="replace") as f:
                said += "\n---- run-build.log's end\n" + "".join(f.readlines()[-30:])
        self.assertEqual(result.returncode, 0, said)
        self.assertEqual(result.stdout.splitlines()[-1:], ["RESULT: success: the driver loaded, set up the board, "
                                                           "answered its requests and unloaded cleanly"], said)

    def test_the_generators_run_under_each_character_alone(self):
        # Configured and the build's own commands run (the generators, the
        # host tools they link), not the driver: a shell, make or a glob
        # that took a character for its syntax stops here.
        for name in EACH_TAKEN:
            with self.subTest(name=name):
                top = self.clone(name)
                build = os.path.join(top, "build")
                steps = [["cmake", "-S", top, "-B", build, "-DVORLAN_TESTS=OFF", "-DVORLAN_BENCHMARKS=OFF"],
                         ["cmake", "--build", build, "-j%d" % os.cpu_count(), "--target", "vorlan_regmaps_generated",
                          "vorlan_topographies_generated", "vorlan_subroutine_package_generated"]]
                for step in steps:
                    result = subprocess.run(step, capture_output=True, text=True, timeout=900)
                    self.assertEqual(result.returncode, 0, "%s\n%s%s" % (step, result.stdout[-3000:], result.stderr))
                for made in ("generated/requests/RequestRecords.h", "generated/routing/topography/QuillTopographyLark.cpp",
                             "generated/controllers/subroutine/builtInSubroutinePackage.cpp"):
                    self.assertTrue(os.path.exists(os.path.join(build, made)), made)
                shutil.rmtree(os.path.dirname(os.path.dirname(top)))

    def stubbed(self):
        """Stand-ins for what a refused command must not reach (self.env);
        returns the file that their calls go to."""
        stubs = os.path.join(self.top, "stubs")
        os.makedirs(stubs, exist_ok=True)
        for program in STUBBED:
            with open(os.path.join(stubs, program), "w") as f:
                f.write(STUB)
            os.chmod(os.path.join(stubs, program), 0o755)
        log = os.path.join(self.top, "calls")
        self.env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], STUB_LOG=log)
        self.env.pop("VORLAN_BUILD_DIR", None)
        return log

    def refusals(self, cases, commands):
        """Runs each command in a clone under each name; returns nothing,
        failing unless the command's only line is the refusal."""
        log = self.stubbed()
        env = self.env
        for name, said in cases:
            top = self.clone(name, only="tools")
            build = os.path.join(top, "build")
            for command, who, tool, path in commands(top):
                with self.subTest(name=name, command=[os.path.basename(command[0])] + command[1:]):
                    result = subprocess.run(command, cwd=top, env=env, stdin=subprocess.DEVNULL,
                                            capture_output=True, text=True, timeout=60)
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertEqual(result.stdout, "")
                    lines = result.stderr.split("\n")
                    first = "%s: %s the path %s: it holds %s; " % (who, tool, path, said)
                    self.assertTrue(result.stderr.startswith(first), "%r\n does not start %r" % (result.stderr, first))
                    self.assertEqual(len(lines), 2 + name.count("\n"), result.stderr)
                    self.assertFalse(os.path.exists(log) and open(log).read(), "called: %s" % (
                        os.path.exists(log) and open(log).read()))
                    self.assertFalse(os.path.lexists(build), "%s was made" % build)
            shutil.rmtree(os.path.dirname(os.path.dirname(top)))

    def test_every_command_refuses_a_folder_the_build_cannot_take_first(self):
        build_cannot = "CMake and make cannot build in"

        def commands(top):
            tools = os.path.join(top, "tools")
            return [([os.path.join(tools, "run.sh")], "tools/run.sh", build_cannot, top),
                    ([os.path.join(tools, "test.sh")], "tools/test.sh", build_cannot, os.path.join(top, "build")),
                    ([os.path.join(tools, "setup.sh"), "package", os.path.join(top, "build")], "tools/setup.sh",
                     build_cannot, top)]
        self.refusals(BUILD_REFUSED, commands)

    def test_a_folder_whose_path_as_a_pattern_names_another_is_refused_first(self):
        # CMake's makefiles leave the brackets unquoted in their commands,
        # where the shell reads a[b] as ab when there is one.
        stubs_log = self.stubbed()
        top = self.clone("a[b]", only="tools", beside=["ab"])
        result = subprocess.run([os.path.join(top, "tools", "run.sh")], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stderr.splitlines(), [
            "tools/run.sh: CMake's makefiles run commands that read the path %s as a pattern, which names %s too; "
            "clone the tree where its path has none of them, and give a build folder where it has none"
            % (top, os.path.join(os.path.dirname(os.path.dirname(top)), "ab"))])
        self.assertFalse(os.path.exists(stubs_log))

    def test_the_kernel_commands_refuse_a_folder_kbuild_cannot_take_first(self):
        kbuild_cannot = "the kernel's build cannot take"

        def commands(top):
            tools, build = os.path.join(top, "tools"), os.path.join(top, "build")
            return [([os.path.join(tools, "run.sh"), "--kernel"], "tools/run.sh", kbuild_cannot, build),
                    ([os.path.join(tools, "test.sh")], "tools/test.sh", kbuild_cannot, build),
                    ([os.path.join(tools, "vm.sh"), "mainjob"], "vm", kbuild_cannot, build),
                    ([os.path.join(tools, "modules.sh"), build], "modules", kbuild_cannot, build)]
        self.refusals(KERNEL_REFUSED, commands)


if __name__ == "__main__":
    unittest.main()
