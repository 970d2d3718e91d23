#!/usr/bin/env bash
# Another Debian's own kernel, checked from this machine: Debian 13's 6.12
# from Debian 12, where CI runs. This machine cannot build for it (Debian
# 12 has no gcc-14, and Debian 13's kbuild needs a newer glibc), so the
# modules are built in a Debian root of that suite (debootstrap from the
# mirror this machine's apt uses, as the install test makes its roots;
# namespaces of its own, no module loading, no service starts): there the
# test command's own set-up installs what that Debian's build uses and
# fetches its kernel, and tools/modules.sh --check builds the modules with
# W=1, sparse and objtool. The kernel is fetched into this build folder's
# kernels/, beside this machine's own (two distributions' 6.12 side by
# side: neither replaces the other). Then this machine boots that kernel
# with those modules, as the kernel entry boots its newer series: the main
# job and the request families on each variant, lark's also the edges of
# the pins' charge and of the kernel's log on two boards.
#
# The root and its installs are kept in the build folder
# (BUILD_DIR/other-debian/SUITE) for the next run, which brings them up to
# date; --fresh makes the root again.
#
#   tests/kernel/otherDebianTest.sh BUILD_DIR [--suite SUITE] [--fresh]
{
# Read whole before it runs: a checkout during the boots does not change
# what the rest of the run does.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
usage="usage: tests/kernel/otherDebianTest.sh BUILD_DIR [--suite SUITE] [--fresh]"
build="$(cd "${1:?$usage}" && pwd)" || exit 2
shift
suite=trixie
fresh=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --suite) suite="${2:?$usage}"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
started=$SECONDS
say() { echo "kernel-other-debian: $*"; }

# Where this machine is that Debian, the kernel entry boots its kernel.
here="$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null || true)"
if [[ $here == "$suite" ]]; then
  echo "SKIP: this machine is $suite itself: the kernel entry builds for and boots its kernel"
  exit 77
fi
source "$root/tests/packaging/debianRoot.sh"
debian_root_or_skip
if ! "$root/tools/vm.sh" --check mainjob families edgescharge edgeslog edgesrecordslog; then
  echo "FAIL: the build does not make every program the boots run (above)"
  exit 1
fi

work="$build/other-debian/$suite"
rootfs="$work/root"
mkdir -p "$work"
# ---- the root, made once (a stamp says it is whole)
if [[ $fresh == 1 || ! -f $work/root.made ]]; then
  begun=$SECONDS
  rm -rf "$rootfs" "$work/root.made"
  mkdir -p "$rootfs"
  if ! make_debian_root "$suite" "$rootfs" "$work/debootstrap.log"; then
    say "FAILED: debootstrap of $suite; $work/debootstrap.log ends:"
    tail -n 20 "$work/debootstrap.log"
    exit 1
  fi
  touch "$work/root.made"
  say "made a $suite root in $((SECONDS - begun)) s"
fi

# ---- the tree's tracked files, which the root builds from; its build
# folder's kernels are this one's (the root sees this build folder as
# /tmp/logs).
rm -rf "$work/tree"
mkdir -p "$work/tree" "$work/build"
# A clone git refuses to read is no export: its files are git's.
"$root/tools/gitRefused.sh" "$root" kernel-debian13 || exit 1
if git -C "$root" rev-parse --show-toplevel >/dev/null 2>&1; then
  # Tracked files only: an untracked one (a Debian root kept in the
  # clone, say) is no part of the tree the root is to build.
  (cd "$root" && git ls-files -z --cached | xargs -0 cp --parents -t "$work/tree" 2>/dev/null) || true
else
  tar -C "$root" --exclude=./build -c . | tar -x -C "$work/tree"
fi
ln -sfn ../../../kernels "$work/build/kernels"
mkdir -p "$build/kernels"
# Trees this machine fetched before each tree recorded whose sources
# served it are this machine's distribution's (vm/image/fetchKernel.sh
# records that on its next run): recorded now, before the root, whose
# distribution is another, reads the folder.
for tree in "$build"/kernels/*/; do
  [[ -f $tree/version && ! -s $tree/distribution ]] || continue
  tree="${tree%/}"
  "$root/vm/image/distribution.sh" "${tree##*/}" >"$tree/distribution"
done
inside="/tmp/logs/other-debian/$suite"
cat >"$work/steps.sh" <<'STEPS'
set -uo pipefail
inside="$1"
cd "$inside/tree"
started=$SECONDS
apt-get -qq update || exit 1
# The test command's own set-up for the virtual machine: what that
# Debian's build uses, and its kernel fetched (as root: no sudo there).
if ! tools/setup.sh kernel "$inside/build" >"$inside/setup.log" 2>&1; then
  echo "kernel-other-debian: FAILED: tools/setup.sh kernel in the root; its output ends:"
  tail -n 30 "$inside/setup.log"
  exit 1
fi
echo "kernel-other-debian: the root's set-up in $((SECONDS - started)) s"
begun=$SECONDS
export VORLAN_BUILD_DIR="$inside/build"
release="$(vm/image/kernel.sh --release)" || exit 1
if ! tools/modules.sh --check "$inside/build" >"$inside/modules.log" 2>&1; then
  echo "kernel-other-debian: FAILED: the modules for $release in the root; their check build ($inside/modules.log) ends:"
  tail -n 40 "$inside/modules.log"
  exit 1
fi
echo "kernel-other-debian: the modules for $release built clean with W=1, sparse and objtool in $((SECONDS - begun)) s"
echo "$release" >"$inside/release"
STEPS
rm -f "$work/release"
ROOT_ENV="DEBIAN_FRONTEND=noninteractive" LOGS="$build" enter "$rootfs" - "$work/steps.sh" - "$inside" || {
  say "FAILED: the build in the $suite root (above)"
  exit 1
}
release="$(cat "$work/release" 2>/dev/null)"
image="$build/kernels/$release/boot/vmlinuz-$release"
modules="$work/build/kernel/$release"
if [[ -z $release || ! -f $image ]]; then
  say "FAILED: the root left no kernel image (${release:-no release})"
  exit 1
fi

# ---- the boots, one at a time (each wants the cores it gets)
status=0
for row in "lark 2 mainjob families edgescharge edgeslog edgesrecordslog" "wren 1 mainjob families"; do
  read -r variant boards programs <<<"$row"
  begun=$SECONDS
  console="$work/console-$variant.log"
  # shellcheck disable=SC2086
  if VORLAN_KERNEL_IMAGE="$image" VORLAN_MODULES="$modules/vorlan_kal.ko $modules/vorlan_driver.ko $modules/vorlan_vmboard.ko" \
    VORLAN_INITRD="$work/initramfs-$variant.cpio.gz" \
    "$root/tools/vm.sh" --quiet --variant "$variant" --boards "$boards" --console "$console" $programs; then
    say "$release $variant passed in $((SECONDS - begun)) s ($console)"
  else
    say "$release $variant FAILED after $((SECONDS - begun)) s; its console ($console) ends:"
    tail -n 150 "$console" 2>/dev/null
    status=1
  fi
done
say "$suite's $release: built in its root and booted on both variants in $((SECONDS - started)) s"
exit $status
}
