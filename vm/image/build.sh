#!/usr/bin/env bash
# Builds the guest's initramfs: busybox (static: tools/unpacked.sh finds
# it), the init script beside this file, the guest programs and the modules,
# as a gzip'ed newc cpio.
#   vm/image/build.sh OUTPUT PROGRAM_DIR BUSYBOX [MODULE.ko...]
# The modules land in /lib/modules/vorlan, the programs (vorlan_guest_*) in
# /bin. VORLAN_IMAGE_OVERLAY=<dir>, when set, is copied over the image last
# (e.g. modules installed elsewhere with their modules.dep, /etc/mdev.conf).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ $# -lt 3 ]]; then
  echo "usage: vm/image/build.sh OUTPUT PROGRAM_DIR BUSYBOX [MODULE.ko...]" >&2
  exit 2
fi
output="$1"
programs="$2"
busybox="$3"
shift 3
# The image has no C library: busybox must be the static one.
if [[ ! -f "$busybox" ]] || readelf -l "$busybox" | grep -q INTERP; then
  echo "vm/image/build.sh: $busybox is no static busybox (the image has no C library)" >&2
  exit 1
fi
staging="$(mktemp -d "${output%/*}/initramfs.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
mkdir -p "$staging"/{bin,dev,proc,sys,tmp,lib/modules/vorlan}
# The modes a Debian root has, not mktemp's 0700: a guest program that
# gives up root (a member of the instrument's group) still reaches /dev.
chmod 0755 "$staging"
chmod 1777 "$staging/tmp"
cp "$busybox" "$staging/bin/busybox"
cp "$here/init" "$staging/init"
chmod 0755 "$staging/init"
for program in "$programs"/vorlan_guest_*; do
  [[ -x "$program" ]] && cp "$program" "$staging/bin/"
done
# Without their debug sections: the image is unpacked by an emulated CPU.
for module in "$@"; do
  objcopy --strip-debug "$module" "$staging/lib/modules/vorlan/${module##*/}"
done
if [[ -n "${VORLAN_IMAGE_OVERLAY:-}" ]]; then
  cp -a "$VORLAN_IMAGE_OVERLAY/." "$staging/"
fi
(cd "$staging" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet -R 0:0) | gzip -1 >"$output.tmp"
mv "$output.tmp" "$output"
