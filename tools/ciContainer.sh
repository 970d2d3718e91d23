#!/usr/bin/env bash
# The hosted CI's jobs rehearsed here, each in a real container engine as
# its runner runs it: the workflow (.github/workflows/ci.yml) read step by
# step (tools/ciContainer.py), so that a change to it is rehearsed as
# changed, in a container of the image it names, with its options.
#
#   tools/ciContainer.sh [--empty-cache] [--ref REF [--branch NAME]] [JOB...]
#
# No JOB: every job of the workflow's matrix, side by side as the cores
# this command may use allow (two a job, as the runner has), the longest
# first as .ci/run starts them, then every job's table and a summary. REF
# (HEAD unless given) is the commit checked out, as a push of it would be;
# what is not committed is not rehearsed. NAME is the branch it is said to
# be on (GITHUB_REF_NAME): the clone's own, or REF when given. --empty-cache starts each job's
# compile cache empty, as a first run's.
#
# As the runner lays a job out: the workspace /__w/REPO/REPO, its top
# folders owned by the runner's user (uid 1001), the files checked out in
# it by root at depth 1; HOME /github/home; CI, GITHUB_* and the
# workflow's env; each run step a script run by `bash --noprofile --norc
# -eo pipefail`, as root, in a container whose first process is `tail -f
# /dev/null`, under the engine's default seccomp profile and capabilities,
# without /dev/kvm. Each uses: step gets its stand-in: the checkout is
# git's fetch of REF into the workspace, by the container's own git, with
# the exception for the folder's owner given to a HOME thrown away after
# it, as actions/checkout does; the cache is a folder kept per job
# (build-ci-container/JOB/cache) at its path. An action it has no
# stand-in for, or a key of the workflow it does not read, stops it, named.
#
# The image is made as Debian's own is: debootstrap's minimal system of
# the release the image names, from this machine's apt sources, imported
# into the engine once and reused (podman image rm to make it again).
# Each job's files, its log among them, are in build-ci-container/JOB/.
#
# Its packages (podman, runc, debootstrap, python3-yaml) are installed by
# `tools/setup.sh ci-container BUILD_DIR`; it needs root, as the runner's
# engine does. It runs only when asked for: CI's own container cannot start
# containers (tools/test.sh -L ci-container runs it as the entry
# ci_container).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
say() { echo "tools/ciContainer.sh: $*"; }
usage="usage: tools/ciContainer.sh [--empty-cache] [--ref REF] [JOB...]"
empty_cache=""
ref=HEAD
branch=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --empty-cache) empty_cache=1; shift ;;
    --ref) ref="${2:?$usage}"; shift 2 ;;
    # The branch the commit is said to be on (GITHUB_REF_NAME): each job
    # of a run of several is given the run's.
    --branch) branch="${2:?$usage}"; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
workflow="$root/.github/workflows/ci.yml"
state="$root/build-ci-container"

# Not root: a skip (the entry's), said as one.
if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: needs root: the engine runs the jobs' containers as the runner's does (run it through sudo)"
  exit 77
fi
missing=()
for program in podman runc debootstrap; do
  command -v "$program" >/dev/null || missing+=("$program")
