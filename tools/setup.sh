#!/usr/bin/env bash
# Installs what the build uses when it is missing (tools/packages.txt), then
# configures and builds out of tree: for `run` only the main job and what it
# needs, for `test` and `sanitize` everything, for `kernel` what the virtual
# machine's run needs (the main job's build, the modules' and the guest's
# packages). The kernel packages are installed for `test` and `kernel` only:
# the test command's kernel entry boots the virtual machine; the packaging
# ones for `test` only, whose packaging entries use them. `package` builds
# the Debian package (packaging/build-deb.sh) with only what that needs: the
# driver object's build and the packaging tools. The kernels' images and
# headers are fetched into BUILD_DIR/kernels (vm/image/fetchKernel.sh),
# never installed; so is the guest's static busybox (tools/unpacked.sh).
# Every name is checked against the system's sources before apt is given
# any, apt adds packages and removes none, and another apt's lock is
# waited for (VORLAN_APT_LOCK_WAIT seconds, 900 unless given).
{
# Bash reads a script as it runs it: the whole of this one is one block, read
# before any of it runs, so that a checkout or commit while it waits for
# another apt's lock, or while it builds, does not change what it does next.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Debian puts the system's own programs (dkms, modinfo, depmod, debootstrap)
# in the sbin folders, which a user's PATH leaves out: looked for there too,
# or a user who is not root is sent through sudo for them at every run.
PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
usage="usage: tools/setup.sh run|test|kernel-test|walk|packaging-install|ci-container|sanitize|tsan|kernel|kernel-debug|package BUILD_DIR [cmake options...]"
if [[ $# -lt 2 ]]; then
  echo "$usage" >&2
  exit 2
fi
arguments=("$@")
purpose="$1"
build="$2"
shift 2
kernel=0
debug=0
install_test=0
package_build=0
test_command=0
container=0
case "$purpose" in
  run) rank=1 ;;
  test) rank=2; kernel=1; test_command=1 ;;
  # The test build's packages, kernels and configure, nothing built: the
  # kernel entries build what they boot themselves (a CI job of the kernel
  # entries alone, tools/test.sh under VORLAN_TEST_SETUP=kernel-test).
  kernel-test) rank=2; kernel=1 ;;
  # The same, then only the test binary built: CI's walk of every failure
  # (tools/walk.sh) runs nothing else.
  walk) rank=2; kernel=1 ;;
  # The test build, with the install test's packages as well.
  packaging-install) rank=2; kernel=1; install_test=1; test_command=1 ;;
  # The rehearsal of the hosted CI in a container engine
  # (tools/ciContainer.sh): the engine and what makes its image, with the
  # test build's packages and configure under its entry (tools/test.sh -L
  # ci-container), nothing built here: the jobs build in the container.
  ci-container) rank=2; kernel=1; container=1 ;;
  sanitize) rank=3 ;;
  # The thread-sanitizer build (tools/tsan.sh): the tests' packages, no
  # kernel, and only its test binary built.
  tsan) rank=2 ;;
  kernel) rank=1; kernel=1 ;;
  kernel-debug) rank=1; kernel=1; debug=1 ;;
  package) rank=1; package_build=1 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
# CMake and make build from the tree into the build folder, and neither
# takes a few characters in a path; the modules and the debug kernel are
# built by Kbuild in the build folder, which takes fewer still
# (tools/buildPath.sh). Said before anything is installed, fetched or built.
"$root/tools/buildPath.sh" build tools/setup.sh "clone the tree where its path has none of them, and give a build folder where it has none" "$root" "$build" ||
  exit 1
if [[ $kernel == 1 ]]; then
  "$root/tools/buildPath.sh" kernel tools/setup.sh "clone the tree where its path has none of them (tools/test.sh and tools/run.sh --kernel build in the clone's build/), or give tools/vm.sh and tools/modules.sh a build folder elsewhere (VORLAN_BUILD_DIR=/elsewhere/build tools/vm.sh; tools/modules.sh [--kernel K] /elsewhere/build)" "$build" ||
    exit 1
fi
# The build folder, or where it is to be made, is one the user can write
# to: checked before anything is installed. It is this command's alone
# while it runs (or its caller's, which ran it): another command on it
# waits (tools/buildLock.sh).
. "$root/tools/buildLock.sh"
build_lock tools/setup.sh "$build" "give a build folder you can write to"

