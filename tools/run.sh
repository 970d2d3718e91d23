#!/usr/bin/env bash
# Builds the main job and runs the driver end to end over the stand-in kernel
# layer and the simulated board. Options go to the main job (--debug shows
# the driver's debug lines; --help lists the rest).
#
# With --kernel (first): the same job in a virtual machine (tools/vm.sh), the
# driver's modules in Debian's stock kernel and the simulated board attached
# to the machine; the same screen, ending in its RESULT line. A kernel may
# follow it: 6.1 (the default), 6.12, a release or an image's vmlinuz-<release>
# (vm/image/kernel.sh). --variant NAME picks the board (lark, wren); --debug
# also prints the guest's kernel log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${1:-}" == --kernel ]]; then
  shift
  kernel=()
  if [[ $# -gt 0 && $1 != -* ]]; then
    kernel=(--kernel "$1")
    shift
  fi
  variant=lark
  debug=0
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --variant) variant="$2"; shift 2 ;;
      --debug) debug=1; shift ;;
      *) echo "usage: tools/run.sh --kernel [6.1|6.12|RELEASE|IMAGE] [--variant lark|wren] [--debug]" >&2; exit 2 ;;
    esac
  done
  # Kbuild builds the modules in the clone's build folder: a path it cannot
  # take is said before anything is made.
  "$root/tools/buildPath.sh" kernel tools/run.sh "clone the tree where its path has none of them" "$root/build" || exit 1
  mkdir -p "$root/build/vm"
  console="$root/build/vm/run-kernel.log"
  rm -f "$console"
  vm_status=0
  "$root/tools/vm.sh" "${kernel[@]}" --quiet --variant "$variant" --console "$console" mainjob 2>"$root/build/vm/run-kernel.err" ||
    vm_status=$?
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
  if [[ -z "$result" ]]; then
    # The job never printed its last line: the machine is what failed.
    sed 's/^/  /' "$root/build/vm/run-kernel.err" | tail -n 20 || true
    echo "RESULT: FAILED at virtual machine"
    exit 1
  fi
  if [[ $result == "RESULT: success"* && $vm_status != 0 ]]; then
    sed 's/^/  /' "$root/build/vm/run-kernel.err" | grep 'vm: ' | tail -n 20 || true
    echo "RESULT: FAILED at virtual machine"
    exit 1
  fi
  echo "$result"
  [[ $result == "RESULT: success"* ]]
  exit $?
fi
"$root/tools/setup.sh" run "$root/build"
"$root/build/vorlan_run" "$@"
