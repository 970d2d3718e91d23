#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Builds the Debian package BUILD_DIR/vorlan-driver-dkms_<version>-<revision>_amd64.deb
# (default BUILD_DIR: build/): the DKMS sources (the layer's C sources, the
# driver module's glue and the driver's prebuilt object, in the source tree's
# own layout, with dkms.conf), the udev rule and its slot helper, the kernel
# hooks that build the modules for each new kernel, and the maintainer
# scripts. Plain dpkg-deb: no source package, no debhelper run.
#
#   packaging/build-deb.sh [--version UPSTREAM] [BUILD_DIR]
#   packaging/build-deb.sh --list-sources    the module sources it packages
#
# The upstream version is tools/version.sh's: VERSION's release, or a
# snapshot of a later commit, ordered by the commit's time (--version gives
# another: for a test's upgrade, or for a tree whose commit cannot be read);
# the package's revision is $DEBIAN_REVISION (default 1): the package is a
# third party's, not Debian's own. changelog.Debian is packaging/changelog,
# with an entry of its own first for a build that is no release of it; a
# release VERSION names must have its entry there first (a release's
# changelog says what it changed), or nothing is built. The driver object
# comes from BUILD_DIR/vorlan_driver.o (built there through CMake when
# missing or out of date) or from $DRIVER_OBJECT. `tools/setup.sh package
# BUILD_DIR` installs what the build needs, builds the object and runs this.
#
# A build replaces, in BUILD_DIR, the packages this tree's earlier builds
# wrote there (BUILD_DIR/packaging/packages.written records each one's
# name, checksum and tree) and nothing else: a package of another version,
# still the regular file it wrote, goes, so `apt install
# ./BUILD_DIR/vorlan-driver-dkms_*_amd64.deb` names this build's package
# alone. What it did not write stays: a package kept there, one changed
# since, another tree's in a shared folder, a link, file or folder of such
# a name, and another revision of this same version (a revision of a
# release is one more release, kept beside the first). When one of those
# is there, the build lists it and gives the install line with this
# package's own name; a link or folder, or a package it did not write, in
# the place of the one it would write stops it, saying so, before that
# place is touched.
#
# The package holds the files of this tree, wherever it stands (its own
# clone, an export unpacked inside another repository's work tree, no
# repository at all), and the build fails, naming the file, when one the
# modules' build needs is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"

# The modules' sources the package carries: what git tracks under linux/
# (never a build's leftovers) where the tree is its own git's work tree, or
# else (an export, perhaps inside another repository's work tree, whose
# git knows nothing of these files) its build files and C sources but the
# module information files modpost writes.
if [[ "${1:-}" == --list-sources ]]; then
	# A clone git refuses to read is no export: its list is git's. (An
	# export's files are the package's alone, tools/gitRefused.sh not
	# among them.)
	if [[ -e $root/.git ]]; then
		"$root/tools/gitRefused.sh" "$root" packaging/build-deb.sh || exit 1
	fi
	toplevel="$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)"
	if [[ -n $toplevel && "$(cd "$toplevel" && pwd -P)" == "$root" ]]; then
		git -C "$root" ls-files -- linux
	else
		(cd "$root" && find linux -type f \( -name Makefile -o -name Kbuild -o -name '*.c' -o -name '*.h' \) ! -name '*.mod.c' | LC_ALL=C sort)
	fi
	exit 0
fi
given=0
if [[ "${1:-}" == --version ]]; then
	version="${2:?--version needs a version}"
	given=1
	shift 2
else
	version="$("$root/tools/version.sh")" || exit 1
fi
# The output folder, made where missing: one the user cannot write to
# (read-only, another's) stops the build here, in one line, rather than in
# mkdir's, rm's or mv's words, one line per file.
build="${1:-$root/build}"
if ! mkdir -p -- "$build" 2>/dev/null || [[ ! -d $build || ! -w $build || ( -d $build/packaging && ! -w $build/packaging ) ]]; then
	echo "$build cannot be written to (a read-only file system, or not yours): no package built; build into a folder you can write to (packaging/build-deb.sh BUILD_DIR)" >&2
	exit 1
