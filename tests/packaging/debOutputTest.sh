#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# What packaging/build-deb.sh leaves in its output folder: the packages
# this tree's earlier builds wrote there, of other versions, go, so that
# the install line's vorlan-driver-dkms_*_amd64.deb names the new package
# alone; everything else the glob names stays as it was (a package kept
# there, one changed since it was written, another tree's in a shared
# folder, a link, a file or a folder of such a name, the same version's
# other revision), and the build says so, giving the install line with
# the package's own name. A link, a folder or another package at the very
# name it writes stops it, that thing untouched, saying where.
#
#   tests/packaging/debOutputTest.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)"
build="$(cd "${1:?usage: debOutputTest.sh BUILD_DIR}" && pwd)"
for tool in dpkg-deb as objcopy; do
	command -v "$tool" >/dev/null || { echo "FAIL: no $tool (tools/packages.txt)"; exit 1; }
done
work="$build/packaging/deb-output"
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The packages' contents do not matter here: a stand-in object that calls
# one of the layer's functions is built in a moment.
export DRIVER_OBJECT="$work/vorlan_driver.o"
printf '\t.text\n\t.globl nKIVAPAL200_driverEntry\nnKIVAPAL200_driverEntry:\n\tcall nKIVKAL100_pciConfigRead16\n\tret\n' |
	as -o "$DRIVER_OBJECT" -
echo 6.1 >"$DRIVER_OBJECT.objtool-series"
# Another clone of the tree, building into the same shared folder: the
# files the package is built from, copied.
other_tree="$work/other-tree"
mkdir -p "$other_tree"
(cd "$root" && tar -c .gitattributes VERSION tools/version.sh tools/version-commit packaging linux \
	platform/driver/pciIdentities.def) | tar -x -C "$other_tree"
# At another commit: its package of a version is never this tree's.
echo '/* Another clone at another commit. */' >>"$other_tree/linux/layer/kal_main.c"

name() { echo "vorlan-driver-dkms_$1_amd64.deb"; } # VERSION-REVISION
# A build of version UPSTREAM-REVISION by TREE into FOLDER (the case's
# own by default); its output in the case's log, its exit status returned.
build_in() { # TREE UPSTREAM-REVISION [FOLDER]
	local upstream="${2%-*}" revision="${2##*-}"
	DEBIAN_REVISION="$revision" "$1/packaging/build-deb.sh" --version "$upstream" "${3:-$out}" >>"$log" 2>&1
}
fingerprint() { # PATH: what it is and holds, to show it was left as it was
	if [[ -L $1 ]]; then
		echo "link to $(readlink "$1"), which holds $({ md5sum <"$1"; } 2>/dev/null || echo nothing)"
	elif [[ -d $1 ]]; then
		echo "folder: $(cd "$1" && find . | LC_ALL=C sort | tr '\n' ' ')"
	elif [[ -f $1 ]]; then
		echo "file $(md5sum <"$1")"
	else
		echo none
	fi
}

