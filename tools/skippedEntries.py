#!/usr/bin/env python3
"""Names each entry CTest skipped, with the reason it gave; under CI, fails
for each one skipped for a reason CI's machine does not have.

Usage: skippedEntries.py [--ci RULES] JUNIT_FILE

CTest names a skipped entry on the screen but keeps the reason it gave in
its log only; its JUnit report holds each one's output, and the reason is
taken from there: the entry's "SKIP:" line, or else its last. RULES
(.ci/skips) lists the skips a CI machine may really meet, one a line: the
entry's name, a tab, and the start of its reason. Any other skip is a check
CI could not run, and CI fails on it, naming the entry and its reason.
"""

import sys
import xml.etree.ElementTree as ET


def skipped(path):
    """(name, reason) of every entry the report says was skipped."""
    found = []
    for case in ET.parse(path).getroot().iter("testcase"):
        # An entry not run for a failed fixture is among CTest's failures.
        mark = case.find("skipped")
        if mark is None or not (mark.get("message") or "").startswith("SKIP_"):
            continue
        lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines() if line.strip()]
        said = [line[len("SKIP:"):].strip() for line in lines if line.startswith("SKIP:")]
        found.append((case.get("name"), (said or lines or [mark.get("message")])[-1]))
    return found


def read_rules(path):
    """(entry, reason's start) of every skip CI's machine may meet."""
    rules = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            entry, tab, reason = line.partition("\t")
            if not tab or not entry or not reason.strip():
                raise ValueError(f"{path}:{number}: not an entry, a tab and the start of its reason: {line!r}")
            rules.append((entry, reason.strip()))
    return rules


def allowed(name, reason, rules):
    return any(name == entry and reason.startswith(start) for entry, start in rules)


def main(argv):
    args = argv[1:]
    rules, rules_path = None, None
    if args[:1] == ["--ci"] and len(args) >= 2:
        rules_path = args[1]
        try:
            rules = read_rules(rules_path)
        except (OSError, ValueError) as error:
            print(f"skippedEntries.py: CI's skips cannot be read: {error}", file=sys.stderr)
            return 2
        args = args[2:]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    try:
        entries = skipped(args[0])
    except (OSError, ET.ParseError) as error:
        print(f"skippedEntries.py: no report of the entries ({error})", file=sys.stderr)
        return 2 if rules is not None else 0
    failed = 0
    for name, reason in entries:
        print(f"Skipped {name}: {reason}")
        if rules is not None and not allowed(name, reason, rules):
            print(f"CI: {name} could not run ({reason}): a check CI's machine must run, so CI fails "
                  f"(the skips CI may meet: {rules_path})")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
