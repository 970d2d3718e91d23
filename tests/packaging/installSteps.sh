# SPDX-License-Identifier: GPL-2.0 OR MIT
# The install test's steps, run as root inside its Debian root (see
# installTest.sh, which puts the variables suite, deb, next_deb, later_deb,
# shallow_deb, version, next_version, later_version, shallow_version,
# second, first_kernel, second_kernel, first_package, install_line (the
# docs' install line, word for word) and tree, later_tree and shallow_tree
# (the folders the docs leave the user in: the packages in their build/)
# before this; the later and shallow ones are empty when there are no such
# packages). The
# one argument is the case, each in a root of its own:
#   main           the package's life from a first install to its purge
#   first-package  an upgrade from the first package the tree made
#   no-headers     the package on a root whose only kernel has no headers
# Prints what each step found; exits 1 on any failure.
set -uo pipefail
scenario="${1:-main}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
logs=/tmp/logs
mkdir -p "$logs"
package=vorlan-driver-dkms
rule=/usr/lib/udev/rules.d/60-vorlan.rules

# apt-get install, its output kept in LOG; fails the step unless it exits 0.
apt_install() { # LOG ARGS...
	local log="$logs/$1"
	shift
	apt-get install -y -q "$@" >"$log" 2>&1
	local status=$?
	if [[ $status -ne 0 ]]; then
		fail "apt-get install $* exited $status:"
		tail -n 25 "$log"
	fi
	return $status
}
# The install line of docs/packaging.md, word for word, run where the docs
# leave the user: the top folder of the tree the package was built in,
# FOLDER, its package in FOLDER/build. As root here, sudo is the command
# itself; uname -r names the kernel this machine runs (the suite's, as the
# user's machine would); apt's question is answered yes. Its output is
# kept in LOG; fails the step unless it exits 0.
install_line() { # LOG FOLDER
	local log="$logs/$1" status
	(
		cd "$2" || exit 1
		sudo() { "$@"; }
		uname() { echo "$first"; }
		echo "+ $install_line (in $2: $(cd build && echo vorlan-driver-dkms_*_amd64.deb))"
		eval "$install_line" < <(yes)
	) >"$log" 2>&1
	status=$?
	if [[ $status -ne 0 ]]; then
		fail "the install line in $2 exited $status:"
		tail -n 25 "$log"
	fi
	return $status
}
kernels() { ls /lib/modules 2>/dev/null; }
# The kernel releases that came with a step, one a line.
new_kernels() { # BEFORE
	comm -13 <(echo "$1") <(kernels)
}
# What udev makes of the rule for the made-up board's node: the line that
# gives the group must give vorlan's number, and udev must not call the
# group unknown.
udev_view() { # WHEN
	local said gid
	said="$(SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add /sys/class/vorlan/smu_vorlan0 2>&1 | grep '60-vorlan.rules')"
	gid="$(getent group vorlan | cut -d: -f3)"
	if [[ -z $gid ]]; then
		fail "$1: no group vorlan"
	elif grep -q 'Unknown group' <<<"$said"; then
		fail "$1: udev: $(grep 'Unknown group' <<<"$said")"
	elif ! grep -q "GROUP $gid\$" <<<"$said"; then
		fail "$1: udev gives the node no group $gid: $said"
	else
		echo "udev $1: $(grep -o 'GROUP [0-9]*$' <<<"$said" | head -n 1) (vorlan)"
	fi
}
dkms_line() { # VERSION KERNEL
	dkms status -m vorlan-driver -v "$1" -k "$2" 2>/dev/null
}
# Both modules built, installed, signed and resolvable for KERNEL.
check_build() { # VERSION KERNEL
	local v="$1" k="$2" dir="/lib/modules/$2/updates/dkms" layer driver alias aliases=0
	[[ "$(dkms_line "$v" "$k")" == *": installed"* ]] || { fail "dkms status for $k: '$(dkms_line "$v" "$k")'"; return; }
	layer="$(ls "$dir"/vorlan_kal.ko* 2>/dev/null | head -n 1)"
	driver="$(ls "$dir"/vorlan_driver.ko* 2>/dev/null | head -n 1)"
	[[ -n $layer && -n $driver ]] || { fail "$k: modules in $dir: $(ls "$dir" 2>&1)"; return; }
	for module in "$layer" "$driver"; do
		[[ "$(modinfo -F version "$module")" == "$v" ]] || fail "$k: ${module##*/} has version '$(modinfo -F version "$module")'"
		[[ "$(modinfo -F vermagic "$module")" == "$k "* ]] || fail "$k: ${module##*/} was built for '$(modinfo -F vermagic "$module")'"
		# The signing needs openssl (a Depends: configured before the
		# package, whose postinst builds) to make DKMS's key.
		[[ "$(modinfo -F signer "$module")" == "DKMS module signing key" ]] ||
			fail "$k: ${module##*/} is signed by '$(modinfo -F signer "$module")'"
	done
	[[ "$(modinfo -F depends "$driver")" == vorlan_kal ]] || fail "$k: the driver depends on '$(modinfo -F depends "$driver")'"
	while read -r alias; do
		aliases=$((aliases + 1))
		local shown
		shown="$(modprobe -S "$k" --show-depends "$alias" 2>&1)"
		if ! [[ "$shown" == "insmod $dir/vorlan_kal.ko"*$'\n'"insmod $dir/vorlan_driver.ko"* ]]; then
			fail "$k: modprobe --show-depends $alias: $shown"
		fi
	done < <(modinfo -F alias "$driver")
	[[ $aliases -gt 0 ]] || fail "$k: the driver has no alias"
	echo "built for $k: $v, depends $(modinfo -F depends "$driver"), $aliases aliases resolved layer then driver, signed by $(modinfo -F signer "$driver")"
}

