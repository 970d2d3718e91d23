#!/usr/bin/env bash
# Checks the shipped driver object: it was compiled as kernel code (no vector
# or floating-point registers, no GOT), it exports exactly the symbols of the
# export list, it leaves undefined only kernel-layer functions, the LZ4
# decompressor, the kernel's branch thunks and what the compiler itself
# emits, and it carries no C++ global constructors and no function-local
# statics. The kernel's objtool, run on a copy of the object as it was before
# the build annotated it, with the build's arguments and also those of a
# kernel that enforces indirect-branch tracking, finds nothing to warn about;
# the shipped object is exactly that copy annotated with the build's
# arguments, ORC unwind data included.
# Usage: tools/checkDriverObject.sh [--flavour kernel|sanitize|kcsan] [--at-link "OBJTOOL ARGS..."]...
#          OBJECT EXPORT_LIST UNANNOTATED_OBJECT OBJTOOL OBJTOOL_ARGS...
# --at-link: another kernel's objtool with the arguments it runs on a
# module's link (one that enforces indirect-branch tracking, Debian's 6.12:
# the object goes in unannotated, linux/driver/Kbuild); it must find
# nothing either. Where it tracks call depth (--hacks=skylake), each call
# it lists that lands in the object must land after 16 bytes of nops, as
# that kernel's loader needs (tools/checkCallPadding.py).
# The flavour is the object's build: `kernel` (the default) is the one that
# ships. The others are the same object instrumented as a debug kernel
# instruments its own code (vm/debugkernel/debugkernel.cmake): `sanitize`
# with the address sanitizer (and the undefined-behaviour sanitizer's
# handlers), `kcsan` with the data-race detector. They may leave their
# runtime's entry points undefined as well, and carry the constructors the
# compiler adds for the runtime (.init_array, .fini_array), nothing else;
# they go into the module unannotated (the kernel's objtool annotates the
# module's link), so UNANNOTATED_OBJECT is OBJECT itself.
set -euo pipefail
usage="usage: $0 [--flavour kernel|sanitize|kcsan] [--at-link \"OBJTOOL ARGS...\"]... OBJECT EXPORT_LIST UNANNOTATED_OBJECT OBJTOOL OBJTOOL_ARGS..."
flavour=kernel
at_link=()
while [[ "${1:-}" == --flavour || "${1:-}" == --at-link ]]; do
  case "$1" in
    --flavour) flavour="${2:-}" ;;
    --at-link) at_link+=("${2:-}") ;;
  esac
  shift 2 || { echo "$usage" >&2; exit 2; }
done
case "$flavour" in
  kernel | sanitize | kcsan) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
if [[ $# -lt 5 ]]; then
  echo "$usage" >&2
  exit 2
fi
object="$1"
exports="$2"
unannotated="$3"
objtool="$4"
shift 4
objtool_args=("$@")
# As the kernel's build runs objtool: 6.12's wants the architecture named,
# 6.1's does not read it.
export SRCARCH=x86

# What the compiler may emit calls to on its own.
allowed_compiler=(
  memcpy memset memmove memcmp   # block copies, clears and compares of aggregates
  __cxa_pure_virtual             # defined by the driver; listed for older layouts
)
# The kernel's thunks: every indirect call and jump goes through the one for
# its register (any general register but the stack pointer), every return
# through the return thunk.
allowed_thunks=(__x86_return_thunk)
for register in rax rbx rcx rdx rsi rdi rbp r8 r9 r10 r11 r12 r13 r14 r15; do
  allowed_thunks+=("__x86_indirect_thunk_$register")
done
# Our own hooks: plain BAR accesses go through them to the stand-in
# layer, so the simulated board sees every access.
allowed_hooks=(
  kalHook_memoryRead64
  kalHook_memoryWrite64
  kalHook_memoryRead32
  kalHook_memoryWrite32
)
# A kernel sanitizer build calls its runtime: the address sanitizer's checks
# and the undefined-behaviour sanitizer's handlers (scripts/Makefile.kasan
# and scripts/Makefile.ubsan in the kernel's tree), or the data-race
# detector's (scripts/Makefile.kcsan, kernel/kcsan/core.c). The runtime's
# constructors call the runtime only.
allowed_patterns=()
runtime_patterns=()
case "$flavour" in
  sanitize) runtime_patterns=('__asan_*'); allowed_patterns+=('__asan_*' '__ubsan_handle_*') ;;
  kcsan) runtime_patterns=('__tsan_*'); allowed_patterns+=('__tsan_*') ;;
esac

status=0
fail() {
  echo "$1"
  status=1
}

while read -r symbol; do
  case "$symbol" in
    nKIVKAL*) continue ;;
    LZ4_decompress_safe) continue ;;
  esac
  ok=0
  for a in "${allowed_compiler[@]}" "${allowed_thunks[@]}" "${allowed_hooks[@]}"; do [[ "$symbol" == "$a" ]] && ok=1; done
  for pattern in "${allowed_patterns[@]}"; do
    # shellcheck disable=SC2053 # the pattern is meant to match as a glob
    [[ "$symbol" == $pattern ]] && ok=1
  done
  [[ $ok -eq 1 ]] || fail "undefined symbol not allowed in the driver object: $symbol"
