"""The scripts whose runs last hours (the virtual machine's boot, its bound,
the debug kernel's runs, the README's commands on a fresh machine) or wait
for minutes (the commands' set-up, for another apt's lock; the guest
kernels' download) are one
block that bash reads before running any of it. Bash reads a plain script
as it goes: a commit or checkout that rewrites the file under a run made
the run go on from the wrong offset ("unexpected EOF while looking for
matching" after QEMU ended), and the console went with the run's folder.

Every script also quotes the paths it expands: a clone whose path held a
space had the kernels' lookup split it in a `for` over `ls`, and said the
kernels were not fetched right after fetching them."""
import glob
import os
import re
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTS = ["tools/vm.sh", "vm/image/loadBound.sh", "tools/debugkernel.sh", "tests/fresh/readmeOrders.sh",
           "tools/setup.sh", "vm/image/fetchKernel.sh"]

# The variables that hold paths, in every script.
PATHS = {"root", "build", "cache", "here", "stage", "out", "work", "scratch", "tree", "kdir", "deb", "log", "console",
         "console_copy", "initrd", "kernel", "image", "object", "list", "stamp", "source_dir", "top", "aside", "gone",
         "left", "fetched", "dir", "ram", "socket", "control", "junit", "path", "file", "dest", "target", "folder"}

