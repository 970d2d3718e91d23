#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The README's commands in a given order, as a new user runs them on a fresh
# machine: Debian 12 (or --suite's), root (or --user's), none of the build's
# packages installed. Each
# order runs in a Debian root of its own (tests/packaging/debianRoot.sh: own
# mount and PID namespaces, service starts denied, no capability to load
# modules; this machine's /sys read-only, its network), in a fresh clone of
# the commit, one command after the other; each command's exit status, wall
# time, the packages it installed and its last lines (RESULT, CTest's
# summary and failed entries) go to the order's results file.
#
#   tests/fresh/readmeOrders.sh [--commit REV] [--repo PATH] [--packages FILE]
#       [--suite SUITE] [--user] [--work DIR] [--fresh] ORDER...
#
# ORDER is one of the orders the README's commands must pass in, each with
# a second test command after it:
#   run-test     ./tools/run.sh, ./tools/test.sh, ./tools/test.sh
#   kernel-test  ./tools/run.sh --kernel, ./tools/test.sh, ./tools/test.sh
#   test-run     ./tools/test.sh, ./tools/run.sh, ./tools/test.sh
# or commands of its own joined by commas ('./tools/run.sh,./tools/test.sh -L kernel').
# The orders given run side by side, each booting one virtual machine at a
# time at most: give as many as the machine may run.
#
# --commit: what is cloned (default HEAD) from --repo (default this tree's
# repository), as branch main of a repository of its own, so the root's
# clone is one of that commit's history alone.
# --packages: what the fresh machine has besides debootstrap's minimal
# system, one Debian package a line (a first field "apt" with the name
# second, as a machine image's package list gives them, is read too; other
# lines with more than one field are not Debian's and are left out, as are
# names the mirror does not have). Default: git and ca-certificates only,
# the least a clone needs.
# --suite: the Debian release of the fresh machine (default bookworm;
# trixie is Debian 13), from this machine's mirror.
# --user: the commands are run by a user who is not root, with sudo (the
# user "someone", its clone in its home), as the README's commands are
# usually typed.
# --work: where the roots are kept (default build/fresh): the base root of
# each suite (base-SUITE), made once per package list and kept (--fresh
# makes it anew), and each
# order's run in runs/NAME: root/upper is what the order changed in the
# root (its clone in root/upper/root/vorlan, or the user's home, with its
# build folder), logs/
# each command's whole output, the packages it installed (N.installed) and
# results.txt.
# Needs root, debootstrap, unshare and setpriv.
{
# Bash reads a script as it runs it: the whole of this one is one block, read
# before any of it runs, so that a checkout during a run of hours does not
# change what the run does next.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
repo="$root"
commit=HEAD
packages=""
work="$root/build/fresh"
fresh=0
suite=bookworm
user=""

orders=()
while [[ $# -gt 0 ]]; do
	case "$1" in
	--commit) commit="$2"; shift 2 ;;
	--repo) repo="$2"; shift 2 ;;
	--packages) packages="$(realpath "$2")"; shift 2 ;;
	--work) work="$(realpath -m "$2")"; shift 2 ;;
	--fresh) fresh=1; shift ;;
	--suite) suite="$2"; shift 2 ;;
	--user) user=someone; shift ;;
	-h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; exit 0 ;;
	-*) echo "readmeOrders: unknown option $1 (--help)" >&2; exit 2 ;;
	*) orders+=("$1"); shift ;;
	esac
