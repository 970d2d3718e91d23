# shellcheck shell=bash
# Stopped, a command ends what it started: sourced by the commands that run
# builds, entries and machines (tools/run.sh, tools/test.sh, .ci/run).
# SIGTERM (a CI service's cancel, `timeout`), SIGHUP (a closed terminal or
# ssh session) or SIGINT end every process the command started, whatever
# started it, and the command returns once they are gone: its build
# folder's lock is free then. Without this, a stop ended the command alone, and CTest, its
# entries, a Kbuild and a virtual machine went on holding the folder.
#
#   stop_all_on_signals COMMAND   from here on, a stop ends what this shell
#                                 started, saying so in one line
#   stop_all_marking              only the mark (below), for a shell whose
#                                 own trap calls stop_all_end (.ci/run,
#                                 which writes its table after)
#   stop_all_end                  ends every process this shell started
#   stoppable PROGRAM [ARGS]      runs PROGRAM and waits for it, its status
#                                 the function's
#   stoppable_start PROGRAM [ARGS] the same, not waited for: its pid in
#                                 stoppable_pid
#
# bash runs a trap only once the foreground command has ended: a program
# run in the foreground would keep a stop waiting for as long as it runs.
# So each runs in the background and is waited for (wait returns at once on
# a signal). A background program gets /dev/null for its input and ignores
# SIGINT where the shell has no job control: it keeps the command's input
# here (a sudo prompt, a program reading the terminal) and takes the
# terminal's Ctrl-C as it would in the foreground. (Not in a process group
# of its own: it could not read the terminal from there.)

# Every process this command starts carries its mark in its environment,
# as the processes they start do in turn: a process whose parent ended
# first (CTest on the terminal's Ctrl-C, leaving the entries it started,
# which ignore SIGINT as a shell's background jobs do) is no descendant
# any more, but is still found by its mark. A command run by another keeps
# the other's mark beside its own.
stop_all_marking() {
	stop_all_mark="$$-${EPOCHREALTIME//[!0-9]/}"
	export VORLAN_STOP_MARKS="${VORLAN_STOP_MARKS:-} $stop_all_mark"
}

stop_all_on_signals() { # COMMAND
	stop_all_command="$1"
	stop_all_marking
	local signal
	for signal in TERM HUP INT; do
		# shellcheck disable=SC2064
		trap "stop_all $signal" "$signal"
	done
}

stoppable_start() { # PROGRAM [ARGS...]
	(
		trap - INT QUIT
		exec "$@"
	) <&0 &
	stoppable_pid=$!
}

stoppable() { # PROGRAM [ARGS...]
	local status=0
	stoppable_start "$@"
	wait "$stoppable_pid" || status=$?
	return "$status"
}

# Every process under PID, whatever started it, from one look at the
# process table: the kernel's own (/proc/PID/stat), not ps, which a fresh
# minimal Debian (CI's container before its set-up) does not have. Not the
# subshell that lists them ($BASHPID in it), nor what it runs to read them.
stop_all_descendants() { # PID
	local self="$BASHPID"
	stop_all_table | awk -v root="$1" -v self="$self" '
		$1 != self { children[$2] = children[$2] " " $1 }
		END {
			queue[0] = root
			for (head = 0; head < length(queue); ++head) {
				n = split(children[queue[head]], found, " ")
				for (i = 1; i <= n; ++i) { print found[i]; queue[length(queue)] = found[i] }
			}
		}'
}

# "PID PPID" of every process, one a line. The name in a stat line is in
# parentheses and may hold spaces and parentheses itself: the fields after
# it start after its last ") ". A process that ended while it was read is
# left out.
stop_all_table() {
	local stat line rest
	for stat in /proc/[0-9]*/stat; do
		{ read -r line <"$stat"; } 2>/dev/null || continue
		rest="${line##*) }"
		rest="${rest#* }"
		echo "${line%% *} ${rest%% *}"
	done
}

# Every process carrying this command's mark that this user may read (not
# grep itself, which env runs without the marks; not this shell nor its
# subshells, which were not started with it).
stop_all_marked() {
	local file
	for file in $(env -u VORLAN_STOP_MARKS grep -lzsE "^VORLAN_STOP_MARKS=(.* )?$stop_all_mark( |\$)" \
		/proc/[0-9]*/environ); do
		file="${file#/proc/}"
		echo "${file%/environ}"
	done
}

# Whether PID is a process still running (a zombie has ended: its parent,
# perhaps this shell, has only not collected it yet).
stop_all_running() { # PID
	local stat
	{ read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
	stat="${stat##*) }"
	[[ ${stat%% *} != Z ]]
}

# The list is taken while the jobs go on forking (make starts a compile
# every moment): one that a process of the list started after the list was
# taken would outlive the command, its parent gone. So each is stopped
# (SIGSTOP) as it is found, and the list taken again until it finds none
# that is not stopped; then every one of them ends together: SIGTERM, so
# that each cleans up after itself (a machine's files, a build's half-made
# target), and SIGKILL for what has not ended 10 s later.
stop_all_end() {
	local pids all=" " pid running tries
	while :; do
		pids=""
		for pid in $(stop_all_descendants $$) $(stop_all_marked); do
			[[ $all == *" $pid "* ]] || pids+="$pid "
		done
		[[ -n $pids ]] || break
		# shellcheck disable=SC2086
		kill -STOP $pids 2>/dev/null
		all+="$pids"
	done
	if [[ -n ${all// /} ]]; then
		# shellcheck disable=SC2086
		kill -TERM $all 2>/dev/null
		# shellcheck disable=SC2086
		kill -CONT $all 2>/dev/null
		for ((tries = 0; tries < 100; ++tries)); do
			running=""
			for pid in $all; do
				stop_all_running "$pid" && running+="$pid "
			done
			[[ -n $running ]] || break
			sleep 0.1
		done
		# shellcheck disable=SC2086
		[[ -z $running ]] || kill -KILL $running 2>/dev/null
	fi
}

stop_all() { # SIGNAL
	trap - TERM HUP INT
	echo "${stop_all_command:-${0##*/}}: stopped by SIG$1: ending what it started" >&2
	stop_all_end
	exit $((128 + $(kill -l "$1")))
}
