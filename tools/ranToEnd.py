#!/usr/bin/env python3
"""Runs a test process and fails it when it did not reach its normal end.

Usage: ranToEnd.py [--name NAME] [--file PATH] COMMAND [ARGUMENT...]

A test that calls exit(0) or _exit(0) (os._exit(0) in Python) ends its
process with status 0 and every test after it unrun: CTest, and any caller
that reads the status alone, counts that as a pass. So every test process
CI starts runs under this, one way for all of them:

- GoogleTest makes the file TEST_PREMATURE_EXIT_FILE names when its run
  starts and removes it when the run ends normally; tests/support's
  RunningTestRecord writes the name of the test under way into it.
- tests/tools/unittestReport.py does the same for a Python test file.

The file is made here, empty, before COMMAND starts, and must be gone when
it ends: one still there is a process that ended early, named with the test
it was in (or the one it ended after, or "before its first test"); one
still empty is a process that never started a run of tests at all. Either
fails, whatever its status; a failed status stays the failure, with the
test it was in said beside it (a crash, a sanitizer's abort).

NAME names the process in what is said (the CTest entry; else COMMAND).
--file PATH keeps the file there when the process ended early, for a
caller that reads it after (the walk's parts); without it, a file of its
own, removed. A stop (SIGTERM, SIGINT, SIGHUP) is passed on to COMMAND.
"""

import os
import signal
import subprocess
import sys
import tempfile

VARIABLE = "TEST_PREMATURE_EXIT_FILE"


def where(text):
    """Where in its run a process whose file holds TEXT ended."""
    text = text.strip()
    if not text:
        return None
    if text == "0":
        return "before its first test"
    if text.startswith("after "):
        return f"after the test {text[len('after '):]}, between tests"
    return f"in the test {text}"


def verdict(name, status, left, text):
    """(what to say or None, the status to end with) for a process that
    ended with STATUS, its file LEFT or not, holding TEXT."""
    if not left:
        return None, status
    place = where(text)
    if place is None:
        said = (f"{name}: never started a run of tests (no GoogleTest run nor tests/tools/unittestReport.py "
                f"made its mark in {VARIABLE}), ended with status {status}")
    else:
        said = f"{name}: ended before its end, {place}, with status {status}"
    if status == 0:
        return said + ": the tests after that point never ran, so it fails", 1
    return said, status


def main(argv):
    args = argv[1:]
    name, path = None, None
    while args[:1] in (["--name"], ["--file"]) and len(args) >= 2:
        if args[0] == "--name":
            name = args[1]
        else:
            path = os.path.abspath(args[1])
        args = args[2:]
    if not args:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    name = name or os.path.basename(args[0])
    own = path is None
    if own:
        folder = tempfile.mkdtemp(prefix="ranToEnd-")
        path = os.path.join(folder, "running")
    else:
        os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w"):
        pass
    env = dict(os.environ, **{VARIABLE: path})
    try:
        child = subprocess.Popen(args, env=env)
    except OSError as error:
        print(f"{name}: cannot be started: {error}")
        return 127

    def forward(signum, _frame):
        try:
            child.send_signal(signum)
        except ProcessLookupError:
            pass

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, forward)
    status = child.wait()
    if status < 0:
        status = 128 - status
    left = os.path.exists(path)
    text = ""
    if left:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    said, status = verdict(name, status, left, text)
    if said:
        print(said, flush=True)
    if own:
        if left:
            os.remove(path)
        os.rmdir(folder)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