# udev's view when dpkg has just unpacked a version of the package (before
# its postinst could make anything): dpkg runs this after each of apt's
# unpack runs; the first one that finds the version unpacked keeps it.
cat >/usr/local/sbin/vorlan-after-unpack <<'HOOK'
#!/bin/bash
[[ ${DPKG_HOOK_ACTION:-} == unpack ]] || exit 0
[[ "$(dpkg-query -W -f='${db:Status-Status}' vorlan-driver-dkms 2>/dev/null)" == unpacked ]] || exit 0
saved="/tmp/logs/udev-after-unpack.$(dpkg-query -W -f='${Version}' vorlan-driver-dkms)"
[[ ! -e $saved ]] || exit 0
{
	getent group vorlan || echo "no group vorlan"
	SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add /sys/class/vorlan/smu_vorlan0 2>&1 | grep '60-vorlan.rules'
} >"$saved"
HOOK
chmod 755 /usr/local/sbin/vorlan-after-unpack
echo 'post-invoke="/usr/local/sbin/vorlan-after-unpack"' >/etc/dpkg/dpkg.cfg.d/vorlan-install-test
# The view the hook saved for the package's VERSION (upstream-revision).
udev_after_unpack() { # VERSION WHEN
	local saved="$logs/udev-after-unpack.$1" gid
	if [[ ! -f $saved ]]; then
		fail "$2: no udev view after dpkg's unpack"
		return
	fi
	gid="$(getent group vorlan | cut -d: -f3)"
	if grep -q 'Unknown group\|no group vorlan' "$saved"; then
		fail "$2, after unpack: $(grep 'Unknown group\|no group' "$saved")"
	elif ! grep -q "GROUP $gid\$" "$saved"; then
		fail "$2, after unpack: udev gives no group $gid: $(cat "$saved")"
	else
		echo "udev $2, right after unpack: GROUP $gid (vorlan)"
	fi
}

# DEB with a file another package (dkms) owns, as /tmp/clash.deb: its
# unpack fails after the installed version's prerm ran, and apt exits 100.
clashing() { # DEB
	rm -rf /tmp/clash
	dpkg-deb -R "$1" /tmp/clash
	install -D /usr/sbin/dkms /tmp/clash/usr/sbin/dkms
	dpkg-deb --root-owner-group -b /tmp/clash /tmp/clash.deb >/dev/null
}
# apt-get install of /tmp/clash.deb, its output in LOG: fails the step unless
# apt exits 100 on the clash.
failed_upgrade() { # LOG
	local status
	apt-get install -y -q /tmp/clash.deb >"$logs/$1" 2>&1
	status=$?
	if [[ $status -ne 100 ]] || ! grep -q "trying to overwrite '/usr/sbin/dkms'" "$logs/$1"; then
		fail "the clashing upgrade exited $status: $(tail -n 5 "$logs/$1")"
		return 1
	fi
}

