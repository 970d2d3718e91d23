#!/usr/bin/env python3
"""Fails the walk of every failure when a knob's failures all went unseen.

Usage: walkSeen.py [--parts N] REPORTS_FOLDER

The walk runs the life-cycle sweep in parts side by side, each taking every
n-th failure of each knob; each part's GoogleTest report (one XML file a
part in REPORTS_FOLDER) records, for each knob's test, how many runs had a
failure injected ("failed_runs") and how many of those ended as the clean
run did ("unseen"). One part may see only absorbed failures; the knob over
all its parts may not: a knob whose every injected failure went unseen was
never injected where the driver looks, and its sweep checked nothing. A
walk that reports no knob at all (its suite disabled or filtered away) ran
nothing and fails too.

With --parts N, the walk ran N parts (walk@0 to walk@N-1), and every one
must have reached its end: a part that wrote no report, or whose
premature-exit file (walk@PART.running, tools/ranToEnd.py) is still there,
ended early, and the knobs' figures over the others are not the walk's. It
fails the walk, named with the test it was in.
"""

import collections
import os
import sys
import xml.etree.ElementTree as ET

SUITE = "LifeCycleFailureSweepTest"


def unfinished(folder, parts):
    """What is wrong with each of the N parts that did not reach its end."""
    wrong = []
    for part in range(parts):
        running = os.path.join(folder, f"walk@{part}.running")
        if os.path.exists(running):
            with open(running, encoding="utf-8", errors="replace") as f:
                text = f.read().strip()
            place = {"": "before it started its tests", "0": "before its first test"}.get(
                text, f"after {text[len('after '):]}" if text.startswith("after ") else f"in {text}")
            wrong.append(f"part {part} of {parts} did not reach its end ({place})")
        elif not os.path.exists(os.path.join(folder, f"walk@{part}.xml")):
            wrong.append(f"part {part} of {parts} wrote no report: it did not reach its end")
    return wrong


def tallies(folder):
    """{knob's test: [parts, failed runs, unseen]} over every part's report."""
    found = collections.OrderedDict()
    for name in sorted(os.listdir(folder)):
        # Only a part that reached its end counts.
        if not name.endswith(".xml") or os.path.exists(os.path.join(folder, name[:-len(".xml")] + ".running")):
            continue
        for case in ET.parse(os.path.join(folder, name)).getroot().iter("testcase"):
            if SUITE not in (case.get("classname") or "") or case.get("status") != "run":
                continue
            values = {p.get("name"): p.get("value") for p in case.iter("property")}
            values.update({k: v for k, v in case.attrib.items() if k in ("failed_runs", "unseen")})
            test = f"{case.get('classname')}.{case.get('name')}"
            tally = found.setdefault(test, [0, 0, 0])
            tally[0] += 1
            try:
                tally[1] += int(values["failed_runs"])
                tally[2] += int(values["unseen"])
            except (KeyError, ValueError):
                raise ValueError(f"{name}: {test} records no failed_runs and unseen") from None
    return found


def main(argv):
    parts = None
    if len(argv) == 4 and argv[1] == "--parts" and argv[2].isdigit() and int(argv[2]) > 0:
        parts = int(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    failed = 0
    if parts is not None:
        for wrong in unfinished(argv[1], parts):
            print(f"the walk: {wrong}, so the walk fails: its figures below are not every part's")
            failed = 1
    try:
        found = tallies(argv[1])
    except (OSError, ET.ParseError, ValueError) as error:
        print(f"walkSeen.py: the walk's reports cannot be read: {error}")
        return 1
    if not found:
        print(f"the walk: no part ran a test of {SUITE}: it checked nothing")
        return 1
    for test, (parts, runs, unseen) in found.items():
        verdict = ""
        if runs == 0:
            verdict = ": no failure was injected, so the walk checked nothing of this knob"
            failed = 1
        elif unseen >= runs:
            verdict = ": every failure injected went unseen, so the walk checked nothing of this knob"
            failed = 1
        print(f"the walk: {test}: {runs} failures injected over {parts} part(s), {unseen} of them unseen{verdict}")
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
