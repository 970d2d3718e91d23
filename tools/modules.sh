#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Builds the kernel modules against a kernel build tree:
#
#   tools/modules.sh [--check] [--kernel KERNEL] [build-dir] [make arguments, e.g. W=1 C=1]
#
# The driver object first (the CMake build's vorlan_driver_object target,
# which does nothing when it is up to date), then, in a copy of linux/ under
# <build-dir>/kernel/<release>/src (so the source tree holds no build output),
# the layer and the driver module: <build-dir>/kernel/<release>/vorlan_kal.ko
# and vorlan_driver.ko. The virtual machine's attachment (vm/attach), when the
# tree has it, is built against the layer's symbols into
# <build-dir>/kernel/<release>/vorlan_vmboard.ko. Each kernel's release has
# its folder, so builds for two kernels do not undo each other.
#
# --kernel picks the kernel as tools/vm.sh does (6.1, 6.12-deb13, a release
# or an image's vmlinuz-<release>; vm/image/kernel.sh, which looks for the images
# in build-dir/kernels); KDIR names a build tree
# itself. Default: the running kernel's tree, else this system's own
# kernel's (vm/image/kernel.sh). For the
# virtual machine give the booted image's (tools/vm.sh does), since the
# running kernel is this machine's, not the guest's.
#
# --check: the build a change must pass: everything compiled afresh with
# W=1 and sparse (C=1), and any warning of the compiler, of sparse or of
# objtool fails it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check=0
kernel=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --check) check=1; shift ;;
    --kernel)
      [[ $# -ge 2 ]] || { echo "modules: --kernel takes a kernel" >&2; exit 2; }
      kernel="$2"; shift 2 ;;
    *) break ;;
  esac
done
build="$(realpath -m "${1:-$root/build}")"
[[ $# -gt 0 ]] && shift
# Before anything is built: Kbuild builds in the build folder.
"$root/tools/buildPath.sh" kernel modules "give a build folder elsewhere (tools/modules.sh [--kernel K] /elsewhere/build), or clone the tree where its path has none of them" "$build" ||
  exit 1
# The driver object's build (CMake) reads the tree.
"$root/tools/buildPath.sh" build modules "clone the tree where its path has none of them" "$root" || exit 1
make_args=("$@")
# Kbuild runs one job at a time unless told: one a core, unless the caller's
# MAKEFLAGS say how many.
[[ "${MAKEFLAGS:-}" =~ (^|[[:space:]])-j|jobserver ]] || make_args+=(-j"$(nproc)")
[[ $check == 0 ]] || make_args+=(W=1 C=1)
kdir="${KDIR:-}"
if [[ -n "$kernel" ]]; then
  [[ -z "$kdir" ]] || { echo "modules: give --kernel or KDIR, not both" >&2; exit 2; }
  kdir="$(VORLAN_BUILD_DIR="${VORLAN_BUILD_DIR:-$build}" "$root/vm/image/kernel.sh" --headers "$kernel")"
elif [[ -z "$kdir" ]]; then
  if [[ -d "/lib/modules/$(uname -r)/build" ]]; then
    kdir="/lib/modules/$(uname -r)/build"
  else
    kdir="$(VORLAN_BUILD_DIR="${VORLAN_BUILD_DIR:-$build}" "$root/vm/image/kernel.sh" --headers 2>/dev/null || true)"
  fi
fi
if [[ -z "$kdir" || ! -d "$kdir" ]]; then
  echo "modules: no kernel build tree (tools/setup.sh kernel BUILD_DIR fetches the guest's, or give --kernel or KDIR)" >&2
  exit 1
fi
if [[ ! -f "$kdir/include/config/kernel.release" ]]; then
  echo "modules: $kdir is not a prepared kernel build tree (no include/config/kernel.release)" >&2
  exit 1
fi
# The release the tree's package names (Debian's 6.1 tree says 6.1.<n> inside).
tree="$(realpath "$kdir")"
case "$tree" in
  */linux-headers-*) release="${tree##*/linux-headers-}" ;;
  /lib/modules/*/build) release="${tree#/lib/modules/}"; release="${release%/build}" ;;
  *) release="$(cat "$kdir/include/config/kernel.release")" ;;
esac
out="$build/kernel/$release"
# The build folder is this build's alone (tools/buildLock.sh); taken before
# the fetched kernel's, as the set-up takes them (its fetch replaces a
# kernel under the build folder's lock).
. "$root/tools/buildLock.sh"
build_lock modules "$build" "give a build folder you can write to (tools/modules.sh [--kernel K] /elsewhere/build)"
# A fetched kernel's tree is not replaced or removed by another fetch while
# the modules are built against it (vm/image/fetchKernel.sh).
fetched="${tree%/usr/src/linux-headers-*}/version"
if [[ $tree == */usr/src/linux-headers-* && -f $fetched ]]; then
  exec {in_use}<"$fetched"
  flock -s "$in_use"
