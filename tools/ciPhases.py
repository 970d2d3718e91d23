#!/usr/bin/env python3
"""Prints CI's phases and their times as a table, the total last.

Usage: ciPhases.py [--budget MINUTES] PHASES_FILE [JUNIT_FILE...]

PHASES_FILE holds one phase a line, as .ci/run and tools/test.sh append
them: "<seconds>\t<status>\t<name>", the status an exit code or the words
of a stop ("stopped by SIGTERM"), then for a stopped phase what it stopped
in, if told ("\t<where>": the test command's step, the kernel entry's
builds and boots under way), shown on a line of its own under the row. The first JUNIT_FILE, CTest's report of
the test command's entries, names the longest of them, and the kernel
entry's lines ("kernel: lark passed in 612 s") name its builds' and boots'
times: a phase that grows shows in the run where it grew, not a turn later.
Every report names what did not run in it (tools/skippedEntries.py: a
skipped or disabled entry, a test skipped or disabled within one, a run that
selected no test), each with its reason: a check that did not run is never
read as one that passed. A JUNIT_FILE may also be a folder of the tests' own
reports (the thread sanitizer's, the walk's parts). With --budget, the total
is shown against a CI job's budget and marked when it ran over: a figure to
read, not a check (a loaded machine makes CI slower, not failed).
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

from skippedEntries import DISABLED, NO_TEST, SKIPPED, build_folder, unrun

LONGEST = 6
TABLE_KIND = {SKIPPED: "SKIPPED", DISABLED: "DISABLED", NO_TEST: "NO TEST RAN in"}
KERNEL_LINE = re.compile(r"^kernel: (?:the modules for (\S+) built.* in (\d+) s"
                         r"|(\S+) (?:passed|FAILED) (?:in|after) (\d+) s)")


def clock(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 60}:{seconds % 60:02d}"


def read_phases(path):
    """(name, seconds, status, where) of each phase; where "" unless told."""
    phases = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            parts = line.rstrip("\n").split("\t", 3)
            if len(parts) >= 3 and re.fullmatch(r"\d+(\.\d+)?", parts[0]):
                phases.append((parts[2], float(parts[0]), parts[1], parts[3] if len(parts) > 3 else ""))
    return phases


def read_entries(path):
    """(name, seconds) of every entry, and the kernel entry's (job, seconds)."""
    entries, kernel = [], []
    for case in ET.parse(path).getroot().iter("testcase"):
        entries.append((case.get("name"), float(case.get("time") or 0)))
        # The kernel entries (kernel_vm, kernel_vm_newer): one per series.
        if (case.get("name") or "").startswith("kernel_vm"):
            for line in (case.findtext("system-out") or "").splitlines():
                found = KERNEL_LINE.match(line.strip())
                if found:
                    if found.group(1):
                        kernel.append(("modules " + found.group(1), float(found.group(2))))
                    else:
                        kernel.append((found.group(3), float(found.group(4))))
    entries.sort(key=lambda entry: -entry[1])
    return entries, kernel


def mark(status):
    if status == "0":
        return ""
    if re.fullmatch(r"\d+", status):
        return f"  FAILED ({status})"
    return f"  {status.upper()}"


def against(total, budget):
    if budget is None:
        return ""
    if total > budget:
        return f"  OVER its budget of {clock(budget)}"
    return f"  of its budget of {clock(budget)}"


def table(phases, entries=(), kernel=(), skips=(), budget=None):
    width = max([len(name) for name, _, _, _ in phases] + [len("total")])
    out = [f"  {'phase'.ljust(width)}  {'time':>7}"]
    for name, seconds, status, where in phases:
        out.append(f"  {name.ljust(width)}  {clock(seconds):>7}{mark(status)}")
        if where:
            out.append(f"    stopped in: {where}")
    total = sum(s for _, s, _, _ in phases)
    out.append(f"  {'total'.ljust(width)}  {clock(total):>7}{against(total, budget)}")
    skipped_names = {u.entry for u in skips if u.test is None and u.where in ("", "build")}
    if entries:
        out.append("  the test command's longest entries: " +
                   ", ".join(f"{name} {clock(s)}{' (skipped)' if name in skipped_names else ''}"
                             for name, s in entries[:LONGEST]))
    if kernel:
        out.append("  the kernel entry's builds and boots: " +
                   ", ".join(f"{name} {clock(s)}" for name, s in kernel))
    for u in skips:
        out.append(f"  {TABLE_KIND[u.kind]} {u.name()}: {u.reason}")
    return "\n".join(out)


def main(argv):
    budget = None
    if len(argv) > 2 and argv[1] == "--budget" and re.fullmatch(r"\d+", argv[2]):
        budget = int(argv[2]) * 60
        argv = argv[:1] + argv[3:]
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    entries, kernel, skips = [], [], []
    # The job's own build folder (its first report's) goes unnamed in the
    # table; the others' reports are named by their folder.
    home = build_folder(argv[2]) if len(argv) > 2 else ""
    for number, path in enumerate(argv[2:]):
        # A folder of reports that a phase which did not run never made.
        if not path.endswith(".xml") and not os.path.exists(path):
            continue
        try:
            if number == 0 and not os.path.isdir(path):
                entries, kernel = read_entries(path)
            skips += unrun(path)
        except (OSError, ET.ParseError) as error:
            print(f"ciPhases: no entries' times or skips from {path} ({error})", file=sys.stderr)
    for skip in skips:
        if skip.where == home:
            skip.where = ""
    print(table(read_phases(argv[1]), entries, kernel, skips, budget))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