# Each case's folder starts with its setting, then this tree builds 1.1-1
# (or what the case says). Kept: the names that must stay exactly as they
# were (fingerprinted before the build); gone: what must be deleted;
# status: the build's exit status; said: what its error output must name
# (a glob; - for nothing, when the output must be quiet).
#   case            setting                 build  kept                      gone      status  said
cases=(
	"own-earlier    own:1.0-1               1.1-1  -                         1.0-1     0       -"
	"own-same       own:1.1-1               1.1-1  -                         -         0       -"
	"kept-package   copied:1.0-1            1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*install*1.1-1_amd64.deb*"
	"symlink        symlink:1.0-1           1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*symbolic*install*1.1-1_amd64.deb*"
	"dangling-link  dangling:1.0-1          1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*symbolic*"
	"file           file:1.0-1              1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*regular*"
	"empty-folder   folder:1.0-1            1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*directory*"
	"full-folder    full-folder:1.0-1       1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*directory*install*1.1-1_amd64.deb*"
	"own-changed    own-changed:1.0-1       1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*"
	"revision       own:1.1-1               1.1-2  1.1-1                     -         0       *1.1-1_amd64.deb*install*1.1-2_amd64.deb*"
	"revision-later own:1.1-1,own:1.1-2     1.2-1  -                         1.1-1,1.1-2 0     -"
	"shared-folder  other:1.0-1             1.1-1  1.0-1                     -         0       *1.0-1_amd64.deb*install*1.1-1_amd64.deb*"
	"shared-same    other:1.1-1             1.1-1  1.1-1                     -         1       *1.1-1_amd64.deb*packaging/vorlan-driver-dkms_1.1-1_amd64.deb*"
	"at-name-link   symlink:1.1-1           1.1-1  1.1-1                     -         1       *1.1-1_amd64.deb*symbolic*"
	"at-name-folder full-folder:1.1-1       1.1-1  1.1-1                     -         1       *1.1-1_amd64.deb*directory*"
	"at-name-file   file:1.1-1              1.1-1  1.1-1                     -         1       *1.1-1_amd64.deb*packaging/vorlan-driver-dkms_1.1-1_amd64.deb*"
	"unrecorded     unrecorded:1.1-1        1.1-1  -                         -         0       -"
)
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere"
for row in "${cases[@]}"; do
	read -r case setting target kept gone status said <<<"$row"
	out="$work/cases/$case"
	log="$work/cases/$case.log"
	mkdir -p "$out"
	: >"$log"
	IFS=, read -r -a settings <<<"$setting"
	for set in "${settings[@]}"; do
		what="${set%%:*}"
		at="$out/$(name "${set#*:}")"
		case "$what" in
		own) build_in "$root" "${set#*:}" || fail "$case: the setting's build of ${set#*:}: $(tail -n 3 "$log")" ;;
		own-changed) build_in "$root" "${set#*:}" && echo changed >>"$at" ;;
		other) build_in "$other_tree" "${set#*:}" || fail "$case: the other tree's build of ${set#*:}: $(tail -n 3 "$log")" ;;
		# A package of this version built elsewhere and copied in.
		copied)
			[[ -f $elsewhere/$(name "${set#*:}") ]] || build_in "$root" "${set#*:}" "$elsewhere"
			cp "$elsewhere/$(name "${set#*:}")" "$at"
			;;
		symlink) echo "a user's package" >"$elsewhere/kept.deb" && ln -s "$elsewhere/kept.deb" "$at" ;;
		dangling) ln -s "$elsewhere/gone.deb" "$at" ;;
		file) echo "a user's notes" >"$at" ;;
		folder) mkdir "$at" ;;
		full-folder) mkdir "$at" && echo "a user's file" >"$at/inside" ;;
		# A package of this same tree written before the build kept its
		# record: the same bytes, which the build may replace.
		unrecorded) build_in "$root" "${set#*:}" && rm -f "$out/packaging/packages.written" ;;
		esac
	done
	declare -A before=()
	if [[ $kept != - ]]; then
		IFS=, read -r -a kept_list <<<"$kept"
		for version in "${kept_list[@]}"; do
			before[$version]="$(fingerprint "$out/$(name "$version")")"
		done
	fi
	echo "--- the build of $target" >>"$log"
	got=0
	build_in "$root" "$target" || got=$?
	said_text="$(sed -n '/^--- the build of/,$p' "$log" | tail -n +2 | grep -v "^$out/$(name "$target")\$" || true)"
	if [[ $got -ne $status ]]; then
		fail "$case: the build of $target exited $got, expected $status: $said_text"
	fi
	for version in "${!before[@]}"; do
		[[ "$(fingerprint "$out/$(name "$version")")" == "${before[$version]}" ]] ||
			fail "$case: $(name "$version") was ${before[$version]}, now $(fingerprint "$out/$(name "$version")")"
	done
	unset before
	if [[ $gone != - ]]; then
		IFS=, read -r -a gone_list <<<"$gone"
		for version in "${gone_list[@]}"; do
			[[ ! -e $out/$(name "$version") ]] || fail "$case: this tree's earlier $(name "$version") is still there"
		done
	fi
	if [[ $status == 0 ]]; then
		[[ -f $out/$(name "$target") && ! -L $out/$(name "$target") ]] || fail "$case: no package $(name "$target") written"
	fi
	if [[ $said == - ]]; then
		[[ -z $said_text ]] || fail "$case: the build said, where it had nothing to say: $said_text"
	else
		# shellcheck disable=SC2053 # a glob on purpose
		[[ ${said_text//$'\n'/ } == $said ]] || fail "$case: the build's message is not '$said': $said_text"
	fi
	# After a build that succeeded, the install line's glob names one file
	# where the build said nothing.
	if [[ $status == 0 && $said == - ]]; then
		matches=("$out"/vorlan-driver-dkms_*_amd64.deb)
		[[ ${#matches[@]} -eq 1 ]] || fail "$case: the install line's glob names ${#matches[@]} files: ${matches[*]##*/}"
	fi
done

# What the build writes in its own folder, BUILD_DIR/packaging (the
# package before it takes its name, the rendered rule, the record), is
# written to, never through: a link there, to a user's file or to nothing,
# goes and the build's own file takes its place, the user's file as it was;
# a link in the folder's own place stops the build, saying so.
#   name at the link          what it points to   status
links=(
	"packaging/$(name 1.1-1)   file                0"
	"packaging/$(name 1.1-1)   nothing             0"
	"packaging/60-vorlan.rules file                0"
	"packaging/packages.written file               0"
	"packaging                 folder              1"
)
for row in "${links[@]}"; do
	read -r at target status <<<"$row"
	case="link-${at//\//-}-to-$target"
	out="$work/cases/$case"
	log="$work/cases/$case.log"
	behind="$elsewhere/$case"
	mkdir -p "$out/packaging"
	: >"$log"
	[[ $at != packaging ]] || rmdir "$out/packaging"
	case "$target" in
	file) echo "a user's file" >"$behind" ;;
	folder) mkdir -p "$behind" && echo "a user's file" >"$behind/inside" ;;
	esac
	ln -s "$behind" "$out/$at"
	before="$(fingerprint "$behind")"
	got=0
	build_in "$root" 1.1-1 || got=$?
	[[ $got -eq $status ]] || fail "$case: the build exited $got, expected $status: $(tail -n 3 "$log")"
	[[ "$(fingerprint "$behind")" == "$before" ]] || fail "$case: the build wrote through $at: $before, now $(fingerprint "$behind")"
	if [[ $status == 0 ]]; then
		[[ -f $out/$(name 1.1-1) && ! -L $out/$(name 1.1-1) ]] || fail "$case: no package $(name 1.1-1) written"
		[[ ! -L $out/$at ]] || fail "$case: $at is still a link"
	else
		[[ "$(cat "$log")" == "$out/$at is a symbolic link, where the build writes its own folder: "* ]] ||
			fail "$case: the build's message: $(cat "$log")"
		[[ -L $out/$at && ! -e $out/$(name 1.1-1) ]] || fail "$case: the build touched $at or wrote a package"
	fi
done

# An output folder the build cannot write to holding an earlier build's
# stage: one line saying so, not rm's per file, and nothing changed. Its
# mode takes writing away, from root too: root's build runs without
# CAP_DAC_OVERRIDE, the capability that lets it write anywhere (setpriv),
# which needs no mount namespace (root under a container engine's seccomp
# gets none).
case=read-only
out="$work/cases/$case"
log="$work/cases/$case.log"
mkdir -p "$out"
: >"$log"
build_in "$root" 1.0-1 || fail "$case: the first build failed: $(tail -n 3 "$log")"
before="$(cd "$out" && find . -printf '%p %s\n' | LC_ALL=C sort | md5sum)"
: >"$log"
got=0
unwritable=()
[[ $(id -u) -ne 0 ]] || unwritable=(setpriv --inh-caps=-dac_override --bounding-set=-dac_override --)
chmod -R a-w "$out"
DEBIAN_REVISION=1 "${unwritable[@]}" "$root/packaging/build-deb.sh" --version 1.1 "$out" >>"$log" 2>&1 || got=$?
chmod -R u+w "$out"
[[ $got -eq 1 ]] || fail "$case: the build exited $got, expected 1: $(tail -n 3 "$log")"
[[ "$(wc -l <"$log")" -eq 1 && "$(cat "$log")" == *"cannot be written to"*"packaging/build-deb.sh BUILD_DIR"* ]] ||
	fail "$case: the build said $(wc -l <"$log") lines: $(head -n 3 "$log")"
[[ "$(cd "$out" && find . -printf '%p %s\n' | LC_ALL=C sort | md5sum)" == "$before" ]] || fail "$case: the folder changed"

if [[ $failures -ne 0 ]]; then
	echo "$failures failed"
	exit 1
fi
echo "${#cases[@]} cases: the build deletes only its own earlier packages; ${#links[@]} links in its own folder, none written through; a folder it cannot write to"
