#!/usr/bin/env bash
# Prints the guest kernel's image, or with --headers its build tree (the one
# the modules are built against), or with --release its release: one of
# Debian's stock kernels that tools/setup.sh fetched into the build folder,
# its image and headers unpacked from their packages, never installed
# (BUILD_DIR/kernels/<release>/boot/vmlinuz-<release> and
# BUILD_DIR/kernels/<release>/usr/src/linux-headers-<release>): this
# machine's /boot is not the guest's, nor its /usr/src the guest's headers.
#
#   vm/image/kernel.sh [--headers | --release] [KERNEL]
#
# KERNEL: a series (6.1, 6.12: its newest release here), a release
# (6.12.118+deb12-amd64) or an image (a path ending in vmlinuz-<release>).
# Without it, VORLAN_KERNEL_RELEASE, else the 6.1 series: the kernel Debian
# 12 installs (linux-image-amd64), whatever newer one is fetched beside it.
# The kernels are looked for in VORLAN_KERNEL_CACHE, else
# VORLAN_BUILD_DIR/kernels, else the tree's build/kernels.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
default_series=6.1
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

# A release's unpacked headers, when their kbuild (scripts, tools: links to
# the installed linux-kbuild-<version>) is there too.
tree_of() {
  local tree="$cache/$1/usr/src/linux-headers-$1"
  [[ -f $tree/Makefile && -d $tree/scripts/ ]] && echo "$tree"
  return 0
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
      # The series' newest release with its headers (6.1 is not 6.12). A
      # fetch's scratch and a tree it moved aside start with a dot: never
      # matched. The cache's path may hold spaces: the names stay whole.
      images=()
      for image in "$cache/$spec".*/boot/vmlinuz-"$spec".*; do
        [[ -e $image ]] && images+=("${image##*/vmlinuz-}")
      done
      while IFS= read -r candidate; do
        [[ -n $candidate && -e "$cache/$candidate/boot/vmlinuz-$candidate" ]] || continue
        if [[ -n "$(tree_of "$candidate")" ]]; then
          release="$candidate"
          break
        fi
      done < <(if [[ ${#images[@]} -gt 0 ]]; then printf '%s\n' "${images[@]}" | sort -V -r; fi)
    fi
    image="$cache/$release/boot/vmlinuz-$release"
    ;;
esac
if [[ -z "$release" ]]; then
  echo "kernel: no image of $spec with its headers in $cache: tools/setup.sh kernel BUILD_DIR fetches them (the release linux-headers-amd64 names for 6.1, linux-headers-6.12-amd64 for 6.12, in this system's sources; tools/packages.txt)" >&2
  exit 1
fi
tree="$(tree_of "$release")"
if [[ -z "$tree" ]]; then
  headers="$cache/$release/usr/src/linux-headers-$release"
  if [[ -f $headers/Makefile ]]; then
    echo "kernel: $release's headers in $headers lack their kbuild ($(readlink "$headers/scripts" || echo "no scripts link")): tools/setup.sh kernel BUILD_DIR installs it" >&2
  else
    echo "kernel: $release has no headers in $headers: tools/setup.sh kernel BUILD_DIR fetches them" >&2
  fi
  exit 1
fi
case $what in
  headers) echo "$tree" ;;
  release) echo "$release" ;;
  *) echo "$image" ;;
esac
