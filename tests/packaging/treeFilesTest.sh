#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# treeFiles.sh, the files the install test commits as its later commit, on a
# small repository: the tree's own files are there, tracked or not, and no
# build's, whatever the build folder is named (a CMake build folder named
# out/ inside the tree once had the test copy its own later tree into
# itself), nor the test's own work, nor another repository's checkout.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
export GIT_CEILING_DIRECTORIES="$scratch"
git init -q "$tree"
failures=0

#   expected  file (made in the tree)                    what it is
rows=(
	"in       linux/layer/kal_main.c                     tracked"
	"in       cmake/CMakeCache.txt.in                    tracked, a CMakeCache.txt's name only in part"
	"in       linux/layer/kal_new.c                      untracked, not ignored"
	"in       outline/notes.txt                          a folder whose name begins like a build folder's"
	"out      build-debug/CMakeCache.txt                 an ignored build folder"
	"out      out/CMakeCache.txt                         a build folder not named build*"
	"out      out/vorlan_driver.o                        in it"
	"out      out/packaging/install/bookworm/debs/a.deb  deeper in it"
	"out      tools/nested/CMakeCache.txt                a build folder deeper in the tree"
	"out      tools/nested/CMakeFiles/rules.make         in it"
	"out      work/later/CMakeLists.txt                  the folder the test works in (given)"
	"out      vendor/inner/README.md                     another repository's checkout"
)
printf '/build*/\n' >"$tree/.gitignore"
for row in "${rows[@]}"; do
	read -r expected file what <<<"$row"
	mkdir -p "$tree/$(dirname "$file")"
	echo "$what" >"$tree/$file"
done
git -C "$tree" add .gitignore linux/layer/kal_main.c cmake/CMakeCache.txt.in
git -C "$tree" -c user.name=test -c user.email=test@example.org commit -q -m tree
git init -q "$tree/vendor/inner"
git -C "$tree/vendor/inner" add README.md

listed="$("$here/treeFiles.sh" "$tree" "$tree/work" /elsewhere | tr '\0' '\n')"
for row in "${rows[@]}"; do
	read -r expected file what <<<"$row"
	found=out
	! grep -qxF "$file" <<<"$listed" || found=in
	if [[ $found != "$expected" ]]; then
		echo "FAIL: $file ($what) is $found, expected $expected"
		failures=$((failures + 1))
	fi
done
# Nothing but the rows' files and the ignore file.
wanted="$(for row in "${rows[@]}"; do
	read -r expected file what <<<"$row"
	[[ $expected == out ]] || echo "$file"
done; echo .gitignore)"
unexpected="$(comm -13 <(sort <<<"$wanted") <(sort <<<"$listed"))"
if [[ -n $unexpected ]]; then
	echo "FAIL: listed, not the tree's: $unexpected"
	failures=$((failures + 1))
fi

# A build in the source tree itself cannot be told from the tree: refused.
touch "$tree/CMakeCache.txt"
if "$here/treeFiles.sh" "$tree" >/dev/null 2>"$scratch/refused"; then
	echo "FAIL: a build in the tree itself was listed"
	failures=$((failures + 1))
elif ! grep -q 'build out of the tree' "$scratch/refused"; then
	echo "FAIL: a build in the tree itself refused without a word: $(cat "$scratch/refused")"
	failures=$((failures + 1))
fi

echo "$failures failed"
[[ $failures -eq 0 ]]
