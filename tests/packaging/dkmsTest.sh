#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# DKMS, from what the package installs: add, build and install for the
# distribution's own kernel (its headers fetched into the build folder), in a DKMS tree and an install
# tree of the test's own under the build folder, so this machine's
# /var/lib/dkms and /lib/modules are not touched and nothing is ever loaded
# here. Then the modules' information, as modinfo shows it: the package's
# version, a description and a license on both, the layer as the driver's
# dependency, and one PCI alias per identity of the driver's identity list,
# no more, no fewer. Leaves BUILD_DIR/packaging/dkms/root/lib/modules/<kver>
# (depmod'ed) for the virtual machine's run.
#
#   tests/packaging/dkmsTest.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: dkmsTest.sh BUILD_DIR}" && pwd)"
work="$build/packaging/dkms"
# Where no kernel was fetched into the build folder (this system lacks
# them, or the test command did not set the folder up), nothing to build
# for: the reason is left for the boot that needs the tree too.
if reason="$("$root/vm/image/kernelsSkip.sh" "$build")"; then
	rm -rf "$work"
	mkdir -p "$work"
	echo "$reason" | tee "$work/skipped" | sed 's/^/SKIP: /'
	exit 77
fi
# The distribution's own kernel (Debian 12's 6.1, Debian 13's 6.12) whose
# headers and image the test command fetched into the build folder:
# vm/image/kernel.sh's choice, or VORLAN_KERNEL_RELEASE's.
kver="$(VORLAN_BUILD_DIR="$build" "$root/vm/image/kernel.sh" --release)" || {
	echo "FAIL: no kernel of this distribution's own for DKMS to build for (vm/image/kernel.sh, above)"
	exit 1
}
# Until the module build is in the tree there is nothing for DKMS to build:
# CTest shows the entry as skipped (SKIP_RETURN_CODE), never as passed.
if [[ ! -f "$root/linux/Makefile" || ! -f "$root/linux/driver/Kbuild" ]]; then
	echo "dkms: linux/Makefile and linux/driver/Kbuild are not in the tree yet: nothing to build"
	exit 77
fi
# Debian keeps dkms, modinfo and depmod in the sbin folders, which a user's
# PATH leaves out.
PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
for tool in dkms modinfo depmod dpkg-deb; do
	command -v "$tool" >/dev/null || { echo "FAIL: no $tool (tools/packages.txt)"; exit 1; }
done
# Its headers as the test command fetched them beside its image, not the
# machine's /usr/src, which the README's commands leave as it was.
headers="$(VORLAN_BUILD_DIR="$build" "$root/vm/image/kernel.sh" --headers "$kver")" || {
	echo "FAIL: no headers of $kver (vm/image/kernel.sh, above)"
	exit 1
}
# The package tests/packaging/debTest.sh built, as it named it.
deb="$(cat "$build/packaging/package.path" 2>/dev/null || true)"
if [[ -z $deb || ! -f "$deb" ]]; then
	echo "FAIL: no package in $build/packaging/package.path (tests/packaging/debTest.sh builds it)"
	exit 1
fi
version="$(dpkg-deb -f "$deb" Version)"
version="${version%-*}"

rm -rf "$work"
# DKMS installs only as root, even into trees of the test's own: a user who
# is not root runs it as root of a user namespace of the user's own, where
# the machine gives one. Nothing outside the test's folder is written either
# way. Where there is none, the skip's reason is left for the boot that
# needs the tree (vmModprobeTest.sh).
as_root=()
if [[ $(id -u) -ne 0 ]]; then
	if ! unshare --user --map-root-user true 2>/dev/null; then
		mkdir -p "$work"
		echo "dkms installs only as root, and this machine gives no user namespace to be root in: run the packaging entries as root" |
			tee "$work/skipped" | sed 's/^/SKIP: /'
		exit 77
	fi
	as_root=(unshare --user --map-root-user)
