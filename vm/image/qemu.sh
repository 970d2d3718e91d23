#!/usr/bin/env bash
# The virtual machine's launch: Debian's stock kernel, the initramfs, TCG
# (no KVM on these machines), 2 CPUs, the RAM in a shared file
# (vm/image/guestRam.sh) so the board's host process reaches it for DMA, no
# network card (its interrupt routing stalls boot and power-off), the serial
# console on standard output.
#   vm/image/qemu.sh KERNEL INITRD RAM_FILE PROGRAMS [SOCKET CONTROL]...
# PROGRAMS: the guest programs to run, comma-separated (vorlan.run=).
# SOCKET: a board's host process's ivshmem socket, one pair for each board,
# in the order of their PCI functions; without any the machine boots with no
# board attached. CONTROL: that board host's control line, the guest's next
# serial port (/dev/ttyS1 for the first board). VORLAN_KERNEL_APPEND: more of
# the kernel's command line (a debug kernel's switches).
#
# no_timer_check: at boot the kernel checks that the IO-APIC's timer ticks
# a few times within a short wait, and panics ("IO-APIC + timer doesn't
# work!") when it did not. Under TCG on a busy host the emulated timer's
# interrupts can come later than that wait although the timer works, so the
# check only makes a loaded machine fail its boot, as other projects' TCG
# guests found. vm/image/verdict.sh fails a boot without it.
#
# tsc=reliable: under TCG both CPUs read one time-stamp counter (QEMU's,
# from the host's and kept monotonic across the CPUs), but the emulated CPU
# does not say its counter runs at a constant rate, so the kernel marks it
# unstable on a machine of two CPUs ("TSCs unsynchronized") and takes the
# HPET, an emulated device whose every read is a trip through QEMU under its
# big lock. The driver reads the clock in each of its register polls
# (docs/debug-kernel.md has what the counter saved).
set -euo pipefail
if [[ $# -lt 4 ]]; then
  echo "usage: vm/image/qemu.sh KERNEL INITRD RAM_FILE PROGRAMS [SOCKET CONTROL]..." >&2
  exit 2
fi
kernel="$1"
initrd="$2"
ram="$3"
programs="$4"
shift 4
board=()
n=0
while [[ $# -gt 0 ]]; do
  board+=(-chardev "socket,id=ivs$n,path=$1" -device "ivshmem-doorbell,chardev=ivs$n,vectors=2")
  [[ -z "${2:-}" ]] || board+=(-chardev "socket,id=ctl$n,path=$2" -serial "chardev:ctl$n")
  shift $(($# < 2 ? $# : 2))
  n=$((n + 1))
done
# The RAM's size is the file's (vm/image/guestRam.sh made it).
size="$("$(dirname "${BASH_SOURCE[0]}")/guestRam.sh" --size)M"
exec qemu-system-x86_64 -accel tcg -smp 2 -m "$size" \
  -machine pc,memory-backend=ram0 \
  -object "memory-backend-file,id=ram0,size=$size,mem-path=$ram,share=on" \
  -nic none -vga none -nographic -no-reboot -monitor none -serial stdio \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 panic=-1 quiet no_timer_check tsc=reliable vorlan.run=$programs${VORLAN_KERNEL_APPEND:+ $VORLAN_KERNEL_APPEND}" \
  "${board[@]}"
