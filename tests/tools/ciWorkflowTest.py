"""The hosted workflow's own steps, run here as the runner runs them in the
job's container (`bash -e` over each `run:` step's text, as it runs a step that names no shell): the first step's
apt is tried again a bounded number of times and installs the cache's
compressor before the cache's step looks for it; git reads the checkout
the runner's user owns once its step has run, as root with the job's own
HOME; the compile caches of all the jobs fit the repository's cache
space; the job's token may only read. apt-get and sleep are stand-ins;
nothing is installed."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORKFLOW = os.path.join(ROOT, ".github", "workflows", "ci.yml")
CI = os.path.join(ROOT, ".ci", "run")
# What a repository's caches may hold together before the oldest go.
REPOSITORY_CACHE = 10 * 1000 ** 3


def workflow():
    with open(WORKFLOW, encoding="utf-8") as f:
        return f.read()


def steps(text):
    """The job's steps in order: each a dict of its keys (name, uses, run,
    with as text), `run:` blocks (`|`) joined as the runner gives them to
    the shell. Only the forms this workflow uses."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.strip() == "steps:")
    found = []
    indent = None
    key = None
    for line in lines[start + 1:]:
        if not line.strip() or line.lstrip().startswith("#"):
            if key == "run" and found[-1].get("block") and not line.strip():
                found[-1]["run"] += "\n"
            continue
        depth = len(line) - len(line.lstrip())
        if line.lstrip().startswith("- "):
            if indent is None:
                indent = depth
            if depth != indent:
                raise AssertionError("a step at another depth: %r" % line)
            found.append({})
            line = " " * (depth + 2) + line.lstrip()[2:]
            depth += 2
        elif indent is None or depth <= indent:
            break
        if key == "run" and found[-1].get("block") and depth >= found[-1]["block"]:
            found[-1]["run"] += line[found[-1]["block"]:] + "\n"
            continue
        if depth == indent + 2:
            key, _, value = line.strip().partition(":")
            value = value.strip()
            if key == "run" and value == "|":
                found[-1]["run"] = ""
                found[-1]["block"] = depth + 2
            else:
                found[-1][key] = value
        else:
            found[-1][key] = found[-1].get(key, "") + line.strip() + "\n"
    for step in found:
        step.pop("block", None)
    return found


def job_env(text):
    """The job's `env:` (the one under the job, not a step's)."""
    found = re.search(r"^    env:\n((?:      \S.*\n|      #.*\n)+)", text, re.M)
    if not found:
        raise AssertionError("the job has no env: block")
    return dict(re.findall(r"^      ([A-Z_]+): (\S+)", found.group(1), re.M))


def size(text):
    """ccache's size (CCACHE_MAXSIZE): a number with an optional unit,
    k M G T each 1000 times the one before, Ki Mi Gi Ti 1024."""
    found = re.fullmatch(r"(\d+(?:\.\d+)?)([kMGT]?)(i?)", text)
    if not found:
        raise AssertionError("%r is not a size ccache reads" % text)
    base = 1024 if found.group(3) else 1000
    return float(found.group(1)) * base ** " kMGT".index(found.group(2) or " ")


# apt-get and sleep over a made-up mirror: the first FAIL_UPDATES updates
# fail (a mirror mid-sync); every call is logged.
APT_GET = r'''#!/bin/sh
echo "apt-get $*" >>"$LOG"
if [ "$1" = update ]; then
  n=$(grep -c '^apt-get update' "$LOG")
  [ "$n" -gt "$FAIL_UPDATES" ] || { echo "E: Failed to fetch (made up)" >&2; exit 100; }
fi
exit 0
'''
SLEEP = '#!/bin/sh\necho "sleep $*" >>"$LOG"\n'


