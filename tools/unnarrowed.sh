# shellcheck shell=bash
# CI runs every test, whatever the environment it was started in: sourced
# by its entry points (.ci/run, tools/test.sh, tools/tsan.sh, tools/fuzz.sh,
# tools/walk.sh).
#
#   unnarrowed WHO   under CI (CI set), clears each setting inherited from
#                    the environment that narrows or changes what the tests
#                    run, saying so in one line each, WHO first
#   sanitizer_options WHO NAME=VALUE...
#                    the sanitizers' options of WHO's runs, its own: each
#                    NAME exported with its VALUE, every other one of the
#                    sanitizers' variables unset, whatever the environment
#                    gave; said in one line
#
# GoogleTest reads its flags from the environment too: GTEST_FILTER,
# GTEST_TOTAL_SHARDS with GTEST_SHARD_INDEX, GTEST_ALSO_RUN_DISABLED_TESTS,
# GTEST_REPEAT, GTEST_FAIL_FAST, GTEST_LIST_TESTS, GTEST_FLAGFILE, ..., and
# TESTBRIDGE_TEST_ONLY, a filter by another name, with the other
# TESTBRIDGE_ ones (a test runner's). A runner that sets one for its own
# use would have every run of CI run part of its tests, or others, and
# pass. So do the sanitizers' runtimes, each from its own variable
# (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS, MSAN_OPTIONS,
# ...): the address sanitizer reads LSAN_OPTIONS after its own, so an
# inherited detect_leaks=0 or exitcode=0 there turned every leak check
# off while its ASAN_OPTIONS asked for them. Cleared rather than refused:
# CI's run is the tree's, not the runner's, and the line says what was
# dropped. Kept: GTEST_SHUFFLE and GTEST_RANDOM_SEED, the order CI runs the
# tests in (it says its seed, so that an order can be tried again). The
# walk's own knobs (VORLAN_SWEEP_PART, VORLAN_EVERY_FAILURE) are the walk's
# to set, and TEST_PREMATURE_EXIT_FILE each run's own (tools/ranToEnd.py).
unnarrowed() { # WHO
	local name
	[[ -n ${CI:-} ]] || return 0
	for name in $(compgen -e); do
		case "$name" in
			GTEST_SHUFFLE | GTEST_RANDOM_SEED) ;;
			GTEST_* | TESTBRIDGE_* | *SAN_OPTIONS | TEST_PREMATURE_EXIT_FILE | VORLAN_SWEEP_PART | VORLAN_EVERY_FAILURE)
				echo "$1: CI runs every test: $name=${!name} from the environment is cleared"
				unset "$name"
				;;
		esac
	done
}

# A sanitized run's options are the tool's, in CI and out of it, as its
# ASAN_OPTIONS always were: a leak check a developer's shell turned off
# once would leave every later run of the tool unchecked, and its own
# canary (tests/canaries) failing for it. A variable the environment gave
# and the run replaces or drops is said too.
sanitizer_options() { # WHO NAME=VALUE...
	local who="$1" name setting said="" dropped=""
	shift
	local -A own=()
	for setting in "$@"; do own[${setting%%=*}]="${setting#*=}"; done
	for name in $(compgen -e); do
		[[ $name == *SAN_OPTIONS && -z ${own[$name]+set} ]] || continue
		dropped+=" $name=${!name}"
		unset "$name"
	done
	for name in "${!own[@]}"; do
		[[ -z ${!name+set} || ${!name} == "${own[$name]}" ]] || dropped+=" $name=${!name}"
		export "$name=${own[$name]}"
	done
	for setting in "$@"; do said+=" $setting"; done
	[[ -z $dropped ]] || said+=", not the environment's$dropped"
	echo "$who: the sanitizers run with$said"
}
