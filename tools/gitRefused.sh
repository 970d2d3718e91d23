#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Whether git reads the clone at ROOT. Silent, status 0, where it does, and
# where ROOT is no clone of its own (no .git: an export, a tarball, whose
# readers take their other way). Where git refuses it, status 1 and, on
# the error output, in plain words: the folder, whose it is and who asks,
# git's own words, and what lets git read it. git refuses a clone another
# user owns ("dubious ownership"): a clone read through sudo, or CI's
# checkout, which the runner's user owns while the container's steps run
# as root. The commands and tests that read the clone (the package's
# version and its file list, CI's commit, the tests that list the clone's
# files) say this rather than skip, take another list of files, or fail
# later in a step's own words.
#
#   tools/gitRefused.sh ROOT [WHO]    WHO: what is asking, said first
set -uo pipefail
root="${1:?usage: tools/gitRefused.sh ROOT [WHO]}"
who="${2:-${0##*/}}"
[[ -e $root/.git ]] || exit 0
said="$(git -C "$root" rev-parse --show-toplevel 2>&1 >/dev/null)" && exit 0
{
	owner="$(stat -c %u -- "$root" 2>/dev/null || echo unknown)"
	name="$(stat -c %U -- "$root" 2>/dev/null || true)"
	[[ -z $name || $name == UNKNOWN ]] || owner+=" ($name)"
	if [[ $said == *"dubious ownership"* ]]; then
		# git's first line; the rest of its words are the remedy, said here
		# in full with its other way.
		echo "$who: git refuses to read the clone at $root: it belongs to uid $owner, and this is uid $(id -u) ($(id -un 2>/dev/null || echo unknown)); git says: $(head -n 1 <<<"$said")"
		echo "To let git read it for this user: git config --global --add safe.directory $root"
		echo "(or run this as the clone's owner)"
	else
		echo "$who: git cannot read the clone at $root; git says:"
		sed 's/^/  /' <<<"$said"
	fi
} >&2
exit 1
