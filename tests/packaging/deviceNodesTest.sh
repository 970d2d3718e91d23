#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The nodes the udev rule and the initramfs's mdev.conf make, over a made-up
# sysfs in a private mount namespace (nothing of this machine's /dev, /sys or
# /etc is touched): busybox mdev runs the rendered conf for real; udev parses
# the rendered rule and the slot helper names the links both use.
#
#   tests/packaging/deviceNodesTest.sh BUILD_DIR   (root; exits 77 to skip otherwise)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
nodes="$root/packaging/device-nodes.sh"
helper_source="$root/packaging/vorlan-slot-link"

# Each cause in words of its own: CI lets the first two pass as facts of
# its machine (.ci/skips), never a package that is missing.
if [[ $(id -u) -ne 0 ]]; then
	echo "SKIP: needs root (a private mount namespace and its mounts)"
	exit 77
fi
if ! unshare -m true 2>/dev/null; then
	echo "SKIP: needs mount namespaces, which this machine does not give root (unshare -m failed)"
	exit 77
fi
# Any busybox serves here: the machine's own, or the guest's static one
# that the test command's set-up unpacked into the build folder.
busybox="$(command -v busybox || "$root/tools/unpacked.sh" find "${1:-}" busybox || true)"
if [[ -z $busybox ]]; then
	echo "SKIP: no busybox on the PATH or in ${1:-the build folder}/unpacked (tools/packages.txt: busybox-static, which tools/setup.sh test unpacks there)"
	exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A board whose driver published slot SLOT (a 32-bit value, as the property's
# four bytes) or no slot property at all ("none"), with one interface node.
make_board() { # DIR SLOT
	local sys="$1/sys" slot="$2"
	local board="$sys/devices/pci0000:00/0000:00:04.0/vorlan/board0"
	mkdir -p "$sys/class/vorlan" "$board/properties"
	ln -s ../../class/vorlan "$board/subsystem"
	if [[ $slot != none ]]; then
		local value=$((slot)) byte bytes=""
		for byte in 0 8 16 24; do
			bytes+="\\$(printf %03o $(((value >> byte) & 255)))"
		done
		printf "$bytes" >"$board/properties/pxiGeographicAddress"
	fi
}
add_interface() { # DIR NAME MINOR
	local board="$1/sys/devices/pci0000:00/0000:00:04.0/vorlan/board0"
	local node="$board/$2"
	mkdir -p "$node"
	# The layer names the node in its folder (its class's devnode).
	printf 'MAJOR=240\nMINOR=%s\nDEVNAME=vorlan/%s\n' "$3" "$2" >"$node/uevent"
	echo "240:$3" >"$node/dev"
	ln -s ../../../../../../class/vorlan "$node/subsystem"
	ln -s .. "$node/device"
	ln -s "../../devices/pci0000:00/0000:00:04.0/vorlan/board0/$2" "$1/sys/class/vorlan/$2"
	mkdir -p "$1/sys/dev/char"
	ln -s "../../devices/pci0000:00/0000:00:04.0/vorlan/board0/$2" "$1/sys/dev/char/240:$3"
}

# The helper's answer for each slot value and interface name.
#   slot        name                              link it names ("" = none)
helper_cases=(
	"5          smu_vorlan0                       slot5/smu_vorlan"
	"0          smu_vorlan12                      slot0/smu_vorlan"
	"31         nPXICOOLING_17_2_pxiCooling1      slot31/nPXICOOLING_17_2_pxiCooling"
	"32         smu_vorlan0                       -"
	"0xFFFFFFFF smu_vorlan0                       -"
	"none       smu_vorlan0                       -"
)
for row in "${helper_cases[@]}"; do
	read -r slot name want <<<"$row"
	[[ $want != - ]] || want=""
	dir="$work/helper-$slot-$name"
	make_board "$dir" "$slot"
	add_interface "$dir" "$name" 0
	got="$(sh "$helper_source" "$dir/sys/devices/pci0000:00/0000:00:04.0/vorlan/board0/$name" "$name" || true)"
	[[ "$got" == "$want" ]] || fail "slot $slot, node $name: helper named '$got', expected '$want'"
done

# mdev, for real: add two interface nodes of a board in slot 5, then remove
# them. The helper and the conf live where the namespace's /etc is.
fake="$work/mdev"
make_board "$fake" 5
add_interface "$fake" smu_vorlan0 0
add_interface "$fake" nPXICOOLING_17_2_pxiCooling1 1
mkdir -p "$fake/etc"
cp /etc/passwd "$fake/etc/passwd"
grep -v '^vorlan:' /etc/group >"$fake/etc/group"
echo 'vorlan:x:4242:' >>"$fake/etc/group"
cp "$helper_source" "$fake/etc/vorlan-slot-link"
"$nodes" mdev /etc/vorlan-slot-link >"$fake/etc/mdev.conf"
cat >"$fake/run" <<'RUN'
set -eu
busybox="$2"
mount --make-rprivate /
mount --bind "$1/sys" /sys
mount --bind "$1/etc" /etc
mount -t tmpfs none /dev
mknod -m 666 /dev/null c 1 3
event() { # ACTION NAME
	ACTION="$1" MDEV="$2" DEVNAME="vorlan/$2" SUBSYSTEM=vorlan \
		DEVPATH="/devices/pci0000:00/0000:00:04.0/vorlan/board0/$2" "$busybox" mdev
}
show() { find /dev -mindepth 1 ! -name null -printf '%p %y %m %g %l\n' | sort; }
# devtmpfs has made the first node already, root's and 0600, where the
# layer names it; mdev takes it over.
mkdir -p /dev/vorlan
mknod -m 600 /dev/vorlan/smu_vorlan0 c 240 0
event add smu_vorlan0
event add nPXICOOLING_17_2_pxiCooling1
show >"$1/after-add"
event remove smu_vorlan0
event remove nPXICOOLING_17_2_pxiCooling1
show >"$1/after-remove"
# A scan of what is there (mdev -s, as a boot with the board present
# already) names and links the same.
umount /dev
mount -t tmpfs none /dev
mknod -m 666 /dev/null c 1 3
"$busybox" mdev -s
show >"$1/after-scan"
RUN
unshare -m sh "$fake/run" "$fake" "$busybox"
# path, type, mode, group, link target
expected_add="/dev/vorlan d 755 root 
/dev/vorlan/nPXICOOLING_17_2_pxiCooling1 c 660 vorlan 
/dev/vorlan/slot5 d 755 root 
/dev/vorlan/slot5/nPXICOOLING_17_2_pxiCooling l 777 root ../nPXICOOLING_17_2_pxiCooling1
/dev/vorlan/slot5/smu_vorlan l 777 root ../smu_vorlan0
/dev/vorlan/smu_vorlan0 c 660 vorlan "
if [[ "$(cat "$fake/after-add")" != "$expected_add" ]]; then
	fail "mdev made:"$'\n'"$(cat "$fake/after-add")"$'\n'"expected:"$'\n'"$expected_add"
fi
if [[ "$(cat "$fake/after-remove")" != "/dev/vorlan d 755 root " ]]; then
	fail "mdev left after removal:"$'\n'"$(cat "$fake/after-remove")"
fi
if [[ "$(cat "$fake/after-scan")" != "$expected_add" ]]; then
	fail "mdev -s made:"$'\n'"$(cat "$fake/after-scan")"$'\n'"expected:"$'\n'"$expected_add"
fi

# udev parses the rule as written, group and all, and says nothing about it.
rules="$work/udev"
mkdir -p "$rules/rules.d" "$rules/etc"
"$nodes" udev >"$rules/rules.d/60-vorlan.rules"
cp "$fake/etc/group" "$rules/etc/group"
if command -v udevadm >/dev/null; then
	said="$(unshare -m sh -c 'mount --make-rprivate / && mount --bind "$1/rules.d" /etc/udev/rules.d &&
		mount --bind "$1/etc/group" /etc/group && udevadm test /sys/class/mem/null 2>&1' - "$rules" |
		grep '60-vorlan.rules' | grep -v '^Reading rules file' || true)"
	[[ -z "$said" ]] || fail "udev about the rule: $said"
else
	echo "note: no udevadm here; the rule's syntax was not checked"
fi

if [[ $failures -ne 0 ]]; then
	echo "$failures failed"
	exit 1
fi
echo "device nodes: ${#helper_cases[@]} slot cases, mdev add, remove and scan, udev's parse: all as the rule says"
