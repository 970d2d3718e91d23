#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0 OR MIT
"""The driver module's PCI aliases against the driver's identity list.

Usage: aliasCheck.py SOURCE_ROOT MODULE.ko

The kernel loads the driver for a board through the module's aliases, which
the glue's ID table makes; the driver accepts a board through its identity
list. Both must name the same identities: one alias per identity
(pci:v<vendor>d<device>sv<subvendor>sd<subdevice>bc*sc*i*), no more, no
fewer. Prints both sides and exits 1 on any difference.
"""

import re
import subprocess
import sys
from pathlib import Path

ALIAS = re.compile(r"^pci:v([0-9A-F]{8})d([0-9A-F]{8})sv([0-9A-F]{8})sd([0-9A-F]{8})bc\*sc\*i\*$")
# One identity a line of the identity list (platform/driver/pciIdentities.def).
LIST_ROW = re.compile(
    r"^VORLAN_PCI_IDENTITY\(\s*(0x[0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+),\s*\w+\s*\)"
)
IDENTITY_LIST = "platform/driver/pciIdentities.def"


def identity_list(root):
    """The identities as (vendor, device, subvendor, subdevice) and where they were read."""
    source = root / IDENTITY_LIST
    rows = [LIST_ROW.match(line) for line in source.read_text().splitlines()]
    return [tuple(int(x, 16) for x in m.groups()) for m in rows if m], source


def module_aliases(module):
    out = subprocess.run(["modinfo", "-F", "alias", str(module)], check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, module = Path(argv[1]), Path(argv[2])
    identities, source = identity_list(root)
    aliases = module_aliases(module)
    wanted = ["pci:v%08Xd%08Xsv%08Xsd%08Xbc*sc*i*" % identity for identity in identities]
    bad = [alias for alias in aliases if not ALIAS.match(alias)]
    failures = []
    if not identities:
        failures.append(f"no identity read from {source}")
    if bad:
        failures.append("aliases of another form: " + ", ".join(bad))
    missing = [alias for alias in wanted if alias not in aliases]
    extra = [alias for alias in aliases if alias not in wanted]
    if missing:
        failures.append("identities without an alias: " + ", ".join(missing))
    if extra:
        failures.append("aliases of no listed identity: " + ", ".join(extra))
    if len(aliases) != len(set(aliases)):
        failures.append("an alias is given twice")
    print(f"identity list ({source.relative_to(root)}): {len(identities)}; {module.name} aliases: {len(aliases)}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