fi
build="$(cd "$build" && pwd)"
here="$root/packaging"
umask 022

if ! [[ $version =~ ^[0-9][0-9A-Za-z.+~]*$ ]]; then
	echo "the version is '$version', which is no Debian upstream version" >&2
	exit 1
fi
revision="${DEBIAN_REVISION:-1}"
if ! [[ $revision =~ ^[0-9A-Za-z.+~]+$ ]]; then
	echo "DEBIAN_REVISION is '$revision', which is no Debian revision" >&2
	exit 1
fi
package=vorlan-driver-dkms
module=vorlan-driver
deb="$build/${package}_${version}-${revision}_amd64.deb"
record="$build/packaging/packages.written"
if [[ -L $deb || (-e $deb && ! -f $deb) ]]; then
	echo "$deb is a $(stat -c %F "$deb"), not a package a build wrote: left as it is, and no package built; move it away, or build into another folder (packaging/build-deb.sh BUILD_DIR)" >&2
	exit 1
fi
# The build's own folder, and what it writes there (the rule it renders,
# the package before it takes its name, the record), are written to, never
# through: a link at one of those names goes, whatever it points to staying
# as it was; a link or anything but a folder in the folder's place, or a
# folder at one of those names, stops the build before anything is
# written.
own="$build/packaging"
for path in "$own" "$own/60-vorlan.rules" "$own/${deb##*/}" "$record" "$record.new"; do
	if [[ $path == "$own" && (-L $path || (-e $path && ! -d $path)) ]] || [[ $path != "$own" && -d $path && ! -L $path ]]; then
		echo "$path is a $(stat -c %F "$path"), where the build writes its own $([[ $path == "$own" ]] && echo folder || echo file): left as it is, and no package built; move it away, or build into another folder (packaging/build-deb.sh BUILD_DIR)" >&2
		exit 1
	fi
done
for path in "$own/60-vorlan.rules" "$own/${deb##*/}" "$record" "$record.new"; do
	[[ ! -L $path ]] || rm -f "$path"
done

# A release (VERSION's bare number) is what packaging/changelog's first
# entry says was released: a release commit without its entry would ship a
# changelog that calls the release "not a release". docs/packaging.md says
# how a release is made.
released="$(sed -n '1s/^[^ ]* (\(.*\)) .*/\1/p' "$here/changelog")"
if [[ $given == 0 && $version =~ ^[0-9]+(\.[0-9]+)*$ && "$version-$revision" != "$released" ]]; then
	cat >&2 <<EOF
VERSION says the release $version, but packaging/changelog's first entry is
$released, not $version-$revision: a release's package says what it changed.
Add the release's entry first (dch -v $version-$revision, or by hand, dated
now), in the release commit itself; docs/packaging.md says how a release is
made.
EOF
	exit 1
fi

object="${DRIVER_OBJECT:-$build/vorlan_driver.o}"
if [[ -z "${DRIVER_OBJECT:-}" && -f "$build/CMakeCache.txt" ]]; then
	cmake --build "$build" --target vorlan_driver_object -j"$(nproc)" >/dev/null
fi
if [[ ! -f "$object" ]]; then
	echo "no driver object at $object: tools/setup.sh package BUILD_DIR builds one and the package there, or set DRIVER_OBJECT" >&2
	exit 1
fi
# Which kernels the package serves, by the objtool that annotated the
# object (packaging/objtoolKernels.txt).
series="$(head -n 1 -- "$object.objtool-series" 2>/dev/null || true)"
served="$(awk -v series="$series" '!/^#/ && $1 == series { $1 = ""; sub(/^ +/, ""); print; exit }' "$here/objtoolKernels.txt")"
kernels="${served%% *}"
kernels_words="$(sed 's/^[^ ]* *//' <<<"$served")"
if [[ -z $series || -z $kernels || -z $kernels_words ]]; then
	if [[ -n $series ]]; then
		said="$object was annotated by the objtool of $series, which packaging/objtoolKernels.txt does not list"
	else
		said="$object has no $object.objtool-series beside it, naming the series of the objtool that annotated it"
	fi
	echo "$said: which kernels its package serves is not known; no package built" >&2
	exit 1
