#!/usr/bin/env python3
"""Names every test file of the tree that no entry of a build runs.

Usage: unrunTestFiles.py ROOT BUILD_DIR

The build registers its test files by patterns (tests/tools/*Test.py,
tests/*.cpp but tests/canaries/) and by name (each script's entry): a test
file the patterns miss (tests/tools/newTests.py, tests/tools/checkNew.py,
tests/canaries/newTest.cpp) or that nothing names (tests/vm/newTest.py,
tests/packaging/newTests.sh, tools/newTest.py, vm/image/newTest.sh) runs
nowhere, and nothing else says so. So a test file is known by what it
holds, wherever it lies and whatever its name:

- a C++ source with a GoogleTest test (TEST, TEST_F, TEST_P, TYPED_TEST,
  TYPED_TEST_P at a line's start): run when a GoogleTest program an entry
  runs (one given a --gtest_ argument) lists a test of that file (its own
  --gtest_list_tests, which says where each test is written, from the
  tree's top);
- a Python file with a unittest test: a class with a base and a method
  test* (its TestCase may come through another file's base,
  tests/tools/aptStandIns.py's): run when an entry names it, or
  names its folder and a pattern it matches (unittest's discover -s DIR
  -p PATTERN);
- a shell script that CTest could run as an entry: a program (a `#!` line
  naming a shell) that can fail as the tree's test scripts do, saying so
  in a string that starts `FAIL:` or `FAILED:` (after its own name and a
  colon, if any): run when an entry names it. A script that only skips
  (tests/tools/skip.sh) checks nothing.

Every file of the tree is read, bar what git ignores (the build folders)
or, outside a git work tree, the folders that hold a build (CMakeCache.txt
or CTestTestfile.cmake). Each test file no entry runs is named with what
makes it one, and the check fails.
"""

import ast
import fnmatch
import json
import os
import re
import subprocess
import sys
import tempfile

CPP = (".cpp", ".cc", ".cxx", ".c++", ".C", ".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp")
GOOGLETEST = re.compile(r"^[ \t]*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\(", re.M)
SHELL = re.compile(r"#![ \t]*\S*(?:/|[ \t])(?:env[ \t]+)?(?:ba|da|k|z)?sh\b")
PYTHON = re.compile(r"#![ \t]*\S*(?:/|[ \t])(?:env[ \t]+)?python[0-9.]*\b")
VERDICT = re.compile(r"[\"'](?:\$\w+: |[\w.-]+: )?(?:FAIL|FAILED):")
# GOOGLETEST, TEST_CASE, SCRIPT: what a file is, as it is named.
GOOGLETEST_FILE, TEST_CASE_FILE, SCRIPT = "a GoogleTest test file", "a unittest test file", "a test script"
# A file larger than this is not a test file someone wrote by hand.
LARGEST = 4 << 20


def tree_files(root):
    """Every file of the tree at ROOT, as absolute paths."""
    # Git's list only where ROOT is its work tree's top: a folder inside
    # another's (a test's own under a build folder) is ignored there whole.
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
        if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(root):
            listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                    capture_output=True, check=True).stdout
            return sorted(os.path.join(root, name) for name in listed.decode("utf-8", "replace").split("\0") if name)
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, folders, names in os.walk(root):
        if folder != root and ("CMakeCache.txt" in names or "CTestTestfile.cmake" in names):
            folders[:] = []
            continue
        folders[:] = [name for name in folders if name not in (".git", "__pycache__")]
        found += [os.path.join(folder, name) for name in names]
    return sorted(found)


def kind(path):
    """What makes the file at PATH a test file, or None."""
    try:
        if not os.path.isfile(path) or os.path.islink(path) or os.path.getsize(path) > LARGEST:
            return None
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    first = text.split("\n", 1)[0]
    if path.endswith(CPP):
        return GOOGLETEST_FILE if GOOGLETEST.search(text) else None
    if path.endswith(".py") or PYTHON.match(first):
        return TEST_CASE_FILE if unittest_tests(text) else None
    if SHELL.match(first) and VERDICT.search(text):
        return SCRIPT
    return None