# A version a later one replaced: gone from /usr/src and from DKMS.
gone() { # OLD_VERSION WHEN
	[[ ! -e /usr/src/vorlan-driver-$1 && -z "$(dkms status -m vorlan-driver -v "$1")" ]] ||
		fail "$2: the old version stays: $(dkms status -m vorlan-driver -v "$1") $(ls -d /usr/src/vorlan-driver-* 2>&1)"
}

# The suite's kernel (its image and headers, or what KERNEL_PACKAGES name);
# sets first to its release.
install_first_kernel() { # [KERNEL_PACKAGES...]
	local packages=("$@") before
	[[ ${#packages[@]} -gt 0 ]] || read -r -a packages <<<"$first_kernel"
	echo "== the suite's kernel: ${packages[*]}"
	before="$(kernels)"
	apt_install first-kernel "${packages[@]}" || return 1
	first="$(new_kernels "$before" | head -n 1)"
	echo "kernel $first"
}

# The package's warnings in LOG: prints them, and fails the step for each
# that holds none of TEXTS (a kernel release's "+" is no regular
# expression's).
warnings() { # LOG [TEXTS...]
	local log="$logs/$1" line text expected
	shift
	while IFS= read -r line; do
		echo "$line"
		expected=0
		for text in "$@"; do
			[[ $line != *"$text"* ]] || expected=1
		done
		[[ $expected == 1 ]] || fail "a warning not expected here: $line"
	done < <(grep 'vorlan-driver: WARNING' "$log")
}

# The later commit's tarball build, its control file this one's, installed
# over OLD_VERSION's package by the install line of docs/packaging.md: apt
# must take it for an upgrade, neither answer "already the newest version"
# and keep the old sources and modules nor refuse a downgrade. The
# package's warnings must hold one of TEXTS each.
later_upgrade() { # LOG OLD_VERSION [TEXTS...]
	local log="$1" old="$2" state
	shift 2
	echo "== a later commit's tarball build by the install line: $install_line (in $later_tree)"
	install_line "$log" "$later_tree" || return
	state="$(dpkg-query -W -f='${Version}' "$package")"
	if [[ $state != "$(dpkg-deb -f "$later_deb" Version)" ]]; then
		fail "apt kept $state: $(grep -i 'newest\|upgrad\|downgrad' "$logs/$log" | head -n 3)"
		return 1
	fi
	warnings "$log" "$@"
	check_build "$later_version" "$first"
	[[ -z ${later:-} || $second != built ]] || check_build "$later_version" "$later"
	grep -q 'A later commit of main' "/usr/src/vorlan-driver-$later_version/linux/layer/kal_main.c" ||
		fail "the later commit's sources are not in /usr/src/vorlan-driver-$later_version"
	gone "$old" "$old to $later_version"
	echo "upgraded $old to $state"
}

main_case() {
later=""
install_first_kernel || return

echo "== the install line: $install_line (in $tree: build/${deb##*/})"
! getent group vorlan >/dev/null || fail "the root has a group vorlan before the package"
if install_line package "$tree"; then
	# apt (the docs' line's, not apt-get) warns any script of its interface.
	grep -i 'warning\|error' "$logs/package" | grep -v '^debconf\|vorlan-driver: WARNING\|apt does not have a stable CLI' || true
	warnings package
	udev_after_unpack "$(dpkg-deb -f "$deb" Version)" "first install"
	udev_view "first install, configured"
	check_build "$version" "$first"
	[[ -f /var/lib/dkms/mok.key && -f /var/lib/dkms/mok.pub ]] || fail "no DKMS signing key in /var/lib/dkms"
	dkms status
fi

if [[ -n $second_kernel && $second != skip ]]; then
	echo "== a kernel after the package: $second_kernel (expected: $second)"
	before="$(kernels)"
	apt_install second-kernel $second_kernel
	later="$(new_kernels "$before" | head -n 1)"
	echo "kernel $later"
	if [[ -z $later ]]; then
		fail "no new kernel"
	elif [[ $second == built ]]; then
		# The headers come in the same apt run: no word about them.
		warnings second-kernel
		check_build "$version" "$later"
	else
		grep -q "vorlan-driver: WARNING: .*$later" "$logs/second-kernel" || fail "no warning about $later"
		grep "vorlan-driver: WARNING" "$logs/second-kernel" | head -n 2
		[[ "$(dkms_line "$version" "$later")" != *installed* ]] || fail "installed for $later"
	fi
	check_build "$version" "$first"
	dkms status
fi

# A kernel the layer refuses: the first kernel's headers under a release and
# version the driver does not support, as a headers package whose postinst
# runs the headers' hooks as Debian's does.
refused=6.6.0-0-refused-amd64
echo "== a kernel the driver refuses: $refused"
fake=/tmp/fake-headers
mkdir -p "$fake/DEBIAN" "$fake/usr/src" "$fake/lib/modules/$refused"
cp -a "/usr/src/linux-headers-$first" "$fake/usr/src/linux-headers-$refused"
ln -s "/usr/src/linux-headers-$refused" "$fake/lib/modules/$refused/build"
headers="$fake/usr/src/linux-headers-$refused"
sed -i "s/$first/$refused/" "$headers/Makefile" "$headers/include/generated/utsrelease.h"
sed -i -e 's/^#define LINUX_VERSION_CODE .*/#define LINUX_VERSION_CODE 394752/' \
	-e 's/^#define LINUX_VERSION_PATCHLEVEL .*/#define LINUX_VERSION_PATCHLEVEL 6/' \
	-e 's/^#define LINUX_VERSION_SUBLEVEL .*/#define LINUX_VERSION_SUBLEVEL 0/' \
	"$headers/include/generated/uapi/linux/version.h"
common="$(dpkg-query -W -f='${Depends}' "linux-headers-$first" | grep -o 'linux-headers-[^ ,]*-common' | head -n 1)"
cat >"$fake/DEBIAN/control" <<CONTROL
Package: linux-headers-$refused
Version: 1
Architecture: amd64
Maintainer: test <test@example.org>
Depends: $common
Description: headers of a kernel the driver does not support (test)
CONTROL
cat >"$fake/DEBIAN/postinst" <<POSTINST
#!/bin/sh
set -e
if [ -d /etc/kernel/header_postinst.d ]; then
	run-parts --report --exit-on-error --arg=$refused /etc/kernel/header_postinst.d ||
		{ echo "Failed to process /etc/kernel/header_postinst.d" >&2; exit 1; }
fi
POSTINST
chmod 755 "$fake/DEBIAN/postinst"
dpkg-deb --root-owner-group -b "$fake" /tmp/fake-headers.deb >/dev/null
if apt_install refused-kernel /tmp/fake-headers.deb; then
	grep -q "vorlan-driver: WARNING: kernel $refused is not one the driver supports" "$logs/refused-kernel" ||
		fail "no clear warning about $refused: $(grep -i vorlan "$logs/refused-kernel")"
	grep "vorlan-driver: WARNING" "$logs/refused-kernel" | head -n 1
fi
[[ "$(dkms_line "$version" "$refused")" != *installed* ]] || fail "installed for $refused"
check_build "$version" "$first"

echo "== reinstall"
if apt_install reinstall --reinstall "$deb"; then
	check_build "$version" "$first"
fi

# A kernel of a supported series whose headers are not installed, as
# Debian's kernel packages run the hook: its modules there, its headers
# not. The hook alone, not every hook of postinst.d (the initramfs's would
# want a real kernel).
bare=6.1.0-999-amd64
echo "== a 6.1 kernel without its headers: $bare"
mkdir -p "/lib/modules/$bare/kernel"
if /etc/kernel/postinst.d/dkms-vorlan-driver "$bare" "/boot/vmlinuz-$bare" >"$logs/bare-kernel" 2>&1; then
	grep -q "vorlan-driver: WARNING: kernel $bare has no headers.* install linux-headers-$bare to build them" "$logs/bare-kernel" ||
		fail "no word about $bare's headers: $(cat "$logs/bare-kernel")"
	warnings bare-kernel "kernel $bare has no headers"
else
	fail "the kernel hook failed for $bare: $(cat "$logs/bare-kernel")"
fi
rm -rf "/lib/modules/$bare"

# A failed upgrade: the next version with a file another package owns, so
# its unpack fails after the prerm's `upgrade` call. dpkg puts this version
# back and calls its postinst with abort-upgrade: the package is installed
# (ii) again, and so must its modules be.
echo "== a failed upgrade to $next_version (a file of dkms's in it)"
clashing "$next_deb"
if failed_upgrade failed-upgrade; then
	state="$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$package" 2>&1)"
	if [[ $state != "ii $(dpkg-deb -f "$deb" Version)" ]]; then
		fail "after the failed upgrade the package is '$state'"
	else
		echo "apt exited 100, the package is $state"
		check_build "$version" "$first"
		[[ -z $later || $second != built ]] || check_build "$version" "$later"
	fi
fi

installed="$version"
if [[ -n $later_deb ]] && later_upgrade later-build "$version" "kernel $refused is not one the driver supports"; then
	installed="$later_version"
fi

echo "== upgrade to $next_version"
if apt_install upgrade "$next_deb"; then
	udev_after_unpack "$(dpkg-deb -f "$next_deb" Version)" "upgrade"
	udev_view "upgrade, configured"
	check_build "$next_version" "$first"
	gone "$installed" "$installed to $next_version"
fi

# What the package leaves: the conffiles (its kernel hooks) until purged,
# then only the group.
leftovers() {
	{
		find / -xdev \( -path /proc -o -path /sys -o -path /tmp -o -path /dev -o -path /run -o -path /var/lib/dpkg \) -prune -o \
			\( -name '*vorlan*' -print \) 2>/dev/null
		dkms status -m vorlan-driver 2>/dev/null
	} | grep -v -x -e /usr/local/sbin/vorlan-after-unpack -e /etc/dpkg/dpkg.cfg.d/vorlan-install-test \
		-e /.vorlan-install-root -e /etc/initramfs-tools/conf.d/vorlan-install-test | sort
}
echo "== dpkg -r"
if dpkg -r "$package" >"$logs/remove" 2>&1; then
	left="$(leftovers)"
	expected="$(printf '%s\n' /etc/kernel/header_postinst.d/dkms-vorlan-driver /etc/kernel/postinst.d/dkms-vorlan-driver)"
	[[ "$left" == "$expected" ]] || fail "after dpkg -r: $left"
	# The hooks left behind do nothing.
	run-parts --exit-on-error --arg="$first" /etc/kernel/header_postinst.d >"$logs/hooks-after-remove" 2>&1 ||
		fail "the kernel hooks fail after removal: $(cat "$logs/hooks-after-remove")"
	[[ -z "$(leftovers | grep -v '^/etc/kernel/')" ]] || fail "the hooks built something after removal"
else
	fail "dpkg -r: $(tail -n 20 "$logs/remove")"
fi
echo "== dpkg -P"
if dpkg -P "$package" >"$logs/purge" 2>&1; then
	left="$(leftovers)"
	[[ -z "$left" ]] || fail "after dpkg -P: $left"
	getent group vorlan >/dev/null || fail "the group went with the package"
	echo "left: the group $(getent group vorlan)"
else
	fail "dpkg -P: $(tail -n 20 "$logs/purge")"
fi

}

# An upgrade from the first package the tree made (Architecture: all,
# DKMS's own maintainer scripts, no openssl asked for), installed on the
# suite's kernel without openssl, to this tree's package as a shallow clone
# builds it (the package a user who cloned it gets): an upgrade that fails,
# then the repair of docs/packaging.md, in its order. On Debian 12 the
# first package built its modules: apt -f install, then dpkg-reconfigure
# gives them back, signed (openssl, which the upgrade brings, configured
# first). Its scripts cannot build for Debian 13's kernel: there it never
# configured, and dpkg-reconfigure fails. On both, the install line again,
# once the clash is gone, upgrades and ends with signed modules; then the
# later commit's tarball build upgrades the shallow clone's.
first_package_case() {
	local old row what files status state installed
	local now="${shallow_deb:-$deb}" now_version="${shallow_version:-$version}" now_tree="${shallow_tree:-$tree}" first_builds=0
	[[ $suite != bookworm ]] || first_builds=1
	install_first_kernel || return
	echo "== the first package: apt install ./${first_package##*/}"
	old="$(dpkg-deb -f "$first_package" Version)"
	old="${old%-*}"
	if [[ $first_builds == 1 ]]; then
		apt_install first-package "$first_package" || return
		[[ "$(dkms_line "$old" "$first")" == *": installed"* ]] || fail "the first package built nothing: $(dkms status)"
	else
		apt-get install -y -q "$first_package" >"$logs/first-package" 2>&1
		status=$?
		state="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package")"
		[[ $status -ne 0 && $state == "iF " ]] ||
			fail "the first package on $first: apt exited $status, the package is '$state' (expected: it fails to configure, iF)"
		echo "apt exited $status, the first package is $state: its scripts build nothing for $first"
	fi
	! command -v openssl >/dev/null || fail "openssl came with the first package: this case shows nothing"
	echo "dkms status: $(dkms status -m vorlan-driver)"
	# The upgrade that fails leaves the first package installed without
	# modules (its DKMS scripts do nothing on abort-upgrade) and openssl
	# unpacked.
	echo "== a failed upgrade from the first package (a file of dkms's in it)"
	clashing "$now"
	if failed_upgrade failed-from-first; then
		state="$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$package")"
		echo "apt exited 100: the package is $state, openssl $(dpkg-query -W -f='${db:Status-Abbrev}' openssl 2>&1)"
		[[ $state == "ii $(dpkg-deb -f "$first_package" Version)" ]] || fail "after the failed upgrade the package is '$state'"
		[[ -z "$(ls "/lib/modules/$first/updates/dkms" 2>/dev/null)" ]] ||
			fail "modules after the failed upgrade (docs/packaging.md says none): $(ls "/lib/modules/$first/updates/dkms")"
		echo "== apt -f install, then dpkg-reconfigure $package"
		apt-get -f install -y -q >"$logs/fix" 2>&1 || fail "apt -f install: $(tail -n 5 "$logs/fix")"
		dpkg-reconfigure "$package" >"$logs/reconfigure-first" 2>&1
		status=$?
		if [[ $first_builds == 1 ]]; then
			[[ $status -eq 0 ]] || fail "dpkg-reconfigure: $(tail -n 5 "$logs/reconfigure-first")"
			check_build "$old" "$first"
		elif [[ $status -eq 0 ]]; then
			fail "dpkg-reconfigure of the first package exited 0 on $first: docs/packaging.md says it fails there"
		else
			echo "dpkg-reconfigure exited $status, as docs/packaging.md says: $(grep -m 1 -i 'error' "$logs/reconfigure-first")"
		fi
	fi
	echo "== the install line again, the clash gone: $install_line (in $now_tree: build/${now##*/})"
	install_line upgrade-from-first "$now_tree" || return
	warnings upgrade-from-first
	check_build "$now_version" "$first"
	gone "$old" "the upgrade from the first package"
	installed="$now_version"
	if [[ -n $later_deb ]] && later_upgrade later-over-shallow "$now_version"; then
		installed="$later_version"
	fi
	# Builds DKMS cannot sign, openssl gone: its certificate missing (the
	# key there, which it does not make again), then its key too. One line
	# says so and what to do, and doing it gives signed modules.
	#   what DKMS lacks    the files taken away
	local unsigned_rows=(
		"certificate        /var/lib/dkms/mok.pub"
		"key                /var/lib/dkms/mok.key"
	)
	mv /usr/bin/openssl /usr/bin/openssl.away
	for row in "${unsigned_rows[@]}"; do
		read -r what files <<<"$row"
		echo "== a build without openssl and without DKMS's $what"
		rm -f $files
		dkms remove -m vorlan-driver -v "$installed" -k "$first" >"$logs/unsigned-$what" 2>&1
		dkms add -m vorlan-driver -v "$installed" >>"$logs/unsigned-$what" 2>&1
		/usr/lib/vorlan-driver-dkms/build-for-kernel "$first" >>"$logs/unsigned-$what" 2>&1
		[[ -z "$(modinfo -F signer "/lib/modules/$first/updates/dkms/vorlan_driver.ko"* 2>/dev/null)" ]] ||
			fail "signed without its $what: this row shows nothing"
		grep -q "vorlan-driver: WARNING: the modules for kernel $first are not signed, .* run 'sudo apt -f install' (openssl installed and configured), then 'sudo dpkg-reconfigure vorlan-driver-dkms'" "$logs/unsigned-$what" ||
			fail "no word about the build without DKMS's $what: $(grep -i 'sign\|vorlan' "$logs/unsigned-$what")"
		warnings "unsigned-$what" "modules for kernel $first are not signed"
	done
	echo "== openssl again, dpkg-reconfigure $package"
	mv /usr/bin/openssl.away /usr/bin/openssl
	dpkg-reconfigure "$package" >"$logs/reconfigure" 2>&1 || fail "dpkg-reconfigure: $(tail -n 5 "$logs/reconfigure")"
	warnings reconfigure
	check_build "$installed" "$first"
}