fi
templates=/usr/share/debhelper/autoscripts
for template in prerm-dkms; do
	if [[ ! -f "$templates/$template" ]]; then
		echo "$templates/$template is missing: install dh-dkms (tools/packages.txt)" >&2
		exit 1
	fi
done

# Every file's time is the version's: the same tree makes the same package.
# A version given for a tree whose commit cannot be read dates it by VERSION.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]] && ! SOURCE_DATE_EPOCH="$("$root/tools/version.sh" --epoch 2>/dev/null)"; then
	SOURCE_DATE_EPOCH="$(stat -c %Y "$root/VERSION")"
fi
epoch="$SOURCE_DATE_EPOCH"

stage="$build/packaging/deb"
source_dir="$stage/usr/src/$module-$version"
if ! rm -rf "$stage" 2>/dev/null || ! mkdir -p "$source_dir" 2>/dev/null; then
	echo "$stage, the last build's stage, cannot be replaced (a read-only file system, or not yours): no package built; remove it, or build into another folder (packaging/build-deb.sh BUILD_DIR)" >&2
	exit 1
fi

# The DKMS tree keeps the source tree's layout, so the module build and its
# Kbuild files (which read ../../VERSION) work there unchanged. Its VERSION
# is the package's upstream version, not the release: modinfo, dkms status
# and apt name one version.
echo "$version" >"$source_dir/VERSION"
chmod 644 "$source_dir/VERSION"
# A pattern as sed's replacement: its \ and & are sed's own there.
sed -e "s/#MODULE_VERSION#/$version/" -e "s/#KERNELS#/$(sed 's/[\\&/]/\\&/g' <<<"$kernels")/" "$here/dkms.conf" >"$source_dir/dkms.conf"
"$here/build-deb.sh" --list-sources | (cd "$root" && xargs -r -d '\n' cp --parents -t "$source_dir")
find "$source_dir" -type f -exec chmod 644 {} +
# The driver's identity list, which the glue's PCI ID table is made from.
install -D -m 644 "$root/platform/driver/pciIdentities.def" "$source_dir/platform/driver/pciIdentities.def"
# Without its debug sections (a fifth of the size): the kernel's own
# modules ship without them too; symbols and relocations stay.
mkdir -p "$source_dir/linux/driver"
objcopy --strip-debug "$object" "$source_dir/linux/driver/vorlan_driver.o_shipped"
chmod 644 "$source_dir/linux/driver/vorlan_driver.o_shipped"

# What the modules' build needs, read from the staged tree itself, so that
# a package never goes out without it: the folders dkms.conf builds in and
# names modules in, with their Makefile or Kbuild; each object a Kbuild
# names, from its C source or a _shipped file (or its own rule's
# prerequisites); each quoted #include, from the including file's folder or
# one the Kbuild files add; each function the modules' headers declare,
# and each layer function the driver object calls, defined in a staged C
# source; and a module_init in each module's folder.
missing=()
need() { [[ -e "$source_dir/$1" ]] || missing+=("$1 ($2)"); }
mapfile -t made_in < <(sed -n 's/^MAKE\[[0-9]*\]=".*make -C \([^ "]*\).*/\1/p' "$source_dir/dkms.conf")
mapfile -t module_dirs < <(sed -n 's/^BUILT_MODULE_LOCATION\[[0-9]*\]="\([^"]*\)"/\1/p' "$source_dir/dkms.conf")
for dir in "${made_in[@]}"; do
	need "$dir/Makefile" "dkms.conf's make -C $dir"
