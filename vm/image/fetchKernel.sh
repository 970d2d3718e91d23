#!/usr/bin/env bash
# Fetches one of Debian's stock kernels for the guest: its image package and
# its two headers packages, downloaded at the given version (by you, no root
# needed) and unpacked into CACHE/RELEASE, where vm/image/kernel.sh finds
# them: the image's /boot files and module lists, and the headers' trees
# under usr/src, which the modules are built against. Never installed: the
# machine's /boot, its boot loader's menu, its initramfs and /usr/src stay
# as they were. The headers' kbuild is the installed one (tools/setup.sh
# installs it). A release already there at that version is kept; a
# fetch that fails leaves what was there.
#
# A release is replaced whole or not at all: the new tree is unpacked beside
# the old one, which is moved aside (.old-<pid>-<release>) just before the
# new one moves in, then removed. Fetches into one CACHE take turns (a lock
# in CACHE/.lock), and each first mends what a killed one left: its scratch
# is removed, an old tree moved aside is put back when no new one took its
# place. Older releases of the same series and distribution (6.1.0-57
# beside a new 6.1.0-58) are removed with their modules' build
# (../kernel/<release>), unless a run uses them (tools/vm.sh and
# tools/modules.sh hold a shared lock on a release's version file while
# they use it): then the next fetch does it. Another distribution's kernel
# of the series (Debian 12's 6.12.118+deb12 beside Debian 13's
# 6.12.121+deb13) is never older than this one, only other: it stays.
# Each tree records in its file `distribution` whose sources served it
# (vm/image/distribution.sh: the release's +debNN, else this system's),
# which vm/image/kernel.sh names it by.
#
# The free space the fetch needs at its peak is checked first: each package
# is unpacked and its download removed before the next is downloaded.
#
#   vm/image/fetchKernel.sh CACHE RELEASE VERSION COMMON-HEADERS-PACKAGE
#
# Exit status: 0 fetched or already there, 2 a usage error, 3 the mirror no
# longer has a package the package lists name (the lists are older than the
# mirror: tools/setup.sh brings them up to date and fetches again), 4 the
# lists no longer name the package at VERSION (another apt-get update
# brought them up to date after the caller read the release from them:
# tools/setup.sh reads them again), 1 anything else. The caller says what
# to do about 3 and 4: this script says only what it met.
{
# Read whole before it runs: a checkout during a download does not change
# what it does next.
set -euo pipefail
if [[ $# -ne 4 ]]; then
  echo "usage: vm/image/fetchKernel.sh CACHE RELEASE VERSION COMMON-HEADERS-PACKAGE" >&2
  exit 2
fi
cache="$1"
release="$2"
version="$3"
common="$4"
tree="usr/src/linux-headers-$release"
distribution="$("$(dirname "${BASH_SOURCE[0]}")/distribution.sh" "$release")"
say() { echo "vm/image/fetchKernel.sh: $*" >&2; }
whole() {
  [[ "$(cat "$cache/$release/version" 2>/dev/null)" == "$version" && -f "$cache/$release/boot/vmlinuz-$release" &&
    -f "$cache/$release/$tree/Makefile" ]]
}
mkdir -p "$cache"
exec {lock}>>"$cache/.lock"
if ! flock -n "$lock"; then
  say "another fetch into $cache is under way: waiting for it to end"
  flock "$lock"
fi

# What a fetch killed before it could clean up left (every fetch holds the
# lock while it has any of these, so none is another's at work).
for left in "$cache"/.fetch.* "$cache"/.gone-*; do
  [[ -e $left ]] && rm -rf "$left"
done
for left in "$cache"/.old-*; do
  [[ -e $left ]] || continue
  name="${left##*/.old-}"
  name="${name#*-}"
  if [[ -e "$cache/$name" ]]; then
    rm -rf "$left"
  else
    mv -T "$left" "$cache/$name"
    say "put back $cache/$name, which a stopped fetch had moved aside"
  fi
done

# The releases of this one's series and distribution older than it, with
# their modules' builds: each only when no run holds its version file.
series="$(sed -nE 's/^([0-9]+\.[0-9]+)\..*/\1/p' <<<"$release")"
modules_of() { if [[ ${cache##*/} == kernels ]]; then echo "${cache%/*}/kernel/$1"; else echo "$cache/.gone-none"; fi; }
remove_older() {
  local dir old held="" gone
  [[ -n $series ]] || return 0
  for dir in "$cache/$series".*; do
    old="${dir##*/}"
    [[ -d $dir && ! -L $dir && $old != "$release" ]] || continue
    # A tree fetched before trees recorded theirs is of its name's
    # distribution, or this system's.
    [[ "$(head -n 1 "$dir/distribution" 2>/dev/null || "$(dirname "${BASH_SOURCE[0]}")/distribution.sh" "$old")" == "$distribution" ]] || continue
    [[ "$(printf '%s\n' "$old" "$release" | sort -V | tail -n 1)" == "$release" ]] || continue
    if [[ -f $dir/version ]]; then
      exec {held}<"$dir/version"
      if ! flock -n -x "$held"; then
        exec {held}<&-
        held=""
        say "kept $dir, older than $release: another run uses it (the next fetch removes it)"
        continue
      fi
    fi
    gone="$cache/.gone-$$-$old"
    mv -T "$dir" "$gone"
    rm -rf "$gone" "$(modules_of "$old")"
    [[ -z $held ]] || exec {held}<&-
    held=""
    echo "vm/image/fetchKernel.sh: removed $old (and its modules' build), older than $release"
  done
}

if whole; then
  # A tree fetched before trees recorded their distribution came from
  # these sources.
  [[ -s "$cache/$release/distribution" ]] || echo "$distribution" >"$cache/$release/distribution"
  remove_older
  exit 0
fi

# ---- what it takes: each package's download and its unpacked share
# Measured: the headers unpack to 1.25 to 1.3 times their Installed-Size
# (many small files), the image's /boot files and module lists to an eighth
# of its download (8 MB of 71 for 6.1, 12 of 107 for 6.12).
packages=("linux-image-$release" "linux-headers-$release" "$common")
sizes=()
for package in "${packages[@]}"; do
  shown="$(apt-cache show --no-all-versions -- "$package=$version" 2>/dev/null || true)"
  size="$(sed -n 's/^Size: //p' <<<"$shown" | head -n 1)"
  installed="$(sed -n 's/^Installed-Size: //p' <<<"$shown" | head -n 1)"
  if ! [[ $size =~ ^[0-9]+$ && $installed =~ ^[0-9]+$ ]]; then
    say "the package lists have no $package at $version (apt-cache show $package=$version): nothing was fetched"
    exit 4
  fi
  # Kilobytes: the download's, then the unpacked share's.
  if [[ $package == linux-image-* ]]; then
    sizes+=("$(( (size + 1023) / 1024 )) $(( size / 1024 / 6 ))")
  else
    sizes+=("$(( (size + 1023) / 1024 )) $(( installed * 14 / 10 ))")
  fi
done
# The peak: what is unpacked so far, with the download being unpacked.
read -r peak unpacked <<<"$(printf '%s\n' "${sizes[@]}" |
  awk '{ if (kept + $1 + $2 > peak) peak = kept + $1 + $2; kept += $2 } END { print peak, kept }')"
df_said="$(df -Pk -- "$cache" 2>&1 || true)"
free="$(awk 'NR == 2 { print $4 }' <<<"$df_said")"
if ! [[ $free =~ ^[0-9]+$ ]]; then
  say "the free space in $cache is not known (df -Pk said: $(head -n 2 <<<"$df_said" | tr '\n' ' ')): nothing was fetched"
  exit 1
fi
# What is needed rounded up, what is free rounded down: a disk a few
# kilobytes short never reads as having what it needs.
mb() { echo "$(( ($1 + 1023) / 1024 )) MB"; }
if [[ $free -lt $peak ]]; then
  say "fetching $release needs $(mb "$peak") free in $cache at its peak (unpacked $(mb "$unpacked"), with the largest download beside what is unpacked so far); it has $((free / 1024)) MB: nothing was fetched. Free some space there, or give a build folder on a disk with more"
  exit 1
fi

echo "vm/image/fetchKernel.sh: fetching linux-image-$release, linux-headers-$release and $common $version into $cache/$release (unpacked, not installed)"
scratch="$(mktemp -d "$cache/.fetch.XXXXXX")"
aside=""
# A fetch stopped half-way (a failed download, Ctrl-C) leaves no scratch,
# and the old tree where it was.
cleanup() {
  if [[ -n $aside && -e $aside && ! -e "$cache/$release" ]]; then mv -T "$aside" "$cache/$release"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# As root, apt's download sandbox user may not reach the build folder.
sandbox=()
[[ "$(id -u)" -ne 0 ]] || sandbox=(-o APT::Sandbox::User=root)
mkdir "$scratch/tree"
# tar's own words on a full disk are a line a file: the first few are kept.
unpack() { # PACKAGE TAR-ARGUMENTS...
  local errors
  if ! errors="$( { dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch/tree" "${@:2}"; } 2>&1 >/dev/null)"; then
    head -n 3 <<<"$errors" >&2
    say "unpacking $1 failed (tar said $(grep -c . <<<"$errors") lines, the first above; $(df -Pk -- "$cache" | awk 'NR == 2 { print int(($4 + 1023) / 1024) " MB" }') free in $cache with what it unpacked): nothing of $release was kept"
    exit 1
  fi
}
for package in "${packages[@]}"; do
  mkdir "$scratch/$package"
  if ! errors="$(cd "$scratch/$package" && apt-get -qq "${sandbox[@]}" download "$package=$version" 2>&1 >/dev/null)"; then
    [[ -z $errors ]] || echo "$errors" >&2
    if grep -Eq ' 404 +Not Found' <<<"$errors"; then
      say "the mirror no longer has $package=$version, which the package lists name"
      exit 3
    fi
    # The lists changed under the fetch: they name another upload now.
    if [[ -z "$(apt-cache show --no-all-versions -- "$package=$version" 2>/dev/null | sed -n 's/^Version: //p')" ]]; then
      say "the package lists no longer name $package=$version: they were brought up to date while this fetch ran; nothing of $release was kept"
      exit 4
    fi
    say "apt-get download $package=$version failed"
    exit 1
  fi
  deb="$(echo "$scratch/$package"/*.deb)"
  if [[ ! -f $deb ]]; then
    say "apt-get download $package=$version left no one package"
    exit 1
  fi
  if [[ $package == linux-image-* ]]; then
    # The release as a string, not a pattern: 6.12's has a '+'.
    dpkg-deb --fsys-tarfile "$deb" | tar -t | awk -v lists="./lib/modules/$release/" '
      (index($0, "./boot/") == 1 && length($0) > 7) ||
      (index($0, lists) == 1 && substr($0, length(lists) + 1) ~ /^modules\.(order|builtin.*)$/)' >"$scratch/wanted"
    unpack "$package" --no-recursion -T "$scratch/wanted"
  else
    unpack "$package" ./usr/src
  fi
  rm -rf "$scratch/$package"
done
if [[ ! -f "$scratch/tree/boot/vmlinuz-$release" || ! -f "$scratch/tree/$tree/Makefile" ||
  ! -f "$scratch/tree/usr/src/$common/Makefile" ]]; then
  say "the packages of $release hold no boot/vmlinuz-$release or no headers' Makefile"
  exit 1
fi
# Debian's headers tree includes its common headers' Makefile by its
# installed path, /usr/src/<common>/Makefile: the unpacked one instead,
# found from this Makefile's own place so the build folder can move.
printf 'include $(dir $(realpath $(lastword $(MAKEFILE_LIST))))../%s/Makefile\n' "$common" >"$scratch/tree/$tree/Makefile"
# Its scripts and tools are links into ../../lib/linux-kbuild-<version>:
# within the unpacked tree, one link to the installed kbuild.
kbuild="$(readlink "$scratch/tree/$tree/scripts" || true)"
kbuild="${kbuild#../../lib/}"
kbuild="${kbuild%%/*}"
if [[ $kbuild == linux-kbuild-?* ]]; then
  mkdir -p "$scratch/tree/usr/lib"
  ln -s "/usr/lib/$kbuild" "$scratch/tree/usr/lib/$kbuild"
fi
echo "$version" >"$scratch/tree/version"
echo "$distribution" >"$scratch/tree/distribution"

# ---- the replacement: two renames, which a Ctrl-C does not split
if [[ -e "$cache/$release" ]]; then
  # A run building against the old tree ends first.
  if [[ -f "$cache/$release/version" ]]; then
    exec {held}<"$cache/$release/version"
    if ! flock -n -x "$held"; then
      say "another run uses $cache/$release: waiting for it to end before replacing it"
      flock -x "$held"
    fi
  fi
  aside="$cache/.old-$$-$release"
fi
trap '' INT TERM HUP
[[ -z $aside ]] || mv -T "$cache/$release" "$aside"
mv -T "$scratch/tree" "$cache/$release"
trap - INT TERM HUP
if [[ -n $aside ]]; then
  mv -T "$aside" "$cache/.gone-$$-$release"
  aside=""
  rm -rf "$cache/.gone-$$-$release"
fi
remove_older
# Never past the block: bash would read on from its offset in the file as
# it is then, which an edit during the run has rewritten.
exit
}