# The suite's second kernel's image alone, then the package: DKMS's
# Recommends bring the first series' headers (linux-headers-amd64), for a
# kernel that is not installed; the kernel that is gets a warning naming its
# headers. Once they are installed, the modules are built for it.
no_headers_case() {
	local image="${second_kernel%% *}"
	install_first_kernel "$image" || return
	echo "== apt install ./${deb##*/} (kernel $first, no headers)"
	apt_install package "$deb" || return
	grep -q "vorlan-driver: WARNING: kernel $first has no headers.* install linux-headers-$first to build them" "$logs/package" ||
		fail "no word about $first's headers"
	warnings package "kernel $first has no headers"
	echo "== its headers: linux-headers-$first"
	apt_install headers "linux-headers-$first" || return
	warnings headers
	check_build "$version" "$first"
	# /etc/dkms/no-autoinstall stops the builds for new kernels only: a
	# reconfigure (prerm, then postinst) keeps the modules it found, and a
	# new kernel gets one line naming it and the command, and no build.
	local bare=6.12.999-amd64
	echo "== /etc/dkms/no-autoinstall: dpkg-reconfigure $package, then a new kernel $bare"
	touch /etc/dkms/no-autoinstall
	dpkg-reconfigure "$package" >"$logs/no-autoinstall" 2>&1 || fail "dpkg-reconfigure: $(tail -n 5 "$logs/no-autoinstall")"
	warnings no-autoinstall
	check_build "$version" "$first"
	mkdir -p "/lib/modules/$bare/kernel"
	/etc/kernel/postinst.d/dkms-vorlan-driver "$bare" "/boot/vmlinuz-$bare" >"$logs/no-autoinstall-kernel" 2>&1 ||
		fail "the kernel hook failed for $bare: $(cat "$logs/no-autoinstall-kernel")"
	grep -qxF "vorlan-driver: /etc/dkms/no-autoinstall is there, so the driver's modules are not built for kernel $bare; run 'sudo /usr/lib/vorlan-driver-dkms/build-for-kernel $bare' to build them." "$logs/no-autoinstall-kernel" ||
		fail "no line naming $bare: $(cat "$logs/no-autoinstall-kernel")"
	warnings no-autoinstall-kernel
	cat "$logs/no-autoinstall-kernel"
	rm -rf "/lib/modules/$bare" /etc/dkms/no-autoinstall
}

case "$scenario" in
main) main_case ;;
first-package) first_package_case ;;
no-headers) no_headers_case ;;
*) fail "no case $scenario" ;;
esac
echo "$failures failed"
exit $((failures > 0 ? 1 : 0))
