#!/usr/bin/env bash
# The guest's RAM: a file that QEMU maps shared (memory-backend-file,
# share=on), so that the board's host process maps the same pages and the
# board's DMA reads and writes the guest's own memory.
#
#   vm/image/guestRam.sh --size      the guest's RAM in MiB (vm/image/qemu.sh's)
#   vm/image/guestRam.sh make NAME   makes NAME.ram, the whole of it reserved,
#                                    in the first folder with room; prints its path
#
# The folders, in order: VORLAN_VM_RAM_DIR alone where it is set; else
# /dev/shm (memory, as RAM is), then TMPDIR or /tmp. A container's /dev/shm
# is 64 MiB unless it is given more (--shm-size): there the file goes to
# the next folder, said in one line, or where none has room the run is
# refused, naming what is short.
#
# The whole file is reserved before QEMU starts (fallocate): a page the
# guest touched later that its folder had no room for killed QEMU with
# SIGBUS 6 s into the boot, and machines side by side would each see the
# room that only one of them has.
set -euo pipefail
# The guest's RAM, in MiB.
size=512

say() { echo "vm: $*" >&2; }
case "${1:-}" in
  --size)
    echo "$size"
    exit 0 ;;
  make)
    [[ $# == 2 && -n $2 && $2 != */* ]] || { echo "usage: vm/image/guestRam.sh make NAME" >&2; exit 2; } ;;
  *)
    echo "usage: vm/image/guestRam.sh --size | make NAME" >&2
    exit 2 ;;
esac
name="$2"

# Free MiB of the folder's file system.
free_mib() { df -P -B1M "$1" 2>/dev/null | awk 'NR == 2 { print $4 }'; }

if [[ -n ${VORLAN_VM_RAM_DIR:-} ]]; then
  folders=("$VORLAN_VM_RAM_DIR")
else
  folders=(/dev/shm "${TMPDIR:-/tmp}")
fi
short=()
for dir in "${folders[@]}"; do
  if [[ ! -d $dir || ! -w $dir ]]; then
    short+=("$dir is no folder this user can write to")
    continue
  fi
  file="$dir/$name.ram"
  # A file system that cannot reserve (fallocate not supported) is taken
  # on its free space alone.
  if reserved="$(fallocate -l "${size}M" "$file" 2>&1)" ||
    { [[ $reserved == *"not supported"* ]] && (($(free_mib "$dir") >= size)) && : >"$file"; }; then
    if [[ $dir != "${folders[0]}" ]]; then
      said="$(printf '%s, ' "${short[@]}")"
      say "the guest's ${size} MiB of RAM is a file in $dir: ${said%, } (a container's /dev/shm wants --shm-size of ${size} MiB a machine at once)"
    fi
    echo "$file"
    exit 0
  fi
  rm -f "$file"
  short+=("$dir has $(free_mib "$dir") MiB free")
done
said="$(printf '%s, ' "${short[@]}")"
say "no room for the guest's ${size} MiB of RAM, a file of one machine: ${said%, }. Give /dev/shm room (a container's --shm-size, ${size} MiB a machine at once: tests/kernel/machinesAtOnce.sh) or name a folder that has it in VORLAN_VM_RAM_DIR"
exit 1