def unquoted(text):
    """(line, name) of each path variable expanded outside quotes where
    the shell would split it: not in [[ ]], (( )), an assignment or case."""
    found = []
    lines = text.split("\n")
    i, n, line = 0, len(text), 1
    stack = ["plain"]
    heredoc = None
    test_depth = 0
    while i < n:
        c = text[i]
        state = stack[-1]
        if c == "\n":
            line += 1
            if heredoc and state == "plain":
                # Skip the heredoc's body up to its word.
                end = text.find("\n" + heredoc + "\n", i)
                end = n if end < 0 else end
                line += text.count("\n", i, end + 1)
                i = end + len(heredoc) + 1
                heredoc = None
                continue
        if state == "single":
            if c == "'":
                stack.pop()
        elif state == "ansi":
            if c == "\\":
                i += 1
            elif c == "'":
                stack.pop()
        elif state == "brace":
            if c == "\\":
                i += 1
            elif c == '"':
                stack.append("double")
            elif c == "}":
                stack.pop()
        elif state == "double":
            if c == "\\":
                i += 1
            elif c == '"':
                stack.pop()
            elif text.startswith("$((", i):
                stack.append("arith"); i += 2
            elif text.startswith("$(", i):
                stack.append("plain"); i += 1
            elif text.startswith("${", i):
                stack.append("brace"); i += 1
        elif state == "arith":
            if text.startswith("))", i):
                stack.pop(); i += 1
        else:
            word_start = i == 0 or text[i - 1] in " \t\n;|&(<>"
            if c == "#" and word_start:
                i = text.find("\n", i)
                i = n if i < 0 else i
                continue
            if c == "\\":
                i += 2
                continue
            if text.startswith("$'", i):
                stack.append("ansi"); i += 1
            elif c == "'":
                stack.append("single")
            elif c == '"':
                stack.append("double")
            elif text.startswith("<<", i) and not text.startswith("<<<", i):
                m = re.match(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?", text[i:])
                if m:
                    heredoc = m.group(1)
            elif text.startswith("$((", i) or (text.startswith("((", i) and word_start):
                stack.append("arith"); i += 2 if c == "$" else 1
            elif text.startswith("$(", i):
                stack.append("plain"); i += 1
            elif c == ")" and len(stack) > 1:
                stack.pop()
            elif text.startswith("[[", i) and word_start:
                test_depth += 1; i += 1
            elif text.startswith("]]", i) and test_depth:
                test_depth -= 1; i += 1
            elif c == "$":
                m = re.match(r"\$\{?([A-Za-z_][A-Za-z_0-9]*)", text[i:])
                if m and m.group(1) in PATHS and not test_depth:
                    start = max(text.rfind(c2, 0, i) for c2 in " \t\n;")
                    word = text[start + 1:i]
                    before = text[text.rfind("\n", 0, i) + 1:i]
                    if not re.match(r"^[A-Za-z_][A-Za-z_0-9]*(\[[^]]*\])?\+?=", word) and \
                            not re.match(r"^\s*case\s+$", before):
                        found.append((line, m.group(1)))
                if text.startswith("${", i):
                    stack.append("brace"); i += 1
        i += 1
    return found


# A list of paths split on spaces, whatever the variables' names.
SPLIT_LIST = re.compile(r"\bin\s+\$\((ls|find)\b")


def shell_scripts():
    names = glob.glob(os.path.join(ROOT, "tools", "*.sh")) + glob.glob(os.path.join(ROOT, "vm", "image", "*.sh")) + \
        glob.glob(os.path.join(ROOT, "packaging", "*.sh")) + glob.glob(os.path.join(ROOT, "tests", "fresh", "*.sh")) + \
        [os.path.join(ROOT, "packaging", name) for name in ("build-for-kernel", "kernel-hook")]
    return sorted(name for name in names if os.path.exists(name))


class ScriptsReadWholeTest(unittest.TestCase):
    def test_each_long_script_is_one_block(self):
        for script in SCRIPTS:
            with self.subTest(script=script):
                with open(os.path.join(ROOT, script)) as f:
                    lines = [line.rstrip("\n") for line in f]
                code = [i for i, line in enumerate(lines) if line.strip() and not line.startswith("#")]
                self.assertTrue(lines[0].startswith("#!"), "no interpreter line")
                # The header's comments (the script's --help) come first,
                # then everything else inside one { ... }.
                self.assertEqual(lines[code[0]], "{", "the first line of code opens the block")
                self.assertEqual(lines[code[-1]], "}", "the last line of code closes it")
                # Its last command leaves the script: past the }, bash reads
                # on from its offset in the file as it is then (tools/setup.sh
                # edited during its run went on with "pdate: command not
                # found").
                self.assertRegex(lines[code[-2]].strip(), r"^exit\b", "the block's last command is no exit")
                # A block closed early would leave that last } unmatched.
                parsed = subprocess.run(["bash", "-n", os.path.join(ROOT, script)], capture_output=True, text=True)
                self.assertEqual(parsed.returncode, 0, parsed.stderr)

    def test_the_check_finds_an_unquoted_path(self):
        cases = [
            # (a line of a script, the paths it splits)
            ('rm -rf $build/kernels', ["build"]),
            ('cp "$a" ${cache}/x', ["cache"]),
            ('echo "${file#"$root/"}" $tree', ["tree"]),
            ('make -C "$(dirname $kdir)"', ["kdir"]),
            ('rm -rf "$build/kernels"', []),
            ('[[ -d $cache/x && $root == "$build" ]]', []),
            ('out=$build/kernel', []),
            ('case $dir in\nesac', []),
            ("cat <<'END'\n$root $build\nEND\necho ok", []),
            ("x=$'a b' # $root", []),
            ('n=$(( $# + 1 ))', []),
        ]
        for text, names in cases:
            with self.subTest(text=text):
                self.assertEqual([name for _, name in unquoted(text + "\n")], names)
        self.assertTrue(SPLIT_LIST.search('for image in $(ls -1 "$cache"/*); do'))

    def test_scripts_quote_the_paths_they_expand(self):
        for script in shell_scripts():
            with self.subTest(script=os.path.relpath(script, ROOT)):
                with open(script) as f:
                    text = f.read()
                self.assertEqual(unquoted(text), [])
                self.assertEqual([l for l in text.splitlines() if SPLIT_LIST.search(l)], [])


if __name__ == "__main__":
    unittest.main()
