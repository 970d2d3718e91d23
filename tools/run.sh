#!/usr/bin/env bash
# Builds the main job and runs the driver end to end over the stand-in kernel
# layer and the simulated board. Options go to the main job (--debug shows
# the driver's debug lines; --help lists the rest).
#
# With --kernel (first): the same job in a virtual machine (tools/vm.sh), the
# driver's modules in Debian's stock kernel and the simulated board attached
# to the machine; the same screen, ending in its RESULT line. A kernel may
# follow it: this system's own kernel by default (6.1 on Debian 12, 6.12 on
# Debian 13), a series (6.12, 6.12-deb13), a release or an image's vmlinuz-<release>
# (vm/image/kernel.sh). --variant NAME picks the board (lark, wren); --debug
# also prints the guest's kernel log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The clone's build folder, this run's alone once its arguments are read
# (tools/buildLock.sh): a second run in the clone waits for it, saying so.
. "$root/tools/buildLock.sh"
# Stopped (SIGTERM, SIGHUP, Ctrl-C), it ends every build and machine it
# started before it returns (tools/stopAll.sh).
. "$root/tools/stopAll.sh"
stop_all_on_signals tools/run.sh
hold_build() {
  build_lock tools/run.sh "$root/build" "tools/run.sh builds in the clone's build/: clone the tree where you can write"
}
if [[ "${1:-}" == --kernel ]]; then
  shift
  kernel=()
  if [[ $# -gt 0 && $1 != -* ]]; then
    kernel=(--kernel "$1")
    shift
  fi
  variant=lark
  debug=0
  usage="usage: tools/run.sh --kernel [6.1|6.12|RELEASE|IMAGE] [--variant lark|wren] [--debug]"
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --variant) [[ $# -ge 2 ]] || { echo "$usage" >&2; exit 2; }; variant="$2"; shift 2 ;;
      --debug) debug=1; shift ;;
      *) echo "$usage" >&2; exit 2 ;;
    esac
  done
  # Kbuild builds the modules in the clone's build folder: a path it cannot
  # take is said before anything is made.
  "$root/tools/buildPath.sh" kernel tools/run.sh "clone the tree where its path has none of them" "$root/build" || exit 1
  hold_build
  mkdir -p "$root/build/vm"
  console="$root/build/vm/run-kernel.log"
  steps="$root/build/vm/run-kernel.step"
  rm -f "$console" "$root/build/vm/run-kernel.err" "$steps"
  vm_status=0
  # The set-up (apt's installs, a sudo prompt, the kernels' fetch), the
  # builds and the machine's own lines are shown as they come; the guest's
  # screen after it powered off.
  stoppable "$root/tools/vm.sh" "${kernel[@]}" --quiet --variant "$variant" --console "$console" --step "$steps" \
    mainjob || vm_status=$?
  step="$(cat "$steps" 2>/dev/null || true)"
  rm -f "$steps"
  screen="$(sed -n '/^==== vorlan-guest: begin mainjob /,/^==== vorlan-guest: end mainjob/p' "$console" 2>/dev/null |
    sed '1d;$d' | tr -d '\r' || true)"
  [[ -z "$screen" ]] || grep -v '^RESULT: ' <<<"$screen" || true
  if [[ $debug == 1 ]]; then
    echo "---- the guest's kernel log"
    sed -n '/^==== vorlan-guest: kernel log$/,/^==== vorlan-guest: kernel log end$/p' "$console" | sed '1d;$d'
    echo "---- the board's host process"
    grep '^boardhost: ' "$console" || true
  fi
  result="$(grep '^RESULT: ' <<<"$screen" | tail -n 1 || true)"
  # The job never printed its last line, or the machine failed after it
  # (the lines above say how): what failed is the step tools/vm.sh was at,
  # the set-up, a build or the machine.
  if [[ -z "$result" || ($result == "RESULT: success"* && $vm_status != 0) ]]; then
    echo "RESULT: FAILED at ${step:-virtual machine}"
    exit 1
  fi
  echo "$result"
  [[ $result == "RESULT: success"* ]]
  exit $?
fi
hold_build
stoppable "$root/tools/setup.sh" run "$root/build"
stoppable "$root/build/vorlan_run" "$@"
