#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Fails on a module build's log that has a line from the kernel's objtool.
#
#   tools/objtoolWarnings.sh LOG
#
# objtool's findings do not stop the kernel's build (its warnings are only
# printed), and a module that goes in with them may lack its unwind data or
# the thunk sites the loader patches: a module build is clean only without
# them. Prints how many there are, of which kinds, and the first few.
set -euo pipefail
log="${1:?usage: $0 LOG}"
found="$(grep -E '(^|: )(warning|error): objtool: |^objtool: ' "$log" || true)"
[[ -z "$found" ]] && exit 0
echo "objtool: $(grep -c . <<<"$found") line(s) in $log:" >&2
sed -E 's/^.*objtool: //; s/^[^ ]+\+0x[0-9a-f]+: //; s/^\.[a-z_]+\+0x[0-9a-f]+: //; s/: [^ ]+$//' <<<"$found" |
  sort | uniq -c | sort -rn | awk 'NR <= 10 { print "  " $0 }' >&2
awk 'NR <= 5 { print "  " $0 }' <<<"$found" >&2
exit 1
