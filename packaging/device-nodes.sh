#!/bin/sh
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The interfaces' device nodes, named and guarded once: prints the udev rule
# the package installs (`udev`) or the busybox mdev.conf lines a small root
# file system without udev uses (`mdev`, the virtual machine's initramfs), so
# both give the same names, group and mode.
#
#   packaging/device-nodes.sh udev|mdev [SLOT_HELPER]
#
# SLOT_HELPER is where the slot helper is installed (default the package's
# place); it prints the board's chassis slot link of an interface node.
set -eu

# The layer's device class: every interface of every board is a character
# device of it, named <interface><n>; the board devices have no node.
subsystem=vorlan
# Nodes are /dev/$directory/<interface><n>, the name the layer gives them
# (its class's devnode: devtmpfs, udev and mdev all make them there), with
# the board's slot in /dev/$directory/slot<s>/<interface>.
directory=vorlan
# The instrument's users: members of this group, nobody else.
group=vorlan
mode=0660

usage="usage: $0 udev|mdev [SLOT_HELPER]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
helper="${2:-/usr/lib/udev/vorlan-slot-link}"

case "$1" in
udev)
	cat <<RULE
# The instrument's interface nodes: /dev/$directory/<interface><n> (the
# kernel's own name for them), the board's chassis slot in
# /dev/$directory/slot<s>/<interface>, read and
# written by the members of group $group only. Made by
# packaging/device-nodes.sh; the initramfs of the project's virtual machine
# gets the same from its mdev.conf.
ACTION=="remove", GOTO="${subsystem}_end"
SUBSYSTEM!="$subsystem", GOTO="${subsystem}_end"
ENV{DEVNAME}!="?*", GOTO="${subsystem}_end"
GROUP="$group", MODE="$mode"
PROGRAM="$helper %S%p %k", SYMLINK+="$directory/%c"
LABEL="${subsystem}_end"
RULE
	;;
mdev)
	cat <<CONF
# The instrument's interface nodes, as the package's udev rule guards them
# (made by packaging/device-nodes.sh): the kernel names them
# /dev/$directory/<interface><n> (mdev takes its DEVNAME), group $group, mode
# $mode, and the board's slot link made and removed by the helper.
SUBSYSTEM=$subsystem;.* 0:$group $mode *$helper --mdev /dev/$directory
CONF
	;;
*)
	echo "$usage" >&2
	exit 2
	;;
esac
