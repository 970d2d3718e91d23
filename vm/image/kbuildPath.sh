#!/usr/bin/env bash
# Whether the kernel's build (Kbuild, make) can take a folder's path: it
# cannot take a space, a tab or a newline, nor any of : % # $ ' " \ ; & ( )
# * | < > , and a backquote (each tried with Debian 12's 6.1 headers: make
# stopped, or the shell under it). Says so in one line, in the caller's
# name, with what to do, and fails; prints nothing when the path will do.
#
#   vm/image/kbuildPath.sh NAME PATH WHAT-TO-DO
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: vm/image/kbuildPath.sh NAME PATH WHAT-TO-DO" >&2
  exit 2
fi
name="$1"
path="$2"
resolved="$(realpath -m -- "$path")"
refused=$' \t\n:%#$\'"\\;&()*|<>,`'
found=""
for whole in "$path" "$resolved"; do
  for ((i = 0; i < ${#whole}; ++i)); do
    c="${whole:i:1}"
    if [[ $refused == *"$c"* || $c == [[:cntrl:]] ]]; then
      case "$c" in
        ' ') c="a space" ;;
        $'\t') c="a tab" ;;
        $'\n') c="a newline" ;;
        "'") c="a quote (')" ;;
        *) if [[ $c == [[:cntrl:]] ]]; then c="a control character"; else c="'$c'"; fi ;;
      esac
      [[ $found == *"[$c]"* ]] || found+="[$c]"
    fi
  done
done
[[ -n $found ]] || exit 0
found="${found#[}"
found="${found%]}"
shown="$resolved"
[[ $resolved == "$path" ]] || shown="$path (${resolved})"
echo "$name: the kernel's build cannot take the path $shown: it holds ${found//][/, }; $3" >&2
exit 1
