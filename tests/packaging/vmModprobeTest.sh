#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# What DKMS built, in the virtual machine: the guest's image gets the install
# tree of tests/packaging/dkmsTest.sh (the modules under updates/dkms with
# their modules.dep), the mdev.conf and slot helper rendered from the udev
# rule's facts, and the group; the guest's init loads the driver with
# `modprobe vorlan_driver` (the layer must come along by itself), and the
# main job runs on the node the rule names, /dev/vorlan/smu_vorlan<n>.
#
#   tests/packaging/vmModprobeTest.sh BUILD_DIR [VARIANT]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: vmModprobeTest.sh BUILD_DIR [VARIANT]}" && pwd)"
variant="${2:-lark}"
if reason="$("$root/vm/image/kernelsSkip.sh" "$build")"; then
	echo "SKIP: $reason"
	exit 77
fi
# The distribution's own kernel (Debian 12's 6.1, Debian 13's 6.12) whose
# headers and image the test command fetched into the build folder:
# vm/image/kernel.sh's choice, or VORLAN_KERNEL_RELEASE's.
kver="$(VORLAN_BUILD_DIR="$build" "$root/vm/image/kernel.sh" --release)" || {
	echo "FAIL: no kernel of this distribution's own for DKMS to build for (vm/image/kernel.sh, above)"
	exit 1
}
installed="$build/packaging/dkms/root/lib/modules/$kver"
if [[ ! -f "$installed/modules.dep" ]]; then
	# Nothing to boot where dkmsTest.sh could not run dkms, for the reason
	# it left.
	if [[ -f "$build/packaging/dkms/skipped" ]]; then
		echo "SKIP: no DKMS install tree: $(cat "$build/packaging/dkms/skipped")"
		exit 77
	fi
	echo "FAIL: no DKMS install tree at $installed (tests/packaging/dkmsTest.sh makes it)"
	exit 1
fi

overlay="$build/packaging/vm-overlay"
rm -rf "$overlay"
mkdir -p "$overlay/lib/modules" "$overlay/etc"
cp -a "$installed" "$overlay/lib/modules/"
cp "$root/packaging/vorlan-slot-link" "$overlay/lib/vorlan-slot-link"
chmod 755 "$overlay/lib/vorlan-slot-link"
"$root/packaging/device-nodes.sh" mdev /lib/vorlan-slot-link >"$overlay/etc/mdev.conf"
printf 'root:x:0:0:root:/:/bin/sh\n' >"$overlay/etc/passwd"
printf 'root:x:0:\nvorlan:x:990:\n' >"$overlay/etc/group"

console="$build/packaging/vm-modprobe-$variant.log"
VORLAN_BUILD_DIR="$build" VORLAN_IMAGE_OVERLAY="$overlay" \
	"$root/tools/vm.sh" --quiet --variant "$variant" --console "$console" mainjob
status=$?

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[[ $status -eq 0 ]] || fail "the machine's run failed (tools/vm.sh: $status)"
if [[ ! -s "$console" ]]; then
	echo "FAIL: the machine left no console"
	exit 1
fi
probed="$(sed -n 's/^==== vorlan-guest: modprobe //p' "$console" | tr -d '\r')"
for module in vorlan_kal vorlan_driver; do
	[[ " $probed " == *" $module "* ]] || fail "modprobe vorlan_driver did not load $module (loaded: '$probed')"
done
grep -q 'loaded by modprobe' "$console" || fail "the main job loaded the modules itself"
grep -q '(/dev/vorlan/smu_vorlan[0-9]*)' "$console" || fail "the main job did not open /dev/vorlan/smu_vorlan<n>: $(grep -m1 'a session on' "$console")"
# The node's mode, group and slot link, as the main job shows them where the
# image has device rules.
node_line="$(grep -m1 -E '/dev/vorlan/smu_vorlan[0-9]+ c' "$console" || true)"
if [[ -n "$node_line" ]]; then
	[[ "$node_line" == *"crw-rw---- gid 990"* ]] || fail "the node is not mode 0660, group vorlan: $node_line"
	[[ "$node_line" == *"/dev/vorlan/slot5/smu_vorlan -> ../smu_vorlan"* ]] ||
		fail "no slot link for the board in slot 5: $node_line"
else
	echo "note: the main job did not show the node's mode and slot link; checked its name only"
fi
grep -q '^RESULT: success' "$console" || fail "the main job: $(grep '^RESULT' "$console" || echo 'no RESULT line')"
if [[ $failures -ne 0 ]]; then
	echo "$failures failed; the console ($console) ends:"
	tail -n 60 "$console"
	exit 1
fi
echo "vm: $variant: modprobe loaded $probed from DKMS's build; the main job ran on the nodes the rule names"
