#!/usr/bin/env python3
"""Names the test files the thread sanitizer's build keeps (CMakeLists.txt's
VORLAN_TSAN block, tools/tsan.sh): those whose code runs more than one
thread. A test file is kept when

  - its own text makes a thread or uses the real clock, or
  - it reaches the host layer's thread creation through the code it uses:
    it constructs, derives from or calls something whose own code does, as
    a started device does (its DMA builds an interrupt controller, whose
    work queue is a thread of the layer's), down to the layer's own entry
    points.

What reaches the layer's threads is found from the sources, one name per
file pair (the class or function a file is named after): a name whose file
calls a thread-making name becomes one, until no more do. Mentions in
comments and strings, and pointers or references to a class, make no
thread; a test file that only names one is left out.

Usage: tools/threadedTests.py [--why] ROOT TEST_FILE...
prints the kept ones, one a line (with --why, each with what it reaches).
"""
import os
import re
import sys

# The host layer's own ways of starting a thread: a kernel thread of the
# driver's (its work queues), and the interrupt routines, which the layer
# runs on a thread of their own.
LAYER_THREADS = ["nKIVKAL250_createNamedThread", "raiseInterrupt"]
# A test file's own threads, or the real clock (its waits race real time).
OWN_THREADS = re.compile(r"std::thread|std::async|useRealClock|createNamedThread")
# Where the names that can reach the layer's threads are defined: the
# driver, the layer's host side, the simulated board and the tests' own
# support (fixtures and helpers).
SOURCE_DIRS = ["platform", "framework", "regmaps", "storage", "device", "controllers", "requests", "dma", "routing",
               "kal/host", "simboard", "tests"]
COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code(path):
    with open(path, errors="replace") as f:
        return COMMENT_OR_STRING.sub(lambda m: " " if m.group(0)[0] in "/" else '""', f.read())


def uses(names):
    """A pattern for code that runs what one of `names` names: a call or a
    construction (a temporary, `new`, a value declared), or a class derived
    from it or a test fixture built on it."""
    n = "(?:%s)" % "|".join(re.escape(name) for name in sorted(names, key=len, reverse=True))
    return re.compile(r"\b(?P<a>%s)\s*(?:<[^;<>]*>)?\s*[({]" % n +
                      r"|\b(?P<b>%s)\s+[A-Za-z_]\w*\s*[;({=\[]" % n +
                      r"|\bnew\b[^;]*?\b(?P<c>%s)\b" % n +
                      r"|\bmake_(?:unique|shared)\s*<\s*(?:\w+::)*(?P<d>%s)\s*>" % n +
                      r"|\b(?:public|protected|private)\s+(?:\w+::)*(?P<e>%s)\b" % n +
                      r"|\bTEST_F\s*\(\s*(?P<f>%s)\s*," % n)


def used(pattern, text):
    """The first name the pattern finds in the text, or None."""
    found = pattern.search(text)
    return None if found is None else next(name for name in found.groups() if name is not None)


CLASS = re.compile(r"\b(?:class|struct)\s+([A-Za-z_]\w*)\s*(?:final\s*)?[:{]")


def names(root, texts):
    """The names code elsewhere can use, with the files that define them:
    each file pair's (the class or function it is named after), and each
    class a header defines (a test's support header holds several). A test
    file's own classes are its own: the file is read whole anyway."""
    found = {}
    for top in SOURCE_DIRS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for file in files:
                stem, extension = os.path.splitext(file)
                path = os.path.join(folder, file)
                if extension not in (".h", ".cpp") or (stem.endswith("Test") and extension == ".cpp"):
                    continue
                texts[path] = code(path)
                defined = {stem}
                if extension == ".h":
                    defined.update(CLASS.findall(texts[path]))
                for name in defined:
                    found.setdefault(name, []).append(path)
    return found


def threaded(root, tests):
    """The given test files that are kept, each with why."""
    texts = {}
    defined = names(root, texts)
    # What each thread-making name was reached through, for --why.
    reaches = {name: None for name in LAYER_THREADS}
    grown = True
    while grown:
        grown = False
        pattern = uses(reaches)
        for name, paths in defined.items():
            if name in reaches:
                continue
            for path in paths:
                through = used(pattern, texts[path])
                if through is not None and through != name:
                    reaches[name] = through
                    grown = True
                    break
    pattern = uses(reaches)
    kept = []
    for path in tests:
        with open(path, errors="replace") as f:
            if OWN_THREADS.search(f.read()):
                kept.append((path, "its own threads or the real clock"))
                continue
        hit = used(pattern, code(path))
        if hit is not None:
            chain = [hit]
            while reaches[chain[-1]] is not None:
                chain.append(reaches[chain[-1]])
            kept.append((path, " -> ".join(chain)))
    return kept


def main(arguments):
    why = arguments[:1] == ["--why"]
    if why:
        arguments = arguments[1:]
    if not arguments:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    root, tests = arguments[0], arguments[1:]
    for path, reason in threaded(root, tests):
        print(f"{path}\t{reason}" if why else path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
