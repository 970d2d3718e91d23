#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The README's commands leave a machine like the users' as they found it.
# Such a machine boots Debian's own kernel: `linux-image-amd64` with what
# apt recommends along with it (initramfs-tools, busybox, firmware), and
# its first user is made as Debian's cloud images make it (group sudo, a
# NOPASSWD rule, no password). In a Debian root of each suite made so
# (debootstrap from the mirror this machine's apt uses, kept under the
# build folder; own mount and PID namespaces, no capability to load
# modules, service starts denied; tests/packaging/debianRoot.sh), that user
# runs, in a copy of this tree in their home, the test command with its
# whole set-up (`./tools/test.sh -R '^include_layers$'`: every install, the
# kernels' fetch and the whole build, then one short entry) and then
# `./tools/run.sh`. Both must pass, and after them every file of /boot must
# hold the bytes it held before (md5 of each; none added, none removed) and
# every package installed before must be installed still (dpkg-query).
#
#   tests/fresh/machineRootsTest.sh BUILD_DIR [--suite bookworm|trixie]... [--fresh] [--whole] [--again]
#
# Without --suite, Debian 12 and then Debian 13, one root at a time. The
# root is entered as a machine's own (pivot_root, not chroot), so that the
# user may make a user namespace of their own as on a real machine, which
# the package's entries use. --whole runs the whole test command in place
# of its set-up and one entry, two virtual machines at a time at most
# (VORLAN_VM_AT_ONCE, one per three cores): its entries and times in the
# run's logs. Each run starts from the suite's kept root (--fresh makes it
# anew) in an overlay of its own; what the user's clone compiled (ccache) and the
# kernels it fetched are kept beside it for the next run, as a machine
# keeps them. Every run's /boot sums, package lists and the commands'
# output stay in BUILD_DIR/machine-roots/SUITE/host/logs. --again runs
# the README's commands in the other order and again, as a user may:
# `./tools/run.sh`, the test command, `./tools/run.sh`, the test command,
# with the same checks after them. Needs root, debootstrap, unshare and
# setpriv; exits 77 (skipped) without them.
{
# Read whole before it runs: a checkout during a run of many minutes does
# not change what the rest of the run does.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
usage="usage: tests/fresh/machineRootsTest.sh BUILD_DIR [--suite bookworm|trixie]... [--fresh] [--whole] [--again]"
build="$(cd "${1:?$usage}" && pwd)" || exit 2
shift
suites=()
fresh=0
again=0
test_command="./tools/test.sh -R '^include_layers\$'"
while [[ $# -gt 0 ]]; do
	case "$1" in
	--suite)
		[[ ${2:-} == bookworm || ${2:-} == trixie ]] || { echo "$usage" >&2; exit 2; }
		suites+=("$2")
		shift 2
		;;
	--fresh) fresh=1; shift ;;
	--whole) test_command=./tools/test.sh; shift ;;
	--again) again=1; shift ;;
	*) echo "$usage" >&2; exit 2 ;;
	esac