done < <(nm -u "$object" | awk '{print $2}')

# Exactly the export list is global; everything else was made local.
wanted="$(grep -Ev '^[[:space:]]*(#|$)' "$exports" | sort)"
defined="$(nm --defined-only --extern-only "$object" | awk '{print $3}' | sort)"
if [[ "$defined" != "$wanted" ]]; then
  fail "the driver object's global symbols differ from $(basename "$exports"):"
  differences="$(diff <(echo "$wanted") <(echo "$defined") | grep '^[<>]' || true)"
  sed 's/^</  missing:/; s/^>/  extra:  /' <<<"$differences" | awk 'NR <= 20'
  count="$(wc -l <<<"$differences")"
  [[ "$count" -le 20 ]] || echo "  ... $count in all"
fi

# Kernel code: no SSE/AVX/MMX/x87 register anywhere in the code.
vector_uses="$(objdump -d --no-show-raw-insn "$object" | grep -cE '%([xyz]?mm[0-9]|st(\(|\b))' || true)"
[[ "$vector_uses" -eq 0 ]] || fail "the driver object uses vector or floating-point registers ($vector_uses instructions)"
# The kernel code model: absolute addresses, no GOT indirection.
# Code and data only; debug information keeps its 32-bit section offsets.
relocations="$(readelf -rW "$object" | awk '/^Relocation section/ { debug = ($3 ~ /debug/) } !debug && /R_X86_64_/')"
got_relocations="$(grep -c 'R_X86_64_[A-Z_]*GOT' <<<"$relocations" || true)"
[[ "$got_relocations" -eq 0 ]] || fail "the driver object has $got_relocations GOT relocations"
# Zero-extended 32-bit addresses belong to the small code model.
small_model="$(grep -c 'R_X86_64_32 ' <<<"$relocations" || true)"
[[ "$small_model" -eq 0 ]] || fail "the driver object has $small_model small-code-model relocations"

sections="$(objdump -h "$object")"
symbols="$(nm "$object")"
if [[ $flavour == kernel ]]; then
  if grep -Eq '\.(init_array|ctors)' <<<"$sections"; then
    fail "the driver object has global constructors (.init_array or .ctors)"
  fi
else
  # The compiler's constructors for the runtime (GCC names them _sub_I_ and
  # _sub_D_) register the object's globals or start the runtime; a C++
  # global's dynamic initialisation (_GLOBAL__sub_I_) would be the driver's
  # own constructor, which the kernel flavour has not either.
  if grep -Eq '\.(ctors|dtors)' <<<"$sections"; then
    fail "the driver object has .ctors or .dtors"
  fi
  if grep -Eq ' _GLOBAL__sub_[ID]_' <<<"$symbols"; then
    fail "the driver object has C++ global constructors:"
    grep -E ' _GLOBAL__sub_[ID]_' <<<"$symbols" | awk 'NR <= 10 {print "  " $NF}'
  fi
  # What the constructor tables point at, and what those functions reach.
  # readelf -r: offset, info, type, symbol value, symbol name + addend.
  relocations_of() {
    readelf -rW "$object" | awk -v want="$1" '
      /^Relocation section/ { gsub(/\047/, "", $3); inside = ($3 == want); next }
      inside && /R_X86_64_/ { sub(/[ ]*[+-][ ]*[0-9a-f]+$/, "", $5); print $5 }'
  }
  table_targets="$( (relocations_of .rela.init_array; relocations_of .rela.fini_array) | sort -u)"
  for target in $table_targets; do
    [[ $target =~ ^\.text ]] || { fail "a constructor table entry names $target, not a code section"; continue; }
    functions="$(readelf -sW "$object" | awk -v section="$(readelf -SW "$object" |
      awk -v name="$target" '{ sub(/^ *\[ */, ""); sub(/\]/, "") } $2 == name { print $1; exit }')" \
      '$4 == "FUNC" && $7 == section { print $8 }')"
    not_runtime="$(grep -Ev '^_sub_[ID]_[0-9]+_[0-9]+$' <<<"$functions" || true)"
    [[ -z "$not_runtime" ]] || fail "the constructor section $target holds functions other than the runtime's: $(tr "\n" " " <<<"$not_runtime" | head -c 300)"
    while read -r callee; do
      [[ -z "$callee" || $callee =~ ^\. ]] && continue
      ok=0
      for pattern in "${runtime_patterns[@]}" __x86_return_thunk; do
        # shellcheck disable=SC2053 # the pattern is meant to match as a glob
        [[ "$callee" == $pattern ]] && ok=1
      done
      [[ $ok -eq 1 ]] || fail "a constructor in $target reaches $callee, not the sanitizer's runtime"
    done < <(relocations_of ".rela$target" | sort -u)
  done
