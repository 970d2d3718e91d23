#!/usr/bin/env bash
# The driver under the kernel's own checkers: builds a debug kernel from
# Debian's linux-source-6.1 (tinyconfig plus vm/debugkernel/vm.config:
# lockdep, KASAN, kmemleak, sleep in atomic, hung task and soft lock-up at
# 20 s, debug objects and lists, UBSAN, RCU, SG and DMA-API checks, fault
# injection) and, with --run, boots it in the virtual machine on each board
# variant with the modules built against it and runs the guest programs.
#
#   tools/debugkernel.sh [--kcsan] [--jobs N]            build the kernel only
#   tools/debugkernel.sh [--kcsan] [--jobs N] --run [--instrumented]
#                        [--variant lark|wren]... [--parts M] [--at-once N]
#                        [--resume] [--boards N] [--tag NAME] [PROGRAM...]
#
# --instrumented: the driver module is built from the driver object compiled
# with this kernel's instrumentation, the address sanitizer's flags (CMake
# target vorlan_driver_object_kasan) or with --kcsan the data-race
# detector's (vorlan_driver_object_kcsan), instead of the shipped one.
# The kernel is kept in <build>/debug-kernel/ (KCSAN: debug-kernel-kcsan/):
# a second call rebuilds nothing while vm/debugkernel's fragments are
# unchanged (a changed fragment rebuilds incrementally). --run: both
# variants unless named; programs mainjob families shared removal lifecycle
# edges notifiers failnth switches unless named (shared for 3 minutes: vorlan.minutes=3,
# and the caches marked for the fail-nth walk's cache filter, before the
# caller's VORLAN_KERNEL_APPEND words, whose own word wins); the variants' machines
# run at the same time. --parts M: M machines a variant, the k-th told
# vorlan.failnth.part=k/M, so that they share one fail-nth walk (with
# vorlan.every=1, the whole walk; each machine also runs the other programs
# named); their consoles are run-<variant>[-instrumented]-part<k>.log, and
# the walk's figures are summed over the parts that passed at the end.
# --at-once N: no more than N machines at a time (all of them by default),
# the next one starting as one ends. --resume: a machine whose console has
# a passing run beside it (<console>.passed, written when it passed) is not
# started again, so a walk of many parts stopped half-way goes on where it
# was; without it every machine runs and the old marks go. --boards N:
# each machine with N boards (tools/vm.sh's; the program boards wants 2),
# its console named run-<variant>[-instrumented]-boards<N>.log. --tag NAME:
# consoles end in -NAME before .log, so that runs of different programs can
# share the kernel at the same time without overwriting each other's
# consoles and marks (their builds take turns).
# A run fails on anything tools/vm.sh fails on (a program's failure,
# WARNING, BUG, Oops, Call Trace, something held after unload) and on any
# checker's report in the guest's log: lockdep, KASAN, KCSAN, UBSAN, a
# hung task, a soft lock-up, DMA-API, debug objects, a list corruption, or a
# leak kmemleak lists after the modules are unloaded. A KCSAN report counts
# when one of its frames is in our modules; the kernel's own races are
# listed apart and do not fail the run. Each boot's console is kept as
# <build>/debug-kernel/run-<variant>[-instrumented].log, the reports found
# beside it (.reports; KCSAN: .races, ours, and .kernel-races).
{
# Bash reads a script as it runs it: the whole of this one is one block, read
# before any of it runs, so that the file edited during a run of hours (a
# checkout, a commit) does not change what the run does next.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${VORLAN_BUILD_DIR:-$root/build}")"
flavour=kasan
jobs=4
run=0
instrumented=0
variants=()
programs=()
parts=1
at_once=0
resume=0
boards=1
tag=""
while [[ $# -gt 0 ]]; do
  # An option's value missing is said in the command's words, not bash's.
  case "$1" in
    --jobs | --variant | --parts | --at-once | --boards | --tag)
      [[ $# -ge 2 ]] || { echo "debugkernel: $1 takes a value (--help)" >&2; exit 2; } ;;
  esac
  case "$1" in
    --kcsan) flavour=kcsan; shift ;;
    --jobs) jobs="$2"; shift 2 ;;
    --run) run=1; shift ;;
    --instrumented) instrumented=1; shift ;;
    --variant) variants+=("$2"); shift 2 ;;
    --parts) parts="$2"; shift 2 ;;
    --at-once) at_once="$2"; shift 2 ;;
    --resume) resume=1; shift ;;
    --boards) boards="$2"; shift 2 ;;
    --tag) tag="$2"; shift 2 ;;
    -h|--help) sed -n '2,48p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "debugkernel: unknown option $1 (--help)" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
