#!/usr/bin/env bash
# Figures of the driver in the virtual machine (never a timed test): one
# boot on a board variant (default lark) running the figures program, then
#   boot to shell          QEMU's start to the guest's init (tools/vm.sh)
#   start-up to level 20   the attachment's module loaded again, until the
#                          interface's node is there
#   ioctl round trip       a request (vorlan_getSetupLevel) beside ioctls the
#                          kernel refuses at once: an unknown command on the
#                          same descriptor, and a descriptor not open (goal:
#                          the request at most 1.5x the refusal)
#   step-...               where the request's time goes: ioctls that each
#                          travel one stage further (the descriptor refused,
#                          an unknown command, a request refused at its
#                          size check, one refused at its outbound record's
#                          claim after its record came in, one whose records
#                          go in and out with no gate, the request), in
#                          turns, each timed on its second call in a row,
#                          with its median and what it adds to the one before
#   kernel-...             in the same rounds, the kernel's own price of a
#                          request's parts, in pairs of ioctls on its own
#                          files: one put_user (FIGETBSZ on /dev/null beside
#                          FIOQSIZE, refused with no user access), a mutex
#                          and one put_user (FIONREAD on an empty pipe beside
#                          an unknown command)
#   register accesses/s    the board host's counts of the whole boot over
#                          the two start-ups' time (they make nearly all of
#                          them), and by-name register reads per second
#   vm/figures.sh [--variant lark|wren]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
variant=lark
[[ "${1:-}" != --variant ]] || variant="$2"
build="${VORLAN_BUILD_DIR:-$root/build}"
mkdir -p "$build/vm"
console="$build/vm/figures-$variant.log"
if ! "$root/tools/vm.sh" --quiet --variant "$variant" --console "$console" figures 2>"$build/vm/figures.err"; then
  cat "$build/vm/figures.err" >&2
  echo "figures: the run failed; its console is $console" >&2
  exit 1
fi
boot="$(sed -n 's/.*shell after \([0-9.]*\) s.*/\1/p' "$build/vm/figures.err" | tail -n 1)"
echo "figures of the driver in a virtual machine ($variant board, QEMU TCG, 2 vCPUs, $(nproc) host cores)"
printf '  %-34s %s s\n' "boot to shell" "$boot"
sed -n 's/^figure \([^ ]*\) \(.*\)$/\1 \2/p' "$console" | while read -r name value rest; do
  printf '  %-34s %s %s\n' "$name" "$value" "$rest"
done
startup="$(sed -n 's/^figure start-up-to-level-20 \([0-9.]*\) s/\1/p' "$console")"
read -r reads writes seconds < <(sed -n 's/^boardhost: \([0-9]*\) reads, \([0-9]*\) writes in \([0-9.]*\) s$/\1 \2 \3/p' "$console")
if [[ -n "${reads:-}" && -n "$startup" ]]; then
  awk -v r="$reads" -v w="$writes" -v s="$startup" -v t="$seconds" 'BEGIN {
    printf "  %-34s %d reads, %d writes in the boot (%.1f s)\n", "board host counts", r, w, t
    printf "  %-34s %.0f per s\n", "register accesses in start-up", (r + w) / 2 / s }'
fi
