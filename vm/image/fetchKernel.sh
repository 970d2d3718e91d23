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
#   vm/image/fetchKernel.sh CACHE RELEASE VERSION COMMON-HEADERS-PACKAGE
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
if [[ "$(cat "$cache/$release/version" 2>/dev/null)" == "$version" && -f "$cache/$release/boot/vmlinuz-$release" &&
  -f "$cache/$release/$tree/Makefile" ]]; then
  exit 0
fi
echo "vm/image/fetchKernel.sh: fetching linux-image-$release, linux-headers-$release and $common $version into $cache/$release (unpacked, not installed)"
mkdir -p "$cache"
scratch="$(mktemp -d "$cache/.fetch.XXXXXX")"
# A fetch stopped half-way (a failed download, Ctrl-C) leaves no scratch.
trap 'rm -rf "$scratch"' EXIT
# As root, apt's download sandbox user may not reach the build folder.
sandbox=()
[[ "$(id -u)" -ne 0 ]] || sandbox=(-o APT::Sandbox::User=root)
mkdir "$scratch/tree"
for package in "linux-image-$release" "linux-headers-$release" "$common"; do
  mkdir "$scratch/$package"
  if ! (cd "$scratch/$package" && apt-get -qq "${sandbox[@]}" download "$package=$version"); then
    echo "vm/image/fetchKernel.sh: apt-get download $package=$version failed" >&2
    exit 1
  fi
  deb="$(echo "$scratch/$package"/*.deb)"
  if [[ ! -f $deb ]]; then
    echo "vm/image/fetchKernel.sh: apt-get download $package=$version left no one package" >&2
    exit 1
  fi
  if [[ $package == linux-image-* ]]; then
    # The release as a string, not a pattern: 6.12's has a '+'.
    dpkg-deb --fsys-tarfile "$deb" | tar -t | awk -v lists="./lib/modules/$release/" '
      (index($0, "./boot/") == 1 && length($0) > 7) ||
      (index($0, lists) == 1 && substr($0, length(lists) + 1) ~ /^modules\.(order|builtin.*)$/)' >"$scratch/wanted"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch/tree" --no-recursion -T "$scratch/wanted"
  else
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch/tree" ./usr/src
  fi
done
if [[ ! -f "$scratch/tree/boot/vmlinuz-$release" || ! -f "$scratch/tree/$tree/Makefile" ||
  ! -f "$scratch/tree/usr/src/$common/Makefile" ]]; then
  echo "vm/image/fetchKernel.sh: the packages of $release hold no boot/vmlinuz-$release or no headers' Makefile" >&2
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
rm -rf "$cache/$release"
mv "$scratch/tree" "$cache/$release"
}
