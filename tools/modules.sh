#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Builds the kernel modules against a kernel build tree:
#
#   tools/modules.sh [build-dir] [make arguments, e.g. W=1 C=1]
#
# The driver object first (the CMake build's vorlan_driver_object target,
# which does nothing when it is up to date), then, in a copy of linux/ under
# <build-dir>/kernel/src (so the source tree holds no build output), the
# layer and the driver module: <build-dir>/kernel/vorlan_kal.ko and
# vorlan_driver.ko. The virtual machine's attachment (vm/attach), when the
# tree has it, is built against the layer's symbols into
# <build-dir>/vm/vorlan_vmboard.ko. KDIR picks the kernel build tree (default:
# the running kernel's, else the newest /usr/src/linux-headers-*-amd64): for
# the virtual machine give the booted image's own (tools/vm.sh does), since
# the running kernel is this machine's, not the guest's.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
[[ $# -gt 0 ]] && shift
kdir="${KDIR:-}"
if [[ -z "$kdir" ]]; then
  if [[ -d "/lib/modules/$(uname -r)/build" ]]; then
    kdir="/lib/modules/$(uname -r)/build"
  else
    kdir="$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | sort -V | tail -n 1)"
  fi
fi
if [[ -z "$kdir" || ! -d "$kdir" ]]; then
  echo "modules: no kernel build tree (install linux-headers-amd64 or give KDIR)" >&2
  exit 1
fi

# ---- the driver object
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build"
fi
cmake --build "$build" --target vorlan_driver_object -j4
object="$build/vorlan_driver.o"
[[ -f "$object" ]] || { echo "modules: $object was not built" >&2; exit 1; }

# ---- a copy to build in: linux/, the version and the identity list
stage="$build/kernel/src"
mkdir -p "$stage/platform/driver"
# Copies keep their times, and the previous build's products stay (kept from
# --delete), so Kbuild rebuilds only what changed.
copy_tree() {
  rsync -a --delete --filter='P *.o' --filter='P .*.cmd' --filter='P *.mod' \
    --filter='P *.mod.c' --filter='P *.o_shipped' --filter='P Module.symvers' --filter='P .layer.symvers' \
    --filter='P modules.order' --filter='P *.ko' --filter='P .*.d' \
    "$1/" "$2/" 2>/dev/null || { rm -rf "$2"; cp -a "$1" "$2"; }
}
copy_tree "$root/linux" "$stage/linux"
cp -p "$root/VERSION" "$stage/VERSION"
cp -p "$root/platform/driver/pciIdentities.def" "$stage/platform/driver/"

# The make output is kept: objtool's findings do not fail make, the check
# after the build does (tools/objtoolWarnings.sh).
log="$build/kernel/modules.log"
make -C "$stage/linux" KDIR="$kdir" DRIVER_OBJECT="$object" "$@" 2>&1 | tee "$log"
cp "$stage/linux/layer/vorlan_kal.ko" "$stage/linux/driver/vorlan_driver.ko" "$build/kernel/"
cp "$stage/linux/layer/Module.symvers" "$build/kernel/vorlan_kal.symvers"

# ---- the attachment, for the virtual machine only
if [[ -f "$root/vm/attach/Kbuild" ]]; then
  mkdir -p "$stage/vm" "$build/vm"
  copy_tree "$root/vm/attach" "$stage/vm/attach"
  # As the driver's (linux/Makefile): modpost again when the layer's
  # symbols changed, which Kbuild does not look at.
  if ! cmp -s "$stage/linux/layer/Module.symvers" "$stage/vm/attach/.layer.symvers"; then
    rm -f "$stage/vm/attach/Module.symvers"
    cp "$stage/linux/layer/Module.symvers" "$stage/vm/attach/.layer.symvers"
  fi
  make -C "$kdir" M="$stage/vm/attach" VORLAN_LAYER_DIR="$stage/linux/layer" \
    KBUILD_EXTRA_SYMBOLS="$stage/linux/layer/Module.symvers" "$@" modules 2>&1 | tee -a "$log"
  cp "$stage/vm/attach/vorlan_vmboard.ko" "$build/vm/"
fi
"$root/tools/objtoolWarnings.sh" "$log" || { echo "modules: objtool warned (above)" >&2; exit 1; }
echo "modules: $build/kernel/vorlan_kal.ko $build/kernel/vorlan_driver.ko"
