#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The Debian package: it builds, it holds what DKMS and udev need (and
# nothing of the virtual machine's attachment), its version is
# tools/version.sh's with a revision of its own (a third party's package),
# and the versions of builds along the history sort as apt must see them;
# changelog.Debian has an entry for it and for VERSION's release; its
# kernel hooks and maintainer scripts are those that keep a kernel's
# installation going and make the group before the rule (and put the
# modules back after a failed upgrade), and lintian reports nothing,
# pedantic tags included.
#
#   tests/packaging/debTest.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: debTest.sh BUILD_DIR}"
for tool in dpkg-deb lintian objdump; do
	command -v "$tool" >/dev/null || { echo "FAIL: no $tool (tools/packages.txt)"; exit 1; }
done
last_release="$(tr -d '[:space:]' <"$root/VERSION")"
version="$("$root/tools/version.sh")"
# The build's object as it is: the test command built it, and a build run
# from here would race the entries that configure the same build folder.
if [[ ! -f "$build/vorlan_driver.o" ]]; then
	echo "FAIL: no driver object in $build (build it first)"
	exit 1
fi
export DRIVER_OBJECT="$build/vorlan_driver.o"
deb="$("$root/packaging/build-deb.sh" "$build")"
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
		'BUILD_EXCLUSIVE_KERNEL="^6\.(1|12)\."'
	)
	for line in "${expect_conf[@]}"; do
		grep -qxF "$line" "$conf" || fail "dkms.conf lacks $line"
	done
	# Debian 12's DKMS fails a kernel's installation for an autoinstalled
	# module it cannot build, and takes any AUTOINSTALL value as yes: the
	# package's kernel hooks build instead.
	! grep -q '^AUTOINSTALL=' "$conf" || fail "dkms.conf sets AUTOINSTALL: $(grep '^AUTOINSTALL=' "$conf")"
	# The kernels the exclusion takes, as DKMS matches them (bash's =~).
	#   release                    taken
	releases=(
		"6.1.0-58-amd64            yes"
		"6.12.118+deb12-amd64      yes"
		"6.10.3-amd64              no"
		"6.6.0-0-refused-amd64     no"
		"5.10.0-30-amd64           no"
		"16.1.0-1-amd64            no"
	)
	exclusive="$(bash -c '. "$1" && echo "$BUILD_EXCLUSIVE_KERNEL"' - "$conf" 2>/dev/null)"
	for row in "${releases[@]}"; do
		read -r release taken <<<"$row"
		got=no
		[[ $release =~ $exclusive ]] && got=yes
		[[ $got == "$taken" ]] || fail "BUILD_EXCLUSIVE_KERNEL '$exclusive' takes $release: $got"
	done
	! grep -q vmboard "$conf" || fail "dkms.conf names the virtual machine's attachment"
fi
[[ "$(cat "$src/VERSION")" == "$version" ]] || fail "the DKMS tree's VERSION is not $version"
grep -q "^Version $last_release (the \`VERSION\` file" "$root/README.md" || fail "the README's version line is not $last_release"
changelog="$(zcat "$tree/root/usr/share/doc/vorlan-driver-dkms/changelog.Debian.gz")"
[[ "$(head -n 1 <<<"$changelog")" == "vorlan-driver ($version-1) unstable; urgency=medium" ]] ||
	fail "changelog.Debian begins '$(head -n 1 <<<"$changelog")', not the package's version"
[[ "$(head -n 1 "$root/packaging/changelog")" == "vorlan-driver ($last_release-1) "* ]] ||
	fail "packaging/changelog has no entry for VERSION's $last_release first"

