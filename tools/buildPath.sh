#!/usr/bin/env bash
# Whether the builds can take a folder's path, said in one line before
# anything is installed, fetched or built; prints nothing when it will do.
#
#   tools/buildPath.sh build|kernel NAME WHAT-TO-DO PATH...
#
# Each PATH is the tree or a build folder, read as given and resolved.
# The characters each build cannot take, each found by building in such a
# folder (docs/commands.md, "Which folders"):
#
#   build   CMake and make (every command): ; # | < > : \ " a tab, a
#           newline and any other control character, and "${" (or
#           "$ENV{" and the like) and "$(". CMake reads ";" as a list's
#           separator, turns "\" into "/", refuses "#", "<" and ">" in a
#           file it writes, breaks its compiler checks on '"' and "$(" and
#           expands "${...}" in a source's name; make reads ":" and "|" in
#           a rule's inputs.
#           CMake's makefiles leave [ ] * ? unquoted in the commands they
#           run, so a path that, read as a pattern, names another folder
#           too (a[b] beside ab) is said as well.
#   kernel  Kbuild (the modules, the virtual machine), on top of those: a
#           space, $ ' " ; & ( ) * ? [ ] % = , and a backquote, tried with
#           Debian 12's 6.1 and 6.12 headers: make splits the path or
#           expands it, the shell under it stops, or 6.12's $(wildcard)
#           reads it as a pattern.
#
# Everything else reaches each tool as one word: !, {}, ~, @, +, ^, a
# leading -, letters beyond ASCII, and for the build alone a space and the
# characters Kbuild cannot take.
set -euo pipefail
if [[ $# -lt 4 || ($1 != build && $1 != kernel) ]]; then
  echo "usage: tools/buildPath.sh build|kernel NAME WHAT-TO-DO PATH..." >&2
  exit 2
fi
kind="$1"
name="$2"
cure="$3"
shift 3
# The kernel's check says first what the build cannot take: the modules'
# commands build with CMake too.
if [[ $kind == kernel ]]; then
  "$0" build "$name" "$cure" "$@" || exit
fi
refused=$';#|<>:\\"'
tool="CMake and make cannot build in"
if [[ $kind == kernel ]]; then
  refused+=$' $\'"&()*?[]%=,`'
  tool="the kernel's build cannot take"
fi
# Another path that PATH, read as a shell's pattern, names: each part of
# it that holds [ ] * or ? is matched in the folder that holds it.
also_named() {
  local path="$1" prefix="" part match
  local -a parts
  IFS=/ read -r -a parts <<<"${path#/}"
  # Matched as a pattern, never split.
  local IFS=
  shopt -s nullglob dotglob
  for part in "${parts[@]}"; do
    if [[ $part == *[][*?]* ]]; then
      for match in "${prefix:-}"/$part; do
        [[ $match == "$prefix/$part" ]] || { echo "$match"; return 0; }
      done
    fi
    prefix+="/$part"
  done
}
for path in "$@"; do
  resolved="$(realpath -m -- "$path")"
  found=()
  declare -A seen=()
  for whole in "$path" "$resolved"; do
    for ((i = 0; i < ${#whole}; ++i)); do
      c="${whole:i:1}"
      if [[ $refused == *"$c"* || $c == [[:cntrl:]] ]]; then
        case "$c" in
          ' ') c="a space" ;;
          $'\t') c="a tab" ;;
          $'\n') c="a newline" ;;
          "'") c="a quote (')" ;;
          '`') c="a backquote" ;;
          *) if [[ $c == [[:cntrl:]] ]]; then c="a control character"; else c="'$c'"; fi ;;
        esac
        [[ -n ${seen[$c]:-} ]] || found+=("$c")
        seen[$c]=1
      fi
    done
  done
  [[ $kind == kernel || ! $path =~ \$([A-Za-z_]*\{|\() ]] || found+=("'${BASH_REMATCH[0]}'")
  if [[ ${#found[@]} == 0 && $kind == build ]]; then
    other="$(also_named "$resolved")"
    [[ -z $other ]] || {
      echo "$name: CMake's makefiles run commands that read the path $resolved as a pattern, which names $other too; $cure" >&2
      exit 1
    }
  fi
  [[ ${#found[@]} -gt 0 ]] || continue
  shown="$resolved"
  [[ $resolved == "$path" ]] || shown="$path (${resolved})"
  said="$(printf '%s, ' "${found[@]}")"
  echo "$name: $tool the path $shown: it holds ${said%, }; $cure" >&2
  exit 1
done
