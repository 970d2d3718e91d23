#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The files of the tree at ROOT as a commit of it would hold them, each
# ended by a NUL: what git tracks and what `git add -A` would add. The
# install test commits them as its later commit. A build's files are never
# among them, wherever the build folder lies and whatever its name: git
# leaves out only the ignored ones (/build*/), so every folder holding a
# CMakeCache.txt goes with all it holds, and so does each LEAVE_OUT folder
# (the test's own work, whose later tree would otherwise be copied into
# itself). Another repository inside the tree goes too: git names it by its
# folder alone, and that folder holds a checkout, not files of this tree.
#
#   tests/packaging/treeFiles.sh ROOT [LEAVE_OUT...]
set -euo pipefail
root="$(cd "${1:?usage: treeFiles.sh ROOT [LEAVE_OUT...]}" && pwd -P)"
shift
left_out=()
for folder in "$@"; do
	folder="$(realpath -m "$folder")"
	[[ $folder != "$root"/* ]] || left_out+=("${folder#"$root"/}/")
done
"$(dirname "${BASH_SOURCE[0]}")/../../tools/gitRefused.sh" "$root" treeFiles.sh || exit 1
mapfile -d '' files < <(git -C "$root" ls-files -z --cached --others --exclude-standard)
for file in "${files[@]}"; do
	case "$file" in
	CMakeCache.txt)
		# A build in the source tree itself: its files cannot be told
		# from the tree's.
		echo "treeFiles.sh: $root holds a CMake build of its own (CMakeCache.txt): build out of the tree" >&2
		exit 1
		;;
	*/CMakeCache.txt) left_out+=("${file%CMakeCache.txt}") ;;
	esac
done
for file in "${files[@]}"; do
	[[ $file != */ ]] || continue
	for folder in "${left_out[@]}"; do
		[[ $file != "$folder"* ]] || continue 2
	done
	printf '%s\0' "$file"
done
