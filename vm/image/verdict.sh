#!/usr/bin/env bash
# The verdict on one machine's console, as tools/vm.sh gives it:
#
#   vm/image/verdict.sh CONSOLE BOUND MODULES
#
# CONSOLE: the guest's console with the board hosts' lines and QEMU's exit
# line after it; BOUND: the seconds the machine had; MODULES: 1 when the
# run loaded the modules (the layer then says it held nothing). Says why
# the run failed, a "vm: " line for each reason, and exits 1 when it did.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
console="$1"
bound="$2"
needs_modules="$3"
say() { echo "vm: $*" >&2; }
apart="$(mktemp)"
trap 'rm -f "$apart"' EXIT
status=0

# QEMU's exit status as vm/image/loadBound.sh gives it: 124 its bound; above
# 128 the signal that killed QEMU (128 + its number, as the shell says
# it); any other QEMU's own.
ended() { # STATUS
  local signal
  if [[ -z $1 ]]; then
    echo "QEMU ended with nothing: no exit line on the console"
  elif [[ $1 == 124 ]]; then
    echo "QEMU ended with 124: the machine ran past its bound, ${bound} s of the host's time, and was stopped (vm/image/loadBound.sh)"
  elif (($1 > 128 && $1 <= 128 + 64)) && signal="$(kill -l "$(($1 - 128))" 2>/dev/null)"; then
    echo -n "QEMU ended with $1: killed by SIG$signal (signal $(($1 - 128)))"
    case "$signal" in
      BUS) echo ": a page of a mapped file it could not have (the guest's RAM file: vm/image/guestRam.sh)" ;;
      KILL) echo ": by the kernel's out-of-memory killer or another process" ;;
      *) echo ;;
    esac
  else
    echo "QEMU ended with $1, its own exit status (its own lines before say why)"
  fi
}
qemu_exit="$(sed -n 's/^==== vorlan-vm: qemu exit //p' "$console" | tail -n 1)"
if [[ "$qemu_exit" != 0 ]]; then
  say "$(ended "$qemu_exit")"
  status=1
fi
# A kernel booted without no_timer_check may panic at boot on a busy host
# (vm/image/qemu.sh): a pass on an idle one proves nothing about CI.
if grep -q '^==== vorlan-guest: command line ' "$console" &&
  ! grep -Eq '^==== vorlan-guest: command line (.* )?no_timer_check( |$)' "$console"; then
  say "the guest's kernel was booted without no_timer_check: $(grep -m 1 '^==== vorlan-guest: command line ' "$console")"
  status=1
fi
# A kernel that panics prints it on the console and nothing after: no
# program ends and no kernel log is dumped, so every later check fails for
# a reason of its own. The panic's line says what happened.
if grep -q 'Kernel panic - not syncing' "$console"; then
  say "the guest's kernel panicked: $(grep -m 1 -o 'Kernel panic - not syncing.*' "$console")"
  status=1
fi
if ! grep -q '^==== vorlan-guest: done failures=0' "$console"; then
  say "the guest did not finish cleanly: $(grep -E '^==== vorlan-guest: (end .* rc=[^0]|done|insmod|rmmod|board0 (failed|still|absent))' "$console" | tr '\n' ';')"
  status=1
