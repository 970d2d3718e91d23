#!/usr/bin/env bash
# How many virtual machines the kernel entry boots side by side: TCG runs the guest's two CPUs on two host threads
# beside the board's host process, so one machine per three cores, at most
# four (VORLAN_VM_AT_ONCE sets it). Crowded closer, the board's host falls
# behind the guest's register accesses and a start-up's own time-outs run
# out (three machines on six loaded cores stopped one at level 3 on the
# port's state time-out).
#   tests/kernel/machinesAtOnce.sh          the count of machines
set -euo pipefail
at_once="${VORLAN_VM_AT_ONCE:-$(($(nproc) / 3))}"
if ! [[ $at_once =~ ^[0-9]+$ ]]; then
  echo "kernel: VORLAN_VM_AT_ONCE takes a count of machines, not $at_once" >&2
  exit 1
fi
((at_once >= 1)) || at_once=1
((at_once <= 4)) || at_once=4
echo "$at_once"
