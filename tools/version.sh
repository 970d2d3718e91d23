#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The version a build of this tree carries: the package's upstream version,
# the DKMS version and the modules' modinfo. It is ordered by the commit's
# committer time, which every form of the source knows (a clone of any
# depth asks git; an export reads tools/version-commit, which git archive
# and the forges' tarballs fill in), then by the commit's place among the
# commits of that same second before it, which only a clone can count, so a
# later commit of main sorts after an earlier one whatever form each came
# in, and a child after its parent in a clone (Debian's +git snapshot
# convention; dpkg --compare-versions):
#
#   0.2.0                                   VERSION says 0.2.0: the release
#                                           commit, in every form
#   0.2.0+git<YYYYMMDD>.<hhmmss>.<n>.<hash7>
#                                           VERSION says 0.2.0+git: a commit
#                                           after that release (its committer
#                                           time, UTC; n, how many commits
#                                           of the same second are among its
#                                           ancestors, 0 where none is or
#                                           none can be seen; its hash)
#   ...+dirty<YYYYMMDD>.<hhmmss>.<hash7>    uncommitted changes in a clone:
#                                           the time of the newest write to
#                                           the files a commit would hold
#                                           (never before the commit's) and
#                                           a hash of the changes, so a later
#                                           edit, an undone one too, sorts
#                                           after an earlier one, both after
#                                           the clean commit and before the
#                                           next commit
#
# Uncommitted changes are changes to what goes into the package: the files
# git tracks (changed or deleted, in the work tree or the index: the
# package's module sources are git's list), and the driver object's sources
# CMake finds in its folders (CMakeLists.txt's VORLAN_DRIVER_DIRS) that git
# does not track yet. Nothing else git does not track counts: a build
# folder, the package's own output folder or a .deb copied into the tree
# never changes the version.
#
# The release cannot be asked of git (a clone of depth 1 does not see the
# release commit), so VERSION says it: the release commit sets the bare
# release, the commit after it "<release>+git". Every build of the schemes
# before this one (0.1.0, 0.1.0-1, 0.2.0+git<n>.<date>.<hash>,
# 0.2.0+git0.nohistory, 0.2.0+git<YYYYMMDD>.<hhmmss>.<hash7> of an earlier
# second) sorts before all of these.
#
# A tree whose commit cannot be read (no git of its own, an export file git
# did not fill in: a copy committed inside another repository and exported
# from there, whose export file git leaves alone, .gitattributes) gets no
# version: the build says how to get one. A clone git refuses to read
# (its "dubious ownership") gets git's own message and remedy.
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
own_git=0 refused=""
if toplevel="$("${git[@]}" rev-parse --show-toplevel 2>/dev/null)"; then
	[[ "$(cd "$toplevel" && pwd -P)" != "$root" ]] || own_git=1
elif [[ -e $root/.git ]]; then
	# A clone of its own that git will not read (the "dubious ownership"
	# of a clone another user owns, say): why, and what to do
	# (tools/gitRefused.sh).
	refused="$("$root/tools/gitRefused.sh" "$root" version 2>&1)" || true
fi
hash="" epoch=""
if [[ $own_git == 1 ]]; then
	read -r hash epoch < <("${git[@]}" log -1 --format='%H %ct' HEAD 2>/dev/null) || true
elif [[ -z $refused ]]; then
	read -r hash epoch <"$commit_file" 2>/dev/null || true
fi
if ! [[ $hash =~ ^[0-9a-f]{40}$ && $epoch =~ ^[0-9]+$ ]]; then
	if [[ -n $refused ]]; then
		{
			echo "$refused"
			echo "version: the version is read from the clone's commit: build again once git reads it."
		} >&2
	else
		cat >&2 <<EOF
version: the commit of $root cannot be read: it is no clone with a
commit of its own, and tools/version-commit was not filled in by git
archive. Build from a clone (git clone, any depth), from a git archive
export or a forge's tarball of a commit, or give the version yourself:
packaging/build-deb.sh --version <upstream version>.
EOF
	fi
	# The modules' own builds (tools/modules.sh, tools/debugkernel.sh) are
	# no package: they go on with VERSION's text, having said so.
	if [[ "${1:-}" == --write ]]; then
		echo "version: the modules' version is VERSION's '$release'" >&2
		echo "$release" >"${2:?--write needs a file}"
		exit 0
	fi
	exit 1
fi
# The commits of the commit's own second among its ancestors (a rebase
# makes a whole series in one second): a child always counts one more than
# its parent. An export sees no ancestor, nor does a clone of depth 1: 0.
same_second=0
if [[ $own_git == 1 ]]; then
	same_second=$(($("${git[@]}" rev-list --count --min-age="$epoch" --max-age="$epoch" HEAD) - 1))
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
	version="$release$(stamp "$epoch").$same_second.${hash:0:7}"
else
	echo "version: VERSION holds '$release', which is neither a release (0.2.0) nor a snapshot after one (0.2.0+git)" >&2
	exit 1
fi

# Uncommitted changes to what goes into the package: the files git tracks,
# and the driver object's sources git does not track yet (CMake's globs
# find them all the same).
if [[ $own_git == 1 ]]; then
	mapfile -d '' -t changed < <("${git[@]}" diff --name-only -z HEAD --)
	driver_dirs=()
	[[ ! -f $root/CMakeLists.txt ]] ||
		read -r -a driver_dirs < <(sed -n 's/^set(VORLAN_DRIVER_DIRS \(.*\))$/\1/p' "$root/CMakeLists.txt")
	untracked=()
	[[ ${#driver_dirs[@]} -eq 0 ]] ||
		mapfile -d '' -t untracked < <("${git[@]}" ls-files -z --others --exclude-standard -- "${driver_dirs[@]}")
	if [[ ${#changed[@]} -gt 0 || ${#untracked[@]} -gt 0 ]]; then
		# The newest write to any of those files (a deleted file's nearest
		# folder's): undoing an edit writes the file too, so undoing one
		# of two edits never dates the changes back to the other's time.
		mapfile -d '' -t tracked < <("${git[@]}" ls-files -z --cached)
		newest="$(
			cd "$root"
			for path in "${tracked[@]}" "${untracked[@]}"; do
				while [[ ! -e $path && $path == */* ]]; do path="${path%/*}"; done
				[[ -e $path ]] || path=.
				printf '%s\0' "$path"
			done | xargs -0r stat -c %Y -- | sort -n | tail -n 1
		)"
		[[ ${newest:-0} -gt $epoch ]] || newest="$epoch"
		changes="$(
			{
				"${git[@]}" diff --binary HEAD --
				for path in "${untracked[@]}"; do
					printf '%s\n' "$path"
					(cd "$root" && git hash-object -- "$path")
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
