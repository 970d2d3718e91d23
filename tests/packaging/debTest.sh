#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The Debian package: it builds, it holds what DKMS and udev need (and
# nothing of the virtual machine's attachment), its version is
# tools/version.sh's with a revision of its own (a third party's package),
# and the versions of builds along a history, from every form of the
# source (clones full and shallow, tarballs, uncommitted changes, one
# second's commits, the package's own output in the tree), sort as apt
# must see them, each package of them lintian-clean with its
# changelog.Debian in order; a clone git refuses, a copy committed inside
# another repository and a release without its changelog entry build
# nothing; built in an export inside another
# repository's work tree it holds every module source, and fails naming
# what the modules' build needs when that is gone; changelog.Debian has
# an entry for it and for VERSION's release; its
# kernel hooks and maintainer scripts are those that keep a kernel's
# installation going and make the group before the rule (and put the
# modules back after a failed upgrade), and lintian reports nothing,
# pedantic tags included.
#
#   tests/packaging/debTest.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: debTest.sh BUILD_DIR}" && pwd)"
# lintian leaves its ELF cache files (mldbm-elf-*) in TMPDIR: a folder of
# the build's, emptied when the test ends, takes them and every other
# tool's temporary files.
export TMPDIR="$build/packaging/tmp-deb-test"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
# lintian reads the path of its unpacked files as bytes and encodes them
# again: under a letter beyond ASCII it cannot open its own files ("Error
# open (<)"). It then works in a folder of the system's temporary one,
# removed when it ends.
lintian_here() {
	local status=0 own
	if ! LC_ALL=C grep -q '[^ -~]' <<<"$TMPDIR"; then
		lintian "$@" || status=$?
		return "$status"
	fi
	own="$(TMPDIR=/tmp mktemp -d)"
	TMPDIR="$own" lintian "$@" || status=$?
	rm -rf "$own"
	return "$status"
}
for tool in dpkg-deb lintian objdump as; do
	command -v "$tool" >/dev/null || { echo "FAIL: no $tool (tools/packages.txt)"; exit 1; }
done
# VERSION: the release (the release commit), or "<release>+git" after it.
version_text="$(tr -d '[:space:]' <"$root/VERSION")"
last_release="${version_text%+git}"
version="$("$root/tools/version.sh")"
# The build's object as it is: the test command built it, and a build run
# from here would race the entries that configure the same build folder.
if [[ ! -f "$build/vorlan_driver.o" ]]; then
	echo "FAIL: no driver object in $build (build it first)"
	exit 1
fi
export DRIVER_OBJECT="$build/vorlan_driver.o"
deb="$("$root/packaging/build-deb.sh" "$build")"
# The entries after this one (DKMS's build) take this package by name
# rather than working the version out again: a commit made while the
# entries run would name a package no entry built.
mkdir -p "$build/packaging"
echo "$deb" >"$build/packaging/package.path"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ "${deb##*/}" == "vorlan-driver-dkms_${version}-1_amd64.deb" ]] || fail "package file ${deb##*/}"
# The same tree makes the same package, byte for byte.
first="$(md5sum <"$deb")"
"$root/packaging/build-deb.sh" "$build" >/dev/null
[[ "$(md5sum <"$deb")" == "$first" ]] || fail "a second build of the same tree made another package"
# The control file's fields:
#   field         value (a glob)
fields=(
	"Package      vorlan-driver-dkms"
	"Source       vorlan-driver"
	"Version      $version-1"
	"Architecture amd64"
	"Depends      *dkms*"
	"Depends      *openssl*"
	"Pre-Depends  adduser"
	"Recommends   *mokutil*"
)
for row in "${fields[@]}"; do
	read -r field want <<<"$row"
	got="$(dpkg-deb -f "$deb" "$field")"
	# shellcheck disable=SC2053 # a glob on purpose
	[[ "$got" == $want ]] || fail "$field is '$got', expected '$want'"
done

tree="$build/packaging/deb-test"
rm -rf "$tree"
mkdir -p "$tree"
dpkg-deb -x "$deb" "$tree/root"
dpkg-deb -e "$deb" "$tree/control"
src="$tree/root/usr/src/vorlan-driver-$version"

# DKMS's configuration: the package's version, both modules, not the
# attachment, built again for every new kernel.
conf="$src/dkms.conf"
if [[ ! -f "$conf" ]]; then
	fail "no dkms.conf in /usr/src/vorlan-driver-$version"
