#!/usr/bin/env bash
# Boots the driver in a virtual machine: builds what it needs (the guest
# programs, the board's host process, the modules, the guest image), starts
# the board's host process (build/vorlan_boardhost) for the variant, boots
# Debian's stock kernel in QEMU (TCG) with the board attached through an
# ivshmem-doorbell device and its control line on the guest's second serial
# port (/dev/ttyS1), runs the guest programs named, in order, in that
# one boot, and prints the guest's console and then the board host's lines.
#
#   tools/vm.sh [--kernel KERNEL] [--variant lark|wren] [--no-board | --boards N]
#               [--timeout SECONDS] [--quiet] [--console FILE] [--step FILE]
#               [PROGRAM...]
#   tools/vm.sh --check PROGRAM...
#
# --kernel: the Debian kernel to boot, as a series of a distribution
# (6.12-deb13: its newest release here; a series alone is this system's
# distribution's, 6.1 and 6.12 on Debian 12), a release
# (6.12.118+deb12-amd64) or an image (a path ending in vmlinuz-<release>);
# default this system's own kernel, 6.1 on Debian 12, 6.12 on Debian 13
# (vm/image/kernel.sh: the images tools/setup.sh fetched into
# build/kernels, never /boot). The modules
# are built against that kernel's headers, in a folder of their own
# (build/kernel/<release>, tools/modules.sh).
# --boards N: N boards of the variant (0 to 3), each with a host process of
# its own, on PCI functions in that order; board0 is the first's.
# --timeout SECONDS: the boot's bound, in seconds of the host's time
# (vm/image/loadBound.sh: a wall-clock second on a busy host counts as the
# share of the host the machine could have had); default 1500.
# --step FILE: the step it is at, written to FILE as it begins each (set-up,
# build, kernel, modules, guest image, virtual machine), so that a caller
# (tools/run.sh) names the one that failed: a refusal before the machine
# started is not the machine's failure.
# PROGRAM: mainjob (the default), families, shared, removal, lifecycle,
# edges, notifiers, failnth, switches, figures, boards (it wants --boards 2),
# sessions, downloads (two processes' subroutine downloads at once),
# families32 and edges32 (families and the edges a caller lays out
# as a 32-bit process), edgescharge (what pins charge their user alone),
# edgeslog (a member's flood of one board's log lines), edgesrecords (a
# member's reset records beside a board's real fault) and edgesrecordslog
# (only edgesrecords' group of the kernel's log), each wanting --boards 2 (vm/guest's programs), or shell (boot and power off only).
# A program the build does not make (a 32-bit one without g++-multilib, a
# misspelt name) is refused before anything is built or booted, naming
# what it lacks; --check does only that, on the build as last configured.
# Another kernel
# (tools/debugkernel.sh's): VORLAN_KERNEL_IMAGE, with VORLAN_MODULES (its
# three modules, built against it) and VORLAN_INITRD (an image of its own);
# VORLAN_VM_BUILT=1: the caller built the programs already. Exits non-zero
# when the machine did not power off in time, its kernel panicked, a program
# failed, the guest's kernel log has a warning, bug, oops or call trace, or
# the layer did not say it held nothing after the modules were unloaded
# (vm/image/verdict.sh).
{
# Bash reads a script as it runs it: the whole of this one is one block, read
# before any of it runs, so that the file edited during a run of hours (a
# checkout, a commit) does not change what the run does next.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLAN_BUILD_DIR:-$root/build}"
variant=lark
kernel_spec=""
board=1
bound=1500
quiet=0
console_copy=""
step_file=""
check=0
programs=()
while [[ $# -gt 0 ]]; do
  # An option's value missing is said in the command's words, not bash's.
  case "$1" in
    --kernel | --variant | --boards | --timeout | --console | --step)
      [[ $# -ge 2 ]] || { echo "tools/vm.sh: $1 takes a value (--help)" >&2; exit 2; } ;;
  esac
  case "$1" in
    --kernel) kernel_spec="$2"; shift 2 ;;
    --variant) variant="$2"; shift 2 ;;
    --no-board) board=0; shift ;;
    --boards) board="$2"; shift 2 ;;
    --timeout) bound="$2"; shift 2 ;;
    --quiet) quiet=1; shift ;;
    --console) console_copy="$2"; shift 2 ;;
    --step) step_file="$2"; shift 2 ;;
    --check) check=1; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; exit 0 ;;
    -*) echo "tools/vm.sh: unknown option $1 (--help)" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
