#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The package installed as its users install it: in a Debian root of its own
# (debootstrap from the mirror this machine's apt uses, kept under the build
# folder between runs), isolated from this machine (own mount and PID
# namespaces, a made-up /sys, an empty /run, service starts denied, no
# capability to load modules; nothing is ever loaded), through apt and dpkg:
#
#   - the suite's kernel and headers, then the package built by the build
#     command of docs/packaging.md and installed by its install line, both
#     read from it and run word for word where the docs leave the user (the
#     tree's top folder, the package in its build/): DKMS's build, modinfo,
#     modprobe --show-depends on every alias, the signing;
#   - udev's view of the rule right after `dpkg --unpack` and after
#     configuring: the group is there before the rule is (first install and
#     upgrade);
#   - a second kernel installed after the package (bookworm: 6.12 from the
#     security suite): apt exits 0, and the modules are built for it too
#     (--second-kernel built) or it is refused with a warning while the
#     first kernel's build stays (--second-kernel unbuildable);
#   - a kernel the driver refuses (a copy of the first kernel's headers
#     with an unsupported version, as a package whose postinst runs the
#     kernel hooks as Debian's do): apt exits 0, a clear warning;
#   - a kernel of a supported series without headers: one warning naming
#     the headers' package;
#   - reinstall, a failed upgrade (a file another package owns: the modules
#     stay), a later commit's tarball build by the install line of
#     docs/packaging.md over this tree's package, a full clone's build (apt
#     upgrades to it: its sources and modules, the old ones gone), an
#     upgrade to the next release, dpkg -r and dpkg -P: nothing left but
#     the group.
#
# and, in roots of their own, run beside it:
#
#   - first-package (bookworm and trixie): the first package the tree made
#     (found in its git history: the tree before the package became amd64,
#     built with its own driver object, kept under the build folder by
#     commit) installed without openssl (on trixie it never configures);
#     an upgrade to this tree's package as a shallow clone builds it that
#     fails, repaired in the order docs/packaging.md gives for the suite
#     (apt -f install, then dpkg-reconfigure: signed modules on bookworm, a
#     failure on trixie; then the install line again: signed modules);
#     the later commit's tarball build over it (an upgrade again); and
#     builds DKMS cannot sign (no certificate, no key) get one warning
#     each;
#   - no-headers (bookworm): a root with only the 6.12 kernel's image: the
#     package's installation warns, naming its headers' package, and
#     builds for it once they are installed; with /etc/dkms/no-autoinstall
#     a reconfigure keeps the modules, and a new kernel gets one line and
#     none.
#
#   tests/packaging/installTest.sh BUILD_DIR [--suite bookworm|trixie]
#       [--second-kernel built|unbuildable|skip] [--fresh] [--debs DEB NEXT_DEB]
#       [--cases main,first-package,no-headers] [--first-package DEB]
#
# --fresh makes the suite's root anew. --debs tests the two packages given
# (the second the upgrade) in place of those built from BUILD_DIR's object;
# --first-package the given first package in place of the one built from
# the history. --cases runs only those named. Needs root, debootstrap,
# unshare and setpriv; exits 77 (skipped) without them.
{
# Bash reads a script as it runs it: the whole of this one is one block, read
# before any of it runs, so that the file edited during a run of half an hour
# (a checkout, a commit) does not change what the run does next.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: installTest.sh BUILD_DIR [--suite SUITE] [--second-kernel built|unbuildable] [--fresh]}" && pwd)"
shift
suite=bookworm
second=built
fresh=0
given=()
cases=""
first_given=""
while [[ $# -gt 0 ]]; do
	case "$1" in
	--suite) suite="$2"; shift 2 ;;
	--second-kernel) second="$2"; shift 2 ;;
	--fresh) fresh=1; shift ;;
	--debs) given=("$(realpath "$2")" "$(realpath "$3")"); shift 3 ;;
	--cases) cases="$2"; shift 2 ;;
	--first-package) first_given="$(realpath "$2")"; shift 2 ;;
	*) echo "unknown option $1" >&2; exit 2 ;;
	esac
done
[[ $second == built || $second == unbuildable || $second == skip ]] || { echo "--second-kernel built|unbuildable|skip" >&2; exit 2; }
case "$suite" in
bookworm)
	# The kernels Debian 12 ships: 6.1, and 6.12 from its security suite.
	first_kernel=(linux-image-amd64 linux-headers-amd64)
	second_kernel=(linux-image-6.12-amd64 linux-headers-6.12-amd64)
	all_cases=main,first-package,no-headers
	;;
