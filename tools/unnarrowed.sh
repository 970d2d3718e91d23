# shellcheck shell=bash
# CI runs every test, whatever the environment it was started in: sourced
# by its entry points (.ci/run, tools/test.sh, tools/tsan.sh).
#
#   unnarrowed WHO   under CI (CI set), clears each setting inherited from
#                    the environment that narrows or changes what the tests
#                    run, saying so in one line each, WHO first
#
# GoogleTest reads its flags from the environment too: GTEST_FILTER,
# GTEST_TOTAL_SHARDS with GTEST_SHARD_INDEX, GTEST_ALSO_RUN_DISABLED_TESTS,
# GTEST_REPEAT, GTEST_FAIL_FAST, GTEST_LIST_TESTS, GTEST_FLAGFILE, ... A
# runner that sets one for its own use would have every run of CI run part
# of its tests, or others, and pass. Cleared rather than refused: CI's run
# is the tree's, not the runner's, and the line says what was dropped. Kept:
# GTEST_SHUFFLE and GTEST_RANDOM_SEED, the order CI runs the tests in (it
# says its seed, so that an order can be tried again). The walk's own knobs
# (VORLAN_SWEEP_PART, VORLAN_EVERY_FAILURE) are the walk's to set, and
# TEST_PREMATURE_EXIT_FILE each run's own (tools/ranToEnd.py).
unnarrowed() { # WHO
	local name
	[[ -n ${CI:-} ]] || return 0
	for name in $(compgen -e); do
		case "$name" in
			GTEST_SHUFFLE | GTEST_RANDOM_SEED) ;;
			GTEST_* | TEST_PREMATURE_EXIT_FILE | VORLAN_SWEEP_PART | VORLAN_EVERY_FAILURE)
				echo "$1: CI runs every test: $name=${!name} from the environment is cleared"
				unset "$name"
				;;
		esac
	done
}