[[ ${#programs[@]} -gt 0 ]] || programs=(mainjob)
if ! [[ $board =~ ^[0-3]$ ]]; then
  echo "tools/vm.sh: --boards takes 0 to 3" >&2
  exit 2
fi

say() { echo "vm: $*" >&2; }
step() { [[ -z $step_file ]] || echo "$1" >"$step_file"; }

# Fails, naming what is missing, unless the build makes every program named
# (vm/guest/guest.cmake lists them in the build folder at each configure).
check_programs() {
  local list="$build/vm/guest/programs.txt" name lacks made=" " program unknown=() package
  local -A unmade=()
  if [[ ! -f "$list" ]]; then
    for program in "$@"; do
      [[ $program == shell ]] && continue
      # Its configure said why where it ran (vm/guest/guest.cmake): the
      # compiler it found, or the sanitizers.
      if [[ -s $build/vm/guest/unmade.txt ]]; then
        say "$build makes no guest programs: $(<"$build/vm/guest/unmade.txt")"
      else
        say "$build makes no guest programs (no $list): it is not configured; tools/setup.sh kernel $build configures it"
      fi
      return 1
    done
    return 0
  fi
  while read -r name lacks; do
    [[ -z $name || $name == \#* ]] && continue
    if [[ -n $lacks ]]; then unmade[$name]=$lacks; else made+="$name "; fi
  done <"$list"
  local -A lacking=()
  for program in "$@"; do
    [[ $program == shell || $made == *" $program "* ]] && continue
    if [[ -n ${unmade[$program]:-} ]]; then
      lacking[${unmade[$program]}]+=" $program"
    else
      unknown+=("$program")
    fi
  done
  for package in "${!lacking[@]}"; do
    say "$build does not make${lacking[$package]}, for want of $package at its last configure: install it and configure again: tools/setup.sh kernel $build does both (or apt-get install $package, then cmake $build)"
  done
  [[ ${#unknown[@]} == 0 ]] || say "no guest program ${unknown[*]}; $build makes${made% } and shell"
  [[ ${#lacking[@]} == 0 && ${#unknown[@]} == 0 ]]
}
if [[ $check == 1 ]]; then
  check_programs "${programs[@]}"
  exit
fi

# ---- what the machine needs
step set-up
# Kbuild builds the modules in the build folder: a path it cannot take is
# said before anything is built.
"$root/tools/buildPath.sh" kernel vm "give a build folder elsewhere (VORLAN_BUILD_DIR=/elsewhere/build tools/vm.sh), or clone the tree where its path has none of them" "$build" ||
  exit 1
# The build folder is this run's alone (tools/buildLock.sh), but where the
# caller built the programs and starts several machines at once on them
# (VORLAN_VM_BUILT: tools/debugkernel.sh, whose builds take turns).
. "$root/tools/buildLock.sh"
if [[ -z "${VORLAN_VM_BUILT:-}" ]]; then
  build_lock vm "$build" "give a build folder you can write to (VORLAN_BUILD_DIR=/elsewhere/build tools/vm.sh)"
fi
# A caller that starts several machines at once (tools/debugkernel.sh) has
# built all of it first and says so: their builds must not share the tree.
[[ -n "${VORLAN_VM_BUILT:-}" ]] || "$root/tools/setup.sh" kernel "$build" >&2
# Before any build or boot: the guest would answer 127 for a program it
# does not have, after minutes.
check_programs "${programs[@]}" || exit 1
step build
targets=(vorlan_guest_programs vorlan_driver_object)
[[ $board == 0 ]] || targets+=(vorlan_boardhost)
if [[ -z "${VORLAN_VM_BUILT:-}" ]] &&
  ! cmake --build "$build" --target "${targets[@]}" -j"$(nproc)" >"$build/vm-build.log" 2>&1; then
  tail -n 40 "$build/vm-build.log" >&2
  say "building ${targets[*]} failed; the whole output is in $build/vm-build.log"
  exit 1
fi
for program in "${programs[@]}"; do
  if [[ $program != shell && ! -x "$build/vm/guest/vorlan_guest_$program" ]]; then
    say "no $build/vm/guest/vorlan_guest_$program: the build lists $program but did not build it${VORLAN_VM_BUILT:+ (VORLAN_VM_BUILT is set: build the target vorlan_guest_programs first)}"
    exit 1
  fi
done
step kernel
if [[ -n "${VORLAN_KERNEL_IMAGE:-}" ]]; then
  if [[ -n "$kernel_spec" ]]; then
    say "--kernel and VORLAN_KERNEL_IMAGE both name a kernel: give one"
    exit 2
  fi
  kernel="$VORLAN_KERNEL_IMAGE"
else
  kernel="$("$root/vm/image/kernel.sh" ${kernel_spec:+"$kernel_spec"})" || exit 1
fi
# A fetched kernel is not replaced or removed by another run's fetch while
# this one builds against it and boots it (vm/image/fetchKernel.sh).
if [[ $kernel == */boot/vmlinuz-* && -f "${kernel%/boot/vmlinuz-*}/version" ]]; then
  exec {in_use}<"${kernel%/boot/vmlinuz-*}/version"
  flock -s "$in_use"
fi
read -r -a modules <<<"${VORLAN_MODULES:-}"
needs_modules=0
for program in "${programs[@]}"; do [[ $program == shell ]] || needs_modules=1; done
if [[ $needs_modules == 1 && ${#modules[@]} == 0 ]]; then
  if [[ ! -x "$root/tools/modules.sh" ]]; then
    say "tools/modules.sh is not there yet: the modules cannot be built"
    exit 1
  fi
  step modules
  # Built against the guest kernel's own tree, whatever this machine runs,
  # into that kernel's folder (tools/modules.sh).
  release="${kernel##*/vmlinuz-}"
  out="$build/kernel/$release"
  # Even with nothing to compile, Kbuild takes a while over three modules:
  # skipped while the modules are newer than everything they are made of.
  # The stamp is tools/modules.sh's own: its --check build counts as well.
  stamp="$out/modules.stamp"
  if [[ ! -f "$stamp" ]] ||
    [[ -n "$(find "$root/linux" "$root/vm/attach" "$root/tools/modules.sh" "$build/vorlan_driver.o" \
      -newer "$stamp" -print -quit 2>/dev/null)" ]]; then
    mkdir -p "$out"
    # W=1 as the check build (tools/modules.sh --check) compiles: the same
    # flags, so neither build compiles everything again after the other.
    if ! "$root/tools/modules.sh" --kernel "$kernel" "$build" W=1 >"$out/vm-modules.log" 2>&1; then
      tail -n 40 "$out/vm-modules.log" >&2
      say "building the modules failed; the whole output is in $out/vm-modules.log"
      exit 1
    fi
  fi
  for module in vorlan_kal vorlan_driver vorlan_vmboard; do
    if [[ ! -f "$out/$module.ko" ]]; then
      say "no $module.ko in $out after tools/modules.sh"
      exit 1
    fi
    modules+=("$out/$module.ko")
  done
fi
step "guest image"
mkdir -p "$build/vm"
initrd="${VORLAN_INITRD:-$build/vm/initramfs.cpio.gz}"
# The guest's static busybox: tools/setup.sh kernel unpacks one into the
# build folder where the PATH has none.
if ! busybox="$("$root/tools/unpacked.sh" find "$build" busybox)"; then
  say "no static busybox on the PATH or in $build/unpacked: tools/setup.sh kernel $build fetches one (package busybox-static, unpacked, not installed)"
  exit 1
fi
"$root/vm/image/build.sh" "$initrd" "$build/vm/guest" "$busybox" "${modules[@]}"

# ---- the run: a folder of its own for the socket, the RAM file where
# there is room for the whole of it (vm/image/guestRam.sh: /dev/shm first)
step "virtual machine"
work="$(mktemp -d /tmp/vorlan-vm.XXXXXX)"
ram=""
host_pids=()
cleanup() {
  local pid
  for pid in "${host_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
  [[ -z $ram ]] || rm -f "$ram"
}
trap cleanup EXIT
ram="$("$root/vm/image/guestRam.sh" make "${work##*/}")" || exit 1
# One host process per board, each with its ivshmem socket and control line
# (the first board's keep the names they always had).
board_args=()
for ((b = 0; b < board; ++b)); do
  suffix="$([[ $b == 0 ]] || echo "$b")"
  socket="$work/ivshmem$suffix.sock"
  control="$work/control$suffix.sock"
  # The board's host process and QEMU leave the build folder's lock to this
  # run: one that outlived it would hold the folder from every later one.
  (without_build_locks "$build/vorlan_boardhost" --socket "$socket" --guest-ram "$ram" --variant "$variant" --control "$control" \
    >"$work/boardhost$suffix.log" 2>&1) &
  host_pids+=($!)
  for ((i = 0; i < 200; ++i)); do
    [[ -S "$socket" ]] && break
    kill -0 "${host_pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  if [[ ! -S "$socket" ]]; then
    cat "$work/boardhost$suffix.log" >&2
    say "the board's host process did not start listening"
    exit 1
  fi
  board_args+=("$socket" "$control")
done

list="$(IFS=,; echo "${programs[*]}")"
console="$work/console.log"
started=$EPOCHREALTIME
shell_at=""
status=0
set +e
while IFS= read -r line; do
  line="${line%$'\r'}"
  if [[ -z "$shell_at" && $line == *"==== vorlan-guest: shell"* ]]; then shell_at=$EPOCHREALTIME; fi
  printf '%s\n' "$line" >>"$console"
  [[ $quiet == 1 ]] || printf '%s\n' "$line"
done < <((without_build_locks "$root/vm/image/loadBound.sh" "$bound" "$root/vm/image/qemu.sh" "$kernel" "$initrd" "$ram" "$list" "${board_args[@]}") </dev/null 2>&1;
         echo "==== vorlan-vm: qemu exit $?")
ended=$EPOCHREALTIME
set -e
for ((b = 0; b < ${#host_pids[@]}; ++b)); do
  pid="${host_pids[$b]}"
  suffix="$([[ $b == 0 ]] || echo "$b")"
  for ((i = 0; i < 100; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    say "the board's host process outlived QEMU: stopped"
    kill "$pid" 2>/dev/null || true
    status=1
  fi
  wait "$pid" 2>/dev/null || { say "the board's host process failed"; status=1; }
  [[ $quiet == 1 ]] || cat "$work/boardhost$suffix.log"
  cat "$work/boardhost$suffix.log" >>"$console"
done
host_pids=()
[[ -z "$console_copy" ]] || cp "$console" "$console_copy"

# ---- the verdict
"$root/vm/image/verdict.sh" "$console" "$bound" "$needs_modules" || status=1
boot="$(awk -v a="$started" -v b="${shell_at:-$started}" 'BEGIN { printf "%.1f", b - a }')"
total="$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')"
say "$variant: ${programs[*]}: shell after ${boot} s, powered off after ${total} s: $([[ $status == 0 ]] && echo ok || echo FAILED)"
exit $status
}
