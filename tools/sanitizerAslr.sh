#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# Whether this kernel's address-space randomisation leaves the sanitizers'
# runtimes room for their shadow memory: the bits of randomness it gives
# each mapping's base (vm.mmap_rnd_bits) must not exceed what the
# system's runtimes were built for. Debian 12's (GCC 12's thread
# sanitizer, clang 14's address sanitizer) take 28, Debian's own kernels'
# value; a kernel built with more (32, as some hosted CI runners' were in
# 2024) makes each test process die at its start in the runtime's own
# words ("unexpected memory mapping", or an endless stream of
# DEADLYSIGNAL), which name no setting. Silent, status 0, where it holds or
# where the system's runtimes have no such bound here; else, on the error
# output, the setting, its value, the bound and what to do, status 1.
# The sanitizer builds' commands (tools/test.sh --sanitize, tools/tsan.sh)
# ask it first.
#
#   tools/sanitizerAslr.sh WHO [MMAP_RND_BITS_FILE [OS_RELEASE_FILE]]
#
# The files are the kernel's and the system's unless given: a test gives
# stand-ins. No setting of the environment changes them.
set -uo pipefail
who="${1:?usage: tools/sanitizerAslr.sh WHO [MMAP_RND_BITS_FILE [OS_RELEASE_FILE]]}"
bits_file="${2:-/proc/sys/vm/mmap_rnd_bits}"
release_file="${3:-/etc/os-release}"
# The most bits each Debian release's sanitizer runtimes take: its
# VERSION_ID, then the bound.
bounds="12 28"
release="$(sed -n 's/^VERSION_ID="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$release_file" 2>/dev/null)"
bound="$(awk -v release="$release" '$1 == release { print $2 }' <<<"$bounds")"
[[ -n $bound ]] || exit 0
if ! { read -r bits <"$bits_file"; } 2>/dev/null || ! [[ $bits =~ ^[0-9]+$ ]]; then
	# A kernel without the setting randomises within its own fixed bound.
	exit 0
fi
((bits > bound)) || exit 0
cat >&2 <<EOF
$who: this kernel randomises each mapping's address with vm.mmap_rnd_bits=$bits bits, more than Debian $release's sanitizer runtimes take ($bound): every test under them would die at its start in the runtime's own words. Set it on the machine that runs this kernel, as root: sysctl -w vm.mmap_rnd_bits=$bound (a container cannot: it is its host's; Debian's own kernels have $bound), then run this again.
EOF
exit 1