fi
# Each program that ended well must have counted what it did, at least its
# floor (vm/guest/floors.txt): an exit code and a clean log say nothing of
# a program that returned at once. Init's shell is no program.
if ! counts="$(awk -v table="vm/guest/floors.txt" '
    { sub(/\r$/, "") }
    FNR == NR {
      if ($0 ~ /^[ \t]*(#|$)/) next
      counts[$1] = $2; floor[$1] = $3; narrowedBy[$1] = $4; narrowedFloor[$1] = $5
      next
    }
    /^==== vorlan-guest: command line / {
      for (i = 5; i <= NF; ++i) if (split($i, word, "=") > 1) given[word[1]] = 1
      next
    }
    /^==== vorlan-guest: begin [^ ]+ at / { program = $4; counted = ""; next }
    /^vorlan-guest: counted [0-9]+ [^ ]+$/ { if (program != "") { counted = $3; what = $4 }; next }
    /^==== vorlan-guest: end [^ ]+ rc=[0-9]+ at / {
      if ($4 == program && $5 == "rc=0" && program != "shell") judge(program)
      program = ""
      next
    }
    function judge(p,   least, why) {
      if (!(p in counts)) {
        print p " has no floor in " table ": what it did cannot be judged"
        return
      }
      if (counted == "") {
        print p " ended without counting what it did (no \"vorlan-guest: counted\" line): its exit code alone shows no work"
        return
      }
      if (what != counts[p]) {
        print p " counted " counted " " what ", where its floor counts " counts[p] " (" table ")"
        return
      }
      least = floor[p]
      why = ""
      if (narrowedBy[p] != "-" && (narrowedBy[p] in given)) {
        least = narrowedFloor[p]
        why = ", " narrowedBy[p] " given"
      }
      if (counted + 0 < least + 0)
        print p " counted " counted " " what ", below its floor of " least " (" table why ")"
    }
  ' "$root/vm/guest/floors.txt" "$console")"; then
  say "the programs' counts could not be judged against vm/guest/floors.txt"
  status=1
fi
while IFS= read -r reason; do
  [[ -z $reason ]] || { say "$reason"; status=1; }
done <<<"$counts"
# A warning a guest program listed apart as the kernel's own answer to a
# fault it landed (vm/guest/KernelWarnings.h) is left out of the screen, one
# block for each line the guest printed, and shown as such.
log="$(awk -v apart="$apart" -f "$root/vm/image/kernelsOwnWarnings.awk" "$console" "$console" |
  sed -n '/^==== vorlan-guest: kernel log$/,/^==== vorlan-guest: kernel log end$/p')"
if [[ -s "$apart" ]]; then
  say "the kernel's own warnings, listed apart by the guest: $(grep -c -- '---\[ end trace' "$apart" || true)"
  grep 'WARNING: ' "$apart" >&2 || true
fi
# The data-race detector's reports are judged by tools/debugkernel.sh, which
# tells the races in our modules from the kernel's own.
if complaints="$(grep -E 'WARNING:|BUG:|BUG at|Oops|Call Trace' <<<"$log" | grep -v 'BUG: KCSAN: ')"; then
  say "the guest's kernel log complains:"
  printf '%s\n' "$complaints" >&2
  status=1
fi
if [[ $needs_modules == 1 ]] && ! grep -q 'vorlan_kal: nothing held' <<<"$log"; then
  say "the layer did not say it held nothing after unload: $(grep -o 'vorlan_kal: held after unload.*' <<<"$log" || echo 'no line')"
  status=1
fi
# A program that leaves the driver holding a line only the modules' unload
# writes (edgesrecords: a count of dropped lines a board's bound still holds)
# prints it, "vorlan-guest: the unload must write: <line>": the kernel's log
# must hold it stamped after that program's end.
while IFS=$'\t' read -r ended line; do
  if ! awk -v after="$ended" -v want="$line" '
      match($0, /^\[ *[0-9]+\.[0-9]+\] /) {
        stamp = substr($0, 2, RLENGTH - 3) + 0
        if (stamp >= after + 0 && substr($0, RLENGTH + 1) == want) found = 1
      }
      END { exit !found }' <<<"$log"; then
    say "the unload did not write, after the program's end at ${ended} s: $line"
    status=1
  fi
done < <(awk '
    /^vorlan-guest: the unload must write: / { pending[++n] = substr($0, 38) }
    /^==== vorlan-guest: end .* at [0-9.]+ s$/ { for (i = 1; i <= n; ++i) print $(NF - 1) "\t" pending[i]; n = 0 }
  ' "$console")
if grep -q 'boardhost: DMA fault' "$console"; then
  say "the board reported a DMA fault"
  status=1
fi
exit $status
