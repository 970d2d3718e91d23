# SPDX-License-Identifier: GPL-2.0 OR MIT
# shellcheck shell=bash
# One boot of the kernel entry (tests/kernel/kernelTest.sh), sourced by it
# and by the test of its second boot (tests/tools/kernelBootRetryTest.py):
# the modules of one kernel loaded into a virtual machine of one variant
# and board count that runs the given guest programs, its console kept in
# the build folder. The caller sets root (the tree), build (its folder) and
# own (the distribution's own kernel, whose one-board boot also flips the
# board's start-up switches).
#
#   boot NAME KERNEL VARIANT BOARDS PROGRAM...
# shellcheck disable=SC2154 # root, build and own are the caller's
boot() {
  local name="$1" kernel="$2" variant="$3" boards="$4" begun=$SECONDS release out module modules=()
  shift 4
  local console="$build/vm/kernel-test-$name.log"
  release="$("$root/vm/image/kernel.sh" --release "$kernel")" || {
    echo "kernel: $name FAILED: no $kernel kernel in $build/kernels"
    return 1
  }
  out="$build/kernel/$release"
  for module in vorlan_kal vorlan_driver vorlan_vmboard; do
    if [[ ! -f $out/$module.ko ]]; then
      echo "kernel: $name not booted: the modules for $kernel were not built (no $out/$module.ko)"
      return 1
    fi
    modules+=("$out/$module.ko")
  done
  local append=""
  [[ $kernel != "$own" || $boards != 1 ]] ||
    append="vorlan.switches=NotOurBridge,TransformerDead,FinalStartupNeverAcknowledged"
  local attempt
  for attempt in 1 2; do
    if VORLAN_KERNEL_APPEND="$append" VORLAN_VM_BUILT=1 VORLAN_MODULES="${modules[*]}" \
      VORLAN_INITRD="$build/vm/kernel-test-$name.cpio.gz" \
      "$root/tools/vm.sh" --kernel "$kernel" --quiet --variant "$variant" --boards "$boards" \
      --console "$console" "$@"; then
      echo "kernel: $name passed in $((SECONDS - begun)) s ($console)"
      return 0
    fi
    # A guest kernel that panics in its own start-up, before the guest's
    # init runs, has loaded no module of ours and run no program: the
    # emulator's fault or the kernel's (seen: an int3 Oops on an
    # instruction the kernel was patching, under TCG with two vCPUs).
    # Booted again once, said here; a second such panic fails the boot.
    if [[ $attempt == 2 ]] || ! grep -q 'Kernel panic - not syncing' "$console" 2>/dev/null ||
      grep -q '^==== vorlan-guest: shell' "$console"; then
      break
    fi
    echo "kernel: $name: the guest's kernel panicked in its own start-up, before the guest's init ran ($(grep -m 1 -o 'Kernel panic - not syncing.*' "$console")): no module of ours was loaded; booting it again once"
    cp "$console" "$console.first"
  done
  echo "kernel: $name FAILED after $((SECONDS - begun)) s; its console ($console) ends:"
  tail -n 150 "$console" 2>/dev/null
  return 1
}
