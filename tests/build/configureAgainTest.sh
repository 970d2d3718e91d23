#!/usr/bin/env bash
# A build folder first configured before g++-multilib was installed (the
# main job's command installs only its own packages), then configured again
# once it is, makes the guest's 32-bit programs: the probe's "no" does not
# outlive the install. Until then the build's list of guest programs names
# the package they lack, and tools/vm.sh refuses them, and a name no build
# makes, before it builds or boots anything. The package comes and goes
# through a wrapper of g++ that fails every -m32 compile while a file
# exists, as g++ without its 32-bit library does; only the configure's own
# probes are compiled.
#
#   tests/build/configureAgainTest.sh   (exits 77 to skip where g++ makes no 32-bit static program)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gxx="$(command -v g++ || true)"
if [[ -z $gxx ]] ||
  ! printf '#include <string>\nint main() { return std::string("32").size() == 2 ? 0 : 1; }\n' |
  "$gxx" -m32 -static -pthread -x c++ - -o "$work/probe32" 2>/dev/null; then
  echo "SKIP: g++ makes no 32-bit static program here (g++-multilib)"
  exit 77
fi
absent="$work/no-multilib"
mkdir "$work/bin"
cat >"$work/bin/g++" <<EOF
#!/bin/sh
# g++, without its 32-bit library while $absent exists.
if [ -e "$absent" ]; then
  for arg; do
    if [ "\$arg" = -m32 ]; then
      echo "bits/c++config.h: No such file or directory (the test's g++ without g++-multilib)" >&2
      exit 1
    fi
  done
fi
exec "$gxx" "\$@"
EOF
chmod +x "$work/bin/g++"

build="$work/build"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
configure() {
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$work/bin/g++" -DVORLAN_TESTS=OFF -DVORLAN_BENCHMARKS=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  cmake --build "$build" --target help >"$work/targets"
}
made() { grep -q -- "\.\.\. vorlan_guest_$1\$" "$work/targets"; }
# Asks tools/vm.sh whether the build makes the programs; its words in $said.
vm_check() {
  local status=0
  said="$(VORLAN_BUILD_DIR="$build" "$root/tools/vm.sh" --check "$@" 2>&1)" || status=$?
  return $status
}

# The first command's configure, without the 32-bit library.
touch "$absent"
configure
made families || fail "the first configure made no guest programs at all"
for program in families32 edges32; do
  ! made $program || fail "the first configure made $program with -m32 failing"
done
if vm_check mainjob families32 edges32; then
  fail "tools/vm.sh --check took families32 and edges32 from a build that does not make them"
elif [[ $said != *g++-multilib* || $said != *families32* || $said != *edges32* || $said != *"apt-get install g++-multilib"* ]]; then
  fail "tools/vm.sh --check refused families32 and edges32 without naming them, g++-multilib and its install: $said"
fi
vm_check mainjob families shell || fail "tools/vm.sh --check refused what the build makes: $said"
if vm_check families3; then
  fail "tools/vm.sh --check took a program no build makes"
elif [[ $said != *"no guest program families3"* ]]; then
  fail "tools/vm.sh --check refused a misspelt program without naming it: $said"
fi

# The later command's configure, once the package is installed.
rm "$absent"
configure
for program in families32 edges32; do
  made $program || fail "the configure after g++-multilib's install did not make $program: the probe's cached no outlived the install"
done
vm_check families32 edges32 || fail "tools/vm.sh --check refused the 32-bit programs the build now makes: $said"

[[ $failures == 0 ]] || exit 1
echo "configure again: the 32-bit probe's no was asked again once -m32 compiled; the programs are made, and refused by tools/vm.sh before"
