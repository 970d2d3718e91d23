#!/usr/bin/env python3
"""Fails the walk of every failure when a knob's failures all went unseen.

Usage: walkSeen.py REPORTS_FOLDER

The walk runs the life-cycle sweep in parts side by side, each taking every
n-th failure of each knob; each part's GoogleTest report (one XML file a
part in REPORTS_FOLDER) records, for each knob's test, how many runs had a
failure injected ("failed_runs") and how many of those ended as the clean
run did ("unseen"). One part may see only absorbed failures; the knob over
all its parts may not: a knob whose every injected failure went unseen was
never injected where the driver looks, and its sweep checked nothing. A
walk that reports no knob at all (its suite disabled or filtered away) ran
nothing and fails too.
"""

import collections
import os
import sys
import xml.etree.ElementTree as ET

SUITE = "LifeCycleFailureSweepTest"


def tallies(folder):
    """{knob's test: [parts, failed runs, unseen]} over every part's report."""
    found = collections.OrderedDict()
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xml"):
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
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        found = tallies(argv[1])
    except (OSError, ET.ParseError, ValueError) as error:
        print(f"walkSeen.py: the walk's reports cannot be read: {error}")
        return 1
    if not found:
        print(f"the walk: no part ran a test of {SUITE}: it checked nothing")
        return 1
    failed = 0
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
