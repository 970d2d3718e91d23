#!/usr/bin/env bash
# A static program the build takes from a Debian package without installing
# it: the package is downloaded (apt-get download, no root needed) and
# unpacked into BUILD_DIR/unpacked/PACKAGE, never given to dpkg. The
# guest's busybox comes so: busybox-static conflicts with busybox, which
# every Debian machine that boots Debian's kernel has (initramfs-tools-core
# recommends it), so installing it would remove that one and rebuild the
# machine's initramfs. A static program of that name on the PATH serves as
# well, and then nothing is fetched.
#
#   tools/unpacked.sh find BUILD_DIR NAME           the program's path, or
#                                                   exit 1 when there is none
#   tools/unpacked.sh fetch BUILD_DIR PACKAGE NAME  downloads and unpacks
#
# fetch's exit status: 0 unpacked, 3 the mirror no longer has the version the
# package lists name (they are older than the mirror), 1 anything else.
{
# Read whole before it runs: a checkout during a download does not change
# what it does next.
set -euo pipefail
usage="usage: tools/unpacked.sh find BUILD_DIR NAME | fetch BUILD_DIR PACKAGE NAME"
say() { echo "tools/unpacked.sh: $*" >&2; }

# Whether FILE is a program that needs no C library of the machine's: the
# guest's image has none.
static() { [[ -f $1 && -x $1 ]] && ! readelf -l "$1" 2>/dev/null | grep -q INTERP && readelf -h "$1" >/dev/null 2>&1; }

# The static NAME: the PATH's, else an unpacked package's.
find_program() { # BUILD_DIR NAME
  local found folder
  found="$(command -v "$2" || true)"
  if [[ -n $found ]] && static "$found"; then
    echo "$found"
    return 0
  fi
  for folder in "$1"/unpacked/*/{usr/bin,usr/sbin,bin,sbin}; do
    if static "$folder/$2"; then
      echo "$folder/$2"
      return 0
    fi
  done
  return 1
}

case "${1:-}" in
  find)
    [[ $# -eq 3 ]] || { echo "$usage" >&2; exit 2; }
    find_program "$2" "$3"
    exit ;;
  fetch)
    [[ $# -eq 4 ]] || { echo "$usage" >&2; exit 2; } ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
build="$2"
package="$3"
name="$4"
folder="$build/unpacked"
mkdir -p "$folder"
scratch="$(mktemp -d "$folder/.fetch.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# As root, apt's download sandbox user may not reach the build folder.
sandbox=()
[[ "$(id -u)" -ne 0 ]] || sandbox=(-o APT::Sandbox::User=root)
echo "tools/unpacked.sh: downloading $package and unpacking it into $folder/$package (not installed)"
if ! errors="$(cd "$scratch" && apt-get -qq "${sandbox[@]}" download -- "$package" 2>&1 >/dev/null)"; then
  [[ -z $errors ]] || echo "$errors" >&2
  if grep -Eq ' 404 +Not Found' <<<"$errors"; then
    say "the mirror no longer has the $package the package lists name"
    exit 3
  fi
  say "apt-get download $package failed"
  exit 1
fi
deb="$(echo "$scratch"/*.deb)"
if [[ ! -f $deb ]]; then
  say "apt-get download $package left no one package"
  exit 1
fi
mkdir "$scratch/tree"
if ! dpkg-deb -x "$deb" "$scratch/tree"; then
  say "unpacking $package failed"
  exit 1
fi
rm -f "$deb"
# The unpacked tree holds the program as a static one, else it is not kept.
found=""
for sub in usr/bin usr/sbin bin sbin; do
  static "$scratch/tree/$sub/$name" && { found="$sub/$name"; break; }
done
if [[ -z $found ]]; then
  say "$package holds no static $name in a bin or sbin folder: nothing was kept"
  exit 1
fi
rm -rf "${folder:?}/$package"
mv -T "$scratch/tree" "$folder/$package"
exit
}