class CiWorkflowTest(unittest.TestCase):
    def setUp(self):
        self.text = workflow()
        self.steps = steps(self.text)

    def test_the_steps_are_read(self):
        # The reader the other tests lean on, over this workflow itself.
        uses = [step.get("uses") for step in self.steps if "uses" in step]
        self.assertEqual([u.split("@")[0] for u in uses], ["actions/checkout", "actions/cache"])
        self.assertTrue(self.steps[-1]["run"].startswith("bash .ci/run "), self.steps[-1])
        self.assertIn("apt-get", self.steps[0]["run"])

    def run_step(self, step, env, cwd=None):
        return subprocess.run(["bash", "-e", "-c", step["run"]], env=env, cwd=cwd, capture_output=True, text=True,
                              timeout=60)

    def test_the_first_steps_apt_is_tried_again_a_bounded_number_of_times(self):
        first = self.steps[0]
        self.assertIn("run", first, "the first step is no run: step")
        #   failing updates, the step's status, how many updates
        cases = [(0, 0, 1), (1, 0, 2), (2, 0, 3), (99, 1, 3)]
        for failing, status, updates in cases:
            with self.subTest(failing=failing), tempfile.TemporaryDirectory() as tmp:
                for name, text in (("apt-get", APT_GET), ("sleep", SLEEP)):
                    with open(os.path.join(tmp, name), "w") as f:
                        f.write(text)
                    os.chmod(os.path.join(tmp, name), 0o755)
                log = os.path.join(tmp, "log")
                open(log, "w").close()
                result = self.run_step(first, {"PATH": tmp + ":/usr/bin:/bin", "LOG": log,
                                               "FAIL_UPDATES": str(failing)})
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                with open(log) as f:
                    calls = f.read().splitlines()
                self.assertEqual(len([c for c in calls if c == "apt-get update"]), updates, calls)
                installs = [c.split() for c in calls if c.startswith("apt-get install")]
                self.assertEqual(len(installs), 0 if status else 1, calls)
                if not status:
                    # git for the checkout, zstd for the cache (below).
                    for name in ("git", "ca-certificates", "zstd"):
                        self.assertIn(name, installs[0])
                    self.assertIn("--no-install-recommends", installs[0])
                else:
                    self.assertIn("three times", result.stderr)
                # A wait between tries, none after the last.
                self.assertEqual(len([c for c in calls if c.startswith("sleep ")]), updates - 1, calls)

    def test_the_cache_compresses_alike_at_its_restore_and_its_save(self):
        # actions/cache takes zstd where it is on the PATH, else gzip, and
        # restores only what the same compressor saved: zstd is there from
        # the step before the cache's, so the save, after the set-up, has
        # the same one whatever the set-up installed.
        names = [step.get("uses", "").split("@")[0] for step in self.steps]
        cache = names.index("actions/cache")
        installing = [i for i, step in enumerate(self.steps)
                      if re.search(r"apt-get install[^\n]*\bzstd\b", step.get("run", ""))]
        self.assertTrue(installing, "no step installs zstd")
        self.assertLess(installing[0], cache, "zstd is installed after the cache's restore")

    def test_git_reads_the_checkout_the_runners_user_owns(self):
        # The runner's work folder belongs to its user (uid 1001), and the
        # steps run as root with HOME /github/home: after the checkout,
        # before .ci/run, a step makes git read it.
        names = [step.get("uses", "").split("@")[0] or step.get("run", "") for step in self.steps]
        checkout = names.index("actions/checkout")
        ci = [i for i, name in enumerate(names) if name.startswith("bash .ci/run ")][0]
        between = [step for step in self.steps[checkout + 1:ci] if "safe.directory" in step.get("run", "")]
        self.assertEqual(len(between), 1, "no step between the checkout and .ci/run lets git read the checkout")
        with tempfile.TemporaryDirectory() as tmp:
            home = os.path.join(tmp, "home")
            os.makedirs(home)
            workspace = os.path.join(tmp, "__w", "vorlan", "vorlan")
            os.makedirs(workspace)
            subprocess.run(["git", "init", "-q", workspace], check=True)
            # The system-wide file the step writes is the test's own, and
            # a second HOME stands for a tool that runs git with its own.
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "GITHUB_WORKSPACE": workspace,
                   "GIT_CONFIG_SYSTEM": os.path.join(tmp, "gitconfig")}
            other_home = os.path.join(tmp, "other-home")
            os.makedirs(other_home)
            read = ["git", "-C", workspace, "rev-parse", "--show-toplevel"]
            owned = os.getuid() == 0
            if owned:
                # As the runner lays it out; only root can give it away.
                os.chown(workspace, 1001, 1001)
                refused = subprocess.run(read, env=env, capture_output=True, text=True)
                self.assertNotEqual(refused.returncode, 0, "git read a clone another user owns before the step")
                self.assertIn("dubious ownership", refused.stderr)
            result = self.run_step(between[0], env)
            self.assertEqual(result.returncode, 0, result.stderr)
            listed = subprocess.run(["git", "config", "--get-all", "safe.directory"], env=dict(env, HOME=other_home),
                                    capture_output=True, text=True)
            self.assertEqual(listed.stdout.split("\n")[:-1], [workspace],
                             "the exception is not seen by git under another HOME")
            if owned:
                for each in (home, other_home):
                    read_now = subprocess.run(read, env=dict(env, HOME=each), capture_output=True, text=True)
                    self.assertEqual((read_now.returncode, read_now.stdout.strip()), (0, workspace), read_now.stderr)

    def test_the_jobs_compile_caches_fit_the_repositorys_cache(self):
        env = job_env(self.text)
        self.assertIn("CCACHE_MAXSIZE", env, "no bound on a job's compile cache: ccache's 5 GB each")
        jobs = subprocess.run([CI, "--list"], capture_output=True, text=True, check=True).stdout.split()
        whole = size(env["CCACHE_MAXSIZE"]) * len(jobs)
        # A run's saves beside the caches it restored: room for both.
        self.assertLessEqual(whole, REPOSITORY_CACHE * 0.75,
                             "%d jobs' caches of %s" % (len(jobs), env["CCACHE_MAXSIZE"]))
        for given, wanted in (("1G", 1e9), ("500M", 5e8), ("2Gi", 2 * 1024 ** 3), ("1.5G", 1.5e9)):
            with self.subTest(size=given):
                self.assertEqual(size(given), wanted)

    def test_the_jobs_token_only_reads(self):
        found = re.search(r"^permissions:\n((?:  .*\n)+)", self.text, re.M)
        self.assertTrue(found, "no top-level permissions: every job's token gets the repository's defaults")
        granted = dict(re.findall(r"^  ([a-z-]+): (\S+)", found.group(1), re.M))
        self.assertEqual(granted, {"contents": "read"})
        self.assertNotRegex(self.text, r"(?m)^ +permissions:", "a job or step widens the token")


if __name__ == "__main__":
    unittest.main()