done
[[ ${#orders[@]} -gt 0 ]] || { echo "readmeOrders: name an order (--help)" >&2; exit 2; }
if [[ $(id -u) -ne 0 ]]; then
	echo "readmeOrders: needs root (debootstrap, namespaces, chroot)" >&2
	exit 1
fi
for tool in debootstrap unshare setpriv chroot git; do
	command -v "$tool" >/dev/null || { echo "readmeOrders: no $tool" >&2; exit 1; }
done
"$root/tools/gitRefused.sh" "$repo" readmeOrders || exit 1
sha="$(git -C "$repo" rev-parse --verify "$commit^{commit}")"

# Each order as its commands, one a line; its name for its folder.
declare -A named=(
	[run-test]=$'./tools/run.sh\n./tools/test.sh\n./tools/test.sh'
	[kernel-test]=$'./tools/run.sh --kernel\n./tools/test.sh\n./tools/test.sh'
	[test-run]=$'./tools/test.sh\n./tools/run.sh\n./tools/test.sh'
)
names=()
declare -A commands
for order in "${orders[@]}"; do
	if [[ -n ${named[$order]:-} ]]; then
		name="$order"
		commands[$name]="${named[$order]}"
	else
		name="order$((${#names[@]} + 1))"
		commands[$name]="$(tr ',' '\n' <<<"$order")"
	fi
	[[ " ${names[*]} " != *" $name "* ]] || { echo "readmeOrders: $name twice: each order has a root of its own" >&2; exit 2; }
	names+=("$name")
done

source "$root/tests/packaging/debianRoot.sh"
mkdir -p "$work"

# The fresh machine's packages, one name a line.
wanted="$work/packages"
if [[ -n $packages ]]; then
	awk -F'[\t ]+' '/^#/ || NF == 0 { next } NF == 1 { print $1; next } $1 == "apt" { print $2 }' "$packages"
else
	printf '%s\n' git ca-certificates
fi | { cat; [[ -z $user ]] || echo sudo; } | sed 's/:amd64$//' | sort -u >"$wanted.new"
mv "$wanted.new" "$wanted"

# The base root: debootstrap's Debian release, the machine's apt settings
# that no package owns (a machine image's own), then its packages (and the
# user with sudo). Kept while the package list and the user are the same.
base="$work/base-$suite"
stamp="$( { cat "$wanted"; echo "user=$user"; } | sha256sum | cut -c1-16)"
[[ $fresh == 0 ]] || rm -rf "$base"
if [[ "$(cat "$base/.vorlan-fresh-root" 2>/dev/null)" != "$stamp" ]]; then
	rm -rf "$base"
	mkdir -p "$base"
	echo "readmeOrders: making the base root in $base ($(wc -l <"$wanted") packages asked for)"
	if ! make_debian_root "$suite" "$base" "$work/debootstrap.log"; then
		tail -n 30 "$work/debootstrap.log"
		echo "readmeOrders: debootstrap failed (its output in $work/debootstrap.log)" >&2
		exit 1
	fi
	for file in /etc/apt/apt.conf.d/*; do
		if [[ -f $file ]] && ! dpkg -S "$file" >/dev/null 2>&1; then
			cp "$file" "$base/etc/apt/apt.conf.d/"
		fi
	done
	mkdir -p "$work/base-files"
	cp "$wanted" "$work/base-files/packages"
	echo "$user" >"$work/base-files/user"
	cat >"$work/base.sh" <<'BASE'
set -euo pipefail
apt-get update -qq
mapfile -t wanted </tmp/files/packages
# The names this mirror has; the others (other vendors' packages) are left
# out and listed.
apt-cache --no-all-versions show "${wanted[@]}" 2>/dev/null | sed -n 's/^Package: //p' | sort -u >/tmp/known
comm -23 /tmp/files/packages /tmp/known >/tmp/logs/left-out
echo "installing $(wc -l </tmp/known) packages; not in the mirror: $(wc -l </tmp/logs/left-out) ($(tr '\n' ' ' </tmp/logs/left-out))"
xargs -a /tmp/known apt-get install -y -q --no-install-recommends >/tmp/logs/install.log 2>&1 ||
	{ tail -n 30 /tmp/logs/install.log; exit 1; }
apt-get clean
user="$(cat /tmp/files/user)"
if [[ -n $user ]]; then
	# As Debian's cloud images make their first user: in group sudo, whose
	# rule wants a password, allowed everything without one, and with no
	# password (sudo -v wants one of it).
	useradd --create-home --shell /bin/bash --groups sudo "$user"
	echo "$user ALL=(ALL) NOPASSWD: ALL" >"/etc/sudoers.d/$user"
	chmod 440 "/etc/sudoers.d/$user"
fi
BASE
	mkdir -p "$work/base-logs"
	if ! LOGS="$work/base-logs" SYSFS=host ROOT_ENV="DEBIAN_FRONTEND=noninteractive" \
		enter "$base" - "$work/base.sh" "$work/base-files" >"$work/base.log" 2>&1; then
		tail -n 30 "$work/base.log"
		echo "readmeOrders: installing the base root's packages failed (in $work/base-logs)" >&2
		exit 1
	fi
	cat "$work/base.log"
	echo "$stamp" >"$base/.vorlan-fresh-root"
fi

# The commit as branch main of a repository of its own: what a user's clone
# of the project's main would be.
files="$work/files"
rm -rf "$files"
mkdir -p "$files"
git init -q --bare "$files/vorlan.git"
git -C "$repo" push -q "$files/vorlan.git" "$sha:refs/heads/main"
git -C "$files/vorlan.git" symbolic-ref HEAD refs/heads/main

# In the root: a clone, then each command in it as a user types it, its
# whole output in logs/N.log, its summary in results.txt.
cat >"$work/order.sh" <<'ORDER'
set -u
results=/tmp/logs/results.txt
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
# What the last command installed: the build's own packages (tools/packages.txt)
# by name, and how many came with them.
new_packages() {
	local own
	installed | comm -13 /tmp/before - >/tmp/new
	cp /tmp/new "/tmp/logs/$number.installed"
	own="$(grep -Ev '^[[:space:]]*(#|$)' tools/packages.txt | awk '{ print $1 }' | sort | comm -12 - /tmp/new | tr '\n' ' ' | sed 's/ $//')"
	[[ ! -s /tmp/new ]] || echo "  installed $(wc -l </tmp/new) packages: ${own:-none of tools/packages.txt}"
}
summary() { # LOG
	grep -E '^RESULT: ' "$1" | tail -n 1 | sed 's/^/  /' || true
	grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 | sed 's/^/  /' || true
	sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$1" | grep -E '^[[:space:]]+[0-9]+ - ' | sed 's/^[[:space:]]*/  FAILED /' || true
	grep -E '^Total Test time' "$1" | tail -n 1 | sed 's/^/  /' || true
	echo "  last lines:"
	tail -n 5 "$1" | sed 's/^/    /'
}
user="$1"
shift
# As the user, where one is named: from its home, with its own
# environment, root's only through sudo.
as_user=()
home=/root
if [[ $user != - ]]; then
	home="/home/$user"
	as_user=(runuser -u "$user" -- env HOME="$home" USER="$user" LOGNAME="$user")
	chown -R "$user" /tmp/files
fi
cd "$home"
echo "commit $1 ($(date -u '+%F %T UTC'), $(nproc) CPUs, as ${user/#-/root}, $(. /etc/os-release; echo "$PRETTY_NAME"))" >"$results"
shift
if ! "${as_user[@]}" git clone -q /tmp/files/vorlan.git vorlan >/tmp/logs/clone.log 2>&1; then
	echo "git clone failed: $(cat /tmp/logs/clone.log)" >>"$results"
	exit 1
fi
cd vorlan
number=0
failed=0
for command in "$@"; do
	number=$((number + 1))
	log="/tmp/logs/$number.log"
	echo "== $number: $command (from $(date -u +%T))" >>"$results"
	installed >/tmp/before
	started=$SECONDS
	"${as_user[@]}" bash -c "$command" </dev/null >"$log" 2>&1
	status=$?
	echo "  exit $status, $((SECONDS - started)) s" >>"$results"
	new_packages >>"$results"
	summary "$log" >>"$results"
	[[ $status -eq 0 ]] || failed=1
done
echo "== done $(date -u +%T)" >>"$results"
exit $failed
ORDER

started=$SECONDS
declare -A pids
for name in "${names[@]}"; do
	run="$work/runs/$name"
	rm -rf "$run"
	mkdir -p "$run/logs"
	mapfile -t list <<<"${commands[$name]}"
	echo "readmeOrders: $name: $(printf '%s; ' "${list[@]}")in $run (results in $run/logs/results.txt)"
	( status=0
	  LOGS="$run/logs" SYSFS=host ROOT_ENV="USER=root LOGNAME=root SHELL=/bin/bash" \
		enter "$base" "$run/root" "$work/order.sh" "$files" "${user:--}" "$sha" "${list[@]}" >"$run/enter.log" 2>&1 || status=$?
	  exit $status ) &
	pids[$name]=$!
done
status=0
for name in "${names[@]}"; do
	wait "${pids[$name]}" || status=1
	echo "==== $name"
	cat "$work/runs/$name/logs/results.txt" 2>/dev/null || cat "$work/runs/$name/enter.log"
done
echo "readmeOrders: $((SECONDS - started)) s"
exit $status
}
