#!/usr/bin/env bash
# The kernel entry: the driver in a virtual machine on both board variants.
# One boot per variant runs every guest program in turn: the main job (it
# loads, adds, requests, removes and unloads itself), the request-family
# pass, two processes' subroutine downloads at once, each round leaving one
# package whole (downloads), threads and processes sharing handles through resets and DMA waits,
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
# tools/vm.sh fails the boot on a failed program, on one that ended without
# counting its work up to its floor (vm/guest/floors.txt), on a warning,
# bug, oops or call trace in the guest's kernel log, and on anything the
# layer still counts as held after its unload. A third boot carries two boards: a
# removal of a board whose add waits behind the other's, then what a
# member's flood of one board's kernel-log lines may hide of the other's
# (edgeslog), and what a member's own wrong reset records may hide of a
# board's real fault, the counts of dropped lines a board still holds
# written at its removal and at the modules' unload (edgesrecords); both
# the layer's and the driver's, not the variant's. Each boot's console is
# kept in the build folder.
#
# First the modules are built against each kernel this system's
# distribution ships, fetched into the build folder (vm/image/kernel.sh
# --list: Debian 12's 6.1 and 6.12, Debian 13's 6.12), with W=1, sparse and
# objtool, and any warning fails the entry (tools/modules.sh --check);
# those builds are the ones the boots load. The boots above are the
# distribution's own kernel's (its oldest series), and where it ships a
# newer series beside it (Debian 12's 6.12) one boot of that runs the main
# job, the request families and the crossing downloads on each variant, lark's also the edges of
# the pins' charge and of the kernel's log (edgescharge, edgeslog, and
# edgesrecordslog: edgesrecords' group of the log), which are the layer's
# and not the variant's; lark's carries two boards for edgeslog and
# edgesrecordslog. The rest of edgesrecords, the driver's stop lines for
# each part of a record and each fault of the board, is the one driver
# object's on either kernel: the two-board boot on the own kernel runs it,
# where a second run would add seven minutes of a 2-core CI.
#
# A second argument takes one part alone, so that each can be an entry,
# and a CI job, of its own (tests/kernel/kernel.cmake): `own` its
# distribution's own kernel (its check build and its boots of each
# variant), `boards` the two-board boot of that kernel (its modules built
# plainly: their check is the `own` part's, and one check runs in one
# job), `newer` the newer series beside it (its check build and its
# boots); without it, all three. Each boot takes about ten minutes on 2
# cores: the own kernel's three in one job ran past CI's budget.
#
# The boots run side by side as far as the cores allow
# (tests/kernel/machinesAtOnce.sh: one machine per three cores, at most
# four). On 2 cores that is one at a time. The longest boots start first; a
# kernel's boots wait for its modules' build only.
{
# Bash reads a script as it runs it: the whole of this one is one block, read
# before any of it runs, so that a checkout during the boots does not change
# what the rest of the run does.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
part="${2:-all}"
case "$part" in
  own | boards | newer | all) ;;
  *) echo "usage: tests/kernel/kernelTest.sh [BUILD_DIR [own|boards|newer]]" >&2; exit 2 ;;
esac
export VORLAN_BUILD_DIR="$build"
# The programs of each boot below.
programs=(mainjob families downloads shared removal lifecycle edges notifiers failnth switches)
compat=(families32 edges32)
two_boards=(boards edgeslog edgesrecords)
newer=(mainjob families downloads)
charge=(edgescharge edgeslog edgesrecordslog)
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
at_once="$("$root/tests/kernel/machinesAtOnce.sh")" || exit 1
mkdir -p "$build/vm"
started=$SECONDS
# What it is building and booting now, one a line, rewritten as each starts
# and ends, and gone when it ends by itself: a job stopped while it runs
# names them in its table (.ci/run).
underway="$build/vm/kernel-test.running"
echo "the build of the guest programs, the board's host and the driver object" >"$underway"
# What every boot shares, built once before any of them: they are started
# with VORLAN_VM_BUILT, so that no two builds share the tree. On the cores
# this entry may use (a CI job's, under taskset): one file at a time, it
# took about 15 of kernel_vm_boards' 23 minutes in a 2-core container.
if ! cmake --build "$build" --target vorlan_guest_programs vorlan_driver_object vorlan_boardhost -j"$(nproc)" \
  >"$build/vm/kernel-test-build.log" 2>&1; then
  echo "kernel: FAILED: building the guest programs, the board's host and the driver object; $build/vm/kernel-test-build.log ends:"
  tail -n 40 "$build/vm/kernel-test-build.log"
  rm -f "$underway"
  exit 1
fi

