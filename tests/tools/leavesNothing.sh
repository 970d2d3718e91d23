#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Runs COMMAND with TMPDIR an empty folder of its own (FOLDER, in the build
# folder), and fails, listing them, when it leaves anything there: a test
# run leaves nothing in a user's temporary folder. COMMAND's own failure
# is the entry's.
#
#   tests/tools/leavesNothing.sh FOLDER COMMAND [ARGUMENT...]
set -uo pipefail
folder="${1:?usage: leavesNothing.sh FOLDER COMMAND [ARGUMENT...]}"
shift
rm -rf "$folder"
mkdir -p "$folder"
TMPDIR="$folder" "$@"
status=$?
left="$(find "$folder" -mindepth 1 -maxdepth 2 -printf '  %P\n' | LC_ALL=C sort | head -n 20)"
if [[ -n $left ]]; then
	echo "FAIL: $* left in TMPDIR ($folder):"
	echo "$left"
	[[ $status -ne 0 ]] || status=1
fi
exit "$status"
