"""The rehearsal of the hosted CI (tools/ciContainer.sh) reads the workflow
itself (tools/ciContainer.py), so that what it rehearses is the workflow as
it is: a changed container option, image or run step is followed, and what
it cannot follow (an action it has no stand-in for, a key it does not read,
an expression it cannot fill in) is refused by name rather than passed
over. Each case changes the tree's own workflow, so the reading is checked
against the file the hosted runner reads. No container engine is needed."""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ciContainer  # noqa: E402

with open(os.path.join(ROOT, ".github", "workflows", "ci.yml"), encoding="utf-8") as f:
    WORKFLOW = f.read()
KNOWN = {"github.sha": "0123abc", "github.ref_name": "main", "github.repository": "local/tree"}


def changed(old, new, count=1):
    """The tree's workflow with OLD replaced by NEW, which must be there
    COUNT times (a workflow rewritten so that the case no longer applies
    fails here, not by passing)."""
    assert WORKFLOW.count(old) == count, f"the workflow no longer has {old!r} {count} time(s)"
    return WORKFLOW.replace(old, new)


def after_checkout(step):
    """The tree's workflow with STEP (YAML lines at the steps' indent)
    after its checkout."""
    return changed("      - uses: actions/checkout@v4\n", "      - uses: actions/checkout@v4\n" + step)


