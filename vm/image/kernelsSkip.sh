#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Whether an entry that builds for or boots the fetched kernels skips, and
# why: where no kernel was ever fetched into the build folder. Either this
# system's sources lack them (tools/setup.sh left its reason in
# BUILD_DIR/kernels.unavailable), or the folder was configured by hand, not
# by the test command, which fetches them. Prints the reason and exits 0
# then. Exits 1 where kernels were fetched there (or VORLAN_KERNEL_CACHE
# names where they are): a series missing among them is the entry's
# failure, not a skip.
#
#   vm/image/kernelsSkip.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: vm/image/kernelsSkip.sh BUILD_DIR}"
[[ -z ${VORLAN_KERNEL_CACHE:-} ]] || exit 1
shopt -s nullglob
fetched=("$build"/kernels/*/boot/vmlinuz-*)
[[ ${#fetched[@]} -eq 0 ]] || exit 1
if [[ -s $build/kernels.unavailable ]]; then
	cat "$build/kernels.unavailable"
else
	echo "no kernel was fetched into $build/kernels: the test command fetches the kernels this system's sources ship there (tools/test.sh), or alone: tools/setup.sh kernel $build"
fi