else
	expect_conf=(
		"PACKAGE_NAME=\"vorlan-driver\""
		"PACKAGE_VERSION=\"$version\""
		"BUILT_MODULE_NAME[0]=\"vorlan_kal\""
		"BUILT_MODULE_NAME[1]=\"vorlan_driver\""
	)
	# The kernels served, by the objtool that annotated the object
	# (packaging/objtoolKernels.txt).
	series="$(cat "$build/vorlan_driver.o.objtool-series")"
	case "$series" in
		6.1) expect_conf+=('BUILD_EXCLUSIVE_KERNEL="^6\.(1|12)\."') ;;
		6.12) expect_conf+=('BUILD_EXCLUSIVE_KERNEL="^6\.12\."') ;;
		*) fail "the driver object was annotated by objtool $series, which this test does not know" ;;
	esac
	for line in "${expect_conf[@]}"; do
		grep -qxF "$line" "$conf" || fail "dkms.conf lacks $line"
	done
	# Debian 12's DKMS fails a kernel's installation for an autoinstalled
	# module it cannot build, and takes any AUTOINSTALL value as yes: the
	# package's kernel hooks build instead.
	! grep -q '^AUTOINSTALL=' "$conf" || fail "dkms.conf sets AUTOINSTALL: $(grep '^AUTOINSTALL=' "$conf")"
	# The kernels the exclusion takes, as DKMS matches them (bash's =~).
	# Each annotation's ORC data is its own series' format; Debian's 6.12
	# takes the object without it.
	#   release                    taken where annotated by 6.1's, 6.12's
	releases=(
		"6.1.0-58-amd64            yes no"
		"6.12.118+deb12-amd64      yes yes"
		"6.12.121+deb13-amd64      yes yes"
		"6.10.3-amd64              no  no"
		"6.6.0-0-refused-amd64     no  no"
		"5.10.0-30-amd64           no  no"
		"16.1.0-1-amd64            no  no"
		"16.12.0-1-amd64           no  no"
	)
	exclusive="$(bash -c '. "$1" && echo "$BUILD_EXCLUSIVE_KERNEL"' - "$conf" 2>/dev/null)"
	for row in "${releases[@]}"; do
		read -r release by_61 by_612 <<<"$row"
		taken="$by_61"
		[[ $series != 6.12 ]] || taken="$by_612"
		got=no
		[[ $release =~ $exclusive ]] && got=yes
		[[ $got == "$taken" ]] || fail "BUILD_EXCLUSIVE_KERNEL '$exclusive' takes $release: $got"
	done
	! grep -q vmboard "$conf" || fail "dkms.conf names the virtual machine's attachment"
fi
[[ "$(cat "$src/VERSION")" == "$version" ]] || fail "the DKMS tree's VERSION is not $version"
grep -qF "Version $version_text (the \`VERSION\` file" <(head -n 3 "$root/README.md") || fail "the README's version line is not VERSION's $version_text"
# The README's build and install lines are docs/packaging.md's (the
# install test runs the latter's, word for word).
for line in '    tools/setup.sh package ' '    sudo apt install linux-headers-'; do
	[[ "$(grep -F -- "$line" "$root/README.md")" == "$(grep -F -m 1 -- "$line" "$root/docs/packaging.md")" ]] ||
		fail "the README's line '${line# *}...' is not docs/packaging.md's"
done
changelog="$(zcat "$tree/root/usr/share/doc/vorlan-driver-dkms/changelog.Debian.gz")"
[[ "$(head -n 1 <<<"$changelog")" == "vorlan-driver ($version-1) unstable; urgency=medium" ]] ||
	fail "changelog.Debian begins '$(head -n 1 <<<"$changelog")', not the package's version"
[[ "$(head -n 1 "$root/packaging/changelog")" == "vorlan-driver ($last_release-1) "* ]] ||
	fail "packaging/changelog has no entry for VERSION's $last_release first"