# Whether a tools/packages.txt role is wanted for everything up to the given
# rank, with the kernel ones when the third argument is 1, the debug
# kernel's when the fourth is, the install test's when the fifth is, the
# package's build's when the sixth is (the tests' build needs those too),
# the test command's own entries' when the seventh is (the sanitizer build
# needs those too), the CI rehearsal's when the eighth is.
role_rank() {
  local role="$1" wanted_rank="$2" with_kernel="${3:-0}" with_debug="${4:-0}" with_install="${5:-0}" with_package="${6:-0}"
  local with_command="${7:-0}" with_container="${8:-0}"
  local package_rank
  case "$role" in
    run) package_rank=1 ;; test) package_rank=2 ;; sanitize) package_rank=3 ;;
    kernel) [[ $with_kernel == 1 ]] || return 1; package_rank=1 ;;
    kernel-debug) [[ $with_debug == 1 ]] || return 1; package_rank=1 ;;
    packaging) [[ $with_kernel == 1 && $wanted_rank -ge 2 ]] || return 1; package_rank=2 ;;
    packaging-install) [[ $with_install == 1 ]] || return 1; package_rank=2 ;;
    ci-container) [[ $with_container == 1 ]] || return 1; package_rank=1 ;;
    package) [[ $with_package == 1 || $wanted_rank -ge 2 ]] || return 1; package_rank=1 ;;
    test-command) [[ $with_command == 1 || $wanted_rank -ge 3 ]] || return 1; package_rank=2 ;;
    *) return 1 ;;
  esac
  [[ $package_rank -le $wanted_rank ]]
}

# The entries of tools/packages.txt: package, role, probe and its name.
entries() { grep -Ev '^[[:space:]]*(#|$)' "$root/tools/packages.txt"; }

# Packages missing for what the arguments of role_rank after the role ask
# for, each once with the role of its first entry ("package role" a line):
# a fetched kernel's headers and the kbuild entry may need the same kbuild.
# Fetched entries are never installed (fetched_up_to).
missing_up_to() { missing_entries "$@" | awk '!seen[$1]++'; }
missing_entries() {
  local package role probe name
  while read -r package role probe name; do
    role_rank "$role" "$@" || continue
    case "$probe" in
      command) command -v "$name" >/dev/null 2>&1 && continue ;;
      installed)
        [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == "install ok installed" ]] && continue ;;
      # Never installed: fetched into the build folder (unpacked_up_to).
      unpacked) continue ;;
      fetched)
        # What the kernel's headers need installed (its kbuild, its
        # compiler), each missing one; the headers themselves are fetched.
        # Nothing where the kernels are not fetched (kernels_lacking).
        [[ $kernels_lacking == 0 ]] || continue
        local dependency
        for dependency in $(kernel_of "$name" | cut -d' ' -f4-); do
          installed_as "$dependency" || echo "$dependency $role"
        done
        continue ;;
      kbuild)
        # The kbuild of the release the metapackage names, at its version:
        # the distribution's own kernel's, whichever release that is.
        local kbuild
        kbuild="$(kernel_of "$name" | tr ' ' '\n' | grep -m 1 '^linux-kbuild-' || true)"
        if [[ -z $kbuild ]]; then
          # No such kernel in the sources: checked (check_names), never
          # given to apt.
          echo "kbuild-of:$name $role"
        else
          installed_as "$kbuild" || echo "$kbuild $role"
        fi
        continue ;;
    esac
    echo "$package $role"
  done < <(entries)
}

# Whether NAME (at VERSION, if NAME=VERSION) is installed.
installed_as() {
  local got
  got="$(dpkg-query -W -f='${Status} ${Version}' "${1%%=*}" 2>/dev/null || true)"
  if [[ $1 == *=* ]]; then
    [[ $got == "install ok installed ${1#*=}" ]]
  else
    [[ $got == "install ok installed "* ]]
  fi
}

# A kernel of the system's sources, from its headers' metapackage
# (linux-headers-amd64): "release version common-package dependency..." on
# one line, or nothing when the sources lack it. The dependencies are what
# the release's headers package needs besides its common headers and its
# image: its kbuild (pinned to the headers' version, the programs built with
# them) and its compiler. They are installed; the headers and the image
# never are, since Debian's 6.12 headers depend on the image, which would
# put a kernel in /boot and its initramfs build on every run.
kernel_of() {
  local metapackage="$1" depends headers version group name common="" dependencies=()
  sources_read "$metapackage"
  [[ ${sources[$metapackage]:-} == 1 ]] || return 0
  IFS=$'\t' read -r version depends <<<"${stanzas[$metapackage]}"
  headers="${depends%%[ ,]*}"
  [[ $headers == linux-headers-?* && -n $version ]] || return 0
  sources_read "$headers=$version"
  [[ ${sources[$headers=$version]:-} == 1 ]] || return 0
  IFS=$'\t' read -r version depends <<<"${stanzas[$headers=$version]}"
  local IFS=','
  for group in $depends; do
    [[ $group != *linux-image-* ]] || continue
    name="${group# }"
    name="${name%% *}"
    case "$name" in
      linux-headers-*-common) common="$name" ;;
      linux-kbuild-*) dependencies+=("$name=$version") ;;
      ?*) dependencies+=("$name") ;;
    esac
  done
  [[ -n $common ]] || return 0
  IFS=' '
  echo "${headers#linux-headers-} $version $common ${dependencies[*]}"
}

# The fetched entries wanted: "image-package role headers-package" a line.
fetched_up_to() {
  local package role probe name
  [[ $kernels_lacking == 0 ]] || return 0
  while read -r package role probe name; do
    role_rank "$role" "$@" || continue
    [[ $probe == fetched ]] && echo "$package $role $name"
  done < <(entries)
}

