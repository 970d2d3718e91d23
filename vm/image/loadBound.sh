#!/usr/bin/env bash
# Runs a command under a bound counted in the time the host could give it
# rather than in wall-clock seconds: tools/vm.sh's bound on one boot.
#
#   vm/image/loadBound.sh SECONDS COMMAND [ARG]...
#
# An emulated machine (TCG) beside other work gets a share of the host, and
# its boot takes longer by about the load on its CPUs over their count (at
# load 22 on 8 cores a boot ran past the 1,500 s of wall clock it once had).
# So each second of the wall clock counts as the share a process could have
# had then of the CPUs this one may run on (its Cpus_allowed_list, which
# the command inherits), a whole second at most: a machine that hangs on an
# idle host is still stopped after about SECONDS, one on a host busy on its
# CPUs is given what the host took from it.
#
# The load and the CPUs must be the same ones. CI pins its run to 2 of 8
# CPUs (taskset -c 0,1): the whole machine's load over those 2 CPUs gave a
# hung boot beside a busy host a small share of each second, and it ran to
# the stop below; over all 8 it would give whole seconds to a boot whose own
# 2 CPUs are crowded while the other 6 idle, and stop it early. The kernel
# shows no load per CPU here (no /proc/schedstat), so the load on the
# allowed CPUs is the machine's one-minute load (/proc/loadavg) shared out
# over the CPUs by how busy each was in the last second (/proc/stat). Time
# the allowed CPUs were idle counts whole: nothing waited for them then. It
# is right when the busy CPUs are evenly crowded or only the allowed ones
# are busy; when every CPU is busy but unevenly crowded it errs towards the
# even share: too little of the load on the allowed CPUs when theirs is the
# longer queue, too much when the others' is.
#
# Four times SECONDS on the wall clock stops it whatever the load: a hang
# beside a busy host must end too.
# Exits with the command's status (128 + N for one a signal N killed, as
# the shell gives it: vm/image/verdict.sh names the signal), or 124 as
# timeout(1) does when the bound or that stop ran out (the command then had
# SIGTERM and, 10 s later, SIGKILL).
{
# Bash reads a script as it runs it: the whole of this one is one block, read
# before any of it runs, so that a checkout during a boot does not change
# what the end of this run does.
set -uo pipefail
if [[ $# -lt 2 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: vm/image/loadBound.sh SECONDS COMMAND [ARG]..." >&2
  exit 2
fi
bound="$1"
shift
# Where the host's counts and clock are read: /proc, or a made-up host's
# folder with its own stat, loadavg, uptime and self/status
# (tests/vm/loadBoundTest.py feeds one turn by turn, so that what a turn
# counts is known whatever the real host does).
proc="${VORLAN_LOAD_BOUND_PROC:-/proc}"

# The allowed CPUs ("0-3,6"), one entry each: this shell's own, which the
# command inherits.
allowed=()
while read -r key value; do
  [[ $key == Cpus_allowed_list: ]] || continue
  IFS=, read -ra ranges <<<"$value"
  for range in "${ranges[@]}"; do
    for ((cpu = ${range%-*}; cpu <= ${range#*-}; ++cpu)); do allowed[cpu]=1; done
  done
done <"$proc/self/status"

# Sets busy_all (every online CPU), busy_ours and idle_ours (the allowed
# online CPUs) and ours (how many those are), in clock ticks since boot.
# Idle counts I/O wait: a CPU waiting on a disk would run another process.
sample() {
  busy_all=0 busy_ours=0 idle_ours=0 ours=0
  local name user nice system idle iowait irq softirq steal rest busy
  while read -r name user nice system idle iowait irq softirq steal rest; do
    case "$name" in
      cpu) continue ;;
      cpu[0-9]*) ;;
      *) break ;;
    esac
    busy=$((user + nice + system + irq + softirq + steal))
    busy_all=$((busy_all + busy))
    if [[ -n ${allowed[${name#cpu}]:-} ]]; then
      busy_ours=$((busy_ours + busy))
      idle_ours=$((idle_ours + idle + iowait))
      ours=$((ours + 1))
    fi
  done <"$proc/stat"
}

# Clock ticks a second: /proc/stat's unit.
hz="$(getconf CLK_TCK)"
"$@" &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
# Sets ms: the wall clock in thousandths of a second, read as the time
# since boot (in hundredths), which no change of the date moves.
read_clock() {
  local up
  read -r up _ <"$proc/uptime"
  ms=$((10#${up/./} * 10))
}
sample
credit=0
read_clock
started=$ms
# A turn of the loop takes a second and what a busy host adds to it (a
# second and a third at load 40 on 8 cores): the wall clock is read, and
# the credit is counted in the allowed CPUs' ticks, not in turns.
while kill -0 "$pid" 2>/dev/null; do
  last_busy_all=$busy_all last_busy_ours=$busy_ours last_idle_ours=$idle_ours last_ms=$ms
  sleep 1
  sample
  read_clock
  turn=$((ms - last_ms))
  wall=$(((ms - started) / 1000))
  busy=$((busy_ours - last_busy_ours))
  idle=$((idle_ours - last_idle_ours))
  machine=$((busy_all - last_busy_all))
  # The load in hundredths (the file's "8.42"), the credit in thousandths
  # of a second. Of the allowed CPUs' busy ticks, the share that counts is
  # their number over the load on them, load * busy / machine: at most
  # ours * 100 * machine / hundredths of them. A CPU taken off line in the
  # turn (a count that went back) leaves it the whole turn. A turn never
  # counts for more than it took on the wall clock: in a virtual machine
  # the CPUs' counts can run ahead of it, and an idle host once stopped a
  # command after 4.2 s of a 5 s bound.
  read -r load _ <"$proc/loadavg"
  hundredths=$((10#${load/./}))
  gained=$turn
  if ((busy >= 0 && idle >= 0 && machine >= 0 && busy + idle > 0)); then
    counted=$busy
    if ((hundredths > 0 && ours * 100 * machine < busy * hundredths)); then
      counted=$((ours * 100 * machine / hundredths))
    fi
    gained=$((1000 * (idle + counted) / (ours * hz)))
    ((gained <= turn)) || gained=$turn
  fi
  credit=$((credit + gained))
  if ((credit >= bound * 1000 || wall >= 4 * bound)); then
    if ((credit >= bound * 1000)); then
      why="its bound, ${bound} s of the host's time, ran out"
    else
      why="four times its bound, ${bound} s of the host's time, passed on the wall clock first"
    fi
    echo "==== vorlan-vm: stopped after ${wall} s on the wall clock: ${why}" >&2
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 100; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 124
  fi
done
wait "$pid"
exit $?
}
