#!/usr/bin/env python3
"""The hosted CI's workflow (.github/workflows/ci.yml) read as its runner
reads it, for its rehearsal in a container engine here
(tools/ciContainer.sh): one job of its matrix, its container's image and
options, its environment and its steps, each `run:` step's script as the
runner would run it, each `uses:` step as the local stand-in that takes
its place. What the rehearsal cannot follow is refused by name rather
than passed over: an action it has no stand-in for, a key of the workflow
it does not read, an expression it cannot fill in. So a changed workflow
is rehearsed as changed, or not at all.

    tools/ciContainer.py WORKFLOW JOB FOLDER [NAME=VALUE...]
    tools/ciContainer.py --jobs WORKFLOW

writes the plan of JOB into FOLDER, for the shell to read without a
parser of its own: `image`, `options` (one argument a line), `env`
(NAME=VALUE a line), `timeout` (minutes), `jobs` (the matrix, one a
line) and `steps/NN` (the kind on its first line: `run NAME`, `checkout`
or `cache PATH`; a run step's script after it). The NAME=VALUE arguments
fill in the `github.` expressions (`github.sha=...`). --jobs prints
the matrix's jobs, one a line."""
import os
import re
import shlex
import sys

import yaml

# The actions the rehearsal stands in for, by name without the version,
# and the inputs of each it follows.
STAND_INS = {
    "actions/checkout": set(),
    "actions/cache": {"path", "key", "restore-keys"},
}
# The keys it reads, at each level; any other is refused, named.
WORKFLOW_KEYS = {"name", "on", "jobs", "permissions", "env", "concurrency"}
JOB_KEYS = {"name", "runs-on", "container", "timeout-minutes", "strategy", "env", "steps", "permissions"}
CONTAINER_KEYS = {"image", "options"}
STRATEGY_KEYS = {"fail-fast", "matrix"}
STEP_KEYS = {"name", "run", "uses", "with", "env"}


class Refused(Exception):
    """What the rehearsal cannot follow, in words naming it."""


def expression_filler(context):
    """A function that fills in `${{ ... }}` from CONTEXT (name: value);
    an expression it does not know is refused, named."""
    def fill(text, where):
        def one(found):
            name = found.group(1).strip()
            if name not in context:
                raise Refused(f"{where} uses the expression ${{{{ {name} }}}}, which the rehearsal does not fill in "
                              f"(it knows: {', '.join(sorted(context))})")
            return str(context[name])
        return re.sub(r"\$\{\{(.*?)\}\}", one, text)
    return fill


def unknown_keys(mapping, known, where):
    extra = sorted(set(mapping) - known)
    if extra:
        raise Refused(f"{where} has {', '.join(extra)}, which the rehearsal does not follow")


