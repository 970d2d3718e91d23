# shellcheck shell=bash
# One build folder, one command at a time: sourced by the commands that
# build or run in one (tools/setup.sh, tools/run.sh, tools/test.sh,
# tools/vm.sh, tools/modules.sh, tools/tsan.sh, tools/fuzz.sh). Two builds
# of one folder race (a half-written object renamed under the other), and
# their logs cut into each other; as apt's lock, a second command waits for
# the first, saying so in one line, then goes on.
#
#   build_lock COMMAND BUILD_DIR CURE   the lock on BUILD_DIR, held until
#                                       this shell exits
#   without_build_locks PROGRAM [ARGS]  runs PROGRAM with no lock's file
#                                       open (a process that may outlive
#                                       the command)
#
# The lock is the folder's .lock, held through a file descriptor: inherited
# by the programs the command runs, so that a command one of them runs on
# the same folder (tools/test.sh's set-up, its entries' tools/vm.sh, the
# set-up running itself again) goes on under it rather than waiting for its
# own caller: VORLAN_BUILD_LOCKS names the folders held, each between
# colons, canonical (a symlink's path and the folder's are one folder).
#
# The lock stays held while any process the holder started holds that
# descriptor: a holder killed with SIGKILL (which it cannot answer by
# ending them: tools/stopAll.sh) leaves them holding the folder, building
# in it. The waiting command then names them, and how to end them, rather
# than the holder that is gone.
#
# Lock order: the build folder's, then its kernels' (vm/image/fetchKernel.sh's
# fetch, and a fetched release held in use by tools/vm.sh and
# tools/modules.sh), then apt's and dpkg's. A command that holds a kernel in
# use and then waited for the folder would keep the set-up holding the
# folder from replacing that kernel, for ever.

# Checks that BUILD_DIR, or where it is to be made, is a folder the user can
# write to, before anything is made in it: otherwise mkdir's, flock's or
# CMake's words would say it, after an install.
build_folder_writable() { # COMMAND BUILD_DIR CURE
	local writable="$2"
	while [[ ! -e $writable && ! -L $writable ]]; do writable="$(dirname -- "$writable")"; done
	[[ -d $writable && -w $writable ]] && return 0
	echo "$1: $2 cannot be written to ($writable is $([[ -d $writable ]] && echo "a read-only file system's or not yours" || echo "no folder")): $3" >&2
	exit 1
}

build_lock() { # COMMAND BUILD_DIR CURE
	local command="$1" build="$2" folder lock holder named fd
	build_folder_writable "$command" "$build" "$3"
	# Every command that holds a build folder builds in it with CMake from
	# the tree: a path they cannot take is said before the folder is made.
	"${BASH_SOURCE[0]%/*}/buildPath.sh" build "$command" \
		"clone the tree where its path has none of them, and give a build folder where it has none" \
		"$(cd "${BASH_SOURCE[0]%/*}/.." && pwd)" "$build" || exit 1
	folder="$(realpath -m -- "$build")"
	[[ ${VORLAN_BUILD_LOCKS:-} != *":$folder:"* ]] || return 0
	mkdir -p -- "$folder"
	lock="$folder/.lock"
	# Opened to append: the holder's line stays for the waiting one to read.
	exec {fd}>>"$lock"
	if ! flock -n "$fd"; then
		holder="$(head -n 1 -- "$lock" 2>/dev/null || true)"
		named=""
		[[ ! $holder =~ ,\ pid\ ([0-9]+)$ ]] || named="${BASH_REMATCH[1]}"
		if [[ -n $named && -n "$(build_lock_holders "$lock" "$named")" ]]; then
			echo "$command: another command is building or running in $build${holder:+ ($holder)}: waiting for it to end" >&2
		else
			named=""
			build_lock_orphans "$command" "$build" "$lock" "$holder" ||
				echo "$command: another command is building or running in $build${holder:+ ($holder)}: waiting for it to end" >&2
		fi
		# Once a second, whether the command named is gone while what it
		# started holds the folder still.
		while ! flock -w 1 "$fd"; do
			if [[ -n $named && -z "$(build_lock_holders "$lock" "$named")" ]] &&
				build_lock_orphans "$command" "$build" "$lock" "$holder"; then
				named=""
			fi
		done
	fi
	printf '%s, pid %s\n' "$command" "$$" >"$lock"
	export VORLAN_BUILD_LOCKS="${VORLAN_BUILD_LOCKS:-:}$folder:" VORLAN_BUILD_LOCK_FDS="${VORLAN_BUILD_LOCK_FDS:-} $fd"
}

# The processes that hold LOCK's lock now (or PID, if it does), one pid a
# line: each with the lock's file open through the descriptor that took it,
# whose fdinfo lists the lock (a command waiting for it has the file open
# too, through a descriptor of its own). Another user's are not readable.
build_lock_holders() { # LOCK [PID]
	local pattern link pid where=(/proc/[0-9]*/fd)
	# find's pattern: the path's own brackets, stars and question marks
	# escaped.
	# shellcheck disable=SC2001
	pattern="$(sed 's/[][*?\\]/\\&/g' <<<"$1")"
	[[ -z ${2:-} ]] || where=("/proc/$2/fd")
	while IFS= read -r link; do
		pid="${link#/proc/}"
		pid="${pid%%/*}"
		! grep -qs '^lock:' "/proc/$pid/fdinfo/${link##*/}" || echo "$pid"
	done < <(find "${where[@]}" -maxdepth 1 -lname "$pattern" 2>/dev/null) | sort -nu
}

# Says, when the lock's holders are processes that the command named in
# the lock (HOLDER, its line) started and left behind, which they are and
# how to end them; fails, saying nothing, when none holds it now.
build_lock_orphans() { # COMMAND BUILD_DIR LOCK HOLDER
	local pids pid stat parent line roots="" more=0 gone
	pids=" $(build_lock_holders "$3" | tr '\n' ' ')"
	[[ -n ${pids// /} ]] || return 1
	# The topmost ones by their command; the processes they started
	# counted.
	for pid in $pids; do
		stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || continue
		stat="${stat##*) }"
		read -r _ parent _ <<<"$stat"
		if [[ $pids == *" $parent "* ]]; then
			more=$((more + 1))
			continue
		fi
		line="$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" || continue
		line="${line% }"
		[[ ${#line} -le 60 ]] || line="${line:0:57}..."
		roots+="pid $pid ($line), "
	done
	gone="${4:-the command that held it}"
	[[ ! $4 =~ ^(.*),\ pid\ ([0-9]+)$ ]] || gone="${BASH_REMATCH[1]} (pid ${BASH_REMATCH[2]})"
	echo "$1: $gone has ended, but what it started still holds $2: ${roots%, }$(
		[[ $more == 0 ]] || echo " and $more more they started"): waiting for them to end (to end them now: kill${pids% })" >&2
}

without_build_locks() { # PROGRAM [ARGS...]
	local fd
	for fd in ${VORLAN_BUILD_LOCK_FDS:-}; do
		[[ $fd =~ ^[0-9]+$ ]] && eval "exec $fd>&-"
	done
	exec "$@"
}
