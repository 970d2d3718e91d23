#!/usr/bin/env python3
"""Fails a kernel job whose kernel entries did not all run and boot.

Usage: kernelBooted.py JUNIT_FILE ENTRY...

CTest runs what a job's selection finds: where an entry is missing from the
build (a build that does not make the guest programs once left them out),
the job ran the rest, or nothing, and passed having booted nothing. So each
ENTRY (the kernel entries a job names: .ci/run) must be in CTest's report
JUNIT_FILE, have passed, and have said of at least one boot that it passed
("kernel: lark passed in 612 s", tests/kernel/kernelBoot.sh). Each one that
did not is named, with what it lacks.
"""

import sys
import xml.etree.ElementTree as ET

from ciPhases import KERNEL_LINE


def boots(case):
    """The boots (names) the entry's output says passed."""
    found = []
    for line in (case.findtext("system-out") or "").splitlines():
        match = KERNEL_LINE.match(line.strip())
        if match and match.group(3) and " passed " in line:
            found.append(match.group(3))
    return found


def verdicts(junit, names):
    """(entry, what is wrong or None, its boots) for each entry named."""
    cases = {case.get("name"): case for case in ET.parse(junit).getroot().iter("testcase")}
    result = []
    for name in names:
        case = cases.get(name)
        if case is None:
            result.append((name, "it is not in the build's entries (CTest ran no such entry)", []))
            continue
        passed = boots(case)
        status = case.get("status") or ""
        if status != "run" or case.find("failure") is not None or case.find("skipped") is not None:
            result.append((name, f"it did not pass (CTest: {status or 'no status'})", passed))
        elif not passed:
            result.append((name, "it passed, but said of no boot that it passed", passed))
        else:
            result.append((name, None, passed))
    return result


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        found = verdicts(argv[1], argv[2:])
    except (OSError, ET.ParseError) as error:
        print(f"CI: no report of the kernel entries ({error}): none of {', '.join(argv[2:])} can be shown to "
              "have booted, so CI fails")
        return 1
    failed = 0
    for name, wrong, passed in found:
        if wrong:
            print(f"CI: the kernel entry {name} booted nothing CI can count: {wrong}, so CI fails")
            failed = 1
        else:
            print(f"CI: the kernel entry {name} ran, its boots {', '.join(passed)} passed")
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
