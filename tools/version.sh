#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The version a build of this tree carries: the package's upstream version,
# the DKMS version and the modules' modinfo. It is ordered by the commit's
# committer time, which every form of the source knows (a clone of any
# depth asks git; an export reads tools/version-commit, which git archive
# and the forges' tarballs fill in), so a later commit of main sorts after
# an earlier one whatever form each came in (Debian's +git snapshot
# convention; dpkg --compare-versions):
#
#   0.2.0                                   VERSION says 0.2.0: the release
#                                           commit, in every form
#   0.2.0+git<YYYYMMDD>.<hhmmss>.<hash7>    VERSION says 0.2.0+git: a commit
#                                           after that release (its committer
#                                           time, UTC, and its hash)
#   ...+dirty<YYYYMMDD>.<hhmmss>.<hash7>    uncommitted changes in a clone:
#                                           the newest change's time (never
#                                           before the commit's) and a hash
#                                           of the changes, so a later edit
#                                           sorts after an earlier one, both
#                                           after the clean commit and
#                                           before the next commit
#
# The release cannot be asked of git (a clone of depth 1 does not see the
# release commit), so VERSION says it: the release commit sets the bare
# release, the commit after it "<release>+git". Every build of the schemes
# before this one (0.1.0, 0.1.0-1, 0.2.0+git<n>.<date>.<hash>,
# 0.2.0+git0.nohistory) sorts before all of these.
#
# A tree whose commit cannot be read (no git of its own, an export file git
# did not fill in) gets no version: the build says how to get one.
#
#   tools/version.sh                 prints it
#   tools/version.sh --write FILE    writes it to FILE, left alone (its time
#                                    too, so Kbuild rebuilds nothing) when
#                                    it already says so (the modules' own
#                                    builds: VERSION's text, said so, where
#                                    the commit cannot be read)
#   tools/version.sh --epoch         the time a build of this version is
#                                    dated: its commit's, or its changes'
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
release="$(tr -d '[:space:]' <"$root/VERSION")"
commit_file="$root/tools/version-commit"
stamp() { TZ=UTC0 date -d "@$1" +%Y%m%d.%H%M%S; }

# Only this tree's own git counts: a tree unpacked inside another
# repository's work tree is no commit of that repository.
git=(git -C "$root")
own_git=0
if toplevel="$("${git[@]}" rev-parse --show-toplevel 2>/dev/null)" &&
	[[ "$(cd "$toplevel" && pwd -P)" == "$root" ]]; then
	own_git=1
fi
hash="" epoch=""
if [[ $own_git == 1 ]]; then
	read -r hash epoch < <("${git[@]}" log -1 --format='%H %ct' HEAD 2>/dev/null) || true
else
	read -r hash epoch <"$commit_file" 2>/dev/null || true
fi
if ! [[ $hash =~ ^[0-9a-f]{40}$ && $epoch =~ ^[0-9]+$ ]]; then
	cat >&2 <<EOF
version: the commit of $root cannot be read: it is no clone with a
commit of its own, and tools/version-commit was not filled in by git
archive. Build from a clone (git clone, any depth), from a git archive
export or a forge's tarball of a commit, or give the version yourself:
packaging/build-deb.sh --version <upstream version>.
EOF
	# The modules' own builds (tools/modules.sh, tools/debugkernel.sh) are
	# no package: they go on with VERSION's text, having said so.
	if [[ "${1:-}" == --write ]]; then
		echo "version: the modules' version is VERSION's '$release'" >&2
		echo "$release" >"${2:?--write needs a file}"
		exit 0
	fi
	exit 1
fi

if [[ $release =~ ^[0-9]+(\.[0-9]+)*$ ]]; then
	version="$release"
	# A full clone can see which commit set the release: any later commit
	# that still says it would build the release's version again.
	if [[ $own_git == 1 && "$("${git[@]}" rev-parse --is-shallow-repository)" == false ]] &&
		"${git[@]}" diff --quiet HEAD -- VERSION; then
		set_by="$("${git[@]}" log -1 --format=%H -- VERSION)"
		if [[ $set_by != "$hash" ]]; then
			cat >&2 <<EOF
version: VERSION says the release $release, which commit ${set_by:0:7} set, but
HEAD is ${hash:0:7}, a later commit: every build of it would be $release again.
The commit after a release writes '$release+git' into VERSION: commit that
(or check out ${set_by:0:7} to build the release).
EOF
			exit 1
		fi
	fi
elif [[ $release =~ ^[0-9]+(\.[0-9]+)*\+git$ ]]; then
	version="$release$(stamp "$epoch").${hash:0:7}"
else
	echo "version: VERSION holds '$release', which is neither a release (0.2.0) nor a snapshot after one (0.2.0+git)" >&2
	exit 1
fi

# Uncommitted changes: tracked files changed against HEAD, and files git
# does not ignore that it does not track, but a build folder's (one that
# holds a CMakeCache.txt), whose files change with every build.
if [[ $own_git == 1 ]]; then
	mapfile -d '' -t changed < <("${git[@]}" diff --name-only -z HEAD --)
	mapfile -d '' -t untracked < <(
		"${git[@]}" ls-files -z --others --exclude-standard --directory |
			while IFS= read -r -d '' path; do
				[[ $path == */ && -f "$root/$path/CMakeCache.txt" ]] ||
					printf '%s\0' "$path"
			done
	)
	if [[ ${#changed[@]} -gt 0 || ${#untracked[@]} -gt 0 ]]; then
		# A file's own time, or a deleted file's nearest folder's.
		newest="$epoch"
		for path in "${changed[@]}" "${untracked[@]}"; do
			path="$root/${path%/}"
			while [[ ! -e $path && $path != "$root" ]]; do path="${path%/*}"; done
			if [[ -d $path ]]; then
				time="$(find "$path" -printf '%T@\n' 2>/dev/null | sort -n | tail -n 1)"
			else
				time="$(stat -c %Y "$path")"
			fi
			time="${time%.*}"
			[[ ${time:-0} -le $newest ]] || newest="$time"
		done
		changes="$(
			{
				"${git[@]}" diff --binary HEAD --
				for path in "${untracked[@]}"; do
					printf '%s\n' "$path"
					(cd "$root" && find "$path" -type f -print0 | LC_ALL=C sort -z |
						xargs -0r git hash-object --)
				done
			} | sha1sum
		)"
		version="$version+dirty$(stamp "$newest").${changes:0:7}"
		epoch="$newest"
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