# The versions along a history, in a repository of the test's own holding
# VERSION, tools/version.sh and its export file, each build made from a
# form of the source a user may have: a full clone, a shallow one (depth
# 1), a tarball (git archive, as the forges make theirs), a full clone with
# uncommitted changes. Each row's Debian version sorts after the row's
# before it, or is the same where the same commit comes in another form:
# the order apt sees. Every package before this scheme sorts before them.
# A clone's own uncommitted changes are dated by the newest write to its
# files (the test dates its checkout back to the commit's time first), and
# the package's own output in it (an output folder, a .deb copied in)
# changes nothing. The commits are dated as a history may have them
# (committer time, UTC):
#
#   release  2026-12-15 11:36:47  VERSION 0.2.0, the release commit
#   skewed   2001-01-01 00:00:00  after release, dated before it (a clock
#                                 gone wrong): its changelog entry must
#                                 still not be older than the release's
#   after    2026-12-15 12:00:00  after release, VERSION 0.2.0+git
#   topic    2026-12-15 13:00:00  after after, on a branch
#   next     2026-12-15 14:00:00  after after, main's next commit, its hash
#                                 lower than topic's
#   later    2026-12-15 15:00:00  after next
#   second1  2026-12-15 15:30:00  after later, and
#   second2  2026-12-15 15:30:00  after second1, and
#   second3  2026-12-15 15:30:00  after second2: one second's commits (a
#                                 rebase), each hash lower than its
#                                 parent's
#   bump     2026-12-15 16:00:00  after second3, VERSION the next release
history="$build/packaging/version-history"
rm -rf "$history"
# The packages built below are looked at for their versions, changelogs
# and sources, not their object: a stand-in that calls one of the layer's
# functions spares xz and lintian minutes over the real one.
stand_in="$history/stand-in/vorlan_driver.o"
mkdir -p "${stand_in%/*}"
printf '\t.text\n\t.globl nKIVAPAL200_driverEntry\nnKIVAPAL200_driverEntry:\n\tcall nKIVKAL100_pciConfigRead16\n\tret\n' |
	as -o "$stand_in" -
# Said to be annotated as the real object is: its package serves the same.
cp "$build/vorlan_driver.o.objtool-series" "$stand_in.objtool-series"
repo="$history/repo"
mkdir -p "$repo/tools"
cp "$root/tools/version.sh" "$root/tools/version-commit" "$root/tools/gitRefused.sh" "$repo/tools/"
cp "$root/.gitattributes" "$repo/"
echo other >"$repo/other"
release_re="${last_release//./\\.}"
next_release="$(awk -F. -v OFS=. '{ $NF = $NF + 1; print }' <<<"$last_release")"
in_repo() { git -C "$repo" -c user.name=test -c user.email=test@example.org "$@" >/dev/null; }
commit() { # TAG DATE VERSION-TEXT [BRANCH-POINT]: a commit tagged TAG
	[[ -z ${4:-} ]] || in_repo checkout -q --detach "$4"
	echo "$3" >"$repo/VERSION"
	echo "$1" >>"$repo/file"
	in_repo add -A
	GIT_COMMITTER_DATE="$2" GIT_AUTHOR_DATE="$2" in_repo commit -q -m "$1"
	in_repo tag "$1"
}
in_repo init -q -b main
commit release 2026-12-15T11:36:47Z "$last_release"
commit skewed 2001-01-01T00:00:00Z "$last_release+git"
commit after 2026-12-15T12:00:00Z "$last_release+git" release
commit topic 2026-12-15T13:00:00Z "$last_release+git"
commit next 2026-12-15T14:00:00Z "$last_release+git" after
# The old scheme's fault: two commits of one count ordered by their hashes.
while [[ "$(git -C "$repo" rev-parse --short=7 next)" > "$(git -C "$repo" rev-parse --short=7 topic)" ]]; do
	in_repo tag -d next
	echo again >>"$repo/file"
	in_repo add -A
	GIT_COMMITTER_DATE=2026-12-15T14:00:00Z GIT_AUTHOR_DATE=2026-12-15T14:00:00Z in_repo commit -q --amend -m next
	in_repo tag next
done
commit later 2026-12-15T15:00:00Z "$last_release+git"
# The order of the commits of one second is their history's, not their
# hashes': each one's hash sorts below its parent's (as dpkg compares
# them), as the scheme before this one ordered them.
for tag in second1 second2 second3; do
	commit "$tag" 2026-12-15T15:30:00Z "$last_release+git"
	while [[ $tag != second1 ]] && dpkg --compare-versions "0.$(git -C "$repo" rev-parse --short=7 "$tag")" gt \
		"0.$(git -C "$repo" rev-parse --short=7 "$tag~1")"; do
		in_repo tag -d "$tag"
		echo again >>"$repo/file"
		in_repo add -A
		GIT_COMMITTER_DATE=2026-12-15T15:30:00Z GIT_AUTHOR_DATE=2026-12-15T15:30:00Z in_repo commit -q --amend -m "$tag"
		in_repo tag "$tag"
	done