fi
mkdir -p "$work/var" "$work/root/lib/modules/$kver"
# DKMS signs what it builds, with a key it makes where none is: the test's
# own, not this machine's /var/lib/dkms one.
export mok_signing_key="$work/mok.key" mok_certificate="$work/mok.pub"
dpkg-deb -x "$deb" "$work/package"
dkms_args=(-m vorlan-driver -v "$version" -k "$kver" --kernelsourcedir "$headers"
	--dkmstree "$work/var" --sourcetree "$work/package/usr/src" --installtree "$work/root/lib/modules")
for action in add build install; do
	extra=()
	# Four jobs at most: the machine is shared.
	[[ $action != build ]] || extra=(-j 4)
	[[ $action != install ]] || extra=(--no-depmod)
	if ! "${as_root[@]}" dkms "$action" "${dkms_args[@]}" "${extra[@]}" >"$work/$action.log" 2>&1; then
		echo "FAIL: dkms $action:"
		cat "$work/$action.log"
		find "$work/var" -name make.log -exec tail -n 60 {} \;
		exit 1
	fi
done
modules="$work/root/lib/modules/$kver"
# The kernel's own lists beside ours, so depmod and modprobe know what is
# built in (from the image package tools/setup.sh unpacked; the image is
# never installed here); then the dependency list for this tree alone.
lists="$(dirname "$(dirname "$(VORLAN_BUILD_DIR="$build" "$root/vm/image/kernel.sh" "$kver")")")/lib/modules/$kver"
for list in modules.builtin modules.builtin.modinfo modules.order; do
	[[ ! -f "$lists/$list" ]] || cp "$lists/$list" "$modules/"
done
depmod -b "$work/root" "$kver"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
layer="$(find "$modules" -name vorlan_kal.ko)"
driver="$(find "$modules" -name vorlan_driver.ko)"
[[ -n "$layer" && -n "$driver" ]] || { echo "FAIL: dkms installed: $(find "$modules" -name '*.ko')"; exit 1; }
[[ "$layer" == */updates/dkms/* && "$driver" == */updates/dkms/* ]] || fail "modules outside updates/dkms: $layer $driver"
! find "$modules" -name 'vorlan_vmboard*' | grep -q . || fail "DKMS installed the attachment"

for module in "$layer" "$driver"; do
	name="$(basename "$module" .ko)"
	[[ "$(modinfo -F version "$module")" == "$version" ]] || fail "$name's version is '$(modinfo -F version "$module")', the package's is $version"
	[[ -n "$(modinfo -F description "$module")" ]] || fail "$name has no description"
	case "$(modinfo -F license "$module")" in
	"Dual MIT/GPL" | GPL | "GPL v2") ;;
	*) fail "$name's license is '$(modinfo -F license "$module")'" ;;
	esac
	[[ "$(modinfo -F vermagic "$module")" == "$kver "* ]] || fail "$name was built for '$(modinfo -F vermagic "$module")'"
done
[[ "$(modinfo -F depends "$driver")" == vorlan_kal ]] || fail "the driver's module depends on '$(modinfo -F depends "$driver")', not vorlan_kal"
grep -q "^updates/dkms/vorlan_driver.ko: updates/dkms/vorlan_kal.ko" "$modules/modules.dep" ||
	fail "modules.dep: $(grep vorlan "$modules/modules.dep" || echo 'no vorlan line')"

# The aliases against the identity list, through the same comparison as
# the build tree's modules (tests/packaging/aliasCheck.py).
if ! python3 "$root/tests/packaging/aliasCheck.py" "$root" "$driver"; then
	fail "the driver's aliases and the identity list differ"
fi

if [[ $failures -ne 0 ]]; then
	echo "$failures failed"
	exit 1
fi
echo "dkms: built and installed for $kver: $(modinfo -F version "$driver"), $(modinfo -F alias "$driver" | wc -l) aliases, depends $(modinfo -F depends "$driver")"
