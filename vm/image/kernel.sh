#!/usr/bin/env bash
# Prints the guest kernel's image, or with --headers its build tree (the one
# the modules are built against), or with --release its release: one of
# Debian's stock kernels whose headers are installed and whose image
# tools/setup.sh fetched into the build folder (BUILD_DIR/kernels/<release>/
# boot/vmlinuz-<release>, unpacked from the image package of the headers'
# own upload, never installed: this machine's /boot is not the guest's).
#
#   vm/image/kernel.sh [--headers | --release] [KERNEL]
#
# KERNEL: a series (6.1, 6.12: its newest release here), a release
# (6.12.118+deb12-amd64) or an image (a path ending in vmlinuz-<release>).
# Without it, VORLAN_KERNEL_RELEASE, else the 6.1 series: the kernel Debian
# 12 installs (linux-image-amd64), whatever newer one is fetched beside it.
# The images are looked for in VORLAN_KERNEL_CACHE, else
# VORLAN_BUILD_DIR/kernels, else the tree's build/kernels.
# VORLAN_KERNEL_ROOT: a folder that stands for / (a test's made-up tree).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
default_series=6.1
top="${VORLAN_KERNEL_ROOT:-}"
cache="${VORLAN_KERNEL_CACHE:-${VORLAN_BUILD_DIR:-$root/build}/kernels}"
what=image
if [[ "${1:-}" == --headers || "${1:-}" == --release ]]; then
  what="${1#--}"
  shift
fi
if [[ $# -gt 1 ]]; then
  echo "usage: vm/image/kernel.sh [--headers | --release] [KERNEL]" >&2
  exit 2
fi
spec="${1:-${VORLAN_KERNEL_RELEASE:-$default_series}}"

tree_of() {
  local release="$1"
  if [[ -d "$top/usr/src/linux-headers-$release" ]]; then
    echo "$top/usr/src/linux-headers-$release"
  elif [[ -d "$top/lib/modules/$release/build" ]]; then
    echo "$top/lib/modules/$release/build"
  fi
}

release=""
case "$spec" in
  */*)
    # An image: its release is what follows vmlinuz- in its name.
    name="${spec##*/}"
    if [[ $name != vmlinuz-?* || ! -r "$spec" ]]; then
      echo "kernel: $spec is not a readable vmlinuz-<release>" >&2
      exit 1
    fi
    release="${name#vmlinuz-}"
    image="$spec"
    ;;
  *)
    if [[ -r "$cache/$spec/boot/vmlinuz-$spec" ]]; then
      release="$spec"
    elif [[ $spec =~ ^[0-9]+\.[0-9]+$ ]]; then
      # The series' newest release with its headers (6.1 is not 6.12).
      for image in $(ls -1 "$cache"/"$spec".*/boot/vmlinuz-"$spec".* 2>/dev/null | sort -V -r); do
        candidate="${image##*/vmlinuz-}"
        [[ $image == "$cache/$candidate/boot/vmlinuz-$candidate" ]] || continue
        if [[ -n "$(tree_of "$candidate")" ]]; then
          release="$candidate"
          break
        fi
      done
    fi
    image="$cache/$release/boot/vmlinuz-$release"
    ;;
esac
if [[ -z "$release" ]]; then
  headers=""
  for tree in "$top"/usr/src/linux-headers-"$spec"*; do
    [[ -d $tree && $tree != *-common* ]] && headers+=" ${tree##*/linux-headers-}"
  done
  echo "kernel: no image of $spec with its headers in $cache${headers:+ (headers here:$headers)}: tools/setup.sh kernel BUILD_DIR installs the headers and fetches their image (packages linux-headers-amd64 and linux-image-amd64 for 6.1, linux-headers-6.12-amd64 and linux-image-6.12-amd64 for 6.12; tools/packages.txt)" >&2
  exit 1
fi
tree="$(tree_of "$release")"
if [[ -z "$tree" ]]; then
  echo "kernel: $release has no headers (/usr/src/linux-headers-$release)" >&2
  exit 1
fi
case $what in
  headers) echo "$tree" ;;
  release) echo "$release" ;;
  *) echo "$image" ;;
esac