[[ ${#variants[@]} -gt 0 ]] || variants=(lark wren)
[[ $parts =~ ^[1-9][0-9]*$ ]] || { echo "debugkernel: --parts takes a count from 1" >&2; exit 2; }
[[ $at_once =~ ^[0-9]+$ ]] || { echo "debugkernel: --at-once takes a count" >&2; exit 2; }
[[ -z $tag || $tag =~ ^[a-z0-9]+$ ]] || { echo "debugkernel: --tag takes lower-case letters and digits" >&2; exit 2; }
[[ ${#programs[@]} -gt 0 ]] || programs=(mainjob families shared removal lifecycle edges notifiers failnth switches)

say() { echo "debugkernel: $*" >&2; }

fragments=("$root/vm/debugkernel/vm.config")
dk="$build/debug-kernel"
if [[ $flavour == kcsan ]]; then
  fragments+=("$root/vm/debugkernel/kcsan.config")
  dk="$build/debug-kernel-kcsan"
fi
src="$dk/src"
out="$dk/out"
image="$out/arch/x86/boot/bzImage"

# ---- the kernel
build_kernel() {
  local tarball=/usr/src/linux-source-6.1.tar.xz want started missing name value
  want="$(cat "${fragments[@]}" | sha256sum | cut -d' ' -f1)"
  if [[ -f "$image" && -f "$dk/kernel.stamp" && "$(cat "$dk/kernel.stamp")" == "$want" ]]; then
    return 0
  fi
  mkdir -p "$dk"
  if [[ ! -f "$src/Makefile" ]]; then
    [[ -r "$tarball" ]] || { say "no $tarball (package linux-source-6.1)"; return 1; }
    say "unpacking $tarball"
    rm -rf "$dk/linux-source-6.1"
    tar -xf "$tarball" -C "$dk"
    mv "$dk/linux-source-6.1" "$src"
  fi
  mkdir -p "$out"
  {
    make -C "$src" O="$out" tinyconfig
    "$src/scripts/kconfig/merge_config.sh" -m -O "$out" "$out/.config" "${fragments[@]}"
    make -C "$src" O="$out" olddefconfig
  } >"$dk/config.log" 2>&1 || { tail -n 20 "$dk/config.log" >&2; say "configuring failed"; return 1; }
  # A line that did not survive (a missing dependency, a renamed option)
  # would leave a checker out without a word: name it and stop.
  missing=()
  while IFS='=' read -r name value; do
    if [[ $value == n ]]; then
      grep -q "^$name=" "$out/.config" && missing+=("$name=$value")
    else
      grep -qx "$name=$value" "$out/.config" || missing+=("$name=$value")
    fi
  done < <(cat "${fragments[@]}" | grep -E '^CONFIG_[A-Z0-9_]+=' | tac | awk -F= '!seen[$1]++' )
  if [[ ${#missing[@]} -gt 0 ]]; then
    say "the configuration lost: ${missing[*]}"
    return 1
  fi
  say "building the kernel in $out with $jobs jobs (make's output: $dk/build.log)"
  started=$SECONDS
  if ! make -C "$src" O="$out" -j"$jobs" >"$dk/build.log" 2>&1; then
    tail -n 40 "$dk/build.log" >&2
    say "the kernel build failed"
    return 1
  fi
  say "kernel built in $((SECONDS - started)) s with $jobs jobs"
  echo "$((SECONDS - started)) s, -j$jobs, $(nproc) cores" >"$dk/build-time"
  echo "$want" >"$dk/kernel.stamp"
}

# The sanitizer's flags as this kernel's build gives them to its own code
# (the command line kept in a .cmd file), one a line, each --param joined to
# its value (CMake would fold repeated options): the instrumented driver
# object (vm/debugkernel/debugkernel.cmake) is compiled with them. KASAN:
# scripts/Makefile.kasan's; KCSAN: scripts/Makefile.kcsan's, the sibling
# calls it keeps and the compiler's warning about fences it silences
# included (KCSAN is not the user-space thread sanitizer).
sanitizer_flags() {
  grep -m1 '^cmd_' "$out/init/.main.o.cmd" | tr -s ' ' '\n' | awk -v flavour="$flavour" '
    BEGIN { prefix = flavour == "kcsan" ? "tsan-" : "asan-" }
    param { if (index($0, prefix) == 1) print "--param=" $0; param = 0; next }
    /^--param$/ { param = 1; next }
    index($0, "--param=" prefix) == 1 { print; next }
    flavour == "kasan" && (/^-fsanitize=kernel-address$/ || /^-fasan-shadow-offset=/) { print }
    flavour == "kcsan" && (/^-fsanitize=thread$/ || /^-fno-optimize-sibling-calls$/ || /^-Wno-tsan$/) { print }'
}

# ---- the modules, against that kernel. The layer's and the driver's build
# (linux/Makefile) and the attachment's, as tools/modules.sh runs them, in a
# staging folder of this kernel's own: the stock kernel's modules in
# <build>/kernel stay as they are.
build_modules() {
  local object="${VORLAN_DEBUG_DRIVER_OBJECT:-$build/vorlan_driver.o}" stage="$dk/modules"
  mkdir -p "$stage/platform/driver" "$stage/vm"
  # Kbuild's products stay between runs: it rebuilds only what changed.
  local keep=(--filter='P *.o' --filter='P .*.cmd' --filter='P *.mod' --filter='P *.mod.c'
    --filter='P *.o_shipped' --filter='P Module.symvers' --filter='P modules.order' --filter='P *.ko')
  rsync -a --delete "${keep[@]}" "$root/linux/" "$stage/linux/"
  rsync -a --delete "${keep[@]}" "$root/vm/attach/" "$stage/vm/attach/"
  "$root/tools/version.sh" --write "$stage/VERSION"
  cp "$root/platform/driver/pciIdentities.def" "$stage/platform/driver/"
  # Called where a failure does not stop the script (set -e is off in a
  # function run under ||): each step returns its own failure.
  make -C "$stage/linux" KDIR="$out" DRIVER_OBJECT="$object" || return 1
  make -C "$out" M="$stage/vm/attach" VORLAN_LAYER_DIR="$stage/linux/layer" \
    KBUILD_EXTRA_SYMBOLS="$stage/linux/layer/Module.symvers" modules
}

# What the checkers print when they find something. Their boot banners
# ("kasan: KernelAddressSanitizer initialized", "Lock dependency validator")
# do not match.
reports='BUG: |WARNING: |Oops|Call Trace|KASAN|KCSAN: data-race|UBSAN|possible recursive locking|possible circular locking|inconsistent lock state|irq lock inversion|suspicious RCU usage|bad unlock balance|DEBUG_LOCKS_WARN_ON|turning off the locking correctness validator|sleeping function called from invalid context|scheduling while atomic|blocked for more than|soft lockup|DMA-API: .*(driver|device|out of memory|disabling)|ODEBUG|list_add corruption|list_del corruption|suspected memory leak|unreferenced object'

# Left out of the marks too: radix_tree_node. This kernel's interrupt
# descriptor tree ignores a failed insert (irq_insert_desc), and the MSI
# allocation right after it writes through the missing descriptor: an oops
# in the kernel's own code, which ends the walk. Every IDA the layer uses
# still fails its callers through the IDA's own bitmap allocation.
failslab_marks="slub_debug=A;-,kmemleak_object,kmemleak_scan_area,debug_objects_cache,radix_tree_node"

# A machine's console: run-<variant>[-instrumented][-boards<N>][-part<k>][-<tag>].log.
console_of() {
  echo "$dk/run-$1$([[ $instrumented == 0 ]] || echo -instrumented)$([[ $boards == 1 ]] || echo "-boards$boards")$([[ $parts == 1 ]] || echo "-part$2")${tag:+-$tag}.log"
}

run_variant() {
  local variant="$1" part="$2" status=0 started=$SECONDS share=""
  local console
  console="$(console_of "$variant" "$part")"
  [[ $parts == 1 ]] || share=" vorlan.failnth.part=$part/$parts"
  local modules="$dk/modules/linux/layer/vorlan_kal.ko $dk/modules/linux/driver/vorlan_driver.ko $dk/modules/vm/attach/vorlan_vmboard.ko"
  # kasan_multi_shot: every report, not the first one only. slub_debug:
  # every cache marked for failslab's cache filter but the checkers' own
  # records' (kmemleak's and the object debugger's, which fall back to a
  # reserve when an allocation fails), so that the fail-nth walk counts
  # only allocations made for the driver; the marks change nothing else.
  # The caller's VORLAN_KERNEL_APPEND words follow (vorlan.every=1: the
  # fail-nth walk takes every n; vorlan.minutes=N: the shared handles' load
  # that long).
  # An image of its own: machines of one variant start at once, and each
  # writes its image before it boots.
  VORLAN_KERNEL_IMAGE="$image" VORLAN_MODULES="$modules" VORLAN_INITRD="${console%.log}.cpio.gz" VORLAN_VM_BUILT=1 \
    VORLAN_KERNEL_APPEND="kasan_multi_shot $failslab_marks vorlan.minutes=3$share${VORLAN_KERNEL_APPEND:+ $VORLAN_KERNEL_APPEND}" VORLAN_BUILD_DIR="$build" \
    "$root/tools/vm.sh" --quiet --timeout "${VORLAN_DEBUG_TIMEOUT:-14400}" --variant "$variant" --boards "$boards" \
    --console "$console" "${programs[@]}" || status=1
  local log races_ours="${console%.log}.races" races_kernel="${console%.log}.kernel-races"
  # Less the kernel's own warnings the guest listed apart (tools/vm.sh says
  # which): kept beside the console.
  : >"${console%.log}.kernels-own"
  log="$(awk -v apart="${console%.log}.kernels-own" -f "$root/vm/image/kernelsOwnWarnings.awk" "$console" "$console" |
    sed -n '/^==== vorlan-guest: kernel log$/,/^==== vorlan-guest: kmemleak end$/p')"
  # KCSAN's reports, each from its "BUG: KCSAN:" line to its closing rule,
  # are ours when the function making either access, the first frame under
  # "read/write ... by task", is in one of our modules (the kernel names a
  # module's functions "name+0x1/0x2 [module]"); one whose accesses are
  # both the kernel's own functions is the kernel's race, even when our
  # code called them: kept apart and listed with the first of our frames
  # that reached it, not failed on. The rest of the log goes to the other
  # checkers' patterns.
  : >"$races_ours"
  : >"$races_kernel"
  log="$(awk -v ours="$races_ours" -v kernel="$races_kernel" '
    function close_report() {
      printf "%s", report >> (our_access ? ours : kernel)
      inside = 0
    }
    /BUG: KCSAN: / { inside = 1; report = ""; our_access = 0; access_frame = 0 }
    inside {
      report = report $0 "\n"
      if ($0 ~ / by (task|interrupt|the interrupt)|^(\[[^]]*\] *)?(read|write)/) { access_frame = 1; next }
      if (access_frame && $0 ~ /\+0x[0-9a-f]+\/0x[0-9a-f]+/) {
        if ($0 ~ /\[vorlan_(kal|driver|vmboard)\]/) our_access = 1
        access_frame = 0
      }
      if ($0 ~ /==========/) close_report()
      next
    }
    { print }
    END { if (inside) close_report() }' <<<"$log")"
  if [[ -s "$races_kernel" ]]; then
    say "$variant: KCSAN reports whose accesses are the kernel's own functions (listed, not ours: $races_kernel), by the first of our frames that reached them:"
    awk '/BUG: KCSAN: / { head = $0; sub(/^.*BUG: KCSAN: /, "", head); caller = "none of ours" }
      head != "" && caller == "none of ours" && /\[vorlan_(kal|driver|vmboard)\]/ {
        caller = $0; sub(/^(\[[^]]*\])? */, "", caller); sub(/\+0x.*\[/, " [", caller) }
      /==========/ && head != "" { print head " from " caller; head = "" }' "$races_kernel" | sort | uniq -c >&2
  fi
  if [[ -s "$races_ours" ]]; then
    say "$variant: KCSAN reports in our modules ($races_ours):"
    grep 'BUG: KCSAN: ' "$races_ours" | sed 's/^\[[^]]*\] *//' | sort | uniq -c >&2
    status=1
  fi
  if grep -E "$reports" <<<"$log" >"${console%.log}.reports"; then
    say "$variant: the checkers reported (${console%.log}.reports):"
    head -n 40 "${console%.log}.reports" >&2
    status=1
  fi
  if ! grep -q '^==== vorlan-guest: kmemleak end$' "$console"; then
    say "$variant: no kmemleak scan after the unload"
    [[ $flavour == kcsan ]] || status=1
  fi
  say "$variant${share:+ part $part}: ${programs[*]} in $((SECONDS - started)) s: $([[ $status == 0 ]] && echo ok || echo FAILED) ($console)"
  [[ $status != 0 ]] || date -u +%FT%TZ >"$console.passed"
  return $status
}

"$root/tools/setup.sh" kernel-debug "$build" >&2
# A program the build does not make is refused before the kernel's build of
# an hour, not by the guest after it.
[[ $run == 0 ]] || VORLAN_BUILD_DIR="$build" "$root/tools/vm.sh" --check "${programs[@]}" || exit 1
# Runs that share this kernel (--tag) build it, the objects and the modules
# in the same folders: one at a time, until the machines start.
mkdir -p "$dk"
exec {build_lock}>"$dk/build.lock"
flock "$build_lock"
build_kernel
flags="$dk/$flavour.flags"
sanitizer_flags >"$flags.new"
grep -q -- '^-fsanitize=' "$flags.new" || { say "no sanitizer flags in $out/init/.main.o.cmd"; exit 1; }
if cmp -s "$flags.new" "$flags"; then
  rm "$flags.new"
else
  mv "$flags.new" "$flags"
  cmake "$build" >/dev/null
fi
[[ $run == 1 ]] || { say "kernel: $image"; exit 0; }
targets=(vorlan_guest_programs vorlan_driver_object vorlan_boardhost)
if [[ $instrumented == 1 ]]; then
  targets+=("vorlan_driver_object_$flavour")
  export VORLAN_DEBUG_DRIVER_OBJECT="$build/vorlan_driver_$flavour.o"
fi
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)" >"$dk/cmake.log" 2>&1 ||
  { tail -n 40 "$dk/cmake.log" >&2; say "building ${targets[*]} failed"; exit 1; }
build_modules >"$dk/modules.log" 2>&1 ||
  { tail -n 40 "$dk/modules.log" >&2; say "building the modules against $out failed"; exit 1; }
"$root/tools/objtoolWarnings.sh" "$dk/modules.log" ||
  { say "objtool warned building the modules against $out ($dk/modules.log)"; exit 1; }
exec {build_lock}>&-
# The variants' machines run at once: each is two emulated CPUs, and an
# emulated machine under these checkers spends minutes where a stock one
# spends seconds.
status=0
for variant in "${variants[@]}"; do
  for ((part = 0; part < parts; ++part)); do
    console="$(console_of "$variant" "$part")"
    if [[ $resume == 1 && -f "$console.passed" ]]; then
      say "$variant$([[ $parts == 1 ]] || echo " part $part"): passed already ($console.passed), not run again"
      continue
    fi
    rm -f "$console.passed"
    while [[ $at_once -gt 0 && $(jobs -rp | wc -l) -ge $at_once ]]; do wait -n || status=1; done
    run_variant "$variant" "$part" &
  done
done
while [[ $(jobs -rp | wc -l) -gt 0 ]]; do wait -n || status=1; done
# A walk in parts is read as one: its figures summed over every part that
# passed, this run's and, with --resume, the earlier runs' whose consoles
# are still here.
if [[ $parts -gt 1 ]]; then
  for variant in "${variants[@]}"; do
    passed=()
    for ((part = 0; part < parts; ++part)); do
      console="$(console_of "$variant" "$part")"
      [[ ! -f "$console.passed" || ! -f "$console" ]] || passed+=("$console")
    done
    [[ ${#passed[@]} -gt 0 ]] || continue
    say "$variant: the fail-nth walk over the parts of $parts that passed and whose consoles are here:"
    awk -f "$root/vm/debugkernel/walkTotals.awk" "${passed[@]}" | sed 's/^/  /' >&2
  done
fi
exit $status
}
