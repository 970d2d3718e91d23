#!/usr/bin/env bash
# The kernel entry: the driver in a virtual machine on both board variants.
# One boot per variant runs every guest program in turn: the main job (it
# loads, adds, requests, removes and unloads itself), the request-family
# pass, threads and processes sharing handles through resets and DMA waits,
# a removal under load followed by the board's return, ten unloads and loads
# and removals during start-up and during a reset, the edges only a kernel
# has (signals in waits, exits with pinned pages, fork, the refused mmap,
# unreachable user buffers), where a notifier's messages may go (only to
# its creator's own socket, in its namespace), the fail-nth walk (it passes
# at once on a kernel without fault injection) and the board's switches
# flipped by its host process: three rows of the table here (a start-up
# stopped early, in the middle and at its last step), the whole of it with
# `tools/vm.sh switches` or in the debug kernel. Lark's boot then runs the
# request families and the edges' groups a caller lays out itself again as
# a 32-bit process (families32, edges32): the same records through the
# kernel's compat ioctl path, which is the layer's and not the variant's.
# tools/vm.sh fails the boot on a failed program, on a warning, bug, oops or
# call trace in the guest's kernel log, and on anything the layer still
# counts as held after its unload. A third boot carries two boards: a
# removal of a board whose add waits behind the other's, then what a
# member's flood of one board's kernel-log lines may hide of the other's
# (edgeslog), and what a member's own wrong reset records may hide of a
# board's real fault, the counts of dropped lines a board still holds
# written at its removal and at the modules' unload (edgesrecords); both
# the layer's and the driver's, not the variant's. Each boot's console is kept in the build
# folder.
#
# First the modules are built against each kernel Debian 12 ships (6.1 and
# 6.12) with W=1, sparse and objtool, and any warning fails the entry
# (tools/modules.sh --check); the boots above are 6.1's, and one boot of
# 6.12 runs the main job and the request families on each variant, lark's
# also the edges of the pins' charge and of the kernel's log (edgescharge:
# what pins charge their user; edgeslog: what a member's flood of one
# board's lines may hide of another board's; edgesrecords: what a member's
# records may hide of a board's own fault, and the lines' words for them),
# which are the layer's and not the variant's; lark's carries two boards
# for edgeslog and edgesrecords.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
export VORLAN_BUILD_DIR="$build"
# The programs of each boot below.
programs=(mainjob families shared removal lifecycle edges notifiers failnth switches)
compat=(families32 edges32)
two_boards=(boards edgeslog edgesrecords)
newer=(mainjob families)
charge=(edgescharge edgeslog edgesrecords)
# Nothing to build for or boot where no kernel was fetched (this system
# lacks Debian 12's, or the test command did not set the folder up).
if reason="$("$root/vm/image/kernelsSkip.sh" "$build")"; then
  echo "SKIP: $reason"
  exit 77
fi
# Each asked of the build first: one it does not make (the 32-bit ones
# without g++-multilib) fails the entry here, naming the package, rather
# than as a guest's exit code after the modules' builds and the boots.
if ! "$root/tools/vm.sh" --check "${programs[@]}" "${compat[@]}" "${two_boards[@]}" "${newer[@]}" "${charge[@]}"; then
  echo "kernel: FAILED: the build does not make every program the boots run (above); nothing was built or booted"
  exit 1
fi
status=0
started=$SECONDS
for kernel in 6.1 6.12; do
  log="$build/kernel-check-$kernel.log"
  begun=$SECONDS
  if "$root/tools/modules.sh" --check --kernel "$kernel" "$build" >"$log" 2>&1; then
    echo "kernel: the modules for $kernel built clean with W=1, sparse and objtool in $((SECONDS - begun)) s"
  else
    status=1
    echo "kernel: the modules for $kernel FAILED their check build; its output ($log) ends:"
    tail -n 40 "$log"
  fi
done
for variant in lark wren; do
  console="$build/vm/kernel-test-$variant.log"
  mkdir -p "$build/vm"
  run=("${programs[@]}")
  [[ $variant != lark ]] || run+=("${compat[@]}")
  if VORLAN_KERNEL_APPEND="vorlan.switches=NotOurBridge,TransformerDead,FinalStartupNeverAcknowledged" \
    "$root/tools/vm.sh" --quiet --variant "$variant" --console "$console" "${run[@]}"; then
    echo "kernel: $variant passed ($console)"
  else
    status=1
    echo "kernel: $variant FAILED; its console ($console) ends:"
    tail -n 150 "$console" 2>/dev/null
  fi
done
# Two boards on one machine: a removal of a board whose add waits behind
# the other's, one board's flood of the kernel log beside the other's
# lines, and a member's records beside a board's real fault, on one variant
# (the queue and the bounds are not the variant's).
console="$build/vm/kernel-test-boards.log"
if "$root/tools/vm.sh" --quiet --variant lark --boards 2 --console "$console" "${two_boards[@]}"; then
  echo "kernel: two boards passed ($console)"
else
  status=1
  echo "kernel: two boards FAILED; its console ($console) ends:"
  tail -n 150 "$console" 2>/dev/null
fi
# Debian 12's newer kernel: the main job and the request families.
for variant in lark wren; do
  console="$build/vm/kernel-test-6.12-$variant.log"
  begun=$SECONDS
  run=("${newer[@]}")
  boards=1
  [[ $variant != lark ]] || { run+=("${charge[@]}"); boards=2; }
  if "$root/tools/vm.sh" --kernel 6.12 --quiet --variant "$variant" --boards "$boards" --console "$console" \
    "${run[@]}"; then
    echo "kernel: $variant on 6.12 passed in $((SECONDS - begun)) s ($console)"
  else
    status=1
    echo "kernel: $variant on 6.12 FAILED; its console ($console) ends:"
    tail -n 150 "$console" 2>/dev/null
  fi
done
echo "kernel: both kernels' check builds, both variants on 6.1 and 6.12 and two boards in $((SECONDS - started)) s"
exit $status