done
python3 -c 'import yaml' 2>/dev/null || missing+=(python3-yaml)
if [[ ${#missing[@]} -gt 0 ]]; then
  say "this machine lacks ${missing[*]}: tools/setup.sh ci-container build installs them (tools/packages.txt: ci-container)" >&2
  exit 1
fi

commit="$(git -C "$root" rev-parse --verify "$ref^{commit}")" || { say "$ref is no commit of this clone" >&2; exit 1; }
if [[ -z $branch ]]; then
  branch="$(git -C "$root" symbolic-ref --short -q HEAD || echo detached)"
  [[ $ref == HEAD ]] || branch="$ref"
fi
if [[ $ref == HEAD && -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]]; then
  say "the clone has changes not committed: the rehearsal checks out $(git -C "$root" rev-parse --short HEAD) as committed, without them"
fi
repository="$(basename "$root")"

# The jobs, read from the workflow's matrix.
plan_of() { # JOB FOLDER
  rm -rf "$2"
  python3 "$root/tools/ciContainer.py" "$workflow" "$1" "$2" "github.sha=$commit" "github.ref_name=$branch" \
    "github.repository=local/$repository"
}
mkdir -p "$state"
matrix_said="$(python3 "$root/tools/ciContainer.py" --jobs "$workflow")" || exit 1
mapfile -t matrix <<<"$matrix_said"
jobs=("$@")
for job in "${jobs[@]}"; do
  [[ " ${matrix[*]} " == *" $job "* ]] || { say "the workflow's matrix has no job $job (it has ${matrix[*]})" >&2; exit 2; }
done

# What the rehearsal cannot copy from the hosted runner, said first.
not_copied() {
  say "what this rehearsal cannot copy from the hosted runner:"
  local line
  while IFS= read -r line; do echo "  - $line"; done <<EOF
the runner's machine: its kernel (this one's $(uname -r) and its settings, vm.mmap_rnd_bits among them), its memory and disk, its load; only its two cores are copied (cpuset)
Docker: this is podman with runc, its default seccomp profile and capabilities, with Docker's MKNOD, NET_RAW and AUDIT_WRITE added; no Docker socket in the container
the runner's network of its own: the container shares this machine's (no firewall rule or module is set up here)
the actions themselves: the checkout is git's fetch of the commit from this clone (not GitHub's, nor its token), the cache a folder kept per job (no key, no restore from another branch, no compressor, no size limit of the repository's)
GitHub's expressions beyond matrix.job, github.sha, github.ref_name and github.repository, and its contexts and secrets
EOF
}

# This machine's engine, as it must be run here: each setting found, said.
engine=(podman)
run_options=()
engine_settings() { # IMAGE
  # Hybrid cgroups (version 1 with a unified tree beside it): crun
  # refuses them, runc takes them.
  if [[ "$(stat -fc %T /sys/fs/cgroup)" != cgroup2fs ]]; then
    engine+=(--runtime runc)
    say "this machine's cgroups are version 1 ($(stat -fc %T /sys/fs/cgroup) at /sys/fs/cgroup): podman runs its containers with runc (--runtime runc), which takes them where crun refuses"
  fi
  # No systemd to ask for a container's cgroup.
  if [[ ! -d /run/systemd/system ]]; then
    engine+=(--cgroup-manager cgroupfs --events-backend file)
    say "no systemd runs here: podman makes its cgroups itself (--cgroup-manager cgroupfs) and logs its events to a file"
  fi
  # podman's limits of open files and processes are above what its
  # container may have here, and the runtime's setrlimit fails: they are
  # read from the engine's own process of a probe container, whose limits
  # the container's start inherits, and given as the container's.
  local probe="vorlan-ci-probe-$$" conmon files processes
  "${engine[@]}" run -d --name "$probe" --pull never --network host --ulimit nofile=1024:1024 \
    --ulimit nproc=1024:1024 "$1" sleep 60 >/dev/null
  conmon="$("${engine[@]}" inspect -f '{{.State.ConmonPid}}' "$probe")"
  files="$(awk '/^Max open files/ { print $5 }' "/proc/$conmon/limits")"
  processes="$(awk '/^Max processes/ { print $4 }' "/proc/$conmon/limits")"
  "${engine[@]}" rm -f -t 0 "$probe" >/dev/null
  run_options+=(--ulimit "nofile=$files:$files" --ulimit "nproc=$processes:$processes")
  say "podman's own limits of open files and processes are above what its containers may have here (its conmon's hard limits): the container's are those, --ulimit nofile=$files:$files --ulimit nproc=$processes:$processes"
}

# The image the workflow names, made once: Debian's releases by number,
# as Debian's own images name them.
image_of() { # IMAGE: the local image's name
  local suite
  case "$1" in
    debian:12 | debian:bookworm) suite=bookworm ;;
    debian:13 | debian:trixie) suite=trixie ;;
    *) say "the workflow's container image is $1, which the rehearsal cannot make here (it makes debian:12 and debian:13)" >&2; return 1 ;;
  esac
  local name="localhost/vorlan-ci/${1/:/-}:latest"
  if ! "${engine[@]}" image exists "$name"; then
    # shellcheck source=tests/packaging/debianRoot.sh
    . "$root/tests/packaging/debianRoot.sh"
    local made="$state/image-$suite"
    rm -rf "$made"
    mkdir -p "$made"
    say "making the image $1 as Debian's is made: debootstrap --variant=minbase $suite from $(mirror_of ' (bookworm|trixie) ' | head -n 1), imported as $name (once; its log: $made/log)" >&2
    make_debian_root "$suite" "$made/root" "$made/log" || { tail -n 20 "$made/log" >&2; say "debootstrap failed: its log is $made/log" >&2; return 1; }
    # Debian's image starts services never, and names no host.
    rm -f "$made/root/etc/resolv.conf" "$made/root/etc/hostname"
    tar -C "$made/root" --numeric-owner -c . | "${engine[@]}" import -q --change 'CMD ["bash"]' - "$name" >/dev/null
    rm -rf "$made"
  fi
  echo "$name"
}

clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# One job, in its container, step by step; its status the job's.
run_job() { # JOB CPUS
  local job="$1" cpus="$2" folder="$state/$1"
  local plan="$folder/plan" work="$folder/work" temp home cache="$folder/cache" name
  plan_of "$job" "$plan" || return 1
  local image options=() env=() timeout
  image="$(image_of "$(<"$plan/image")")" || return 1
  engine_settings "$image"
  mapfile -t options <"$plan/options"
  mapfile -t env <"$plan/env"
  timeout="$(<"$plan/timeout")"
  name="vorlan-ci-$job-$$"
  # The runner's folders, fresh; its user's own.
  rm -rf "${work:?}" "${folder:?}/home"
  temp="$work/_temp" home="$folder/home"
  local workspace="/__w/$repository/$repository"
  mkdir -p "$work/$repository/$repository" "$temp" "$home"
  chown 1001:1001 "$work" "$work/$repository" "$work/$repository/$repository" "$temp" "$home"
  [[ -z $empty_cache ]] || rm -rf "$cache"
  mkdir -p "$cache"
  local defaults=(CI=true GITHUB_ACTIONS=true HOME=/github/home "GITHUB_WORKSPACE=$workspace"
    "GITHUB_SHA=$commit" "GITHUB_REF_NAME=$branch" "GITHUB_REF=refs/heads/$branch"
    "GITHUB_REPOSITORY=local/$repository" RUNNER_OS=Linux RUNNER_TEMP=/__w/_temp
    GITHUB_ENV=/__w/_temp/_runner_file_commands/env GITHUB_PATH=/__w/_temp/_runner_file_commands/path
    GITHUB_OUTPUT=/__w/_temp/_runner_file_commands/output GITHUB_STEP_SUMMARY=/__w/_temp/_runner_file_commands/summary)
  local mounts=(-v "$work:/__w" -v "$temp:/__w/_temp" -v "$home:/github/home" -v "$root/.git:/__source.git:ro")
  local step kind rest number
  for step in "$plan"/steps/*; do
    read -r kind rest <"$step"
    [[ $kind != cache ]] || mounts+=(-v "$cache:$rest")
  done
  local set_env=()
  for setting in "${defaults[@]}" "${env[@]}"; do set_env+=(-e "$setting"); done
  say "the job $job: $image, on core(s) $cpus, its workspace $workspace (uid 1001's, from $folder/work), commit ${commit:0:7}${empty_cache:+, its compile cache empty}, ${options[*]}"
  "${engine[@]}" rm -f "$name" >/dev/null 2>&1 || true
  # A container the engine made but could not start stays behind as
  # "Created" unless removed: it is this run's from the moment it is asked.
  container="$name"
  if ! "${engine[@]}" run -d --name "$name" --pull never --network host --cpuset-cpus "$cpus" \
    --cap-add MKNOD,NET_RAW,AUDIT_WRITE "${run_options[@]}" --workdir "$workspace" "${set_env[@]}" \
    "${mounts[@]}" "${options[@]}" --entrypoint tail "$image" -f /dev/null >/dev/null; then
    "${engine[@]}" rm -f "$name" >/dev/null 2>&1 || true
    container=""
    say "the engine could not start the job $job's container (its own words above); nothing of it is left"
    return 1
  fi
  mkdir -p "$temp/_runner_file_commands"
  local begun=$SECONDS status=0 took rows=() added=()
  for step in "$plan"/steps/*; do
    number="${step##*/}"
    read -r kind rest <"$step"
    local step_begun=$SECONDS
    : >"$temp/_runner_file_commands/env"
    case "$kind" in
      run)
        echo "##[group]Run $rest"
        tail -n +2 "$step" >"$temp/$number.sh"
        timeout --kill-after=30 "$((timeout * 60 - (SECONDS - begun)))" \
          "${engine[@]}" exec -w "$workspace" ${added[@]+"${added[@]}"} "$container" \
          bash --noprofile --norc -eo pipefail "/__w/_temp/$number.sh" </dev/null &
        wait $! || status=$?
        ;;
      checkout)
        rest="the checkout (actions/checkout's stand-in)"
        echo "##[group]Run $rest: ${commit:0:7} at depth 1 into $workspace"
        # As the action: git's exception for the folder, whose owner is
        # the runner's user, in a HOME of its own, gone after the step.
        "${engine[@]}" exec -w "$workspace" "$container" bash -eo pipefail -c '
          command -v git >/dev/null || { echo "the container has no git: actions/checkout would download the files without git through GitHub'"'"'s API, which the rehearsal does not copy" >&2; exit 1; }
          export HOME=/__w/_temp/checkout-home
          mkdir -p "$HOME"
          git config --global --add safe.directory "$PWD"
          git init -q .
          git remote add origin /__source.git
          git -c protocol.version=2 fetch -q --no-tags --prune --no-recurse-submodules --depth=1 origin "+$1:refs/remotes/origin/$2"
          git checkout -q --force -B "$2" "refs/remotes/origin/$2"
          git log -1 --format="checked out %h %s"
          rm -rf "$HOME"' checkout "$commit" "$branch" </dev/null &
        wait $! || status=$?
        ;;
      cache)
        echo "##[group]Run the cache (actions/cache's stand-in): $folder/cache kept at $rest ($(du -sh "$cache" | cut -f1))"
        rest="the cache (actions/cache's stand-in)"
        ;;
    esac
    # What a step set for the next ones (GITHUB_ENV's NAME=VALUE lines).
    while IFS= read -r setting || [[ -n $setting ]]; do
      [[ $setting == *=* ]] && added+=(-e "$setting")
    done <"$temp/_runner_file_commands/env"
    took=$((SECONDS - step_begun))
    rows+=("$(printf '  %-48s %7s  %s' "$rest" "$(clock "$took")" "$([[ $status == 0 ]] && echo ok || echo "FAILED ($status)")")")
    echo "##[endgroup] $rest: $([[ $status == 0 ]] && echo ok || echo "FAILED ($status)") in $(clock "$took")"
    [[ $status == 0 ]] || break
  done
  "${engine[@]}" rm -f -t 5 "$container" >/dev/null 2>&1 || true
  container=""
  echo "The rehearsal of the job $job in $image on core(s) $cpus, commit ${commit:0:7}:"
  printf '  %-48s %7s\n' "step" "time"
  printf '%s\n' "${rows[@]}"
  printf '  %-48s %7s  %s\n' "total" "$(clock $((SECONDS - begun)))" "$([[ $status == 0 ]] && echo passed || echo "FAILED ($status)")"
  return "$status"
}

