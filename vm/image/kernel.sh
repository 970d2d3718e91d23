#!/usr/bin/env bash
# Prints the guest kernel's image: Debian's stock kernel whose build tree
# the modules are built against (VORLAN_KERNEL_RELEASE, or the newest
# release that has both /boot/vmlinuz-<release> and its headers).
set -euo pipefail
release="${VORLAN_KERNEL_RELEASE:-}"
if [[ -z "$release" ]]; then
  for image in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
    candidate="${image#/boot/vmlinuz-}"
    if [[ -d "/usr/src/linux-headers-$candidate" || -d "/lib/modules/$candidate/build" ]]; then
      release="$candidate"
      break
    fi
  done
fi
if [[ -z "$release" || ! -r "/boot/vmlinuz-$release" ]]; then
  echo "no kernel image with its headers (packages linux-image-amd64, linux-headers-amd64)" >&2
  exit 1
fi
echo "/boot/vmlinuz-$release"
