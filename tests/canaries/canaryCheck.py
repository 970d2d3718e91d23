#!/usr/bin/env python3
"""Shows that the build's sanitizers are at work: runs each canary fault
(sanitizerCanaries.cpp, built with the test files' options) and fails
unless its sanitizer reported it and the run failed. A sanitizer that is
not there, or is linked in but was not compiled into the code, lets the
fault pass in silence, and the build's tests then check nothing of it.

Usage: canaryCheck.py CANARY_BINARY FAULT...
"""

import os
import subprocess
import sys

# fault: (the sanitizer that must report it, what the fault is, its report's words)
FAULTS = {
    "heap-write": ("the address sanitizer", "a byte written past a heap block",
                   ["ERROR: AddressSanitizer: heap-buffer-overflow", "WRITE of size 1"]),
    "shift": ("the undefined-behaviour sanitizer", "an int shifted past its width",
              ["runtime error: shift exponent 33 is too large"]),
    "leak": ("the leak sanitizer", "a heap block no pointer reaches at the exit",
             ["ERROR: LeakSanitizer: detected memory leaks", "Direct leak of 256 byte(s)"]),
    "race": ("the thread sanitizer", "two threads adding to one plain int",
             ["WARNING: ThreadSanitizer: data race"]),
}


def check(binary, fault, env=None):
    """(passed, line): whether FAULT's sanitizer reported it and the run failed."""
    sanitizer, what, words = FAULTS[fault]
    run = subprocess.run([binary, fault], capture_output=True, text=True, errors="replace", timeout=120, env=env)
    said = run.stdout + run.stderr
    missing = [w for w in words if w not in said]
    if not missing and run.returncode != 0:
        return True, f"canary: {sanitizer} reported {what} (exit {run.returncode})"
    why = f"no {missing[0]!r} in its output" if missing else "its report was made, but the run exited 0"
    output = said.strip()[-2000:]
    return False, (f"canary: FAILED: {sanitizer} did not report {what} ({why}; exit {run.returncode}): "
                   f"this build's tests run unchecked by it" + ("\n" + output if output else ""))


def main(argv):
    if len(argv) < 3 or any(f not in FAULTS for f in argv[2:]):
        print(__doc__.strip().splitlines()[-1] + "; FAULT one of " + ", ".join(FAULTS), file=sys.stderr)
        return 2
    if not os.access(argv[1], os.X_OK):
        print(f"canary: FAILED: no canary binary at {argv[1]}")
        return 1
    failed = 0
    for fault in argv[2:]:
        passed, line = check(argv[1], fault)
        print(line)
        failed |= not passed
    return int(failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
