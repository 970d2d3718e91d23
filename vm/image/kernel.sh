#!/usr/bin/env bash
# Prints the guest kernel's image, or with --headers its build tree (the one
# the modules are built against): one of Debian's stock kernels that has
# both /boot/vmlinuz-<release> and its headers.
#
#   vm/image/kernel.sh [--headers] [KERNEL]
#
# KERNEL: a series (6.1, 6.12: its newest release here), a release
# (6.12.118+deb12-amd64) or an image (/boot/vmlinuz-<release>). Without it,
# VORLAN_KERNEL_RELEASE, else the 6.1 series: the kernel Debian 12 installs
# (linux-image-amd64), whatever newer one is installed beside it.
# VORLAN_KERNEL_ROOT: a folder that stands for / (a test's made-up tree).
set -euo pipefail
default_series=6.1
top="${VORLAN_KERNEL_ROOT:-}"
what=image
if [[ "${1:-}" == --headers ]]; then
  what=headers
  shift
fi
if [[ $# -gt 1 ]]; then
  echo "usage: vm/image/kernel.sh [--headers] [KERNEL]" >&2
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
      echo "kernel: $spec is not a readable /boot/vmlinuz-<release>" >&2
      exit 1
    fi
    release="${name#vmlinuz-}"
    image="$spec"
    ;;
  *)
    if [[ -r "$top/boot/vmlinuz-$spec" ]]; then
      release="$spec"
    elif [[ $spec =~ ^[0-9]+\.[0-9]+$ ]]; then
      # The series' newest release with its headers (6.1 is not 6.12).
      for image in $(ls -1 "$top"/boot/vmlinuz-"$spec".* 2>/dev/null | sort -V -r); do
        candidate="${image##*/vmlinuz-}"
        if [[ -n "$(tree_of "$candidate")" ]]; then
          release="$candidate"
          break
        fi
      done
    fi
    image="$top/boot/vmlinuz-$release"
    ;;
esac
if [[ -z "$release" ]]; then
  echo "kernel: no image of $spec with its headers in $top/boot (packages linux-image-amd64 and" \
    "linux-headers-amd64 for 6.1, linux-image-6.12-amd64 and linux-headers-6.12-amd64 for 6.12)" >&2
  exit 1
fi
tree="$(tree_of "$release")"
if [[ -z "$tree" ]]; then
  echo "kernel: $release has no headers (/usr/src/linux-headers-$release)" >&2
  exit 1
fi
if [[ $what == headers ]]; then
  echo "$tree"
else
  echo "$image"
fi