class CiContainerTest(unittest.TestCase):
    def plan(self, text, job="tests"):
        return ciContainer.plan(text, job, KNOWN)

    def test_the_trees_workflow_is_read_whole(self):
        found = self.plan(WORKFLOW)
        self.assertEqual(found["image"], "debian:12")
        self.assertIn("--shm-size=3g", found["options"])
        listed = subprocess.run([os.path.join(ROOT, ".ci", "run"), "--list"], capture_output=True, text=True,
                                check=True).stdout.split()
        self.assertEqual(found["jobs"], listed)
        kinds = [step["kind"] for step in found["steps"]]
        self.assertEqual(kinds.count("checkout"), 1)
        self.assertEqual([step["path"] for step in found["steps"] if step["kind"] == "cache"],
                         ["/github/home/.cache/ccache"])
        # The job's own step, its matrix's name filled in.
        self.assertEqual(found["steps"][-1], {"kind": "run", "name": ".ci/run tests", "script": "bash .ci/run tests"})
        self.assertEqual(found["env"]["CCACHE_DIR"], "/github/home/.cache/ccache")
        self.assertEqual(found["timeout"], 120)

    def test_a_change_to_the_workflow_is_followed(self):
        cases = [
            ("the shared memory's size", changed("options: --shm-size=3g", "options: --shm-size=5g"),
             lambda found: (found["options"], ["--shm-size=5g"])),
            ("another option beside it", changed("options: --shm-size=3g", "options: --shm-size=3g --init"),
             lambda found: (found["options"], ["--shm-size=3g", "--init"])),
            ("the image", changed("image: debian:12", "image: debian:13"),
             lambda found: (found["image"], "debian:13")),
            ("a run step added", after_checkout("      - name: git reads the checkout\n"
                                                "        run: git config --global --add safe.directory \"$GITHUB_WORKSPACE\"\n"),
             lambda found: ([step for step in found["steps"] if step["kind"] == "run"][1],
                            {"kind": "run", "name": "git reads the checkout",
                             "script": "git config --global --add safe.directory \"$GITHUB_WORKSPACE\""})),
            ("a run step's script of several lines", after_checkout("      - run: |\n          echo ${{ matrix.job }}\n          true\n"),
             lambda found: ([step["script"] for step in found["steps"] if step["kind"] == "run"][1], "echo tests\ntrue\n")),
            ("the environment", changed("      CCACHE_DIR: /github/home/.cache/ccache\n",
                                        "      CCACHE_DIR: /github/home/.cache/ccache\n      CCACHE_COMPRESSLEVEL: 3\n"),
             lambda found: ((found["env"]["CCACHE_DIR"], found["env"]["CCACHE_COMPRESSLEVEL"]),
                            ("/github/home/.cache/ccache", "3"))),
            ("the timeout", changed("timeout-minutes: 120", "timeout-minutes: 90"),
             lambda found: (found["timeout"], 90)),
            ("the cache's path", changed("path: /github/home/.cache/ccache", "path: /github/home/ccache"),
             lambda found: ([step["path"] for step in found["steps"] if step["kind"] == "cache"], ["/github/home/ccache"])),
        ]
        for what, text, got in cases:
            with self.subTest(what):
                self.assertEqual(*got(self.plan(text)))

    def test_what_it_cannot_follow_is_refused_by_name(self):
        cases = [
            ("an action with no stand-in", after_checkout("      - uses: actions/setup-python@v5\n"),
             "uses actions/setup-python@v5, for which the rehearsal has no stand-in"),
            ("a local action", after_checkout("      - uses: ./.github/actions/prepare\n"),
             "uses ./.github/actions/prepare, for which the rehearsal has no stand-in"),
            ("an input of the checkout", changed("      - uses: actions/checkout@v4\n",
                                                 "      - uses: actions/checkout@v4\n        with:\n          fetch-depth: 0\n"),
             "with has fetch-depth, which the rehearsal does not follow"),
            ("a step's condition", after_checkout("      - if: github.event_name == 'push'\n        run: true\n"),
             "has if, which the rehearsal does not follow"),
            ("a job's service", changed("    timeout-minutes: 120\n", "    timeout-minutes: 120\n    services:\n      db:\n        image: x\n"),
             "the job ci has services, which the rehearsal does not follow"),
            ("a container's volume", changed("      options: --shm-size=3g\n",
                                             "      options: --shm-size=3g\n      volumes:\n        - /x:/x\n"),
             "the job ci's container has volumes"),
            ("an expression it cannot fill in", after_checkout("      - run: echo ${{ secrets.TOKEN }}\n"),
             "uses the expression ${{ secrets.TOKEN }}, which the rehearsal does not fill in"),
            ("a job outside the matrix", WORKFLOW, "the workflow's matrix has no job nightly"),
        ]
        for what, text, said in cases:
            with self.subTest(what), self.assertRaises(ciContainer.Refused) as refused:
                self.plan(text, "nightly" if what == "a job outside the matrix" else "tests")
            self.assertIn(said, str(refused.exception))

    def test_the_plan_is_written_as_the_shell_reads_it(self):
        text = after_checkout("      - name: two lines\n        run: |\n          echo one\n          echo two\n")
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(ciContainer.main([self.write(folder, text), "kernel", os.path.join(folder, "plan")]
                                              + [f"{name}={value}" for name, value in KNOWN.items()]), 0)

            def read(name):
                with open(os.path.join(folder, "plan", name), encoding="utf-8") as f:
                    return f.read()
            self.assertEqual(read("image"), "debian:12\n")
            self.assertEqual(read("options"), "--shm-size=3g\n")
            # Each step a file, in the workflow's order, its kind first.
            steps = sorted(os.listdir(os.path.join(folder, "plan", "steps")))
            kinds = {"run": lambda step: f"run {step['name']}", "checkout": lambda step: "checkout",
                     "cache": lambda step: f"cache {step['path']}"}
            self.assertEqual([read(f"steps/{step}").split("\n")[0] for step in steps],
                             [kinds[step["kind"]](step) for step in self.plan(text, "kernel")["steps"]])
            self.assertIn("run two lines\necho one\necho two\n", [read(f"steps/{step}") for step in steps])
            self.assertEqual(read(f"steps/{steps[-1]}"), "run .ci/run kernel\nbash .ci/run kernel")
            # A refusal is one line naming the file and what it refused.
            refused = after_checkout("      - uses: actions/upload-artifact@v4\n")
            said = io.StringIO()
            with contextlib.redirect_stderr(said):
                self.assertEqual(ciContainer.main([self.write(folder, refused), "kernel", os.path.join(folder, "again")]), 1)
            self.assertEqual(len(said.getvalue().splitlines()), 1, said.getvalue())
            self.assertIn("uses actions/upload-artifact@v4, for which the rehearsal has no stand-in", said.getvalue())
            self.assertFalse(os.path.exists(os.path.join(folder, "again")), "a plan written for a refused workflow")

    @staticmethod
    def write(folder, text):
        path = os.path.join(folder, "ci.yml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path


if __name__ == "__main__":
    unittest.main()