done
commit bump 2026-12-15T16:00:00Z "$next_release"
# The tree of a commit in a form, its folder printed. A clone's changes are
# made after its checkout, which is dated back to the commit's time: the
# checkout is a write to every file, and the changes are dated by the
# newest write.
form() { # FORM TAG
	local dir="$history/$1-$2" at
	at="$(git -C "$repo" log -1 --format=%ct "$2")"
	case "$1" in
	full) [[ -d $dir ]] || { git clone -q --no-checkout "$repo" "$dir" && git -C "$dir" checkout -q --detach "$2" &&
		find "$dir" -path "$dir/.git" -prune -o -exec touch -h -d "@$at" {} +; } ;;
	shallow) git clone -q --depth 1 --branch "$2" "file://$repo" "$dir" 2>/dev/null ;;
	tarball) mkdir -p "$dir" && git -C "$repo" archive --format=tar.gz "$2" | tar -xz -C "$dir" ;;
	# Two edits, 30 and 45 minutes after the commit, then the second one
	# undone (at 50 minutes): no lower than both edits.
	changed) dir="$(form full "$2")" && echo change >>"$dir/file" && touch -d "@$((at + 1800))" "$dir/file" ;;
	changed-again) dir="$(form full "$2")" && echo change >>"$dir/other" && touch -d "@$((at + 2700))" "$dir/other" ;;
	undone) dir="$(form full "$2")" && git -C "$dir" checkout -q -- other && touch -d "@$((at + 3000))" "$dir/other" ;;
	# The package's own output in the tree: a build's output folder
	# (packaging/build-deb.sh pkg) and a .deb copied in.
	output)
		dir="$(form full "$2")" && mkdir -p "$dir/pkg/packaging/deb/DEBIAN" && cp "$deb" "$dir/pkg/" && cp "$deb" "$dir/" &&
			echo "Package: vorlan-driver-dkms" >"$dir/pkg/packaging/deb/DEBIAN/control"
		;;
	esac
	echo "$dir"
}
# A snapshot's version: its time, its count among its second's commits, and
# what follows the hash.
snapshot() { printf '^%s\\+git%s\\.%s\\.[0-9a-f]{7}%s-1$' "$release_re" "$1" "${2:-0}" "${3:-}"; }
dirty() { printf '\\+dirty20261215\\.%s\\.[0-9a-f]{7}' "$1"; }
#   step                 form           tag or version                       order  version (an extended regular expression)
rows=(
	"first-package         -              0.1.0                                -      ^0\\.1\\.0\$"
	"first-amd64-package   -              0.1.0-1                              after  ^0\\.1\\.0-1\$"
	"release-tarball       tarball        release                              after  ^$release_re-1\$"
	"release-shallow       shallow        release                              same   ^$release_re-1\$"
	"release-full          full           release                              same   ^$release_re-1\$"
	"export-without-scheme -              $last_release+git0.nohistory-1      after  nohistory"
	"old-scheme-snapshot   -              $last_release+git99.20261231.fffffff.dirty-1 after  git99"
	"skewed-full           full           skewed                               after  $(snapshot 20010101.000000)"
	"previous-scheme       -              $last_release+git20261215.115959.fffffff+dirty20261215.115959.fffffff-1 after  git20261215.115959.fffffff"
	"after-full            full           after                                after  $(snapshot 20261215.120000)"
	"after-shallow         shallow        after                                same   $(snapshot 20261215.120000)"
	"after-tarball         tarball        after                                same   $(snapshot 20261215.120000)"
	"topic-full            full           topic                                after  $(snapshot 20261215.130000)"
	"next-tarball          tarball        next                                 after  $(snapshot 20261215.140000)"
	"next-shallow          shallow        next                                 same   $(snapshot 20261215.140000)"
	"next-changed          changed        next                                 after  $(snapshot 20261215.140000 0 "$(dirty 143000)")"
	"next-changed-again    changed-again  next                                 after  $(snapshot 20261215.140000 0 "$(dirty 144500)")"
	"next-undone           undone         next                                 after  $(snapshot 20261215.140000 0 "$(dirty 145000)")"
	"next-output           output         next                                 same   $(snapshot 20261215.140000 0 "$(dirty 145000)")"
	"later-tarball         tarball        later                                after  $(snapshot 20261215.150000)"
	"second1-full          full           second1                              after  $(snapshot 20261215.153000 0)"
	"second1-changed       changed        second1                              after  $(snapshot 20261215.153000 0 "$(dirty 160000)")"
	"second2-full          full           second2                              after  $(snapshot 20261215.153000 1)"
	"second3-full          full           second3                              after  $(snapshot 20261215.153000 2)"
	"second3-shallow       shallow        second3                              -      $(snapshot 20261215.153000 0)"
	"second3-tarball       tarball        second3                              same   $(snapshot 20261215.153000 0)"
	"bump-tarball          tarball        bump                                 after  ^${next_release//./\\.}-1\$"
)
debs=()
order_seen=()
previous=""
for row in "${rows[@]}"; do
	read -r step how what order want <<<"$row"
	if [[ $how == - ]]; then
		got="$what"
	else
		dir="$(form "$how" "$what")"
		if ! upstream="$("$dir/tools/version.sh")"; then
			fail "version at $step: tools/version.sh failed"
			continue
		fi
		got="$upstream-1"
		# The package it makes, for the changelog's order and lintian.
		if [[ $order != same ]]; then
			out="$history/debs/$step"
			mkdir -p "$out"
			if deb_row="$(SOURCE_DATE_EPOCH="$("$dir/tools/version.sh" --epoch)" DRIVER_OBJECT="$stand_in" \
				"$root/packaging/build-deb.sh" --version "$upstream" "$out")"; then
				debs+=("$deb_row")
			else
				fail "build-deb.sh at $step"
			fi
		fi
	fi
	[[ $got =~ $want ]] || fail "version at $step: '$got', expected $want"
	case "$order" in
	after) dpkg --compare-versions "$previous" lt "$got" || fail "version at $step: $got does not sort after $previous" ;;
	same) [[ $got == "$previous" ]] || fail "version at $step: $got, not the same as $previous" ;;
	esac
	order_seen+=("$(printf '  %-2s %-22s %s' "$([[ $order == after ]] && echo '<' || { [[ $order == same ]] && echo '=' || echo ' '; })" "$step" "$got")")
	previous="$got"