done
include_dirs=()
for dir in "${module_dirs[@]}"; do
	dir="${dir%/}"
	kbuild="$dir/Kbuild"
	[[ -f "$source_dir/$kbuild" ]] || kbuild="$dir/Makefile"
	if [[ ! -f "$source_dir/$kbuild" ]]; then
		missing+=("$dir/Kbuild (or a Makefile: dkms.conf's module folder $dir)")
		continue
	fi
	grep -qs 'module_init(' "$source_dir/$dir"/*.c ||
		missing+=("$dir/<the C source with module_init> ($dir's module has none)")
	kb="$source_dir/$kbuild"
	mapfile -t composites < <(sed -n 's/^\([A-Za-z0-9_]*\)-\(y\|objs\)[[:space:]]*[:+]\?=.*/\1/p' "$kb")
	for object in $(sed -n 's/^\(obj-m\|obj-y\|[A-Za-z0-9_]*-y\|[A-Za-z0-9_]*-objs\)[[:space:]]*[:+]\?=\(.*\)/\2/p' "$kb"); do
		[[ $object == *.o ]] || continue # a function's result, e.g. a wildcard
		name="${object%.o}"
		[[ " ${composites[*]} " != *" $name "* ]] || continue
		[[ -e "$source_dir/$dir/$name.c" || -e "$source_dir/$dir/$object"_shipped ]] && continue
		rule="$(grep -m1 "^\$(obj)/$object:" "$kb" || true)"
		if [[ -z $rule ]]; then
			missing+=("$dir/$name.c ($kbuild names $object)")
			continue
		fi
		for prerequisite in $(grep -o '\$(src)/[^ ]*' <<<"${rule#*:}"); do
			need "$dir/${prerequisite#\$(src)/}" "$kbuild's rule for $object"
		done
	done
	for flag in $(grep -o -- '-I\$(src)[^ ]*' "$kb"); do
		include_dirs+=("$(realpath -m "$source_dir/$dir/${flag#-I\$(src)}")")
	done
done
while IFS=: read -r file header; do
	found=0
	for dir in "${file%/*}" "${include_dirs[@]}"; do
		[[ ! -e "$dir/$header" ]] || { found=1; break; }
	done
	[[ $found == 1 ]] || missing+=("$header (#include in ${file#"$source_dir/"})")
done < <(find "$source_dir" -type f \( -name '*.c' -o -name '*.h' \) -exec \
	sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/; T; F; p' {} + | paste -d: - -)
# A function at the start of a line, not static: declared in a header,
# defined in a C source where the line does not end the statement.
module_files() { for dir in "${module_dirs[@]}"; do find "$source_dir/${dir%/}" -maxdepth 1 -name "$1"; done; }
defined="$(module_files '*.c' | xargs -r -d '\n' grep -hP '^(?!static\b|#)[A-Za-z_][\w \*]*?\b\w+\(' |
	grep -vP '\);\s*$' | grep -oP '^[^(]*\b\K\w+(?=\()' | LC_ALL=C sort -u || true)"
declared="$(module_files '*.h' | xargs -r -d '\n' grep -hP '^(?!static\b|typedef\b|extern\b|#)[A-Za-z_][\w \*]*?\b\w+\(' |
	grep -oP '^[^(]*\b\K\w+(?=\()' | LC_ALL=C sort -u || true)"
called="$(nm -u "$source_dir/linux/driver/vorlan_driver.o_shipped" | awk '$2 ~ /^nKIVKAL/ { print $2 }' | LC_ALL=C sort -u)"
while IFS= read -r function; do
	[[ -z $function ]] || missing+=("the C source defining $function (declared in the modules' headers or called by the driver object)")
done < <(LC_ALL=C comm -23 <(printf '%s\n%s\n' "$declared" "$called" | grep . | LC_ALL=C sort -u) <(printf '%s\n' "$defined"))
if [[ ${#missing[@]} -gt 0 ]]; then
	echo "the package would lack what the modules' build needs; missing from $root:" >&2
	printf '  %s\n' "${missing[@]}" >&2
	exit 1
fi

"$here/device-nodes.sh" udev /usr/lib/udev/vorlan-slot-link >"$build/packaging/60-vorlan.rules"
install -D -m 644 "$build/packaging/60-vorlan.rules" "$stage/usr/lib/udev/rules.d/60-vorlan.rules"
install -D -m 755 "$here/vorlan-slot-link" "$stage/usr/lib/udev/vorlan-slot-link"

# The kernels' hooks (configuration: they stay until the package is purged,
# doing nothing once the helper is gone) and the helper they run.
mkdir -p "$stage/usr/lib/$package"
sed -e "s/#MODULE_NAME#/$module/" -e "s/#MODULE_VERSION#/$version/" -e "s/#KERNELS#/$kernels_words/" "$here/build-for-kernel" \
	>"$stage/usr/lib/$package/build-for-kernel"
chmod 755 "$stage/usr/lib/$package/build-for-kernel"
for hooks in postinst.d header_postinst.d; do
	install -D -m 755 "$here/kernel-hook" "$stage/etc/kernel/$hooks/dkms-$module"
done

doc="$stage/usr/share/doc/$package"
install -D -m 644 "$here/copyright" "$doc/copyright"
install -D -m 644 "$here/lintian-overrides" "$stage/usr/share/lintian/overrides/$package"
# A build with uncommitted changes is a developer's and never goes into an
# archive, whose file systems the limit on a package's file name is for:
# its version names the changes' time and hash after the commit's.
if [[ $version == *+dirty* ]]; then
	printf '%s: package-has-long-file-name %s\n' "$package" "${deb##*/}" >>"$stage/usr/share/lintian/overrides/$package"
fi
{
	if [[ "$version-$revision" != "$released" ]]; then
		# Dated after the entry under it (lintian: a new entry has a new
		# date), though a commit may be dated before the release it follows.
		entry="$(($(date -d "$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$here/changelog")" +%s) + 1))"
		printf '%s (%s-%s) unstable; urgency=medium\n\n' "$module" "$version" "$revision"
		printf '  * A build of the sources after %s, not a release.\n\n' "$released"
		printf ' -- %s  %s\n\n' "$(sed -n 's/^Maintainer: //p' "$here/control")" \
			"$(LC_ALL=C date -u -R -d "@$((epoch > entry ? epoch : entry))")"
	fi
	cat "$here/changelog"
} | gzip -9n >"$doc/changelog.Debian.gz"
chmod 644 "$doc/changelog.Debian.gz"

mkdir -p "$stage/DEBIAN"
# The group is the instrument's users'; like any system group it stays when
# the package goes. It is made before dpkg unpacks the udev rule that names
# it: a udev that read the rule first would give the nodes to root, and keep
# doing so until its rules change again.
cat >"$stage/DEBIAN/preinst" <<'PREINST'
#!/bin/sh
set -e

case "$1" in
install | upgrade)
	if ! getent group vorlan >/dev/null; then
		addgroup --system --quiet vorlan
	fi
	;;