# A stop ends the job's container, whose processes are the engine's.
container=""
stopped() {
  trap - TERM INT HUP
  [[ -z $container ]] || "${engine[@]}" rm -f -t 5 "$container" >/dev/null 2>&1 || true
  local pid
  for pid in $(jobs -p); do kill -TERM "$pid" 2>/dev/null || true; done
  wait
  say "stopped by SIG$1"
  exit $((128 + $2))
}
trap 'stopped TERM 15' TERM
trap 'stopped INT 2' INT
trap 'stopped HUP 1' HUP

# The cores this command may use (taskset's), two a job.
cpus=()
IFS=, read -r -a ranges < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; ++cpu)); do cpus+=("$cpu"); done
done

if [[ ${#jobs[@]} -eq 1 ]]; then
  not_copied
  list="$(IFS=,; echo "${cpus[*]:0:2}")"
  run_job "${jobs[0]}" "$list"
  exit
fi

# Several jobs: each a run of this command of its own, on cores of its own,
# its output in its folder's log.
[[ ${#jobs[@]} -gt 0 ]] || jobs=("${matrix[@]}")
not_copied
slots=$((${#cpus[@]} / 2))
((slots >= 1)) || slots=1
free=()
for ((slot = 0; slot < slots; ++slot)); do free+=("$slot"); done
declare -A pid_of=() slot_of=() began=() took=() result=()
next=0
begun=$SECONDS
options=()
[[ -z $empty_cache ]] || options+=(--empty-cache)
while :; do
  if ((next < ${#jobs[@]} && ${#free[@]} > 0)); then
    job="${jobs[$next]}"
    next=$((next + 1))
    slot="${free[0]}"
    free=("${free[@]:1}")
    list="$(IFS=,; echo "${cpus[*]:slot * 2:2}")"
    mkdir -p "$state/$job"
    say "the job $job started on core(s) $list (its output: $state/$job/log)"
    taskset -c "$list" "$0" ${options[@]+"${options[@]}"} --ref "$commit" --branch "$branch" "$job" >"$state/$job/log" 2>&1 &
    pid_of[$job]=$!
    slot_of[$job]=$slot
    began[$job]=$SECONDS
    continue
  fi
  ((${#pid_of[@]} > 0)) || break
  wait -n 2>/dev/null || true
  for job in "${!pid_of[@]}"; do
    kill -0 "${pid_of[$job]}" 2>/dev/null && continue
    status=0
    wait "${pid_of[$job]}" || status=$?
    result[$job]=$status
    took[$job]=$((SECONDS - began[$job]))
    say "the job $job $( ((status == 0)) && echo passed || echo "FAILED ($status)") in $(clock "${took[$job]}")"
    free+=("${slot_of[$job]}")
    unset "pid_of[$job]"
  done
done
failed=0
# Each job's tables (.ci/run's, then its steps'), a failed job's last
# lines before them.
tables='/^(CI'"'"'s job |The rehearsal of the job )/'
for job in "${jobs[@]}"; do
  echo
  echo "=== $job (all of it: $state/$job/log):"
  if [[ ${result[$job]} != 0 ]]; then
    awk "$tables { exit } { print }" "$state/$job/log" | tail -n 40
    failed=1
  fi
  awk "$tables { shown = 1 } shown" "$state/$job/log"
done
echo
echo "The rehearsal of the workflow's jobs, commit ${commit:0:7}, $slots at a time on $(IFS=,; echo "${cpus[*]}"):"
for job in "${jobs[@]}"; do
  printf '  %-14s %7s  %s\n' "$job" "$(clock "${took[$job]}")" "$([[ ${result[$job]} == 0 ]] && echo passed || echo "FAILED (${result[$job]})")"
done
printf '  %-14s %7s\n' all "$(clock $((SECONDS - begun)))"
exit "$failed"
