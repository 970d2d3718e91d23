#!/usr/bin/env bash
# Prints the guest kernel's image, or with --headers its build tree (the one
# the modules are built against), or with --release its release: one of
# Debian's stock kernels that tools/setup.sh fetched into the build folder,
# its image and headers unpacked from their packages, never installed
# (BUILD_DIR/kernels/<release>/boot/vmlinuz-<release> and
# BUILD_DIR/kernels/<release>/usr/src/linux-headers-<release>): this
# machine's /boot is not the guest's, nor its /usr/src the guest's headers.
#
#   vm/image/kernel.sh [--headers | --release] [KERNEL]
#   vm/image/kernel.sh --list
#
# --list: the series of this distribution's kernels fetched here, oldest
# (its own) first, one a line: what the kernel entry builds for and boots.
#
# KERNEL: a release (6.12.118+deb12-amd64), an image (a path ending in
# vmlinuz-<release>), or a series of one distribution: 6.12-deb13 is the
# newest release of 6.12 that Debian 13 ships, fetched here (each fetched
# tree records the distribution whose sources served it; a release's own
# +debNN says it too). A series alone (6.1, 6.12) is this system's
# distribution's (vm/image/distribution.sh): on Debian 12 6.1 and 6.12 are
# 6.1-deb12 and 6.12-deb12, on Debian 13 6.12 is 6.12-deb13 and 6.1 is
# none. Two distributions' kernels of one series are never taken for each
# other. Without KERNEL, VORLAN_KERNEL_RELEASE, else this distribution's
# own kernel: the oldest series it ships (what its linux-image-amd64
# installs; 6.1 on Debian 12, whatever newer one is fetched beside it,
# 6.12 on Debian 13). The kernels are looked for in VORLAN_KERNEL_CACHE,
# else VORLAN_BUILD_DIR/kernels, else the tree's build/kernels.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${VORLAN_KERNEL_CACHE:-${VORLAN_BUILD_DIR:-$root/build}/kernels}"
what=image
if [[ "${1:-}" == --headers || "${1:-}" == --release || "${1:-}" == --list ]]; then
  what="${1#--}"
  shift
fi
if [[ $# -gt 1 || ($what == list && $# -gt 0) ]]; then
  echo "usage: vm/image/kernel.sh [--headers | --release] [KERNEL] | --list" >&2
  exit 2
fi
spec="${1:-${VORLAN_KERNEL_RELEASE:-}}"

# A release's unpacked headers, when their kbuild (scripts, tools: links to
# the installed linux-kbuild-<version>) is there too.
tree_of() {
  local tree="$cache/$1/usr/src/linux-headers-$1"
  [[ -f $tree/Makefile && -d $tree/scripts/ ]] && echo "$tree"
  return 0
}

# The distribution whose sources served a fetched release (written by
# vm/image/fetchKernel.sh), else the one its name carries.
distribution_of() {
  if [[ -s "$cache/$1/distribution" ]]; then
    head -n 1 "$cache/$1/distribution"
  else
    "$root/vm/image/distribution.sh" "$1"
  fi
}
# The fetched releases with an image, each as "release series
# distribution", newest first. A fetch's scratch and a tree it moved aside
# start with a dot: never matched. The cache's path may hold spaces: the
# names stay whole.
fetched() {
  local image name
  for image in "$cache"/*/boot/vmlinuz-*; do
    [[ -e $image ]] || continue
    name="${image%/boot/vmlinuz-*}"
    name="${name##*/}"
    [[ $image == */boot/vmlinuz-"$name" && $name =~ ^([0-9]+\.[0-9]+)\. ]] || continue
    echo "$name ${BASH_REMATCH[1]} $(distribution_of "$name")"
  done | sort -V -r
}
here="$("$root/vm/image/distribution.sh")"
if [[ $what == list ]]; then
  fetched | awk -v here="$here" '$3 == here { print $2 }' | sort -V -u | while read -r series; do
    "$0" --release "$series" >/dev/null 2>&1 && echo "$series"
  done
  exit 0
fi
if [[ -z $spec ]]; then
  # This distribution's own kernel: its oldest series fetched.
  spec="$(fetched | awk -v here="$here" '$3 == here { print $2 }' | sort -V | head -n 1)"
  shown="${spec:-a kernel} ($here's own)"
  [[ -n $spec ]] || spec=none
else
  shown="$spec"
fi

release=""
case "$spec" in
  */*)
    # An image: its release is what follows vmlinuz- in its name.
    name="${spec##*/}"
    if [[ $name != vmlinuz-?* || ! -r "$spec" ]]; then
      echo "kernel: $spec is not a readable vmlinuz-<release>" >&2
      exit 1
    fi
    release="${name#vmlinuz-}"
    image="$spec"
    ;;
  *)
    if [[ -r "$cache/$spec/boot/vmlinuz-$spec" ]]; then
      release="$spec"
    elif [[ $spec =~ ^([0-9]+\.[0-9]+)(-([a-z][a-z0-9]*))?$ ]]; then
      # The series' newest release of that distribution with its headers
      # (6.1 is not 6.12, nor Debian 12's 6.12 Debian 13's).
      series="${BASH_REMATCH[1]}"
      wanted="${BASH_REMATCH[3]:-$here}"
      while read -r candidate candidate_series distribution; do
        [[ $candidate_series == "$series" && $distribution == "$wanted" ]] || continue
        if [[ -n "$(tree_of "$candidate")" ]]; then
          release="$candidate"
          break
        fi
      done < <(fetched)
      [[ -n ${BASH_REMATCH[3]} ]] || shown="$spec ($series-$wanted)"
    fi
    image="$cache/$release/boot/vmlinuz-$release"
    ;;
esac
if [[ -z "$release" ]]; then
  there="$(fetched | awk '{ printf "%s%s (%s-%s)", sep, $1, $2, $3; sep = ", " }')"
  echo "kernel: no image of $shown with its headers in $cache${there:+ (fetched there: $there)}: tools/setup.sh kernel BUILD_DIR fetches the kernels this system's sources ship (tools/packages.txt); a release names one exactly, a series with its distribution (6.12-deb13) one of them" >&2
  exit 1
fi
tree="$(tree_of "$release")"
if [[ -z "$tree" ]]; then
  headers="$cache/$release/usr/src/linux-headers-$release"
  if [[ -f $headers/Makefile ]]; then
    echo "kernel: $release's headers in $headers lack their kbuild ($(readlink "$headers/scripts" || echo "no scripts link")): tools/setup.sh kernel BUILD_DIR installs it" >&2
  else
    echo "kernel: $release has no headers in $headers: tools/setup.sh kernel BUILD_DIR fetches them" >&2
  fi
  exit 1
fi
case $what in
  headers) echo "$tree" ;;
  release) echo "$release" ;;
  *) echo "$image" ;;
esac
