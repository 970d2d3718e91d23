# The fail-nth walk's figures over the parts of a walk split with
# vorlan.failnth.part, one console a part:
#
#   awk -f vm/debugkernel/walkTotals.awk CONSOLE...
#
# For each operation the parts name: the allocations their clean rounds
# counted (lowest and highest, since a boot's first records of new call
# paths move it by a few), and the sums of what they walked, landed and
# what those faults led to; the rounds run again and the kernel's own
# warnings listed apart; the files opened while an add ran (each round
# opens one during its add) and how many of those met an add that failed;
# each walk's time, a part's shortest and longest
# and the sum. A part counts once whatever it says twice. The lines read
# are those the guest's failnth program ends with (Walk::report in
# vm/guest/failNth.cpp); the test takes their formats from there.

function trim(s) {
  sub(/^ +/, "", s)
  sub(/ +$/, "", s)
  return s
}

# The lowest and the highest value seen under key.
function spread(low, high, key, value) {
  if (!(key in low) || value < low[key]) low[key] = value
  if (!(key in high) || value > high[key]) high[key] = value
}

function figure(text, word) {
  if (match(text, "[0-9]+ " word)) return substr(text, RSTART, RLENGTH - length(word) - 1) + 0
  return 0
}

FNR == 1 { ++parts }

/^  .* [0-9]+ allocations, +[0-9]+ walked, / {
  match($0, / +[0-9]+ allocations,/)
  tail = substr($0, RSTART)
  # The walk's name is its first ten columns, the operation the rest.
  key = trim(substr($0, 3, 10)) ": " trim(substr($0, 13, RSTART - 13))
  if (seen[FILENAME, key]++) next
  if (!(key in allocs_low)) order[++operations] = key
  spread(allocs_low, allocs_high, key, figure(tail, "allocations"))
  walked[key] += figure(tail, "walked")
  injected[key] += figure(tail, "injected")
  refused[key] += figure(tail, "refused")
  stopped[key] += figure(tail, "stopped below 20")
  absorbed[key] += figure(tail, "absorbed")
  next
}

/^  rounds again for the board's host's time-out: [0-9]+$/ {
  if (!seen[FILENAME, "again"]++) again += $NF
  next
}

/^  the kernel's own warnings listed apart .*: [0-9]+$/ {
  if (!seen[FILENAME, "own"]++) own += $NF
  next
}

/^  files opened while the add ran: [0-9]+, [0-9]+ of them on an add that failed$/ {
  if (!seen[FILENAME, "opens"]++) {
    opens += $7 + 0
    opens_failed += $8 + 0
  }
  next
}

/^  [a-z][a-z ]*: [0-9]+ s$/ {
  walk = trim(substr($0, 1, index($0, ":") - 1))
  if (seen[FILENAME, "time " walk]++) next
  seconds = $(NF - 1) + 0
  if (!(walk in time_sum)) walks[++timed] = walk
  spread(time_low, time_high, walk, seconds)
  time_sum[walk] += seconds
}

END {
  printf "parts: %d\n", parts
  for (i = 1; i <= operations; ++i) {
    key = order[i]
    printf "%s: %d..%d allocations, %d walked, %d injected, %d refused, %d stopped below 20, %d absorbed\n",
      key, allocs_low[key], allocs_high[key], walked[key], injected[key], refused[key], stopped[key], absorbed[key]
  }
  printf "rounds again for the board's host's time-out: %d\n", again
  printf "the kernel's own warnings listed apart: %d\n", own
  printf "files opened while the add ran: %d, %d of them on an add that failed\n", opens, opens_failed
  for (i = 1; i <= timed; ++i) {
    walk = walks[i]
    printf "%s: %d..%d s a part, %d s in all\n", walk, time_low[walk], time_high[walk], time_sum[walk]
  }
}