# The versions along a history, in a repository of the test's own with
# VERSION and tools/version.sh: each build's version sorts after the one
# before it and after every earlier package (0.1.0-1, which all builds
# carried before the history counted), a commit dated before its parent's
# included, and before the next release. A tree without its history sorts between the
# release and its first snapshot; uncommitted changes after the clean commit.
history="$build/packaging/version-history"
rm -rf "$history"
mkdir -p "$history/repo/tools"
cp "$root/tools/version.sh" "$history/repo/tools/"
echo "$last_release" >"$history/repo/VERSION"
in_repo() { git -C "$history/repo" -c user.name=test -c user.email=test@example.org "$@" >/dev/null; }
next_release="$(awk -F. -v OFS=. '{ $NF = $NF + 1; print }' <<<"$last_release")"
snapshot="^${last_release//./\\.}\\+git%s\\.[0-9]{8}\\.[0-9a-f]{7}%s\$"
in_repo init -q
in_repo add .
in_repo commit -q -m release
#   the build                           its version (an extended regular expression)
steps=(
	"earlier-package                    ^0\\.1\\.0\$"
	"release                            ^${last_release//./\\.}\$"
	"export                             ^${last_release//./\\.}\\+git0\\.nohistory\$"
	"commit                             $(printf "$snapshot" 1 '')"
	"commit-dated-before-its-parent     $(printf "$snapshot" 2 '')"
	"changed                            $(printf "$snapshot" 2 '\.dirty')"
	"next-release                       ^${next_release//./\\.}\$"
)
previous=""
for row in "${steps[@]}"; do
	read -r step want <<<"$row"
	case "$step" in
	earlier-package) got=0.1.0 ;;
	export)
		mkdir -p "$history/export"
		git -C "$history/repo" archive HEAD | tar -x -C "$history/export"
		got="$("$history/export/tools/version.sh")"
		;;
	commit) echo a >>"$history/repo/file" && in_repo add file && in_repo commit -q -m a ;;
	commit-dated-before-its-parent)
		echo b >>"$history/repo/file" && in_repo add file &&
			GIT_COMMITTER_DATE="2001-01-01T00:00:00Z" in_repo commit -q -m b
		;;
	changed) echo c >>"$history/repo/file" ;;
	next-release) in_repo commit -q -a -m c && echo "$next_release" >"$history/repo/VERSION" && in_repo commit -q -a -m next ;;
	esac
	[[ $step == earlier-package || $step == export ]] || got="$("$history/repo/tools/version.sh")"
	[[ $got =~ $want ]] || fail "version at $step: '$got', expected $want"
	if [[ -n $previous ]] && ! dpkg --compare-versions "$previous-1" lt "$got-1"; then
		fail "version at $step: $got-1 does not sort after $previous-1"
	fi
	previous="$got"
done

# Every source of the two modules' folders, and nothing of vm/ nor of a
# build.
sources="$("$root/packaging/build-deb.sh" --list-sources)"
for wanted in linux/Makefile linux/layer/Kbuild linux/driver/Kbuild; do
	grep -qxF "$wanted" <<<"$sources" || fail "the package's sources lack $wanted"
done
for file in $sources platform/driver/pciIdentities.def; do
	cmp -s "$root/$file" "$src/$file" || fail "$file is not in the package as it is in the tree"
done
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
# The README quotes every warning the helper prints, word for word (its
# <placeholders> where the helper has variables), and no other.
mapfile -t quoted < <(sed -n 's/^    \(vorlan-driver: WARNING: .*\)$/\1/p' "$root/README.md")
mapfile -t said < <(sed -n 's/^[[:space:]]*warn "\(.*\)"$/vorlan-driver: WARNING: \1/p' "$helper" | LC_ALL=C sort -u)
[[ ${#said[@]} -gt 0 ]] || fail "no warning found in the helper"
matched=()
for text in "${said[@]}"; do
	pattern="^$(sed -e 's/\$[a-z_]*/@VAR@/g' -e 's/[][\.*^$(){}+?|]/\\&/g' -e 's/@VAR@/.*/g' <<<"$text")\$"
	found=0
	for i in "${!quoted[@]}"; do
		[[ ! ${quoted[$i]} =~ $pattern ]] || { found=1; matched[i]=1; }
	done
	[[ $found == 1 ]] || fail "the README does not quote the warning: $text"
done
for i in "${!quoted[@]}"; do
	[[ -n ${matched[i]:-} ]] || fail "the README quotes a warning the helper does not print: ${quoted[$i]}"
done

for script in "$tree"/control/{preinst,postinst,prerm} "$helper" "$tree/root/etc/kernel/postinst.d/dkms-vorlan-driver"; do
	sh -n "$script" || fail "${script##*/} is no valid shell"
done

# lintian: nothing at any level, pedantic and informational tags included;
# overrides are shown with their reasons in packaging/lintian-overrides.
if ! lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$tree/lintian.txt" 2>&1; then
	fail "lintian:"$'\n'"$(cat "$tree/lintian.txt")"
fi
grep -v '^running with root privileges' "$tree/lintian.txt" || true

if [[ $failures -ne 0 ]]; then
	echo "$failures failed"
	exit 1
fi
echo "package: ${deb##*/}, $(du -k "$deb" | cut -f1) KiB, lintian clean"