done
[[ ${#suites[@]} -gt 0 ]] || suites=(bookworm trixie)
say() { echo "machine-roots: $*"; }

# shellcheck source=tests/packaging/debianRoot.sh
source "$root/tests/packaging/debianRoot.sh"
debian_root_or_skip

work="$build/machine-roots"
mkdir -p "$work"
# The user's clone: this tree's tracked files as they are now, committed
# in a repository of the test's own, so that the build's version reads a
# commit as a clone's does. Untracked files are no clone's.
files="$work/files"
rm -rf "$files"
mkdir -p "$files/vorlan"
# A clone git refuses to read is no export: its files are git's.
"$root/tools/gitRefused.sh" "$root" machine-roots || exit 1
if git -C "$root" rev-parse --show-toplevel >/dev/null 2>&1; then
	(cd "$root" && git ls-files -z --cached | xargs -0 cp -P --parents -t "$files/vorlan" 2>/dev/null) || true
else
	tar -C "$root" --exclude=./build -c . | tar -x -C "$files/vorlan"
fi
if [[ ! -x $files/vorlan/tools/test.sh ]]; then
	say "FAILED: no tools/test.sh in the copy of $root"
	exit 1
fi
{ git -C "$files/vorlan" init -q -b main &&
	git -C "$files/vorlan" add -A &&
	git -C "$files/vorlan" -c user.name=test -c user.email=test@example.org commit -q -m "The tree as it is"; } ||
	{ say "FAILED: committing the copy of the tree"; exit 1; }

# The machine: debootstrap's minimal system, Debian's kernel with its
# Recommends (apt's default), sudo, git and the certificates a clone
# needs, and the first user as the cloud images make it.
cat >"$work/base.sh" <<'BASE'
set -euo pipefail
apt-get update -qq
apt-get install -y -q linux-image-amd64 sudo git ca-certificates >/tmp/logs/base-install.log 2>&1 ||
	{ tail -n 30 /tmp/logs/base-install.log; exit 1; }
apt-get clean
useradd --create-home --shell /bin/bash --groups sudo debian
echo 'debian ALL=(ALL) NOPASSWD:ALL' >/etc/sudoers.d/90-cloud-init-users
chmod 440 /etc/sudoers.d/90-cloud-init-users
# sudo looks the machine's name up.
echo "127.0.1.1 $(uname -n)" >>/etc/hosts
BASE

# The run, as root in the root: /boot and the packages before, the two
# commands as the user, /boot and the packages after.
cat >"$work/steps.sh" <<'STEPS'
set -uo pipefail
user=debian
home=/home/$user
logs=/tmp/logs/logs
cache=/tmp/logs/cache
# Each file of /boot with its md5 sum, and every name in it with its type
# (a link or a folder added counts too).
snapshot() { # WHEN
	(cd /boot && find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort) >"$logs/boot-$1.names"
	(cd /boot && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum) >"$logs/boot-$1.md5"
	dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' | awk '$1 == "ii" { print $2, $3 }' | LC_ALL=C sort >"$logs/packages-$1"
}
snapshot before
if ! grep -q '^- ./vmlinuz-' <(sed 's/^f /- /' "$logs/boot-before.names") || ! grep -q '^- ./initrd.img-' <(sed 's/^f /- /' "$logs/boot-before.names"); then
	echo "machine-roots: FAILED: the root boots no kernel of its own (no vmlinuz or initrd.img in /boot)"
	exit 1
fi
cp -a /tmp/files/vorlan "$home/vorlan"
mkdir -p "$home/.cache/ccache" "$home/vorlan/build/kernels" "$cache/ccache" "$cache/kernels"
chown -R "$user:" "$home" "$cache"
mount --bind "$cache/ccache" "$home/.cache/ccache"
mount --bind "$cache/kernels" "$home/vorlan/build/kernels"
status=0
number=0
for command in "$@"; do
	number=$((number + 1))
	started=$SECONDS
	runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
		PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 ${VORLAN_VM_AT_ONCE:+VORLAN_VM_AT_ONCE=$VORLAN_VM_AT_ONCE} \
		bash -c "cd ~/vorlan && $command" </dev/null >"$logs/$number.log" 2>&1
	result=$?
	echo "machine-roots: $command: exit $result in $((SECONDS - started)) s ($(grep -E '^RESULT: |tests passed' "$logs/$number.log" | tail -n 1))"
	if [[ $result -ne 0 ]]; then
		tail -n 15 "$logs/$number.log" | sed 's/^/    /'
		status=1
	fi
done
snapshot after
echo "machine-roots: /boot before:"
sed 's/^/    /' "$logs/boot-before.md5"
if diff "$logs/boot-before.names" "$logs/boot-after.names" >"$logs/boot.names.diff" &&
	diff "$logs/boot-before.md5" "$logs/boot-after.md5" >"$logs/boot.md5.diff"; then
	echo "machine-roots: /boot after: the same names, types and bytes"
else
	echo "machine-roots: FAILED: /boot changed (< before, > after):"
	cat "$logs/boot.names.diff" "$logs/boot.md5.diff" | grep '^[<>]' | sed 's/^/    /'
	status=1
fi
awk '{ print $1 }' "$logs/packages-before" >"$logs/names-before"
awk '{ print $1 }' "$logs/packages-after" >"$logs/names-after"
removed="$(comm -23 "$logs/names-before" "$logs/names-after")"
added="$(comm -13 "$logs/names-before" "$logs/names-after" | wc -l)"
changed="$(comm -13 "$logs/packages-before" "$logs/packages-after" | awk '{ print $1 }' |
	comm -12 - "$logs/names-before" | tr '\n' ' ')"
echo "machine-roots: packages: $(wc -l <"$logs/names-before") before, $(wc -l <"$logs/names-after") after, $added added, another version of ${changed:-none}"
if [[ -n $removed ]]; then
	echo "machine-roots: FAILED: removed: $(tr '\n' ' ' <<<"$removed")"
	status=1
else
	echo "machine-roots: removed: none"
fi
exit $status
STEPS

# No more machines at a time than the test command would start on these
# cores by itself (tests/kernel/machinesAtOnce.sh), two at the most: two
# on 2 cores, beside the other entries, left the board's first add
# unfinished after 600 s in both of lark's boots.
at_once="$("$root/tests/kernel/machinesAtOnce.sh")" || exit 1
((at_once <= 2)) || at_once=2
status=0
for suite in "${suites[@]}"; do
	began=$SECONDS
	base="$work/$suite/base"
	if [[ $fresh == 1 || ! -f $work/$suite/base.made ]]; then
		rm -rf "$base" "$work/$suite/base.made"
		mkdir -p "$base" "$work/$suite/base-logs"
		say "$suite: making the machine's root in $base"
		if ! make_debian_root "$suite" "$base" "$work/$suite/debootstrap.log"; then
			tail -n 20 "$work/$suite/debootstrap.log"
			say "FAILED: debootstrap of $suite"
			status=1
			continue
		fi
		# This machine's settings for reaching its mirror that no package
		# owns (a mirror's snapshot dates), as the root's apt needs them.
		# Initramfs images of the listed modules only (none), as the
		# install test's roots: a whole image takes many minutes on a busy
		# machine, at the kernel's install and at each trigger, and any
		# rewrite of it changes its bytes whatever it holds.
		mkdir -p "$base/etc/initramfs-tools/conf.d"
		echo MODULES=list >"$base/etc/initramfs-tools/conf.d/machine-roots"
		for file in /etc/apt/apt.conf.d/*; do
			[[ -f $file ]] && grep -q '^Acquire::' "$file" && ! dpkg -S "$file" >/dev/null 2>&1 &&
				cp "$file" "$base/etc/apt/apt.conf.d/"
		done
		if ! LOGS="$work/$suite/base-logs" SYSFS=host ROOT_ENV="DEBIAN_FRONTEND=noninteractive" \
			enter "$base" - "$work/base.sh" - >"$work/$suite/base.log" 2>&1; then
			tail -n 30 "$work/$suite/base.log"
			say "FAILED: installing $suite's kernel and the user (in $work/$suite/base-logs)"
			status=1
			continue
		fi
		touch "$work/$suite/base.made"
		say "$suite: made in $((SECONDS - began)) s"
	fi
	host="$work/$suite/host"
	rm -rf "$host/logs"
	mkdir -p "$host/logs" "$host/cache"
	commands=("$test_command" ./tools/run.sh)
	[[ $again == 0 ]] || commands=(./tools/run.sh "$test_command" ./tools/run.sh "$test_command")
	say "$suite: as user debian (group sudo, NOPASSWD) in a copy of the tree: $(printf '%s; ' "${commands[@]}")output in $host/logs"
	if ! LOGS="$host" SYSFS=host PIVOT=1 ROOT_ENV="USER=root LOGNAME=root SHELL=/bin/bash VORLAN_VM_AT_ONCE=$at_once" \
		enter "$base" "$work/$suite/run" "$work/steps.sh" "$files" "${commands[@]}"; then
		say "$suite: FAILED after $((SECONDS - began)) s"
		status=1
	else
		say "$suite: passed in $((SECONDS - began)) s"
	fi
	# What the run changed goes: the next starts from the kept root.
	rm -rf "$work/$suite/run"
done
exit $status
}
