#!/usr/bin/env bash
# Runs a command under a bound counted in the time the host could give it
# rather than in wall-clock seconds: tools/vm.sh's bound on one boot.
#
#   vm/image/loadBound.sh SECONDS COMMAND [ARG]...
#
# An emulated machine (TCG) beside other work gets a share of the host, and
# its boot takes longer by about the host's load over its cores (at load 22
# on 8 cores a boot ran past the 1,500 s of wall clock it once had). So
# each second of the wall clock counts as the share a process could have
# had then, cores / load (the one-minute load, the machine's own processes
# in it), and a whole second at most; a machine that hangs on an idle host
# is still stopped after about SECONDS, one on a busy host is given what
# the host took from it. Four times SECONDS on the wall clock stops it whatever the
# load: a hang beside a busy host must end too.
# Exits with the command's status, or 124 as timeout(1) does when the bound
# ran out (the command then had SIGTERM and, 10 s later, SIGKILL).
set -uo pipefail
if [[ $# -lt 2 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: vm/image/loadBound.sh SECONDS COMMAND [ARG]..." >&2
  exit 2
fi
bound="$1"
shift
cores="$(nproc)"
"$@" &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
credit=0
wall=0
while kill -0 "$pid" 2>/dev/null; do
  sleep 1
  wall=$((wall + 1))
  # The load in hundredths (the file's "8.42"), the credit in thousandths
  # of a second.
  read -r load _ </proc/loadavg
  hundredths=$((10#${load/./}))
  credit=$((credit + (hundredths > cores * 100 ? cores * 100000 / hundredths : 1000)))
  if ((credit >= bound * 1000 || wall >= 4 * bound)); then
    echo "==== vorlan-vm: stopped after ${wall} s on the wall clock: its bound, ${bound} s of the host's time, ran out" >&2
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 100; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 124
  fi
done
wait "$pid"
