#!/bin/sh
# SPDX-License-Identifier: GPL-2.0 OR MIT
# An entry this system cannot run, in place of its command: its reason on
# the screen (tools/test.sh shows the "SKIP:" line) and CTest's skip code.
#
#   tests/tools/skip.sh REASON [the entry's own command, not run...]
echo "SKIP: $1"
exit 77
