#!/usr/bin/env bash
# Installs what the build uses when it is missing (tools/packages.txt), then
# configures and builds out of tree: for `run` only the main job and what it
# needs, for `test` and `sanitize` everything, for `kernel` what the virtual
# machine's run needs (the main job's build, the modules' and the guest's
# packages). The kernel packages are installed for `test` and `kernel` only:
# the test command's kernel entry boots the virtual machine; the packaging
# ones for `test` only, whose packaging entries use them. `package` builds
# the Debian package (packaging/build-deb.sh) with only what that needs: the
# driver object's build and the packaging tools.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Debian puts the system's own programs (dkms, modinfo, depmod, debootstrap)
# in the sbin folders, which a user's PATH leaves out: looked for there too,
# or a user who is not root is sent through sudo for them at every run.
PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
usage="usage: tools/setup.sh run|test|packaging-install|sanitize|kernel|kernel-debug|package BUILD_DIR [cmake options...]"
if [[ $# -lt 2 ]]; then
  echo "$usage" >&2
  exit 2
fi
purpose="$1"
build="$2"
shift 2
kernel=0
debug=0
install_test=0
package_build=0
case "$purpose" in
  run) rank=1 ;;
  test) rank=2; kernel=1 ;;
  # The test build, with the install test's packages as well.
  packaging-install) rank=2; kernel=1; install_test=1 ;;
  sanitize) rank=3 ;;
  kernel) rank=1; kernel=1 ;;
  kernel-debug) rank=1; kernel=1; debug=1 ;;
  package) rank=1; package_build=1 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# Packages missing for everything up to the given rank, and the kernel ones
# when the second argument is 1, the debug kernel's when the third is, the
# install test's when the fourth is, the package's build's when the fifth is
# (the tests' build needs those too).
missing_up_to() {
  local wanted_rank="$1" with_kernel="${2:-0}" with_debug="${3:-0}" with_install="${4:-0}" with_package="${5:-0}"
  local package role probe name package_rank
  while read -r package role probe name; do
    case "$role" in
      run) package_rank=1 ;; test) package_rank=2 ;; sanitize) package_rank=3 ;;
      kernel) [[ $with_kernel == 1 ]] || continue; package_rank=1 ;;
      kernel-debug) [[ $with_debug == 1 ]] || continue; package_rank=1 ;;
      packaging) [[ $with_kernel == 1 && $wanted_rank -ge 2 ]] || continue; package_rank=2 ;;
      packaging-install) [[ $with_install == 1 ]] || continue; package_rank=2 ;;
      package) [[ $with_package == 1 || $wanted_rank -ge 2 ]] || continue; package_rank=1 ;;
      *) continue ;;
    esac
    [[ $package_rank -le $wanted_rank ]] || continue
    case "$probe" in
      command) command -v "$name" >/dev/null 2>&1 && continue ;;
      installed)
        [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == "install ok installed" ]] && continue ;;
    esac
    echo "$package"
  done < <(grep -Ev '^[[:space:]]*(#|$)' "$root/tools/packages.txt")
}

mapfile -t need < <(missing_up_to "$rank" "$kernel" "$debug" "$install_test" "$package_build")
if [[ ${#need[@]} -gt 0 ]]; then
  as_root=()
  if [[ "$(id -u)" -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "missing packages: ${need[*]}; you are not root and there is no sudo: install them as root" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "missing packages: ${need[*]} (Debian names); this machine has no apt-get: install them by hand" >&2
    exit 1
  fi
  echo "installing ${need[*]}${as_root:+ through sudo (not root)}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The sanitizer build is one clang build with the address and
# undefined-behaviour sanitizers and the request fuzzer: the sanitized tests
# and the fuzzer share its compiled driver.
purpose_options=()
[[ $purpose != sanitize ]] || purpose_options=(-DVORLAN_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# A build folder made with another compiler starts afresh: CMake itself would
# start it afresh too, but dropping the options given here.
for option in "${purpose_options[@]}" "$@"; do
  [[ "$option" == -DCMAKE_CXX_COMPILER=* ]] || continue
  wanted="${option#*=}"
  cached="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
  if [[ -n "$cached" && "$(command -v "$cached" || true)" != "$(command -v "$wanted" || true)" ]]; then
    echo "$build was configured with $cached: configuring it afresh with $wanted"
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
done

options=()
if [[ $purpose == run || $purpose == kernel || $purpose == kernel-debug || $purpose == package ]]; then
  # The main job does not need the tests; configure them only where every
  # package the test command installs is already there (the tests'
  # configure stops without both kernels' objtool), so a first run installs
  # nothing for them. Said each time, on or off: an earlier command's off
  # must not outlive the install that makes them possible.
  if [[ -z "$(missing_up_to 2 1)" ]]; then options+=(-DVORLAN_TESTS=ON); else options+=(-DVORLAN_TESTS=OFF); fi
else
  options+=(-DVORLAN_TESTS=ON)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${purpose_options[@]}" "${options[@]}" "$@" >/dev/null

# One target, its output kept in a log whose end is shown when it fails.
quiet_build() {
  local target="$1" what="$2" log="$3"
  if ! cmake --build "$build" --target "$target" -j"$(nproc)" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "building $what failed; the whole output is in $log" >&2
    exit 1
  fi
}

if [[ $purpose == kernel || $purpose == kernel-debug ]]; then
  # The virtual machine's scripts build their own targets (tools/vm.sh).
  :
elif [[ $purpose == package ]]; then
  # The driver object (built again when a source changed), then the
  # package, whose path is the one line printed.
  quiet_build vorlan_driver_object "the driver object" "$build/package-build.log"
  exec "$root/packaging/build-deb.sh" "$build"
elif [[ $purpose == run ]]; then
  # Quietly: the main job's own output is what a run is for. The build's
  # output stays in the log, and its end is shown when the build fails.
  quiet_build vorlan_run "the main job" "$build/run-build.log"
else
  cmake --build "$build" -j"$(nproc)"
fi
