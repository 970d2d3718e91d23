#!/usr/bin/env bash
# A build configured with clang still compiles the shipped driver object with
# the kernel's compiler: configures such a build (nothing is compiled) and
# reads which compiler, with which flags, builds each of the shipped object's
# sources. Every one must be `g++` (as Kbuild's `gcc`) with the kernel's code
# model and its mitigations; no source of the shipped object may be clang's.
# Where the object itself is built, driver_object_symbols checks it. The
# guest programs are GCC's alone: asked for one, the build names the
# compiler it was configured with (a kernel job under CXX=clang++).
#
#   tests/build/kernelCompilerTest.sh      (exits 77 to skip without clang)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  # The test command installs it (tools/packages.txt: clang,
  # test-command): only a build configured by hand meets this.
  echo "SKIP: no clang here (tools/packages.txt: clang, test-command; ./tools/test.sh installs it)"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build="$work/build"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLAN_BENCHMARKS=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
# Configures the kernel compiler's own build, and only that.
cmake --build "$build" --target vorlan_driver_object_kernel_compiler-configure >"$work/sub.log" 2>&1 ||
  { tail -n 30 "$work/sub.log"; echo "(no build of the shipped object by the kernel's compiler was configured)"; }

status=0
said="$(VORLAN_BUILD_DIR="$build" "$root/tools/vm.sh" --check mainjob 2>&1)" && status=1
if [[ $status != 0 || $said != *"makes no guest programs: it was configured with the C++ compiler "*clang++*"(Clang "* ]]; then
  echo "FAIL: tools/vm.sh --check mainjob on the clang build did not name its compiler: $said"
  status=1
fi

python3 - "$build" "$(command -v g++)" <<'PY' || status=1
import json, os, sys
build, kernel_cxx = sys.argv[1], os.path.realpath(sys.argv[2])
needed = ["-mcmodel=kernel", "-mindirect-branch=thunk-extern", "-mfunction-return=thunk-extern",
          "-mharden-sls=all", "-fno-jump-tables", "-fpatchable-function-entry=16,16"]
failures = []
def kernel_objects(path):
    with open(path) as f:
        return [c for c in json.load(f) if "/vorlan_driver_kernel_objects.dir/" in c.get("output", c["command"])]
# The clang build compiles none of the shipped object's sources itself.
here = kernel_objects(os.path.join(build, "compile_commands.json"))
if here:
    failures.append(f"the clang build compiles {len(here)} of the shipped object's sources itself, e.g. "
                    f"{here[0]['command'].split()[0]}")
sub = os.path.join(build, "kernel-compiler", "compile_commands.json")
there = kernel_objects(sub) if os.path.exists(sub) else []
if not there:
    failures.append("the kernel compiler's build compiles none of the shipped object's sources")
for c in there:
    words = c["command"].split()
    if os.path.realpath(words[0]) != kernel_cxx:
        failures.append(f"{c['file']}: compiled by {words[0]}, not {kernel_cxx}")
        break
    missing = [flag for flag in needed if flag not in words]
    if missing:
        failures.append(f"{c['file']}: without {' '.join(missing)}")
        break
for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print(f"kernel compiler: the clang build's shipped object: {len(there)} sources, each by {kernel_cxx} with the kernel's flags")
PY
exit "$status"