fi

# ---- the driver object
# A folder no command configured yet: the object needs none of the tests'
# packages (the test command turns them on).
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DVORLAN_TESTS=OFF
fi
cmake --build "$build" --target vorlan_driver_object -j"$(nproc)"
object="$build/vorlan_driver.o"
[[ -f "$object" ]] || { echo "modules: $object was not built" >&2; exit 1; }

# ---- a copy to build in: linux/, the version and the identity list
stage="$out/src"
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
"$root/tools/version.sh" --write "$stage/VERSION"
cp -p "$root/platform/driver/pciIdentities.def" "$stage/platform/driver/"

# A check compiles everything again: a warning is printed only when its
# file is compiled.
if [[ $check == 1 ]]; then
  find "$stage" \( -name '*.o' -o -name '*.ko' -o -name '.*.cmd' \) ! -name '*.o_shipped' -delete
fi

# The make output is kept: objtool's findings do not fail make, the check
# after the build does (tools/objtoolWarnings.sh).
log="$out/modules.log"
make -C "$stage/linux" KDIR="$kdir" DRIVER_OBJECT="$object" "${make_args[@]}" 2>&1 | tee "$log"
cp "$stage/linux/layer/vorlan_kal.ko" "$stage/linux/driver/vorlan_driver.ko" "$out/"
cp "$stage/linux/layer/Module.symvers" "$out/vorlan_kal.symvers"

# ---- the attachment, for the virtual machine only
if [[ -f "$root/vm/attach/Kbuild" ]]; then
  mkdir -p "$stage/vm"
  copy_tree "$root/vm/attach" "$stage/vm/attach"
  # As the driver's (linux/Makefile): modpost again when the layer's
  # symbols changed, which Kbuild does not look at.
  if ! cmp -s "$stage/linux/layer/Module.symvers" "$stage/vm/attach/.layer.symvers"; then
    rm -f "$stage/vm/attach/Module.symvers"
    cp "$stage/linux/layer/Module.symvers" "$stage/vm/attach/.layer.symvers"
  fi
  make -C "$kdir" M="$stage/vm/attach" VORLAN_LAYER_DIR="$stage/linux/layer" \
    KBUILD_EXTRA_SYMBOLS="$stage/linux/layer/Module.symvers" "${make_args[@]}" modules 2>&1 | tee -a "$log"
  cp "$stage/vm/attach/vorlan_vmboard.ko" "$out/"
fi
"$root/tools/objtoolWarnings.sh" "$log" || { echo "modules: objtool warned (above)" >&2; exit 1; }
if [[ $check == 1 ]]; then
  # The findings of the compiler and sparse (file:line[:column]: warning or
  # error) and of modpost (WARNING:).
  found="$(grep -E '^[^ ]+:[0-9]+(:[0-9]+)?: (warning|error): |^WARNING: ' "$log" || true)"
  if [[ -n "$found" ]]; then
    echo "modules: $(grep -c . <<<"$found") warning(s) with W=1 C=1 against $release:" >&2
    awk 'NR <= 20 { print "  " $0 }' <<<"$found" >&2
    exit 1
  fi
  echo "modules: $release: W=1, sparse and objtool clean"
fi
# What tools/vm.sh looks at to skip a build with nothing to do.
touch "$out/modules.stamp"
echo "modules: $out/vorlan_kal.ko $out/vorlan_driver.ko"