esac
PREINST
# DKMS's own postinst (dh-dkms's common.postinst) fails the package's
# configuration when one kernel's build fails: the package adds its sources
# to DKMS and builds through its kernels' helper, which warns instead.
#
# The prerm is dh_dkms's: it removes this version from DKMS on remove,
# upgrade and deconfigure, while its sources and dkms.conf are still there.
# Left to the new version, it could not be done: once dpkg has unpacked
# another version the old sources are gone, and Debian 12's DKMS then
# answers "Could not locate dkms.conf file", exits 0 and leaves the old
# modules in /lib/modules. When what follows the prerm fails (the new
# version's unpack, a removal, a deconfigure), dpkg puts this version's
# files back and calls this postinst with abort-upgrade, abort-remove or
# abort-deconfigure (Debian policy, chapter 6): the package is installed
# again, and so must its modules be, as after configure. dh_dkms's postinst
# does nothing there and leaves the package installed without modules.
# Kernels already built for are skipped, so an abort after a prerm that
# removed nothing costs nothing.
cat >"$stage/DEBIAN/postinst" <<POSTINST
#!/bin/sh
set -e

case "\$1" in
configure | abort-upgrade | abort-remove | abort-deconfigure)
	if [ -z "\$(dkms status -m $module -v $version)" ]; then
		dkms add -m $module -v $version
	fi
	/usr/lib/$package/build-for-kernel --all
	;;
