# SPDX-License-Identifier: GPL-2.0 OR MIT
# shellcheck shell=bash
# Debian roots of the tests' own, made and entered without touching this
# machine's root; sourced by the install test (installTest.sh) and by the
# README's commands on a fresh machine (tests/fresh/readmeOrders.sh).
#
#   mirror_of SUITE_PATTERN        a mirror this machine's apt uses
#   debian_root_or_skip            exits 77, saying why, where no root can be made here
#   make_debian_root SUITE DIR LOG debootstrap's minimal system in DIR
#   [LOGS=DIR] [SYSFS=host] [PIVOT=1] [ROOT_ENV=...] enter ROOT OVERLAY|- SCRIPT FILES|- [ARGS...]

# The mirrors this machine's apt uses: the one serving the distribution and
# the one serving its security suite (deb822 sources first, then one-line).
mirror_of() { # SUITE_PATTERN
	local pattern="$1" file
	for file in /etc/apt/sources.list.d/*.sources; do
		[[ -f $file ]] || continue
		awk -v want="$pattern" '
			/^[[:space:]]*$/ { if (uris != "" && suites ~ want && types ~ /deb( |$)/) { print uris; exit } uris = suites = types = ""; next }
			/^URIs:/ { uris = $2 } /^Suites:/ { $1 = ""; suites = $0 " " } /^Types:/ { $1 = ""; types = $0 " " }
			END { if (uris != "" && suites ~ want && types ~ /deb( |$)/) print uris }' "$file"
	done
	for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
		[[ -f $file ]] || continue
		awk -v want="$pattern" '$1 == "deb" && $0 ~ want { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$file"
	done
}

# A test that makes Debian roots skips (77, its reason said) where none can
# be made here: not root, a tool missing, or no Debian mirror in apt's
# sources.
debian_root_or_skip() {
	local tool
	if [[ $(id -u) -ne 0 ]]; then
		echo "SKIP: needs root (debootstrap, namespaces, chroot)"
		exit 77
	fi
	for tool in debootstrap unshare setpriv chroot; do
		command -v "$tool" >/dev/null || { echo "SKIP: no $tool (tools/packages.txt: packaging-install)"; exit 77; }
	done
	if [[ -z "$(mirror_of ' (bookworm|trixie) ' | head -n 1)" ]]; then
		echo "SKIP: this machine's apt names no Debian mirror"
		exit 77
	fi
}

# debootstrap's minimal system of SUITE in DIR (its output in LOG), apt
# pointed at this machine's mirrors (main, updates, security), service
# starts denied and this machine's name server. debootstrap runs in a mount
# namespace of its own: the /proc it mounts in DIR goes with it.
make_debian_root() { # SUITE DIR LOG
	local suite="$1" dir="$2" log="$3" mirror security
	mirror="$(mirror_of ' (bookworm|trixie) ' | head -n 1)"
	security="$(mirror_of ' (bookworm|trixie)-security ' | head -n 1)"
	if [[ -z $mirror ]]; then
		echo "this machine's apt names no Debian mirror" >"$log"
		return 1
	fi
	unshare --mount --pid --fork --propagation private -- \
		debootstrap --variant=minbase "$suite" "$dir" "$mirror" >"$log" 2>&1 || return 1
	{
		echo "deb $mirror $suite main"
		echo "deb $mirror $suite-updates main"
		[[ -z $security ]] || echo "deb $security $suite-security main"
	} >"$dir/etc/apt/sources.list"
	printf '#!/bin/sh\n# No service starts in the test root.\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
	chmod 755 "$dir/usr/sbin/policy-rc.d"
	cp /etc/resolv.conf "$dir/etc/resolv.conf"
}

# Runs a script as root of a chroot into ROOT (with PIVOT=1, of ROOT made
# the mount namespace's root by pivot_root), in new mount and PID
# namespaces (whatever it starts dies with it), with an empty /run, /tmp and
# /dev, and without the capability to load modules. /sys is a made-up one
# with one board's interface node, or with SYSFS=host this machine's,
# read-only. The script's environment is ROOT_ENV's words (NAME=VALUE),
# or by default the install test's: DKMS's builds there take three jobs
# (parallel_jobs), not one a core: the machine is shared.
# With OVERLAY, ROOT is only read: what the script changes goes to OVERLAY
# (its upper folder stays after the run).
# The files of FILES (a folder) are in the root's /tmp/files. With LOGS in
# the environment, that folder of this machine is the root's /tmp/logs, so
# what the steps logged outlives the root's /tmp.
#   [LOGS=DIR] [SYSFS=host] [PIVOT=1] [ROOT_ENV=...] enter ROOT OVERLAY|- SCRIPT FILES|- [ARGS...]
enter() {
	local target="$1" overlay="$2" script="$3" files="$4"
	shift 4
	ROOT_ENV="${ROOT_ENV:-DEBIAN_FRONTEND=noninteractive parallel_jobs=3}" \
		unshare --mount --pid --fork --propagation private -- bash -s "$target" "$overlay" "$script" "$files" "$@" <<'ENTER'
set -euo pipefail
target="$1" overlay="$2" script="$3" files="$4"
shift 4
if [[ $overlay != - ]]; then
	rm -rf "$overlay"
	mkdir -p "$overlay/upper" "$overlay/work" "$overlay/merged"
	mount -t overlay overlay -o "lowerdir=$target,upperdir=$overlay/upper,workdir=$overlay/work" "$overlay/merged"
	target="$overlay/merged"
fi
# pivot_root takes a mount's root only: the root's folder made one, before
# anything is mounted inside it.
[[ ${PIVOT:-} != 1 ]] || mountpoint -q "$target" || mount --bind "$target" "$target"
mount -t proc proc "$target/proc"
for dir in run tmp dev sys; do
	mkdir -p "$target/$dir"
	[[ $dir == sys && ${SYSFS:-} == host ]] || mount -t tmpfs -o mode=755 "$dir" "$target/$dir"
done
chmod 1777 "$target/tmp"
if [[ -n ${LOGS:-} ]]; then
	mkdir -p "$target/tmp/logs"
	mount --bind "$LOGS" "$target/tmp/logs"
fi
for node in "null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" "tty c 5 0"; do
	read -r name type major minor <<<"$node"
	mknod -m 666 "$target/dev/$name" "$type" "$major" "$minor"
done
mkdir -p "$target/dev/pts" "$target/dev/shm"
chmod 1777 "$target/dev/shm"
# Pseudo-terminals of the root's own, for dpkg's log through apt.
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$target/dev/pts" && ln -s pts/ptmx "$target/dev/ptmx" || true
ln -s /proc/self/fd "$target/dev/fd"
ln -s /proc/self/fd/0 "$target/dev/stdin"
ln -s /proc/self/fd/1 "$target/dev/stdout"
ln -s /proc/self/fd/2 "$target/dev/stderr"
if [[ ${SYSFS:-} == host ]]; then
	mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$target/sys"
else
	# A board with one interface node, as the layer shows it in sysfs;
	# udev reads nothing else.
	board="$target/sys/devices/pci0000:00/0000:00:04.0/vorlan/board0"
	mkdir -p "$target/sys/class/vorlan" "$board/smu_vorlan0" "$board/properties"
	ln -s ../../../../../class/vorlan "$board/subsystem"
	printf '\005\000\000\000' >"$board/properties/pxiGeographicAddress"
	printf 'MAJOR=240\nMINOR=0\nDEVNAME=vorlan/smu_vorlan0\n' >"$board/smu_vorlan0/uevent"
	echo 240:0 >"$board/smu_vorlan0/dev"
	ln -s ../../../../../../class/vorlan "$board/smu_vorlan0/subsystem"
	ln -s .. "$board/smu_vorlan0/device"
	ln -s ../../devices/pci0000:00/0000:00:04.0/vorlan/board0/smu_vorlan0 "$target/sys/class/vorlan/smu_vorlan0"
fi
install -m 755 "$script" "$target/tmp/script"
[[ $files == - ]] || cp -r "$files" "$target/tmp/files"
read -r -a environment <<<"$ROOT_ENV"
entered=(chroot "$target")
if [[ ${PIVOT:-} == 1 ]]; then
	# The root made this namespace's own, as a machine's is: the kernel
	# refuses an unprivileged user namespace to a chrooted process.
	cd "$target"
	pivot_root . .
	umount -l .
	cd /
	entered=()
fi
exec setpriv --bounding-set -sys_module -- ${entered[@]+"${entered[@]}"} /usr/bin/env -i \
	PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
	"${environment[@]}" /bin/bash /tmp/script "$@"
ENTER
}
