#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The version a build of this tree carries: the package's upstream version,
# the DKMS version and the modules' modinfo. VERSION holds the last release;
# the history says how far past it the tree is, so that apt takes a build of
# a later commit of main for an upgrade of one of an earlier commit:
#
#   0.2.0                           the commit that set VERSION, clean
#   0.2.0+git<n>.<date>.<hash>      n commits after it (the history's count
#                                   first, so a commit whose date is older
#                                   than its parent's still sorts after it;
#                                   the commit's date, UTC, and its hash)
#   ...<hash>.dirty                 files changed since that commit
#   0.2.0+git0.nohistory            a tree without its history (an export,
#                                   a shallow clone): after the release,
#                                   before every snapshot of it
#
# Every one sorts after the release before it and before the next release
# (Debian's +git snapshot convention; dpkg --compare-versions).
#
#   tools/version.sh                 prints it
#   tools/version.sh --write FILE    writes it to FILE, left alone (its time
#                                    too, so Kbuild rebuilds nothing) when
#                                    it already says so
#   tools/version.sh --epoch         the time a build of this version is
#                                    dated: its commit's, or VERSION's
#                                    without the history
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
release="$(tr -d '[:space:]' <"$root/VERSION")"

# Only this tree's own history counts: an exported tree unpacked inside
# another checkout is no commit of it.
git=(git -C "$root")
if [[ "$("${git[@]}" rev-parse --show-toplevel 2>/dev/null)" != "$root" ]] ||
	[[ "$("${git[@]}" rev-parse --is-shallow-repository 2>/dev/null)" != false ]]; then
	version="$release+git0.nohistory"
	epoch="$(stat -c %Y "$root/VERSION")"
else
	epoch="$("${git[@]}" log -1 --format=%ct)"
	released="$("${git[@]}" log -1 --format=%H -- VERSION)"
	count="$("${git[@]}" rev-list --count "$released..HEAD")"
	dirty=""
	"${git[@]}" diff --quiet HEAD -- 2>/dev/null || dirty=.dirty
	if [[ $count -eq 0 && -z $dirty ]]; then
		version="$release"
	else
		version="$release+git$count.$(TZ=UTC0 "${git[@]}" log -1 --date=format-local:%Y%m%d --format=%cd).$("${git[@]}" rev-parse --short=7 HEAD)$dirty"
	fi
fi

if [[ "${1:-}" == --epoch ]]; then
	echo "$epoch"
elif [[ "${1:-}" == --write ]]; then
	file="${2:?--write needs a file}"
	[[ "$(cat "$file" 2>/dev/null)" == "$version" ]] || echo "$version" >"$file"
else
	echo "$version"
fi