fi
# Without thread-safe statics nothing is left undefined for them; their
# mangled names (_ZZ: an entity local to a function, _ZGV: its guard) show.
if grep -Eq ' _Z(Z|GV)' <<<"$symbols"; then
  fail "the driver object has function-local statics:"
  grep -E ' _Z(Z|GV)' <<<"$symbols" | awk '{print "  " $NF}'
fi
if ! grep -Eq ' T nKIVAPAL200_driverEntry$' <<<"$symbols"; then
  fail "the driver object does not define nKIVAPAL200_driverEntry"
fi
# The kernel layer reads the PCI identity table at the start of the writable
# data.
table_start="nKIVKAL200_beginPCIIDTable"
if [[ "$(objcopy -O binary --only-section=.data "$object" /dev/stdout | head -c ${#table_start} | tr -d '\0')" != "$table_start" ]]; then
  fail "the driver's writable data does not start with the PCI identity table"
fi
# objtool's verdict. It exits 0 whatever it found (the kernel's build does
# not stop on it), so anything it prints is a failure. Run on copies: a run
# writes its annotations into the object it checks, and refuses an object
# that already has them. --ibt checks that every address taken of the
# driver's code, in code or in data, lands on an endbr64.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
report_objtool() {
  local what="$1" output="$2"
  local count
  count="$(grep -c . "$output" || true)"
  [[ "$count" -eq 0 ]] && return 0
  fail "objtool ($what) reports $count line(s) on the driver object:"
  # The kinds of warning, most frequent first, then the first few in full.
  sed -E 's/^[^ ]*: (warning|error): objtool: //; s/^[^ ]+ //; s/: .*//; s/0x[0-9a-f]+/0xN/g' "$output" |
    sort | uniq -c | sort -rn | awk 'NR <= 10 { print "  " $0 }'
  awk 'NR <= 10 { print "  " $0 }' "$output"
}
cp "$unannotated" "$scratch/ibt.o"
"$objtool" "${objtool_args[@]}" --ibt "$scratch/ibt.o" >"$scratch/ibt.out" 2>&1 ||
  echo "objtool exited with status $?" >>"$scratch/ibt.out"
report_objtool "${objtool_args[*]} --ibt" "$scratch/ibt.out"
for command in "${at_link[@]}"; do
  read -ra link_objtool <<<"$command"
  cp "$unannotated" "$scratch/link.o"
  "${link_objtool[@]}" "$scratch/link.o" >"$scratch/link.out" 2>&1 ||
    echo "objtool exited with status $?" >>"$scratch/link.out"
  report_objtool "$command" "$scratch/link.out"
  # With call-depth tracking (--hacks=skylake) the loader sends each call
  # objtool listed into the 16 bytes of nops before its callee, which the
  # object must therefore have (-fpatchable-function-entry=16,16).
  if [[ " $command " == *" --hacks=skylake "* ]]; then
    python3 "$(dirname "${BASH_SOURCE[0]}")/checkCallPadding.py" "$scratch/link.o" >"$scratch/padding.out" 2>&1 ||
      fail "$(cat "$scratch/padding.out")"
  fi
done
if [[ $flavour == kernel ]]; then
  cp "$unannotated" "$scratch/annotated.o"
  "$objtool" "${objtool_args[@]}" "$scratch/annotated.o" >"$scratch/annotated.out" 2>&1 ||
    echo "objtool exited with status $?" >>"$scratch/annotated.out"
  report_objtool "${objtool_args[*]}" "$scratch/annotated.out"
  if ! cmp -s "$scratch/annotated.o" "$object"; then
    fail "the driver object is not its unannotated form with objtool's annotations"
  fi
fi
# A kernel that runs objtool on a module's link (indirect-branch tracking)
# gets the object with the annotations removed (linux/driver/Kbuild names
# them) and annotates the module itself: removing them must give back
# exactly the object as it was before annotation. An instrumented flavour
# has none: it is built for such a kernel only.
kbuild="$(dirname "${BASH_SOURCE[0]}")/../linux/driver/Kbuild"
read -ra annotations < <(sed -n 's/^vorlan-objtool-sections := //p' "$kbuild")
if [[ ${#annotations[@]} -eq 0 ]]; then
  fail "$kbuild names no objtool sections (vorlan-objtool-sections)"
else
  objcopy "${annotations[@]/#/--remove-section=}" "$object" "$scratch/unannotated.o"
  cmp -s "$scratch/unannotated.o" "$unannotated" ||
    fail "the driver object without the sections linux/driver/Kbuild removes (${annotations[*]}) is not its unannotated form"
fi
if [[ $flavour == kernel ]]; then
  for section in .orc_unwind .orc_unwind_ip; do
    grep -q " $section " <<<"$sections" || fail "the driver object has no $section section (ORC unwind data)"
  done
fi

if [[ $status -eq 0 ]]; then
  if [[ $flavour == kernel ]]; then
    echo "driver object: kernel code, $(wc -l <<<"$wanted") export(s), undefined symbols allowed, objtool clean, ORC data: ok"
  else
    echo "driver object ($flavour): kernel code, $(wc -l <<<"$wanted") export(s), undefined symbols and constructors the runtime's, objtool clean: ok"
  fi
fi
exit $status