# This distribution's kernels: its own, and the newer series beside it.
mapfile -t kernels < <("$root/vm/image/kernel.sh" --list)
if [[ ${#kernels[@]} -eq 0 ]]; then
  echo "kernel: FAILED: no kernel of this system's distribution ($("$root/vm/image/distribution.sh")) with its headers in $build/kernels (vm/image/kernel.sh --list)"
  rm -f "$underway"
  exit 1
fi
own="${kernels[0]}"
beside="${kernels[1]:-}"
if [[ $part == newer ]]; then
  if [[ -z $beside ]]; then
    echo "SKIP: $("$root/vm/image/distribution.sh") ships no kernel series beside its own ($own) in $build/kernels"
    rm -f "$underway"
    exit 77
  fi
fi

# The jobs, longest first: "check-KERNEL KERNEL" for a check build,
# "build-KERNEL KERNEL" for a plain one (the two-board part alone), "name
# kernel variant boards programs..." for a boot.
jobs=()
case "$part" in
  own | all) jobs+=(
    "check-$own $own"
    "lark $own lark 1 ${programs[*]} ${compat[*]}"
  ) ;;
  boards) jobs+=("build-$own $own") ;;
esac
[[ -z $beside || $part == own || $part == boards ]] || jobs+=(
  "check-$beside $beside"
  "$beside-lark $beside lark 2 ${newer[*]} ${charge[*]}"
)
[[ $part == own || $part == newer ]] || jobs+=("boards $own lark 2 ${two_boards[*]}")
[[ $part != own && $part != all ]] || jobs+=("wren $own wren 1 ${programs[*]}")
[[ -z $beside || $part == own || $part == boards ]] || jobs+=("$beside-wren $beside wren 1 ${newer[*]}")
# The kernels this run builds for and boots.
case "$part" in
  own | boards) kernels=("$own") ;;
  newer) kernels=("$beside") ;;
esac

# A kernel's modules, built and checked (check) or only built (build): the
# boots of that kernel load them. Those of an earlier build go first, so
# that no boot loads them after a build that failed.
modules_build() {
  local how="$1" kernel="$2" log="$build/kernel-$1-$2.log" begun=$SECONDS release
  if release="$("$root/vm/image/kernel.sh" --release "$kernel")"; then
    rm -f "$build/kernel/$release"/vorlan_{kal,driver,vmboard}.ko
  fi
  if [[ $how == check ]]; then
    if "$root/tools/modules.sh" --check --kernel "$kernel" "$build" >"$log" 2>&1; then
      echo "kernel: the modules for $kernel built clean with W=1, sparse and objtool in $((SECONDS - begun)) s"
      return 0
    fi
    echo "kernel: the modules for $kernel FAILED their check build; its output ($log) ends:"
  else
    if "$root/tools/modules.sh" --kernel "$kernel" "$build" >"$log" 2>&1; then
      echo "kernel: the modules for $kernel built in $((SECONDS - begun)) s (their check build is the own kernel's entry's)"
      return 0
    fi
    echo "kernel: the modules for $kernel FAILED to build; its output ($log) ends:"
  fi
  tail -n 40 "$log"
  return 1
}

# One job's boot (its second after a panic before the guest's init).
source "$root/tests/kernel/kernelBoot.sh"

# Each job's lines go to a file of its own, printed whole when it ends, so
# that boots side by side do not mix their lines; its status to another.
run_job() {
  local fields result=0
  read -r -a fields <<<"$1"
  if [[ ${fields[0]} == check-* || ${fields[0]} == build-* ]]; then
    modules_build "${fields[0]%%-*}" "${fields[1]}" || result=$?
  else
    boot "${fields[@]}" || result=$?
  fi
  echo "$result" >"$build/vm/kernel-test-${fields[0]}.status"
}
declare -A running=() built=()
started_jobs=()
status=0
show_underway() {
  local name
  for name in "${!running[@]}"; do
    case "$name" in
      check-*) echo "the check build of the modules for ${name#check-}" ;;
      build-*) echo "the build of the modules for ${name#build-}" ;;
      *) echo "the boot $name" ;;
    esac
  done | sort >"$underway.new"
  mv -f "$underway.new" "$underway"
}
while :; do
  # The first job of the list that may start, while there is room: a boot
  # once its kernel's check build has ended (its modules are there even
  # when it only warned), a check build while no other runs (both build
  # the driver object in the one tree).
  pick=""
  if ((${#running[@]} < at_once)); then
    checking=0
    for name in "${!running[@]}"; do [[ $name != check-* && $name != build-* ]] || checking=1; done
    for ((i = 0; i < ${#jobs[@]}; ++i)); do
      [[ -z ${started_jobs[$i]:-} ]] || continue
      read -r name kernel _ <<<"${jobs[$i]}"
      if [[ $name == check-* || $name == build-* ]]; then
        ((checking)) && continue
      elif [[ -z ${built[$kernel]:-} ]]; then
        continue
      fi
      pick=$i
      break
    done
  fi
  if [[ -n $pick ]]; then
    started_jobs[$pick]=1
    read -r name _ <<<"${jobs[$pick]}"
    rm -f "$build/vm/kernel-test-$name.status"
    run_job "${jobs[$pick]}" >"$build/vm/kernel-test-$name.out" 2>&1 &
    running[$name]=$!
    show_underway
    continue
  fi
  ((${#running[@]} > 0)) || break
  wait -n 2>/dev/null || true
  for name in "${!running[@]}"; do
    kill -0 "${running[$name]}" 2>/dev/null && continue
    wait "${running[$name]}" 2>/dev/null || true
    cat "$build/vm/kernel-test-$name.out"
    rm -f "$build/vm/kernel-test-$name.out"
    result="$(cat "$build/vm/kernel-test-$name.status" 2>/dev/null || echo 1)"
    rm -f "$build/vm/kernel-test-$name.status"
    [[ $result == 0 ]] || status=1
    [[ $name != check-* && $name != build-* ]] || built[${name#*-}]=1
    unset "running[$name]"
  done
  show_underway
done
rm -f "$underway"
ran=()
for job in "${jobs[@]}"; do ran+=("${job%% *}"); done
echo "kernel: the $part part's builds and boots on ${kernels[*]} ($("$root/vm/image/distribution.sh")): ${ran[*]}, in $((SECONDS - started)) s, $at_once machine(s) at a time"
exit $status
}
