#!/usr/bin/env python3
"""Names every test file under tests/ that no entry of a build runs.

Usage: unrunTestFiles.py ROOT BUILD_DIR

The build registers its test files by patterns (tests/tools/*Test.py,
tests/*.cpp) and by name (each script's entry): a test file the patterns
miss (tests/tools/test_new.py) or that nothing names (tests/vm/newTest.py,
tests/packaging/newTest.sh) runs nowhere, and nothing else says so. A test
file here is a script named as one (*Test.py, *Test.sh, test_*.py,
*_test.py and the same for .sh) or a C++ source the test binary's pattern
(*.cpp) does not take (*.cc, *.cxx). It is run when an entry of BUILD_DIR
(CTest's own list of them) names it, or names its folder and a pattern it
matches (unittest's discover -s DIR -p PATTERN). Each one that is not is
named, and the check fails.
"""

import fnmatch
import json
import os
import subprocess
import sys

SCRIPT_PATTERNS = ["*Test.py", "*Test.sh", "test_*.py", "test_*.sh", "*_test.py", "*_test.sh"]
SOURCE_PATTERNS = ["*.cc", "*.cxx", "*.c++"]


def test_files(root):
    """Every test file under ROOT/tests, as absolute paths."""
    found = []
    for folder, _, names in os.walk(os.path.join(root, "tests")):
        for name in names:
            if any(fnmatch.fnmatchcase(name, p) for p in SCRIPT_PATTERNS + SOURCE_PATTERNS):
                found.append(os.path.realpath(os.path.join(folder, name)))
    return sorted(found)


def commands(build):
    """Each entry's command (its arguments) in BUILD, as CTest lists them."""
    listed = subprocess.run(["ctest", "--test-dir", build, "-N", "--show-only=json-v1"],
                            capture_output=True, text=True, check=True).stdout
    return [test.get("command") or [] for test in json.loads(listed)["tests"]]


def run_files(all_commands, candidates):
    """The CANDIDATES that some command runs."""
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
    for path in candidates:
        if path in named or any(os.path.dirname(path) == folder and fnmatch.fnmatchcase(os.path.basename(path), p)
                                for folder, p in discovered):
            run.add(path)
    return run


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root, build = os.path.realpath(argv[1]), argv[2]
    candidates = test_files(root)
    try:
        run = run_files(commands(build), candidates)
    except (OSError, subprocess.CalledProcessError, ValueError, KeyError) as error:
        print(f"unrunTestFiles.py: the entries of {build} cannot be read: {error}")
        return 1
    unrun = [path for path in candidates if path not in run]
    for path in unrun:
        print(f"{os.path.relpath(path, root)} is a test file that no entry of {build} runs: register it "
              "(CMakeLists.txt, or the .cmake file of its folder), or name it as no test file is named")
    return 1 if unrun else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
