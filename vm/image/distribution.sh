#!/usr/bin/env bash
# The short name of a distribution's kernels, as Debian's own release
# strings carry it (6.12.118+deb12-amd64): deb<VERSION_ID> from this
# system's /etc/os-release (deb12, deb13), or where it has no number (a
# testing or unstable system) its VERSION_CODENAME. With a RELEASE, that
# release's own +debNN where it has one, else the system's: a kernel its
# sources served without the tag (6.1.0-58-amd64, a backport's +bpo) is
# this distribution's. VORLAN_OS_RELEASE reads another file (a root's).
#
#   vm/image/distribution.sh [RELEASE]
set -euo pipefail
if [[ $# -gt 1 ]]; then
  echo "usage: vm/image/distribution.sh [RELEASE]" >&2
  exit 2
fi
if [[ ${1:-} =~ \+(deb[0-9]+)([-+.~]|$) ]]; then
  echo "${BASH_REMATCH[1]}"
  exit 0
fi
file="${VORLAN_OS_RELEASE:-/etc/os-release}"
[[ -r $file ]] || file=/usr/lib/os-release
name="$( (
  VERSION_ID="" VERSION_CODENAME=""
  # shellcheck disable=SC1090
  . "$file" 2>/dev/null || true
  if [[ $VERSION_ID =~ ^[0-9]+$ ]]; then
    echo "deb$VERSION_ID"
  elif [[ $VERSION_CODENAME =~ ^[a-z][a-z0-9]*$ ]]; then
    echo "$VERSION_CODENAME"
  fi
))"
if [[ -z $name ]]; then
  echo "vm/image/distribution.sh: $file names no release of this system (VERSION_ID, VERSION_CODENAME): its kernels cannot be told from another distribution's" >&2
  exit 1
fi
echo "$name"