trixie)
	# Debian 13 ships one kernel line, 6.12: no kernel there lacks headers
	# that DKMS's Recommends bring. The first package never built there,
	# and its repair after a failed upgrade is another than on Debian 12.
	first_kernel=(linux-image-amd64 linux-headers-amd64)
	second_kernel=()
	all_cases=main,first-package
	;;
*) echo "suite $suite: bookworm or trixie" >&2; exit 2 ;;
esac
# A misspelt case fails here, before the minutes of building packages.
IFS=, read -r -a cases <<<"${cases:-$all_cases}"
for case in "${cases[@]}"; do
	[[ ,$all_cases, == *,$case,* ]] || { echo "case $case: $suite has $all_cases" >&2; exit 2; }
done

if [[ $(id -u) -ne 0 ]]; then
	echo "SKIP: needs root (debootstrap, namespaces, chroot)"
	exit 77
fi
for tool in debootstrap unshare setpriv chroot dpkg-deb; do
	command -v "$tool" >/dev/null || { echo "SKIP: no $tool (tools/packages.txt: packaging-install)"; exit 77; }
done
if [[ ${#given[@]} -eq 0 && ! -f "$build/vorlan_driver.o" ]]; then
	echo "FAIL: no driver object in $build (build it first)"
	exit 1
fi
# The lines docs/packaging.md gives (the README's are the same, debTest.sh
# checks): the package's build, run in the tree's top folder, and the
# install line, run in the same folder on the machine that holds the board.
docs="$root/docs/packaging.md"
build_line="$(sed -n 's/^    \(tools\/setup\.sh package [^#]*[^# ]\) *#.*$/\1/p' "$docs" | head -n 1)"
install_line="$(sed -n 's/^    \(sudo apt install [^#]*[^# ]\) *\(#.*\)\?$/\1/p' "$docs" | head -n 1)"
if [[ -z $build_line || -z $install_line || $install_line != *'$(uname -r)'* ]]; then
	echo "FAIL: docs/packaging.md gives no build command (tools/setup.sh package ...) or no install line (sudo apt install ...)"
	exit 1
fi

source "$root/tests/packaging/debianRoot.sh"
mirror="$(mirror_of ' (bookworm|trixie) ' | head -n 1)"
if [[ -z $mirror ]]; then
	echo "SKIP: this machine's apt names no Debian mirror"
	exit 77
fi

work="$build/packaging/install/$suite"
cache="$work/root"
# The packages under test, built from the build's object into a folder of
# their own (the packaging entries build theirs in the build folder): this
# tree's, the next release (VERSION's last number one up, after every
# snapshot of this one), and the same sources in the forms users get them
# (a form's packages in a folder of their own: two forms of one commit
# build one file name):
#
#   shallow  a `git clone --depth 1` of the tree as it is: its tracked and
#            untracked files, committed in a clone of the test's own (no
#            commit when there is nothing to commit), so that the cases
#            that install it test this tree's scripts;
#   later    the next commit on top of that: one source file changed, as
#            main's next build a user meets; its tarball (`git archive`)
#            unpacked outside any git work tree, the package installed;
#   vendored that tarball unpacked inside another git work tree, and
#   clone    the later commit built in its clone: both must build the
#            tarball's package, the same version and the same files.
#
# The later commit's control file is this tree's but for the version (and
# maybe the installed size). The later clone never holds the test's own
# work or a build folder (treeFiles.sh): the tree it copies would grow
# with each copy of itself.
# The builds run side by side, each in a folder of its own: a build takes
# a fraction of a core, and most of a minute on a busy machine.
debs="$work/debs"
later_deb=""
shallow_deb=""
if [[ ${#given[@]} -eq 2 ]]; then
	deb="${given[0]}" next_deb="${given[1]}"
else
	export DRIVER_OBJECT="$build/vorlan_driver.o"
	# Each run's later commit is another: the last run's builds go.
	rm -rf "$debs"
	mkdir -p "$debs"
	# The one package a build left in FOLDER.
	built() { find "$1" -maxdepth 1 -name 'vorlan-driver-dkms_*.deb' | head -n 1; }
	declare -A building
	# This tree's package by the docs' build command, as a user runs it in
	# the tree's top folder, the build folder the test's own (the docs'
	# build/ where that is it), before the builds that take its object.
	read -r -a build_command <<<"$build_line"
	[[ ${build_command[-1]} != build || $build -ef $root/build ]] || build_command[-1]="$build"
	echo "install: this tree's package by the docs' command: (cd $root && ${build_command[*]})"
	if ! tree_built="$(cd "$root" && env -u DRIVER_OBJECT "${build_command[@]}" 2>"$debs/tree.log" | tail -n 1)" ||
		[[ $tree_built != */vorlan-driver-dkms_*_amd64.deb || ! -f $tree_built ]]; then
		tail -n 20 "$debs/tree.log"
		echo "FAIL: the docs' build command (${build_command[*]}) made no package: '$tree_built'"
		exit 1
	fi
	mkdir -p "$debs/tree"
	cp "$tree_built" "$debs/tree/"
	"$root/packaging/build-deb.sh" --version "$(sed 's/+.*//' "$root/VERSION" | awk -F. -v OFS=. '{ $NF = $NF + 1; print }')" \
		"$debs/next" >"$debs/next.log" 2>&1 &
	building[next]=$!
	forms="$debs/forms"
	later_tree="$forms/later"
	# Only a tree that is a checkout of its own has commits to build on;
	# one git refuses to read fails, saying so, rather than leaving them out.
	"$root/tools/gitRefused.sh" "$root" install || exit 1
	if [[ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" == "$root" ]] &&
		git clone -q --shared "$root" "$later_tree" 2>/dev/null; then
		git -C "$later_tree" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
		# tar's own list of its input, so that a build folder's files
		# (thousands) are never arguments.
		"$root/tests/packaging/treeFiles.sh" "$root" "$build/packaging/install" "$build" >"$forms/files"
		(cd "$root" && tar --null --ignore-failed-read -T "$forms/files" -cf -) | tar -C "$later_tree" -xf -
		git -C "$root" ls-files -z --deleted | (cd "$later_tree" && xargs -0 -r rm -f --)
		# Each commit a second after the one before at least: a version
		# orders commits by their time, and a later commit whose time came
		# out the same sorts after it only where its clone counts the
		# commits of that second (its tarball cannot).
		commit() { # MESSAGE
			local after
			after=$(($(git -C "$later_tree" log -1 --format=%ct) + 1))
			GIT_COMMITTER_DATE="@$((EPOCHSECONDS > after ? EPOCHSECONDS : after)) +0000" \
				git -C "$later_tree" -c user.name=test -c user.email=test@example.org commit -q -m "$1"
		}
		git -C "$later_tree" add -A
		git -C "$later_tree" diff --cached --quiet || commit "The tree as it is"
		git -C "$later_tree" branch -q tree
		echo '/* A later commit of main. */' >>"$later_tree/linux/layer/kal_main.c"
		git -C "$later_tree" add -A
		commit "A later commit"
		mkdir -p "$forms/tarball" "$forms/vendor/third_party/vorlan-driver"
		git -C "$later_tree" archive HEAD | tar -x -C "$forms/tarball"
		git -C "$later_tree" archive HEAD | tar -x -C "$forms/vendor/third_party/vorlan-driver"
		git init -q "$forms/vendor"
		{ git clone -q --depth 1 --branch tree "file://$later_tree" "$forms/shallow" &&
			"$forms/shallow/packaging/build-deb.sh" "$debs/shallow"; } >"$debs/shallow.log" 2>&1 &
		building[shallow]=$!
		# Outside any git work tree: git looks no further up than the
		# folder the tarball is unpacked in.
		GIT_CEILING_DIRECTORIES="$forms" "$forms/tarball/packaging/build-deb.sh" "$debs/tarball" >"$debs/tarball.log" 2>&1 &
		building[tarball]=$!
		"$forms/vendor/third_party/vorlan-driver/packaging/build-deb.sh" "$debs/vendored" >"$debs/vendored.log" 2>&1 &
		building[vendored]=$!
		"$later_tree/packaging/build-deb.sh" "$debs/clone" >"$debs/clone.log" 2>&1 &
		building[clone]=$!
	fi
	failed=0
	for form in "${!building[@]}"; do
		if ! wait "${building[$form]}"; then
			tail -n 20 "$debs/$form.log"
			echo "FAIL: building the $form package (its output in $debs/$form.log)"
			failed=1
		fi
	done
	[[ $failed == 0 ]] || exit 1
	deb="$(built "$debs/tree")"
	next_deb="$(built "$debs/next")"
	if [[ -n ${building[tarball]:-} ]]; then
		shallow_deb="$(built "$debs/shallow")"
		later_deb="$(built "$debs/tarball")"
		listing() { dpkg-deb -f "$1" Version; dpkg-deb -c "$1"; }
		for form in vendored clone; do
			if ! diff <(listing "$later_deb") <(listing "$(built "$debs/$form")") >"$debs/$form.diff"; then
				head -n 20 "$debs/$form.diff"
				echo "FAIL: the later commit's $form package is not its tarball's ${later_deb##*/}"
				exit 1
			fi
		done
		if ! diff <(dpkg-deb -f "$deb" | grep -v '^Version:\|^Installed-Size:') \
			<(dpkg-deb -f "$later_deb" | grep -v '^Version:\|^Installed-Size:') >/dev/null; then
			echo "FAIL: the later commit's build has control fields of its own"
			exit 1
		fi
		echo "install: the tree's package $(dpkg-deb -f "$deb" Version), its shallow clone's $(dpkg-deb -f "$shallow_deb" Version), the later commit's tarball's $(dpkg-deb -f "$later_deb" Version) (inside another work tree and in its clone the same)"
		rm -rf "$forms"
	fi
fi
[[ -n $later_deb ]] || echo "install: no later commit's build nor a shallow clone's (given packages, or a tree that is no checkout of its own): those steps left out"

# The first package the tree made: the tree as it was before the commit
# that made the package amd64 (version 0.1.0, Architecture: all, DKMS's own
# maintainer scripts, no openssl asked for), with the driver object of that
# same tree. Kept by commit under the build folder: its build takes minutes.
first_package=""
if [[ ,${cases[*]}, == *first-package* ]]; then
	if [[ -n $first_given ]]; then
		first_package="$first_given"
	elif commit="$(git -C "$root" log --reverse --format=%H -G'^Architecture: amd64' -- packaging/control 2>/dev/null | head -n 1)" &&
		[[ -n $commit ]] && git -C "$root" cat-file -e "$commit^" 2>/dev/null; then
		old="$build/packaging/install/first-package/${commit:0:12}"
		first_package="$(find "$old" -maxdepth 1 -name 'vorlan-driver-dkms_*.deb' 2>/dev/null | head -n 1 || true)"
		if [[ -z $first_package ]]; then
			echo "install: building the first package (the tree before ${commit:0:12}) in $old"
			rm -rf "$old"
			mkdir -p "$old/tree"
			git -C "$root" archive "$commit^" | tar -x -C "$old/tree"
			# A tree without git, as the package builder expects of a
			# tree not checked out: the build folder's enclosing checkout
			# tracks none of its files.
			export GIT_CEILING_DIRECTORIES="$old"
			if ! { cmake -S "$old/tree" -B "$old/build" -G Ninja -DVORLAN_TESTS=OFF -DVORLAN_BENCHMARKS=OFF &&
				cmake --build "$old/build" --target vorlan_driver_object -j3 &&
				DRIVER_OBJECT="$old/build/vorlan_driver.o" "$old/tree/packaging/build-deb.sh" "$old"; } >"$old/build.log" 2>&1; then
				tail -n 30 "$old/build.log"
				echo "FAIL: building the first package from ${commit:0:12}^"
				exit 1
			fi
			first_package="$(find "$old" -maxdepth 1 -name 'vorlan-driver-dkms_*.deb' | head -n 1)"
			unset GIT_CEILING_DIRECTORIES
			rm -rf "$old/build" "$old/tree" "$old/packaging"
		fi
	else
		echo "install: no git history (or a shallow one) to build the first package from: case first-package left out"
		cases=("${cases[@]/first-package/}")
	fi
fi

upstream() { dpkg-deb -f "$1" Version | sed 's/-[^-]*$//'; }
version="$(upstream "$deb")"
next_version="$(upstream "$next_deb")"
later_version="${later_deb:+$(upstream "$later_deb")}"
shallow_version="${shallow_deb:+$(upstream "$shallow_deb")}"

# The suite's root, made once and kept: debootstrap's minimal system, apt
# pointed at this machine's mirrors, service starts denied, and the
# packages the test installs already downloaded.
if [[ $fresh == 1 ]]; then
	rm -rf "$cache"
fi
if [[ ! -f "$cache/.vorlan-install-root" ]]; then
	rm -rf "$cache"
	mkdir -p "$cache"
	echo "install: making the $suite root from $mirror (kept in $cache)"
	if ! make_debian_root "$suite" "$cache" "$work/debootstrap.log"; then
		tail -n 30 "$work/debootstrap.log"
		echo "FAIL: debootstrap $suite from $mirror"
		exit 1
	fi
	# Initramfs images of the listed modules only (none): the test boots
	# none of its kernels, and a full image takes minutes per kernel. The
	# initramfs hook still runs after the package's, as anywhere.
	mkdir -p "$cache/etc/initramfs-tools/conf.d"
	echo MODULES=list >"$cache/etc/initramfs-tools/conf.d/vorlan-install-test"
	cat >"$work/prepare.sh" <<PREPARE
set -e
apt-get update -qq
apt-get install -y -qq --download-only ${first_kernel[*]} ${second_kernel[*]} dkms openssl mokutil adduser udev kmod >/dev/null
PREPARE
	if ! enter "$cache" - "$work/prepare.sh" - >"$work/prepare.log" 2>&1; then
		tail -n 30 "$work/prepare.log"
		echo "FAIL: preparing the $suite root"
		exit 1
	fi
	touch "$cache/.vorlan-install-root"
fi

files="$work/files"
rm -rf "$files"
mkdir -p "$files"
cp "$deb" "$next_deb" ${first_package:+"$first_package"} "$files/"
# The forms' packages in folders of their own, each where the docs leave a
# user who built it: a tree's top folder, the package in its build/ (the
# shallow clone's may have the tree's own file name).
install -D -m 644 "$deb" "$files/tree/build/${deb##*/}"
[[ -z $shallow_deb ]] || install -D -m 644 "$shallow_deb" "$files/shallow/build/${shallow_deb##*/}"
[[ -z $later_deb ]] || install -D -m 644 "$later_deb" "$files/later/build/${later_deb##*/}"
cat >"$work/steps.sh" <<STEPS
suite=$suite
deb=/tmp/files/${deb##*/}
tree=/tmp/files/tree
install_line=$(printf %q "$install_line")
next_deb=/tmp/files/${next_deb##*/}
later_deb=${later_deb:+/tmp/files/later/build/${later_deb##*/}}
later_tree=${later_deb:+/tmp/files/later}
later_version=$later_version
shallow_deb=${shallow_deb:+/tmp/files/shallow/build/${shallow_deb##*/}}
shallow_tree=${shallow_deb:+/tmp/files/shallow}
shallow_version=$shallow_version
first_package=/tmp/files/${first_package##*/}
version=$version
next_version=$next_version
second=$second
first_kernel="${first_kernel[*]}"
second_kernel="${second_kernel[*]}"
STEPS
cat "$root/tests/packaging/installSteps.sh" >>"$work/steps.sh"
# Each case in an overlay of its own over the one root, side by side; the
# main case's lines as they come, the others' when they end.
logs="$work/logs"
rm -rf "$logs" "$work"/run*
mkdir -p "$logs"
started=$SECONDS
declare -A pids
for case in "${cases[@]}"; do
	[[ -n $case && $case != main ]] || continue
	mkdir -p "$logs/$case"
	( status=0
	  LOGS="$logs/$case" enter "$cache" "$work/run-$case" "$work/steps.sh" "$files" "$case" >"$logs/$case.out" 2>&1 || status=$?
	  echo "install: case $case, $((SECONDS - started)) s" >>"$logs/$case.out"
	  exit $status ) &
	pids[$case]=$!
done
status=0
if [[ " ${cases[*]} " == *" main "* ]]; then
	echo "== case main"
	LOGS="$logs" enter "$cache" "$work/run" "$work/steps.sh" "$files" main || status=$?
	echo "install: case main, $((SECONDS - started)) s"
fi
for case in "${!pids[@]}"; do
	echo "== case $case (its steps' output in $logs/$case)"
	wait "${pids[$case]}" || status=1
	cat "$logs/$case.out"
done
echo "install: $suite, $((SECONDS - started)) s in the roots"
[[ $status -eq 0 ]] || echo "install: every step's output is in $logs"
exit "$status"
}