# The unpacked entries wanted whose program is neither a static one on the
# PATH nor unpacked into the build folder yet: "package role" a line.
unpacked_up_to() {
  local package role probe name
  while read -r package role probe name; do
    role_rank "$role" "$@" || continue
    [[ $probe == unpacked ]] || continue
    "$root/tools/unpacked.sh" find "$build" "$name" >/dev/null || echo "$package $role"
  done < <(entries)
}

# What needs a role's packages, in words.
role_words() {
  case "$1" in
    run) echo "the main job (tools/run.sh) and every other build" ;;
    test) echo "the tests (tools/test.sh)" ;;
    sanitize) echo "the sanitizer build (tools/test.sh --sanitize)" ;;
    kernel) echo "the virtual machine (tools/test.sh's kernel entry, tools/run.sh --kernel, tools/vm.sh)" ;;
    kernel-debug) echo "the debug kernel (tools/debugkernel.sh)" ;;
    packaging) echo "the test command's package checks (tools/test.sh)" ;;
    packaging-install) echo "the install test (tools/test.sh -L packaging-install)" ;;
    ci-container) echo "the rehearsal of the hosted CI in a container engine (tools/ciContainer.sh)" ;;
    package) echo "the driver object's objtool: the Debian package's build (tools/setup.sh package) and the tests' build" ;;
    *) echo "$1" ;;
  esac
}