esac
POSTINST
{
	printf '#!/bin/sh\nset -e\n\n'
	printf '# Automatically added by dh_dkms\n'
	sed -e "s/#MODULE_NAME#/$module/" -e "s/#MODULE_VERSION#/$version/" "$templates/prerm-dkms"
	printf '# End automatically added section\n'
} >"$stage/DEBIAN/prerm"
chmod 755 "$stage/DEBIAN/preinst" "$stage/DEBIAN/postinst" "$stage/DEBIAN/prerm"
(cd "$stage" && find etc -type f | sed 's|^|/|' | LC_ALL=C sort) >"$stage/DEBIAN/conffiles"

size="$(du -k -s --apparent-size --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s/#VERSION#/$version-$revision/" -e "s/#INSTALLED_SIZE#/$size/" -e "s/#KERNELS#/$kernels_words/" "$here/control" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums" "$stage/DEBIAN/conffiles"

find "$stage" -exec touch -h -d "@$epoch" {} +
# Written beside the stage first: what stands at the package's name is
# replaced only where this tree's build wrote it, or by the same bytes (the
# same tree's package that a build before the record wrote).
built="$build/packaging/${deb##*/}"
SOURCE_DATE_EPOCH="$epoch" dpkg-deb --root-owner-group -Zxz --build "$stage" "$built" >/dev/null
sum="$(sha256sum <"$built" | cut -d' ' -f1)"
touch "$record"
# Whether the record names NAME, written by TREE (by any tree when none is
# given), and FILE is still the regular file it recorded.
recorded() { # NAME FILE [TREE]
	[[ -f $2 && ! -L $2 ]] || return 1
	local file_sum
	file_sum="$(sha256sum <"$2" | cut -d' ' -f1)"
	awk -F'\t' -v name="$1" -v sum="$file_sum" -v tree="${3:-}" \
		'$1 == name && $2 == sum && (tree == "" || $3 == tree) { found = 1 } END { exit !found }' "$record"
}
if [[ -e $deb ]] && ! recorded "${deb##*/}" "$deb" "$root" && ! cmp -s "$deb" "$built"; then
	cat >&2 <<EOF
$deb is a package no build of this tree wrote
(or one changed since): left as it was. This build's package is
$built
instead: move the other away and build again, or install this one by that
name.
EOF
	exit 1
fi
mv -f "$built" "$deb"
# This tree's packages of other versions go; every line kept names a
# regular file that is still what it was when written.
kept=()
while IFS=$'\t' read -r name written_sum tree; do
	[[ -n $name && $name != "${deb##*/}" && $name != */* ]] || continue
	file="$build/$name"
	recorded "$name" "$file" "$tree" || continue
	upstream="${name#"${package}_"}"
	upstream="${upstream%-*}"
	if [[ $tree == "$root" && $upstream != "$version" ]]; then
		rm -f "$file"
	else
		kept+=("$name"$'\t'"$written_sum"$'\t'"$tree")
	fi
done <"$record"
printf '%s\n' ${kept[@]+"${kept[@]}"} "${deb##*/}"$'\t'"$sum"$'\t'"$root" >"$record.new"
mv -f "$record.new" "$record"
# The install line's glob must name this package alone; where it would
# name more, the user is told so before the install line is tried.
others=()
for other in "$build/${package}"_*_amd64.deb; do
	[[ $other == "$deb" || ! (-e $other || -L $other) ]] || others+=("$other ($(stat -c %F "$other"))")
done
if [[ ${#others[@]} -gt 0 ]]; then
	{
		echo "Besides this package, $build holds what the install line's ${package}_*_amd64.deb names too, left as it was (no build of this tree wrote it, or it is another revision of this version):"
		printf '  %s\n' "${others[@]}"
		echo "Install this build's package by its own name:"
		# shellcheck disable=SC2016 # the line as the user types it
		printf '  sudo apt install linux-headers-$(uname -r) %s\n' "$deb"
	} >&2
fi
echo "$deb"
