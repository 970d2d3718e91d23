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
#   build   CMake and make (every command): ; # | < > : \ a tab, a newline
#           and any other control character. CMake reads ";" as a list's
#           separator, turns "\" into "/" and refuses "#", "<" and ">" in
#           a file it writes; make reads ":" and "|" in a rule's inputs.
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
refused=$';#|<>:\\'
tool="CMake and make cannot build in"
if [[ $kind == kernel ]]; then
  refused+=$' $\'"&()*?[]%=,`'
  tool="the kernel's build cannot take"
fi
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
  [[ ${#found[@]} -gt 0 ]] || continue
  shown="$resolved"
  [[ $resolved == "$path" ]] || shown="$path (${resolved})"
  said="$(printf '%s, ' "${found[@]}")"
  echo "$name: $tool the path $shown: it holds ${said%, }; $cure" >&2
  exit 1
done