done
# changelog.Debian's first entry is never older than the entry under it.
for deb_row in "${debs[@]}"; do
	mapfile -t dates < <(dpkg-deb --fsys-tarfile "$deb_row" |
		tar -xO ./usr/share/doc/vorlan-driver-dkms/changelog.Debian.gz | zcat | sed -n 's/^ -- .*>  //p' | head -n 2)
	[[ ${#dates[@]} -lt 2 || "$(date -d "${dates[0]}" +%s)" -ge "$(date -d "${dates[1]}" +%s)" ]] ||
		fail "${deb_row##*/}: changelog.Debian's first entry (${dates[0]}) is older than the next (${dates[1]})"
done
if [[ ${#debs[@]} -gt 0 ]] && ! lintian_here --pedantic --display-info --fail-on error,warning,info,pedantic "${debs[@]}" >"$history/lintian.txt" 2>&1; then
	fail "lintian on the history's packages:"$'\n'"$(cat "$history/lintian.txt")"
fi
# A full clone whose VERSION still says the release after the release
# commit would build the release's version again: it fails, saying what
# to write.
commit slip 2026-12-15T12:30:00Z "$last_release" release
if "$(form full slip)/tools/version.sh" >/dev/null 2>"$history/slip.txt"; then
	fail "a later commit whose VERSION says $last_release built a version"
elif ! grep -qF "'$last_release+git'" "$history/slip.txt"; then
	fail "a later commit whose VERSION says $last_release: the failure does not say to write '$last_release+git': $(cat "$history/slip.txt")"
fi
# A clone git refuses to read (another user's: "dubious ownership", with
# git's check on) builds no version and passes git's own message on, with
# its remedy, not a claim that it is no clone. Only root can give a clone
# away.
if [[ $(id -u) -eq 0 ]]; then
	refused="$history/refused"
	cp -a "$(form full next)" "$refused"
	chown -R nobody "$refused"
	if GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 "$refused/tools/version.sh" >/dev/null 2>"$history/refused.txt"; then
		fail "a clone git refuses to read built a version"
	elif ! grep -q 'dubious ownership' "$history/refused.txt" || ! grep -q 'safe.directory' "$history/refused.txt"; then
		fail "a clone git refuses to read: git's refusal and its remedy (safe.directory) are not passed on: $(cat "$history/refused.txt")"
	fi
	rm -rf "$refused"
else
	echo "versions: not root, so no clone of another user's to be refused: that row left out"
fi
# The tree committed inside another repository (a vendored copy, as git
# subtree makes it): neither that repository's clone nor its export is a
# commit of this tree, and neither takes that repository's commit; they
# build no version.
outer_repo="$history/outer"
mkdir -p "$outer_repo/third_party"
git -C "$repo" archive --prefix=vorlan/ next | tar -x -C "$outer_repo/third_party"
git -C "$repo" show next:tools/version-commit >"$outer_repo/third_party/vorlan/tools/version-commit"
echo outer >"$outer_repo/README"
git -C "$outer_repo" init -q
git -C "$outer_repo" add -A 2>/dev/null
GIT_COMMITTER_DATE=2026-12-15T18:00:00Z git -C "$outer_repo" -c user.name=test -c user.email=test@example.org commit -q -m outer 2>/dev/null
mkdir -p "$history/outer-export"
git -C "$outer_repo" archive HEAD 2>/dev/null | tar -x -C "$history/outer-export"
for vendored_copy in "$outer_repo" "$history/outer-export"; do
	if got="$("$vendored_copy/third_party/vorlan/tools/version.sh" 2>/dev/null)"; then
		fail "the tree committed inside another repository, ${vendored_copy##*/}: version $got (that repository's commit)"
	fi
done
# A tree whose commit cannot be read (no git of its own, the export file
# not filled in): no version, and a message that says how to get one; the
# modules' own builds write VERSION's text.
unknown="$history/unknown"
mkdir -p "$unknown"
cp -a "$repo/tools" "$repo/VERSION" "$unknown/"
if "$unknown/tools/version.sh" >/dev/null 2>"$history/unknown.txt"; then
	fail "a tree without its commit built a version"
elif ! grep -q -- --version "$history/unknown.txt"; then
	fail "a tree without its commit: the failure does not name --version: $(cat "$history/unknown.txt")"
fi
"$unknown/tools/version.sh" --write "$unknown/written" 2>/dev/null || fail "version.sh --write failed where the commit cannot be read"
[[ "$(cat "$unknown/written" 2>/dev/null)" == "$(cat "$unknown/VERSION")" ]] || fail "version.sh --write did not write VERSION's text where the commit cannot be read"

# Every source of the two modules' folders, and nothing of vm/ nor of a
# build.
sources="$("$root/packaging/build-deb.sh" --list-sources)"
for wanted in linux/Makefile linux/layer/Kbuild linux/driver/Kbuild; do
	grep -qxF "$wanted" <<<"$sources" || fail "the package's sources lack $wanted"
done
for file in $sources platform/driver/pciIdentities.def; do
	cmp -s "$root/$file" "$src/$file" || fail "$file is not in the package as it is in the tree"
done
# The tree as an export unpacked inside another repository's work tree (a
# vendored copy): the outer repository's git knows none of its files and
# its HEAD is no commit of this tree. The package holds every module
# source the tree's own --list-sources names, its version is the export's;
# with a file the modules' build needs gone, the build fails naming it.
# The export is of the tree as it is (its uncommitted changes to tracked
# files included), or a copy of an export's files.
vendored="$build/packaging/vendored"
rm -rf "$vendored"
outer="$vendored/outer"
mkdir -p "$outer/third_party/vorlan"
git -C "$outer" init -q
echo outer >"$outer/README"
git -C "$outer" add README
git -C "$outer" -c user.name=test -c user.email=test@example.org commit -q -m outer
exported=(.gitattributes VERSION tools/version.sh tools/version-commit packaging linux platform/driver/pciIdentities.def)
toplevel="$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)"
if [[ -n $toplevel && "$(cd "$toplevel" && pwd -P)" == "$(cd "$root" && pwd -P)" ]]; then
	snapshot_commit="$(git -C "$root" stash create)"
	git -C "$root" archive "${snapshot_commit:-HEAD}" -- "${exported[@]}" | tar -x -C "$outer/third_party/vorlan"
else
	tar -C "$root" -c "${exported[@]}" | tar -x -C "$outer/third_party/vorlan"
fi
# The same tree as an export outside any repository: the version to expect.
mkdir -p "$vendored/plain"
cp -a "$outer/third_party/vorlan/." "$vendored/plain/"
inner="$outer/third_party/vorlan"
export DRIVER_OBJECT="$stand_in"
if ! vendored_deb="$("$inner/packaging/build-deb.sh" "$vendored/build" 2>"$vendored/build.txt")"; then
	fail "build-deb.sh in an export inside another work tree: $(cat "$vendored/build.txt")"
else
	vendored_version="$("$vendored/plain/tools/version.sh")"
	[[ "$(dpkg-deb -f "$vendored_deb" Version)" == "$vendored_version-1" ]] ||
		fail "an export inside another work tree built $(dpkg-deb -f "$vendored_deb" Version), its own version is $vendored_version-1"
	[[ "$("$inner/packaging/build-deb.sh" --list-sources)" == "$sources" ]] ||
		fail "an export inside another work tree lists other sources: $(diff <("$inner/packaging/build-deb.sh" --list-sources) <(echo "$sources") | head -5)"
	packaged="$(dpkg-deb -c "$vendored_deb" | awk '{ print $NF }')"
	for file in $sources; do
		grep -qxF "./usr/src/vorlan-driver-$vendored_version/$file" <<<"$packaged" ||
			fail "the package built in an export inside another work tree lacks $file"
	done
fi
# A file gone, and what the failure must name.
#   removed                             named
removals=(
	"linux/Makefile                     linux/Makefile"
	"linux/layer/Kbuild                 linux/layer/Kbuild"
	"linux/driver/vorlan_driver_main.c  linux/driver/vorlan_driver_main.c"
	"linux/layer/kal_internal.h         kal_internal.h"
	"linux/layer/kal_pci.c              nKIVKAL100_pciConfigRead16"
	"linux/layer/kal_main.c             module_init"
)
for row in "${removals[@]}"; do
	read -r removed named <<<"$row"
	if [[ ! -f "$inner/$removed" ]]; then
		fail "the tree has no $removed to remove"
		continue
	fi
	case_dir="$outer/third_party/without-${removed//\//-}"
	cp -a "$inner" "$case_dir"
	rm "$case_dir/$removed"
	if "$case_dir/packaging/build-deb.sh" "$vendored/build-without" >/dev/null 2>"$vendored/without.txt"; then
		fail "build-deb.sh made a package without $removed"
	elif ! grep -qF "$named" "$vendored/without.txt"; then
		fail "build-deb.sh without $removed does not name $named: $(cat "$vendored/without.txt")"
	fi
done
# A release commit without its changelog entry: no package, naming the
# changelog (a given version is a test's or a tree's without its commit:
# built, with the entry that says it is no release).
echo "$next_release" >"$vendored/plain/VERSION"
if "$vendored/plain/packaging/build-deb.sh" "$vendored/build-release" >/dev/null 2>"$vendored/release.txt"; then
	fail "build-deb.sh made a package of the release $next_release, which packaging/changelog has no entry for"
elif ! grep -q "packaging/changelog" "$vendored/release.txt"; then
	fail "build-deb.sh refused the release $next_release without naming packaging/changelog: $(cat "$vendored/release.txt")"
fi
"$vendored/plain/packaging/build-deb.sh" --version "$next_release" "$vendored/build-release" >/dev/null ||
	fail "build-deb.sh --version $next_release failed"
cp "$root/VERSION" "$vendored/plain/VERSION"
# An export whose commit file git did not fill in: no package, unless a
# version is given.
printf '%s\n' '$Format:%H %ct$' >"$vendored/plain/tools/version-commit"
if "$vendored/plain/packaging/build-deb.sh" "$vendored/build-unknown" >/dev/null 2>&1; then
	fail "build-deb.sh made a package of a tree whose commit cannot be read"
fi
"$vendored/plain/packaging/build-deb.sh" --version "$last_release+given" "$vendored/build-unknown" >/dev/null ||
	fail "build-deb.sh --version failed in a tree whose commit cannot be read"

if find "$tree/root" -path '*vmboard*' -o -path '*/vm/*' | grep -q .; then
	fail "the package carries the attachment: $(find "$tree/root" -path '*vmboard*' -o -path '*/vm/*' | head -3)"
fi
leftovers="$(find "$src/linux" \( -name '*.o' -o -name '*.ko' -o -name '*.mod*' -o -name '.*.cmd' -o -name Module.symvers \) | head -3)"
[[ -z "$leftovers" ]] || fail "the package carries build output: $leftovers"
object="$src/linux/driver/vorlan_driver.o_shipped"
if [[ ! -f "$object" ]]; then
	fail "no prebuilt driver object in the package"
else
	objdump -h "$object" | grep -q '\.debug_' && fail "the driver object still has its debug sections"
	# The same code as the build's object: every section but the debug ones.
	[[ "$(objdump -t "$object" | grep -c nKIVAPAL200_driverEntry)" -ge 1 ]] || fail "the object lost its entry symbol"
fi

# udev: the rule rendered from the one list, and its helper.
rule="$tree/root/usr/lib/udev/rules.d/60-vorlan.rules"
if ! cmp -s "$rule" <("$root/packaging/device-nodes.sh" udev /usr/lib/udev/vorlan-slot-link); then
	fail "the package's udev rule is not packaging/device-nodes.sh's"
fi
[[ -x "$tree/root/usr/lib/udev/vorlan-slot-link" ]] || fail "the slot helper is missing or not executable"
[[ -f "$tree/root/usr/share/doc/vorlan-driver-dkms/copyright" ]] || fail "no copyright file"

# The kernels' hooks: configuration files that run the package's helper,
# which builds for the kernel and never fails.
helper="$tree/root/usr/lib/vorlan-driver-dkms/build-for-kernel"
[[ -x $helper ]] || fail "no executable build-for-kernel helper"
grep -q "^version=$version\$" "$helper" || fail "the helper names another version: $(grep '^version=' "$helper")"
for hooks in postinst.d header_postinst.d; do
	hook="$tree/root/etc/kernel/$hooks/dkms-vorlan-driver"
	[[ -x $hook ]] || { fail "no executable hook in /etc/kernel/$hooks"; continue; }
	grep -qxF "/etc/kernel/$hooks/dkms-vorlan-driver" "$tree/control/conffiles" || fail "/etc/kernel/$hooks/dkms-vorlan-driver is no conffile"
	# run-parts runs only names of letters, digits, _ and -, and must run
	# it before the initramfs is made.
	[[ ${hook##*/} =~ ^[A-Za-z0-9_-]+$ && ${hook##*/} < initramfs-tools ]] || fail "run-parts would not run ${hook##*/} in time"
	grep -q /usr/lib/vorlan-driver-dkms/build-for-kernel "$hook" || fail "the $hooks hook does not run the helper"
done

# Maintainer scripts: the group before the rule (preinst, adduser
# pre-depended on), the sources added and built through the helper, DKMS's
# build removed.
grep -q 'addgroup --system --quiet vorlan' "$tree/control/preinst" || fail "preinst makes no vorlan group"
! grep -q addgroup "$tree/control/postinst" || fail "the postinst makes the group: too late for udev"
grep -q "dkms add -m vorlan-driver -v $version" "$tree/control/postinst" || fail "postinst does not add $version to DKMS"
grep -q "build-for-kernel --all" "$tree/control/postinst" || fail "postinst does not build through the helper"
# dpkg's calls after a failed upgrade, removal or deconfigure put the
# modules back that the prerm took.
for call in configure abort-upgrade abort-remove abort-deconfigure; do
	grep -Eq "^[[:space:]]*([a-z-]+[[:space:]]*\|[[:space:]]*)*$call[[:space:]]*[|)]" "$tree/control/postinst" ||
		fail "postinst does not handle $call"
done
grep -q "dkms remove -m \$DKMS_NAME -v \$DKMS_VERSION --all" "$tree/control/prerm" || fail "prerm leaves DKMS's build behind"
# docs/packaging.md quotes every warning the helper prints, word for word (its
# <placeholders> where the helper has variables), and no other.
mapfile -t quoted < <(sed -n 's/^    \(vorlan-driver: WARNING: .*\)$/\1/p' "$root/docs/packaging.md")
mapfile -t said < <(sed -n 's/^[[:space:]]*warn "\(.*\)"$/vorlan-driver: WARNING: \1/p' "$helper" | LC_ALL=C sort -u)
[[ ${#said[@]} -gt 0 ]] || fail "no warning found in the helper"
matched=()
for text in "${said[@]}"; do
	pattern="^$(sed -e 's/\$[a-z_]*/@VAR@/g' -e 's/[][\.*^$(){}+?|]/\\&/g' -e 's/@VAR@/.*/g' <<<"$text")\$"
	found=0
	for i in "${!quoted[@]}"; do
		[[ ! ${quoted[$i]} =~ $pattern ]] || { found=1; matched[i]=1; }
	done
	[[ $found == 1 ]] || fail "docs/packaging.md does not quote the warning: $text"
done
for i in "${!quoted[@]}"; do
	[[ -n ${matched[i]:-} ]] || fail "docs/packaging.md quotes a warning the helper does not print: ${quoted[$i]}"
done

for script in "$tree"/control/{preinst,postinst,prerm} "$helper" "$tree/root/etc/kernel/postinst.d/dkms-vorlan-driver"; do
	sh -n "$script" || fail "${script##*/} is no valid shell"
done

# lintian: nothing at any level, pedantic and informational tags included;
# overrides are shown with their reasons in packaging/lintian-overrides.
if ! lintian_here --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$tree/lintian.txt" 2>&1; then
	fail "lintian:"$'\n'"$(cat "$tree/lintian.txt")"
fi
grep -v '^running with root privileges' "$tree/lintian.txt" || true

if [[ $failures -ne 0 ]]; then
	echo "$failures failed"
	exit 1
fi
echo "versions along a history, as apt orders them:"
printf '%s\n' "${order_seen[@]}"
echo "package: ${deb##*/}, $(du -k "$deb" | cut -f1) KiB, lintian clean"