def plan(text, job, known=None):
    """JOB's plan from the workflow's TEXT: a dict of image, options,
    env, timeout (minutes), jobs (the matrix) and steps (each a dict:
    kind `run` with name and script, `checkout`, or `cache` with path).
    KNOWN fills in the expressions besides matrix.job (`github.sha`: a
    value)."""
    # YAML reads a bare `on` as true: the key is read as written.
    workflow = yaml.load(text, Loader=yaml.BaseLoader)
    if not isinstance(workflow, dict) or not isinstance(workflow.get("jobs"), dict):
        raise Refused("the workflow has no jobs")
    unknown_keys(workflow, WORKFLOW_KEYS, "the workflow")
    if len(workflow["jobs"]) != 1:
        raise Refused(f"the workflow has the jobs {', '.join(workflow['jobs'])}: the rehearsal reads one job and its matrix")
    (job_id, body), = workflow["jobs"].items()
    unknown_keys(body, JOB_KEYS, f"the job {job_id}")
    strategy = body.get("strategy", {})
    unknown_keys(strategy, STRATEGY_KEYS, f"the job {job_id}'s strategy")
    matrix = strategy.get("matrix", {})
    if set(matrix) != {"job"} or not isinstance(matrix["job"], list):
        raise Refused(f"the job {job_id}'s matrix is not one list `job` (it has {', '.join(matrix) or 'nothing'})")
    jobs = matrix["job"]
    if job not in jobs:
        raise Refused(f"the workflow's matrix has no job {job} (it has {', '.join(jobs)})")
    context = {"matrix.job": job}
    context.update(known or {})
    fill = expression_filler(context)
    container = body.get("container")
    if not isinstance(container, dict) or "image" not in container:
        raise Refused(f"the job {job_id} runs in no container image: the rehearsal runs jobs in one")
    unknown_keys(container, CONTAINER_KEYS, f"the job {job_id}'s container")
    env = {}
    for where, given in (("the workflow", workflow.get("env", {})), (f"the job {job_id}", body.get("env", {}))):
        for name, value in given.items():
            env[name] = fill(value, f"{where}'s env {name}")
    steps = []
    for number, step in enumerate(body.get("steps", []), 1):
        name = step.get("name") or step.get("uses") or step.get("run", "").split("\n")[0]
        where = f"the step {number} ({fill(name, f'the step {number}')})"
        unknown_keys(step, STEP_KEYS, where)
        if "env" in step:
            raise Refused(f"{where} has env, which the rehearsal does not follow")
        if ("run" in step) == ("uses" in step):
            raise Refused(f"{where} has {'both run and uses' if 'run' in step else 'neither run nor uses'}")
        if "run" in step:
            if "with" in step:
                raise Refused(f"{where} has with beside run")
            steps.append({"kind": "run", "name": fill(name, where), "script": fill(step["run"], where)})
            continue
        action = step["uses"].split("@")[0]
        if action not in STAND_INS:
            raise Refused(f"{where} uses {step['uses']}, for which the rehearsal has no stand-in "
                          f"(it has: {', '.join(sorted(STAND_INS))})")
        given = step.get("with", {})
        unknown_keys(given, STAND_INS[action], f"{where}'s with")
        given = {key: fill(value, f"{where}'s with {key}") for key, value in given.items()}
        if action == "actions/checkout":
            steps.append({"kind": "checkout"})
        else:
            paths = given.get("path", "").split()
            if len(paths) != 1 or not paths[0].startswith("/"):
                raise Refused(f"{where} caches {given.get('path', 'nothing')!r}: the rehearsal keeps one absolute path")
            steps.append({"kind": "cache", "path": paths[0]})
    options = shlex.split(fill(container.get("options", ""), f"the job {job_id}'s container options"))
    return {"image": fill(container["image"], f"the job {job_id}'s container image"), "options": options,
            "env": env, "timeout": int(body.get("timeout-minutes", 360)), "jobs": jobs, "steps": steps}


def write(found, folder):
    os.makedirs(os.path.join(folder, "steps"), exist_ok=True)

    def put(name, lines):
        for line in lines:
            if "\n" in line:
                raise Refused(f"the plan's {name} would hold a line break: {line!r}")
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
    put("image", [found["image"]])
    put("options", found["options"])
    put("env", [f"{name}={value}" for name, value in found["env"].items()])
    put("timeout", [str(found["timeout"])])
    put("jobs", found["jobs"])
    for number, step in enumerate(found["steps"], 1):
        with open(os.path.join(folder, "steps", f"{number:02d}"), "w", encoding="utf-8") as f:
            if step["kind"] == "run":
                f.write(f"run {step['name']}\n{step['script']}")
            elif step["kind"] == "cache":
                f.write(f"cache {step['path']}\n")
            else:
                f.write("checkout\n")


def matrix_jobs(text):
    """The jobs of the workflow's matrix, read as plan() reads them."""
    workflow = yaml.load(text, Loader=yaml.BaseLoader)
    try:
        (job_id, body), = workflow["jobs"].items()
        jobs = body["strategy"]["matrix"]["job"]
    except (TypeError, KeyError, ValueError):
        raise Refused("the workflow has no one job with a matrix of jobs (strategy: matrix: job: [...])")
    return jobs


def main(arguments):
    if arguments[:1] == ["--jobs"] and len(arguments) == 2:
        try:
            with open(arguments[1], encoding="utf-8") as f:
                print("\n".join(matrix_jobs(f.read())))
        except Refused as refused:
            print(f"tools/ciContainer.py: {os.path.relpath(arguments[1])}: {refused}", file=sys.stderr)
            return 1
        return 0
    if len(arguments) < 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    workflow, job, folder = arguments[:3]
    known = dict(argument.split("=", 1) for argument in arguments[3:])
    try:
        with open(workflow, encoding="utf-8") as f:
            write(plan(f.read(), job, known), folder)
    except Refused as refused:
        print(f"tools/ciContainer.py: {os.path.relpath(workflow)}: {refused}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
