#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0 OR MIT
# The compile cache's launcher (tools/cmake/compileCache.cmake), in front of
# ccache for every compile of the build:
#
#   compileLauncher.sh CCACHE COMPILER ARGS...
#
# It says which object it makes, as CMake's own line for each compile would
# ("Building CXX object ..."), which CMake prints by starting itself once a
# compile: a tenth of a second each, half of a warm build's time on 2 cores.
#
# A target with a precompiled header: GCC's header object is some 75 MB,
# and ccache hashes it afresh for every file that uses it, a second of each
# cache hit's 1.3 s. Given a sum of the object in a file beside it
# (pch_external_checksum, CCACHE_PCH_EXTSUM), ccache hashes that instead.
# This writes the sum once the object is made, from the cache or compiled,
# and only then: the object's compile removes the old sum first, so an
# object whose compile failed or was stopped has none. A compile that uses
# an object newer than its sum (one made by anything but this launcher)
# removes the sum first, and ccache then hashes the object itself: a sum
# never stands for other bytes than the object's.
output=""
header=""
previous=""
for argument in "$@"; do
	case "$previous" in
	-o) output="$argument" ;;
	-include) header="$argument" ;;
	esac
	previous="$argument"
done
[[ -z $output ]] || echo "Building $output"
if [[ $output == *.gch ]]; then
	rm -f "$output.sum"
	"$@" || exit
	# Written whole under another name, then moved: a stop leaves no sum.
	sha256sum <"$output" >"$output.sum.new" && mv -f "$output.sum.new" "$output.sum"
	exit
fi
if [[ -n $header && -e $header.gch.sum && $header.gch -nt $header.gch.sum ]]; then
	rm -f "$header.gch.sum"
fi
exec "$@"