# Whether apt can install NAME as itself: a package of the system's sources
# under that very name. apt-get reads a name it does not have as a pattern
# (linux-kbuild-6.1 on Debian 13 installed nine linux-kbuild-6.12.*), so
# no name reaches it unchecked. NAME may carry =VERSION.
in_sources() {
  sources_read "$1"
  [[ ${sources[$1]} == 1 ]]
}
# What the package lists say of names, read for all of them in one look-up
# (each apt-cache run reads the whole cache: seconds on a busy machine, and a
# fresh machine's set-up asks about some forty names), kept until an
# apt-get update: sources[NAME] 1 when the lists have NAME (NAME=VERSION at
# that version) as itself, else 0; stanzas[NAME] its "version<tab>depends".
# A name the lists lack is read by apt as a pattern, which may show other
# packages: only a stanza of the very name asked for counts.
declare -A sources=() stanzas=()
sources_read() { # NAME[=VERSION]...
  local name asked=() package version depends
  for name in "$@"; do [[ -n ${sources[$name]:-} ]] || asked+=("$name"); done
  [[ ${#asked[@]} -gt 0 ]] || return 0
  for name in "${asked[@]}"; do sources[$name]=0; done
  while IFS=$'\t' read -r package version depends; do
    for name in "$package" "$package=$version"; do
      [[ ${sources[$name]:-} == 0 && -z ${stanzas[$name]:-} ]] || continue
      sources[$name]=1
      stanzas[$name]="$version"$'\t'"$depends"
    done
  done < <(apt-cache show --no-all-versions -- "${asked[@]}" 2>/dev/null |
    awk '/^Package: /{p = substr($0, 10)} /^Version: /{v = substr($0, 10)} /^Depends: /{d = substr($0, 10)}
      /^$/ {if (p != "") print p "\t" v "\t" d; p = v = d = ""} END {if (p != "") print p "\t" v "\t" d}')
}
# Forgotten when the lists are brought up to date.
sources_forget() { sources=(); stanzas=(); }

# How long another package manager's lock is waited for (a fresh machine's
# daily apt run, another clone's first command): seconds, or a number with
# s, m or h. Read before anything else: apt and the waiting loop take
# seconds only, and bash reads "2m" as a number of a base it has not got.
lock_wait="${VORLAN_APT_LOCK_WAIT:-900}"
if [[ $lock_wait =~ ^([0-9]{1,7})([smh]?)$ ]]; then
  case "${BASH_REMATCH[2]}" in
    m) lock_wait=$((10#${BASH_REMATCH[1]} * 60)) ;;
    h) lock_wait=$((10#${BASH_REMATCH[1]} * 3600)) ;;
    *) lock_wait=$((10#${BASH_REMATCH[1]})) ;;
  esac
else
  echo "tools/setup.sh: VORLAN_APT_LOCK_WAIT is '$lock_wait', which is no time to wait for another package manager's lock: give seconds (900) or a number with s, m or h (15m)" >&2
  exit 2
fi
# apt-get as root: as it is when you are root, else through sudo, asked
# about the very program it will run (apt-get --version, run without a
# password: sudo's rules name programs), never `sudo -v`, which wants a
# password whenever any of your rules does: Debian's cloud images make their
# first user so, allowed everything without a password and in group sudo,
# which wants one, and give that user no password. A rule may allow apt-get
# alone: then apt-get is run without env to set its frontend. A password is
# asked for only at a terminal, after a line saying what for; a refusal is
# one line, with what to have run, since sudo's own words would say only
# that it refused.
as_root=()
apt_as_root=(env DEBIAN_FRONTEND=noninteractive apt-get)
root_checked=0
# What an administrator is asked to run: the first need_root's command.
root_command=""
need_root() { # WHAT COMMAND
  local what="$1" command="$2" form said
  local forms=("env DEBIAN_FRONTEND=noninteractive apt-get" apt-get)
  [[ $root_checked == 0 ]] || return 0
  root_checked=1
  root_command="$command"
  [[ "$(id -u)" -ne 0 ]] || return 0
  if ! command -v sudo >/dev/null 2>&1; then
    echo "tools/setup.sh: $what; you are not root and there is no sudo: as root, run: $command" >&2
    exit 1
  fi
  as_root=(sudo)
  for form in "${forms[@]}"; do
    # shellcheck disable=SC2086
    if sudo -n -- $form --version >/dev/null 2>&1 </dev/null; then
      # shellcheck disable=SC2206
      apt_as_root=(sudo -n -- $form)
      return 0
    fi
  done
  # sudo wants a password: asked for where there is a terminal to ask at
  # (sudo reads it from the controlling terminal, not from stdin).
  # A terminal helps only a user whom sudo lets run commands with a
  # password, which sudo does not tell without one: Debian's own rule is
  # group sudo's (Ubuntu's admin's, other systems' wheel's).
  if ! { : </dev/tty; } 2>/dev/null; then
    local terminal=""
    [[ " $(id -nG 2>/dev/null) " != *" "@(sudo|admin|wheel)" "* ]] || terminal=" (or run this at a terminal, where sudo asks for your password)"
    echo "tools/setup.sh: $what; you are not root and sudo does not let you run apt-get as root without a password (sudo -n apt-get), which there is no terminal to ask for: have an administrator run, as root: $command$terminal" >&2
    exit 1
  fi
  echo "tools/setup.sh: sudo asks for your password, to run apt-get as root ($what)" >&2
  # sudo's words are shown as they come (its "Sorry, try again" between
  # the prompts), and kept to tell a mistyped password from a refusal.
  said="$(mktemp)"
  if ! sudo -- apt-get --version 2> >(tee "$said" >&2) >/dev/null </dev/null; then
    wait $! 2>/dev/null || true
    if grep -q 'incorrect password' "$said"; then
      rm -f "$said"
      echo "tools/setup.sh: sudo was not given your password (its words above): nothing was installed; run this again and type the password you log in with" >&2
    else
      rm -f "$said"
      echo "tools/setup.sh: $what; you are not root and sudo did not let you run apt-get as root: have an administrator run, as root: $command (or give you sudo rights for apt-get)" >&2
    fi
    exit 1
  fi
  wait $! 2>/dev/null || true
  rm -f "$said"
  # The password given, sudo runs what it allows without asking again.
  for form in "${forms[@]}"; do
    # shellcheck disable=SC2086
    if sudo -n -- $form --version >/dev/null 2>&1 </dev/null; then
      # shellcheck disable=SC2206
      apt_as_root=(sudo -- $form)
      return 0
    fi
  done
  apt_as_root=(sudo -- apt-get)
}
# A refusal of sudo's after all (a rule that lets you list apt-get without a
# password but wants one to run it): sudo exits 1, apt-get 100.
refused_by_sudo() { # STATUS
  [[ $1 == 1 && ${#as_root[@]} -gt 0 ]] || return 0
  echo "tools/setup.sh: sudo did not run apt-get as root (its words above): have an administrator run, as root: ${root_command:-apt-get update}, or run this at a terminal, where sudo can ask for a password" >&2
  exit 1
}
# The package lists brought up to date. apt-get update does not wait for
# the lists' lock (DPkg::Lock::Timeout is dpkg's only): it is tried again
# while another apt holds it, with one line saying so.
updated=0
# Set when this command ran again after bringing the lists up to date.
[[ ${VORLAN_SETUP_LISTS_UPDATED:-} != 1 ]] || updated=1
unset VORLAN_SETUP_LISTS_UPDATED
# Set (for fetch_kernel) when this command runs again because the lists
# changed under its fetch.
lists_changed="${VORLAN_SETUP_LISTS_CHANGED:-}"
unset VORLAN_SETUP_LISTS_CHANGED
apt_update() {
  local started=$SECONDS said="" errors status
  [[ $updated == 0 ]] || return 0
  updated=1
  while :; do
    status=0
    errors="$("${apt_as_root[@]}" -qq -o DPkg::Lock::Timeout="$lock_wait" update 2>&1 >/dev/null </dev/null)" || status=$?
    if [[ $status == 0 ]]; then
      sources_forget
      sources_prefill
      return 0
    fi
    if [[ $status == 1 ]]; then
      echo "$errors" >&2
      refused_by_sudo "$status"
    fi
    if [[ $errors != *"Could not get lock"* || $((SECONDS - started)) -ge $lock_wait ]]; then
      echo "$errors" >&2
      echo "tools/setup.sh: apt-get update failed${said:+ (after waiting $((SECONDS - started)) s for the lock)}" >&2
      exit 1
    fi
    if [[ -z $said ]]; then
      echo "tools/setup.sh: another package manager holds the package lists' lock: waiting up to $lock_wait s ($(grep -m1 'Could not get lock' <<<"$errors" | sed 's/^E: //'))" >&2
      said=1
    fi
    sleep 3
  done
}
# apt-get install of names checked first. apt speaks for itself: what it
# adds and each step of the install, as it comes (a fresh machine's install
# takes minutes; awk would hold its lines back in its buffers). dpkg's lock
# is waited for by apt itself, which says so again and again: its first
# waiting line becomes one of ours, the others go.
# Only what the build uses (tools/packages.txt names what it needs of what a
# package recommends): a package's Recommends brought 6.1's headers into
# /usr/src (dkms) and a desktop's libraries (qemu's GUI). Nothing removed:
# apt stops instead of removing a package that conflicts with one it adds
# (busybox-static installed removed busybox, and the initramfs of the
# machine's own kernel was built again without it). The administrator's
# line says the same.
install_options=(--no-install-recommends --no-remove)
apt_install() {
  local status
  "${apt_as_root[@]}" -q -y "${install_options[@]}" -o DPkg::Lock::Timeout="$lock_wait" install -- "$@" </dev/null | {
    local line said=""
    while IFS= read -r line || [[ -n $line ]]; do
      if [[ $line == "Waiting for cache lock"* ]]; then
        if [[ -z $said ]]; then
          line="${line#Waiting for cache lock: }"
          echo "tools/setup.sh: another package manager holds dpkg's lock: waiting up to $lock_wait s (${line%...})" >&2
          said=1
        fi
        continue
      fi
      printf '%s\n' "$line"
    done
  } || status=$?
  [[ ${status:-0} == 0 ]] || { refused_by_sudo "$status"; exit "$status"; }
}

# Every row's name and the kernels its metapackages name, read in two
# look-ups before anything asks about one of them (many of the asking is in
# subshells, whose reads would not be kept).
sources_prefill() {
  local metapackages=() metapackage version depends headers=()
  mapfile -t metapackages < <(entries | awk '$3 == "fetched" || $3 == "kbuild" { print $4 }')
  # shellcheck disable=SC2046
  sources_read $(entries | awk '$3 != "kbuild" { print $1 }') "${metapackages[@]}"
  for metapackage in "${metapackages[@]}"; do
    [[ ${sources[$metapackage]} == 1 ]] || continue
    IFS=$'\t' read -r version depends <<<"${stanzas[$metapackage]}"
    [[ ${depends%%[ ,]*} != linux-headers-?* ]] || headers+=("${depends%%[ ,]*}=$version")
  done
  [[ ${#headers[@]} == 0 ]] || sources_read "${headers[@]}"
}
sources_prefill
# Set where the system's sources lack what the tests need of Debian 12's
# kernels (below): then nothing is fetched for them.
kernels_lacking=0
mapfile -t need < <(missing_up_to "$rank" "$kernel" "$debug" "$install_test" "$package_build" "$test_command" "$container")
fetch=()
# The debug kernel boots a kernel of its own build: no stock image.
[[ $debug == 1 ]] || mapfile -t fetch < <(fetched_up_to "$rank" "$kernel" "$debug" "$install_test" "$package_build" "$test_command" "$container")
mapfile -t unpack < <(unpacked_up_to "$rank" "$kernel" "$debug" "$install_test" "$package_build" "$test_command" "$container")
if [[ ${#need[@]} -gt 0 || ${#fetch[@]} -gt 0 || ${#unpack[@]} -gt 0 ]] && ! command -v apt-get >/dev/null 2>&1; then
  echo "tools/setup.sh: this machine has no apt-get: install by hand (Debian names) ${need[*]%% *}" >&2
  exit 1
fi
names_of_need() {
  names=()
  for entry in "${need[@]}"; do names+=("${entry%% *}"); done
}
names_of_need
if [[ ${#need[@]} -gt 0 ]]; then
  # What an administrator is asked to install: only names the lists have
  # as themselves (apt reads any other as a pattern: linux-kbuild-6.1 on
  # Debian 13 is nine linux-kbuild-6.12.*); the rest are said apart.
  known=() unknown=()
  sources_read "${names[@]#kbuild-of:}"
  for name in "${names[@]}"; do
    if [[ $name != kbuild-of:* ]] && in_sources "$name"; then known+=("$name"); else unknown+=("${name#kbuild-of:}"); fi
  done
  need_root "missing packages: ${names[*]#kbuild-of:}" "apt-get update && apt-get install ${install_options[*]} ${known[*]}${unknown[*]:+ (and what these name, which the package lists here lack: ${unknown[*]})}"
  echo "tools/setup.sh: missing ${names[*]}: looked for in the system's sources first${as_root:+ (apt-get update through sudo: not root)}"
  apt_update
  # The lists brought up to date may name another upload of a kernel, and
  # so other dependencies of its headers.
  mapfile -t need < <(missing_up_to "$rank" "$kernel" "$debug" "$install_test" "$package_build" "$test_command" "$container")
  names_of_need
fi
# Every name given to apt, and every kernel to fetch (its image's and its
# headers' metapackages), is checked against the system's sources before
# anything is installed: one line for each missing one, naming what needs
# it, and nothing installed.
# For the tests, kernels and the objtool's kbuild that the sources lack stop
# nothing: the rest is installed, and the entries that need what is lacking
# skip, saying why (lacking, "name role" a line).
# A fetched kernel of a series (linux-headers-6.12-amd64, which Debian 12
# ships beside its own 6.1) that the sources lack, where another fetched
# entry's kernel is already of that series and flavour (Debian 13's own
# linux-headers-amd64 names its 6.12), is that one: nothing is lacking
# (covered, its entries).
absent=0
absent_roles=" "
skippable=" "
case "$purpose" in test | kernel-test | sanitize | packaging-install | ci-container) skippable=" kernel package " ;; esac
lacking=()
covered=()
covered_by() { # HEADERS-METAPACKAGE: the fetched entry whose kernel is of its series
  local series entry other release
  [[ $1 =~ ^linux-headers-([0-9]+\.[0-9]+)-([a-z0-9-]+)$ ]] || return 1
  series="${BASH_REMATCH[1]}"
  for entry in "${fetch[@]}"; do
    other="${entry##* }"
    [[ $other != "$1" ]] || continue
    release="$(kernel_of "$other" | cut -d' ' -f1)"
    [[ $release == "$series".*-"${BASH_REMATCH[2]}" ]] && { echo "$other ($release)"; return 0; }
  done
  return 1
}
check_names() {
  local entry package role headers name shown
  lacking=()
  covered=()
  for entry in "${need[@]}" "${fetch[@]}" "${unpack[@]}"; do
    read -r package role headers <<<"$entry"
    # Covered by the lists as they are: no update asked for it (on Debian
    # 13 every run would ask root for one).
    if [[ -n $headers ]] && ! in_sources "$headers" && covered_by "$headers" >/dev/null; then
      covered+=("$entry")
      continue
    fi
    for name in "$package" $headers; do
      [[ $name != kbuild-of:* ]] && in_sources "$name" && continue
      if [[ $updated == 0 ]]; then
        need_root "checking ${name#kbuild-of:} in the system's sources needs package lists brought up to date" "apt-get update"
        apt_update
        [[ $name != kbuild-of:* ]] && in_sources "$name" && continue
      fi
      if [[ -n $headers ]] && covered_by "$headers" >/dev/null; then
        covered+=("$entry")
        break
      fi
      if [[ $skippable == *" $role "* ]]; then
        lacking+=("$name $role")
        continue
      fi
      shown="$(shown_name "$name")"
      echo "tools/setup.sh: $shown is not a package of this system's sources; needed by $(role_words "$role") (tools/packages.txt: $role)" >&2
      absent=1
      absent_roles+="$role "
    done
  done
}
# A name as said: the kbuild of a metapackage's kernel that the sources
# lack is said as the metapackage.
shown_name() { if [[ $1 == kbuild-of:* ]]; then echo "${1#kbuild-of:}"; else echo "$1"; fi; }
# The fetched entries less those another covers.
drop_covered() {
  local entry kept=()
  [[ ${#covered[@]} -gt 0 ]] || return 0
  for entry in "${fetch[@]}"; do
    [[ " ${covered[*]} " == *" $entry "* ]] || kept+=("$entry")
  done
  fetch=("${kept[@]}")
}
was_updated=$updated
check_names
if [[ $absent == 0 && $was_updated == 0 && $updated == 1 ]]; then
  mapfile -t need < <(missing_up_to "$rank" "$kernel" "$debug" "$install_test" "$package_build" "$test_command" "$container")
  names_of_need
  check_names
fi
drop_covered
system="$( (. /etc/os-release && echo "${PRETTY_NAME:-this system}") 2>/dev/null || echo "this system")"
# Why the entries that need what the sources lack skip: the kernels' reason
# is left in the build folder for them (vm/image/kernelsSkip.sh), the
# driver object's goes to its configure.
kernels_reason=""
object_reason=""
if [[ $absent == 0 && ${#lacking[@]} -gt 0 ]]; then
  lacking_names() { local entry; for entry in "${lacking[@]}"; do [[ $entry != *" $1" ]] || shown_name "${entry% *}"; done | sort -u | paste -sd' '; }
  elsewhere="on Debian 12 or 13, or in a root of either (docs/packaging.md, \"Building on another Debian\")"
  if [[ -n "$(lacking_names kernel)" ]]; then
    kernels_reason="$system has no $(lacking_names kernel) (tools/packages.txt: kernel): the virtual machine boots the kernels a Debian system's sources ship, fetched from them; run it $elsewhere"
    kernels_lacking=1
    fetch=()
    unpack=()
  fi
  [[ -z "$(lacking_names package)" ]] ||
    object_reason="$system has no $(lacking_names package) (tools/packages.txt: package), whose objtool annotates the driver object for the distribution's own kernel: the shipped object and its package are built $elsewhere"
  echo "tools/setup.sh: $system lacks $(printf '%s\n' "${lacking[@]% *}" | sed 's/^kbuild-of://' | sort -u | paste -sd' '): the tests that need them skip, saying why; the rest is installed"
  mapfile -t need < <(missing_up_to "$rank" "$kernel" "$debug" "$install_test" "$package_build" "$test_command" "$container" |
    awk 'NR == FNR { lacking[$1]; next } !($1 in lacking)' <(printf '%s\n' "${lacking[@]}") -)
  names_of_need
fi
if [[ $absent == 1 ]]; then
  advice="docs/commands.md, \"Which systems\", says what runs where"
  if [[ $absent_roles == *" package "* || $absent_roles == *" kernel "* ]]; then
    advice="tools/setup.sh $purpose needs a Debian system's kernel packages (Debian 12 or 13: its own kernel's objtool annotates the driver object, and the virtual machine boots the kernels it ships): run it on such a machine, or in a root of one (docs/packaging.md, \"Building on another Debian\"); $advice"
  fi
  echo "tools/setup.sh: nothing was installed: $system lacks what is named above; $advice" >&2
  exit 1
fi
# No kernel is ever installed into /boot, and no package removed, whatever
# a package depends on or conflicts with: what apt would do is simulated
# first (no root needed), and a linux-image-* it would install, or any
# package it would remove, stops the command before anything changes, in
# one line naming the package that brings it. The simulation is without
# --no-remove, so that apt names what it would remove.
simulated() { # WORD NAME...: the packages apt would install (Inst) or remove (Remv)
  local word="$1"
  shift
  apt-get -s -q "${install_options[0]}" -o Debug::NoLocking=1 install -- "$@" 2>/dev/null |
    sed -n "s/^$word \\([^ ]*\\).*/\\1/p" | sort -u
}
images_pulled() { simulated Inst "$@" | grep '^linux-image-' || true; }
removals() { simulated Remv "$@"; }
# The name of NAMES whose install alone does what the check (a function)
# finds, with what it found ("name what..."); all the names when none does
# alone.
culprit() { # CHECK NAME...
  local check="$1" name found
  shift
  for name in "$@"; do
    found="$("$check" "$name" | paste -sd' ')"
    [[ -z $found ]] || { echo "$name $found"; return 0; }
  done
  echo "$* $("$check" "$@" | paste -sd' ')"
}
if [[ ${#need[@]} -gt 0 ]]; then
  simulation="$(apt-get -s -q "${install_options[0]}" -o Debug::NoLocking=1 install -- "${names[@]}" 2>/dev/null || true)"
  if grep -q '^Remv ' <<<"$simulation"; then
    read -r name removed <<<"$(culprit removals "${names[@]}")"
    [[ -n $removed ]] || removed="$(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$simulation" | paste -sd' ')"
    echo "tools/setup.sh: installing $name would remove $removed, which this machine has (apt-get install -s says so): these commands never remove a package, so nothing was installed or removed (tools/packages.txt)" >&2
    exit 1
  fi
  if grep -q '^Inst linux-image-' <<<"$simulation"; then
    read -r name pulled <<<"$(culprit images_pulled "${names[@]}")"
    echo "tools/setup.sh: installing $name would install the kernel $pulled into /boot: nothing was installed (tools/packages.txt)" >&2
    exit 1
  fi
fi
if [[ ${#need[@]} -gt 0 ]]; then
  echo "tools/setup.sh: installing ${names[*]}${as_root:+ through sudo (not root)}: packages are only added (apt-get ${install_options[*]}), none removed, and nothing under /boot changes"
  apt_install "${names[@]}"
fi

# The guest's kernels: the release the headers' metapackage names in the
# system's sources, fetched at that exact version into BUILD_DIR/kernels
# (vm/image/fetchKernel.sh: downloaded by you, unpacked, never installed).
fetch_kernel() { # IMAGE-PACKAGE ROLE HEADERS-METAPACKAGE
  local metapackage="$3" release version common dependencies
  read -r release version common dependencies <<<"$(kernel_of "$metapackage")"
  if [[ -z $common ]]; then
    echo "tools/setup.sh: $metapackage names no kernel headers of this system's sources with their common headers (tools/packages.txt: $1)" >&2
    exit 1
  fi
  local status=0
  "$root/vm/image/fetchKernel.sh" "$build/kernels" "$release" "$version" "$common" || status=$?
  [[ $status != 0 ]] || return 0
  # Another apt-get update (the daily one, another clone's command) brought
  # the lists up to date after this command read the release from them:
  # they may name another release now, whose headers want their own
  # kbuild. The command runs again once on the new lists; lists that change
  # under it again are said, with the cure.
  if [[ $status == 4 ]]; then
    if [[ $lists_changed == 1 ]]; then
      echo "tools/setup.sh: the package lists changed again while $metapackage's kernel was fetched (another apt-get update ran meanwhile): run this again once it is done" >&2
      exit 1
    fi
    echo "tools/setup.sh: the package lists changed since $metapackage was read from them (they named $release at $version): reading them again and fetching the release they name now"
    VORLAN_SETUP_LISTS_CHANGED=1 VORLAN_SETUP_LISTS_UPDATED="$updated" exec "$root/tools/setup.sh" "${arguments[@]}"
  fi
  # The lists name an upload the mirror no longer has (Debian's security
  # suite keeps the newest kernel only): brought up to date once, and the
  # command run again, since they may now name another release, whose
  # headers want their own kbuild.
  [[ $status == 3 ]] || exit "$status"
  if [[ $updated == 1 ]]; then
    echo "tools/setup.sh: the package lists were brought up to date during this command, and still name a package the mirror no longer has: the mirror is being updated itself; run this again later" >&2
    exit 1
  fi
  if [[ "$(id -u)" -ne 0 ]] && ! command -v sudo >/dev/null 2>&1; then
    echo "tools/setup.sh: this machine's package lists are older than its mirror, and you are not root and there is no sudo: as root, apt-get update (sudo apt-get update) brings them up to date; then run this again" >&2
    exit 1
  fi
  need_root "this machine's package lists are older than its mirror" "apt-get update; then run this again"
  echo "tools/setup.sh: the package lists are older than the mirror: bringing them up to date${as_root:+ (apt-get update through sudo: not root)} and fetching again"
  apt_update
  VORLAN_SETUP_LISTS_UPDATED=1 exec "$root/tools/setup.sh" "${arguments[@]}"
}
for entry in "${fetch[@]}"; do
  # shellcheck disable=SC2086
  fetch_kernel $entry
done
# The static programs taken from packages never installed
# (tools/unpacked.sh): a package that conflicts with one a Debian machine
# has would remove it.
for entry in "${unpack[@]}"; do
  read -r package role <<<"$entry"
  name="$(entries | awk -v package="$package" '$1 == package && $3 == "unpacked" { print $4; exit }')"
  echo "tools/setup.sh: $package, for its static $name, is not installed (a package that conflicts with one this machine has would remove it): it is downloaded and unpacked into $build/unpacked"
  status=0
  "$root/tools/unpacked.sh" fetch "$build" "$package" "$name" || status=$?
  [[ $status != 0 ]] || continue
  # As for the kernels: the lists name an upload the mirror no longer has.
  [[ $status == 3 && $updated == 0 ]] || exit 1
  need_root "this machine's package lists are older than its mirror" "apt-get update; then run this again"
  echo "tools/setup.sh: the package lists are older than the mirror: bringing them up to date${as_root:+ (apt-get update through sudo: not root)} and fetching again"
  apt_update
  "$root/tools/unpacked.sh" fetch "$build" "$package" "$name"
done
if [[ $kernel == 1 ]]; then
  if [[ -n $kernels_reason ]]; then
    mkdir -p "$build"
    echo "$kernels_reason" >"$build/kernels.unavailable"
  else
    rm -f "$build/kernels.unavailable"
  fi
fi

# The sanitizer build is one clang build with the address and
# undefined-behaviour sanitizers and the request fuzzer: the sanitized tests
# and the fuzzer share its compiled driver.
purpose_options=()
[[ $purpose != sanitize ]] || purpose_options=(-DVORLAN_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
# The thread sanitizer is GCC's (its runtime a shared library, so the
# driver's own allocation operators stay in force).
[[ $purpose != tsan ]] || purpose_options=(-DVORLAN_TSAN=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)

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
# The objtool that annotates the shipped object: the kbuild of the release
# the system's own kernel's headers name (tools/packages.txt's kbuild row),
# named to the configure so that another kbuild installed beside it (a
# newer series' for the virtual machine) is never taken for it.
kbuild_headers="$(entries | awk '$3 == "kbuild" { print $4; exit }')"
if [[ -n $kbuild_headers && -z $object_reason ]]; then
  kbuild="$(kernel_of "$kbuild_headers" | tr ' ' '\n' | grep -m 1 '^linux-kbuild-' || true)"
  kbuild="${kbuild%%=*}"
  [[ -z $kbuild || ! -x /usr/lib/$kbuild/tools/objtool/objtool ]] || options+=("-DVORLAN_OBJTOOL=/usr/lib/$kbuild/tools/objtool/objtool")
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${purpose_options[@]}" "${options[@]}" \
  -DVORLAN_SHIPPED_OBJECT_UNAVAILABLE="$object_reason" "$@" >/dev/null

# One target, its output kept in a log whose end is shown when it fails.
quiet_build() {
  local target="$1" what="$2" log="$3"
  if ! cmake --build "$build" --target "$target" -j"$(nproc)" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "building $what failed; the whole output is in $log" >&2
    exit 1
  fi
}

if [[ $purpose == kernel || $purpose == kernel-debug || $purpose == kernel-test || $purpose == ci-container ]]; then
  # The virtual machine's scripts build their own targets (tools/vm.sh).
  :
elif [[ $purpose == package ]]; then
  # The driver object (built again when a source changed), then the
  # package, whose path is the one line printed.
  quiet_build vorlan_driver_object "the driver object" "$build/package-build.log"
  exec "$root/packaging/build-deb.sh" "$build"
elif [[ $purpose == tsan || $purpose == walk ]]; then
  # Only the test binary: nothing else is run there (the thread
  # sanitizer's holds only the threaded tests).
  cmake --build "$build" --target vorlan_tests -j"$(nproc)"
elif [[ $purpose == run ]]; then
  # Quietly: the main job's own output is what a run is for. The build's
  # output stays in the log, and its end is shown when the build fails.
  quiet_build vorlan_run "the main job" "$build/run-build.log"
else
  cmake --build "$build" -j"$(nproc)"
fi
# Never past the block: bash would read on from its offset in the file as
# it is then, which an edit during the run has rewritten.
exit
}
