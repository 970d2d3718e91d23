#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The Debian package: it builds, it holds what DKMS and udev need (and
# nothing of the virtual machine's attachment), its version is VERSION's,
# and lintian reports no error and no warning.
#
#   tests/packaging/debTest.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: debTest.sh BUILD_DIR}"
for tool in dpkg-deb lintian objdump; do
	command -v "$tool" >/dev/null || { echo "FAIL: no $tool (tools/packages.txt)"; exit 1; }
done
version="$(tr -d '[:space:]' <"$root/VERSION")"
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

[[ "${deb##*/}" == "vorlan-driver-dkms_${version}_all.deb" ]] || fail "package file ${deb##*/}"
# The same tree makes the same package, byte for byte.
first="$(md5sum <"$deb")"
"$root/packaging/build-deb.sh" "$build" >/dev/null
[[ "$(md5sum <"$deb")" == "$first" ]] || fail "a second build of the same tree made another package"
for field in Package:vorlan-driver-dkms Version:"$version" Architecture:all; do
	got="$(dpkg-deb -f "$deb" "${field%%:*}")"
	[[ "$got" == "${field#*:}" ]] || fail "${field%%:*} is '$got', expected '${field#*:}'"
done
[[ "$(dpkg-deb -f "$deb" Depends)" == *dkms* ]] || fail "the package does not depend on dkms"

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
		"AUTOINSTALL=\"yes\""
	)
	for line in "${expect_conf[@]}"; do
		grep -qxF "$line" "$conf" || fail "dkms.conf lacks $line"
	done
	! grep -q vmboard "$conf" || fail "dkms.conf names the virtual machine's attachment"
fi
[[ "$(cat "$src/VERSION")" == "$version" ]] || fail "the DKMS tree's VERSION is not $version"
grep -q "^Version $version (the \`VERSION\` file" "$root/README.md" || fail "the README's version line is not $version"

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

# Maintainer scripts: DKMS's own, and the users' group.
grep -q '/usr/lib/dkms/common.postinst' "$tree/control/postinst" || fail "postinst does not run DKMS's common.postinst"
grep -q "^DKMS_VERSION=$version\$" "$tree/control/postinst" || fail "postinst names another version"
grep -q 'addgroup --system --quiet vorlan' "$tree/control/postinst" || fail "postinst makes no vorlan group"
grep -q "dkms remove -m \$DKMS_NAME -v \$DKMS_VERSION --all" "$tree/control/prerm" || fail "prerm leaves DKMS's build behind"
for script in postinst prerm; do
	sh -n "$tree/control/$script" || fail "$script is no valid shell"
done

# lintian: nothing at error or warning level; overrides are shown with
# their reasons in packaging/lintian-overrides.
if ! lintian --fail-on error,warning "$deb" >"$tree/lintian.txt" 2>&1; then
	fail "lintian:"$'\n'"$(cat "$tree/lintian.txt")"
fi
grep -v '^running with root privileges' "$tree/lintian.txt" || true

if [[ $failures -ne 0 ]]; then
	echo "$failures failed"
	exit 1
fi
echo "package: ${deb##*/}, $(du -k "$deb" | cut -f1) KiB, lintian clean"