def unittest_tests(text):
    """Whether Python TEXT holds a unittest test: a class with a base and a
    test* method. One that does not parse is read by its words."""
    try:
        tree = ast.parse(text)
    except (SyntaxError, ValueError):
        return bool(re.search(r"^[ \t]*class[ \t]+\w+[ \t]*\([^)]+\)[\s\S]*?^[ \t]+def[ \t]+test", text, re.M))
    return any(isinstance(node, ast.ClassDef) and node.bases and
               any(isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.name.startswith("test")
                   for item in node.body)
               for node in ast.walk(tree))


def test_files(root):
    """{absolute path: its kind} of every test file of the tree at ROOT."""
    found = {}
    for path in tree_files(root):
        what = kind(path)
        if what:
            found[os.path.realpath(path)] = what
    return found


def commands(build):
    """Each entry's command (its arguments) in BUILD, as CTest lists them."""
    listed = subprocess.run(["ctest", "--test-dir", build, "-N", "--show-only=json-v1"],
                            capture_output=True, text=True, check=True).stdout
    return [test.get("command") or [] for test in json.loads(listed)["tests"]]


def googletest_programs(all_commands):
    """The GoogleTest programs the commands run: the last executable a
    command names before its first --gtest_ argument (after the Python and
    tools/ranToEnd.py that run it)."""
    programs = set()
    for command in all_commands:
        first = next((i for i, argument in enumerate(command) if argument.startswith("--gtest_")), None)
        if first is None:
            continue
        found = [a for a in command[:first] if os.path.isabs(a) and os.path.isfile(a) and os.access(a, os.X_OK)]
        if found:
            programs.add(os.path.realpath(found[-1]))
    return sorted(programs)


def listed_files(program, root):
    """The source files of every test PROGRAM holds, as it lists them: its
    whole list, whatever filter the environment holds. The build names
    them from the tree's top (-ffile-prefix-map), where ROOT is."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GTEST_", "TESTBRIDGE_"))}
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "list.json")
        subprocess.run([program, "--gtest_list_tests", "--gtest_output=json:" + listing],
                       check=True, stdout=subprocess.DEVNULL, env=env)
        with open(listing, encoding="utf-8") as f:
            suites = json.load(f)["testsuites"]
    return {os.path.realpath(os.path.join(root, test["file"])) for suite in suites
            for test in suite.get("testsuite", []) if test.get("file")}


def run_files(all_commands, candidates, compiled):
    """The CANDIDATES that some command runs; COMPILED the source files of
    the tests the commands' GoogleTest programs hold."""
    named, discovered = set(), []
    for command in all_commands:
        for argument in command:
            if os.path.isabs(argument):
                named.add(os.path.realpath(argument))
        for index, argument in enumerate(command):
            if argument == "discover":
                rest = command[index + 1:]
                folder = rest[rest.index("-s") + 1] if "-s" in rest[:-1] else "."
                pattern = rest[rest.index("-p") + 1] if "-p" in rest[:-1] else "test*.py"
                discovered.append((os.path.realpath(folder), pattern))
    run = set()
    for path, what in candidates.items():
        if what == GOOGLETEST_FILE:
            if path in compiled:
                run.add(path)
        elif path in named or (what == TEST_CASE_FILE and any(
                os.path.dirname(path) == folder and fnmatch.fnmatchcase(os.path.basename(path), p)
                for folder, p in discovered)):
            run.add(path)
    return run


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root, build = os.path.realpath(argv[1]), argv[2]
    candidates = test_files(root)
    try:
        all_commands = commands(build)
    except (OSError, subprocess.CalledProcessError, ValueError, KeyError) as error:
        print(f"unrunTestFiles.py: the entries of {build} cannot be read: {error}")
        return 1
    compiled = set()
    for program in googletest_programs(all_commands):
        try:
            compiled |= listed_files(program, root)
        except (OSError, subprocess.CalledProcessError, ValueError, KeyError) as error:
            print(f"unrunTestFiles.py: the tests of {program}, which an entry of {build} runs, cannot be listed: "
                  f"{error}")
            return 1
    run = run_files(all_commands, candidates, compiled)
    unrun = sorted(path for path in candidates if path not in run)
    for path in unrun:
        print(f"{os.path.relpath(path, root)} is {candidates[path]} that no entry of {build} runs: register it "
              "(CMakeLists.txt, or the .cmake file of its folder)")
    return 1 if unrun else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
