"""A compile-cache hit is always the object a clean build makes. A small
project built with the tree's own compile-cache settings, include order
and precompiled-header rule (tools/cmake/compileCache.cmake) in one clone
fills an empty cache; a second clone, changed, builds from that cache, and
its program must say what the same clone built without the cache says:
- a header added to the tree with a generated header's name (the tree's
  folder is searched first, so a clean build takes it);
- the precompiled header's macro given another value;
- both at once, and neither; with neither, every compile of the second
  clone is a hit, the precompiled header's and the files that use it;
- the compiler behind an unchanged wrapper script (its bytes and time
  kept) given a flag that changes the object but not the preprocessor's
  output;
- the precompiled header's object made again by something other than the
  cache's launcher, which leaves the sum ccache reads in its place stale.
Each with both compilers the tree builds with."""
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MODULE = os.path.join(ROOT, "tools", "cmake", "compileCache.cmake")

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(cache_probe CXX)
include({module})
# What a generator writes at build time, in the generated folder.
file(WRITE ${{CMAKE_BINARY_DIR}}/generated/regmaps/Generated.h "#define GENERATED_VALUE 1\\n")
add_executable(probe main.cpp other.cpp)
target_include_directories(probe PRIVATE ${{VORLAN_INCLUDE_DIRS}})
vorlan_precompile_header(probe ${{CMAKE_SOURCE_DIR}}/precompiled.h)
"""
# Each file includes the precompiled header itself, as the tree's test
# files include the test framework's: where it is not precompiled, that is
# where it comes from.
MAIN = """#include "precompiled.h"
#include <cstdio>
#include "regmaps/Generated.h"
int other();
// Its size is the compiler's choice (-fshort-enums), which no macro shows.
enum Small { small_one };
int main() { std::printf("%d %d %d %zu\\n", GENERATED_VALUE, PRECOMPILED_VALUE, other(), sizeof(Small)); }
"""
OTHER = """#include "precompiled.h"
int other() { return PRECOMPILED_VALUE * 10 + precompiled_offset(); }
"""


def precompiled(value, offset=0):
    # Guarded as the test framework's header is: a stale header object
    # defines the guard, and the file's own include of the new text is
    # then skipped. Its function's body is in the header object alone,
    # never in the preprocessor's output of a file that calls it.
    return (f"#ifndef PRECOMPILED_H\n#define PRECOMPILED_H\n#define PRECOMPILED_VALUE {value}\n"
            f"inline int precompiled_offset() {{ return {offset}; }}\n#endif\n")


def have(program):
    return shutil.which(program) is not None


class CompileCacheTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cache = os.path.join(self.dir.name, "cache")

    def tearDown(self):
        self.dir.cleanup()

    def clone(self, name, shadowing=None, value=1):
        tree = os.path.join(self.dir.name, name)
        os.makedirs(os.path.join(tree, "regmaps"))
        files = {"CMakeLists.txt": PROJECT.format(module=MODULE), "main.cpp": MAIN, "other.cpp": OTHER,
                 "precompiled.h": precompiled(value)}
        if shadowing is not None:
            files["regmaps/Generated.h"] = f"#define GENERATED_VALUE {shadowing}\n"
        for path, text in files.items():
            with open(os.path.join(tree, path), "w") as f:
                f.write(text)
        return tree

    def build(self, tree, folder, compiler, cached=True):
        build = os.path.join(tree, folder)
        env = dict(os.environ, CCACHE_DIR=self.cache)
        c, cxx = compiler
        subprocess.run(["cmake", "-S", tree, "-B", build, f"-DCMAKE_CXX_COMPILER={cxx}",
                        f"-DVORLAN_CCACHE={'ON' if cached else 'OFF'}", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                       env=env, check=True, capture_output=True)
        subprocess.run(["ccache", "--zero-stats"], env=env, check=True, capture_output=True)
        subprocess.run(["cmake", "--build", build], env=env, check=True, capture_output=True)
        return subprocess.run([os.path.join(build, "probe")], check=True, capture_output=True,
                              text=True).stdout.strip()

    def stats(self):
        """The cache's counters since the last build's start."""
        out = subprocess.run(["ccache", "--print-stats"], env=dict(os.environ, CCACHE_DIR=self.cache),
                             check=True, capture_output=True, text=True).stdout
        return {name: int(value) for name, value in (line.split("\t") for line in out.splitlines())}

    def compilers(self):
        self.assertTrue(have("ccache"), "no ccache: the test command installs it (tools/packages.txt)")
        return [("gcc", "g++")] + ([("clang", "clang++")] if have("clang++") else [])

    def fresh(self):
        shutil.rmtree(self.cache, ignore_errors=True)
        for name in ("first", "second"):
            shutil.rmtree(os.path.join(self.dir.name, name), ignore_errors=True)

    def test_a_cache_hit_is_what_a_clean_build_makes(self):
        cases = [
            # what changed in the second clone, its shadowing header, its macro, what it must print
            ("nothing", None, 1, "1 1 10 4"),
            ("a tree header shadows the generated one", 2, 1, "2 1 10 4"),
            ("the precompiled header's macro", None, 3, "1 3 30 4"),
            ("both", 2, 3, "2 3 30 4"),
        ]
        for compiler in self.compilers():
            for what, shadowing, value, says in cases:
                with self.subTest(compiler=compiler[1], changed=what):
                    self.fresh()
                    first = self.clone("first")
                    self.assertEqual(self.build(first, "build", compiler), "1 1 10 4")
                    second = self.clone("second", shadowing, value)
                    clean = self.build(second, "clean", compiler, cached=False)
                    self.assertEqual(clean, says)
                    self.assertEqual(self.build(second, "build", compiler), clean)
                    if what == "nothing":
                        # Every compile from the cache: the two files, and
                        # GCC's precompiled header with them (clang through
                        # the cache parses the header in each file instead).
                        stats = self.stats()
                        hits = stats["preprocessed_cache_hit"] + stats["direct_cache_hit"]
                        self.assertEqual((hits, stats["cache_miss"], stats["could_not_use_precompiled_header"]),
                                         (3 if compiler[1] == "g++" else 2, 0, 0))

    def test_a_compiler_behind_an_unchanged_wrapper_is_another_compiler(self):
        for compiler in self.compilers():
            with self.subTest(compiler=compiler[1]):
                self.fresh()
                folder = os.path.join(self.dir.name, "wrapper-" + compiler[1])
                os.makedirs(folder)
                wrapper, behind = os.path.join(folder, "c++"), os.path.join(folder, "behind")
                flagged = os.path.join(folder, "flagged")
                real = shutil.which(compiler[1])
                for path, text in ((wrapper, f'#!/bin/sh\nexec "{behind}" "$@"\n'),
                                   (flagged, f'#!/bin/sh\nexec "{real}" -fshort-enums "$@"\n')):
                    with open(path, "w") as f:
                        f.write(text)
                    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
                os.symlink(real, behind)
                kept = os.stat(wrapper)
                first = self.clone("first")
                self.assertEqual(self.build(first, "build", (compiler[0], wrapper)), "1 1 10 4")
                os.remove(behind)
                os.symlink(flagged, behind)
                self.assertEqual((os.stat(wrapper).st_mtime_ns, os.stat(wrapper).st_size),
                                 (kept.st_mtime_ns, kept.st_size))
                second = self.clone("second")
                clean = self.build(second, "clean", (compiler[0], wrapper), cached=False)
                self.assertEqual(clean, "1 1 10 1")
                self.assertEqual(self.build(second, "build", (compiler[0], wrapper)), clean)

    def test_a_header_object_made_outside_the_launcher_is_not_served_by_its_old_sum(self):
        # GCC's alone: clang's compiles through the cache use no header
        # object.
        self.assertTrue(have("ccache"), "no ccache: the test command installs it (tools/packages.txt)")
        self.fresh()
        first = self.clone("first")
        self.assertEqual(self.build(first, "build", ("gcc", "g++")), "1 1 10 4")
        build = os.path.join(first, "build")
        header_object = os.path.join(build, "CMakeFiles", "probe.dir", "cmake_pch.hxx.gch")
        self.assertTrue(os.path.exists(header_object + ".sum"), "the launcher wrote no sum beside the header object")
        # The header's function changed (no macro, so no file's
        # preprocessor output shows it) and its object made again by the
        # compile's own command, without the launcher: the sum beside it
        # is the old object's. The files that use it are compiled again
        # (their header is newer than their objects) through the cache.
        with open(os.path.join(first, "precompiled.h"), "w") as f:
            f.write(precompiled(1, offset=5))
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            compiles = json.load(f)
        command = [entry for entry in compiles if entry["file"].endswith("cmake_pch.hxx.cxx")]
        self.assertEqual(len(command), 1, "the header object's compile in compile_commands.json")
        subprocess.run(command[0]["command"], shell=True, cwd=command[0]["directory"], check=True,
                       capture_output=True)
        env = dict(os.environ, CCACHE_DIR=self.cache)
        subprocess.run(["cmake", "--build", build], env=env, check=True, capture_output=True)
        self.assertEqual(subprocess.run([os.path.join(build, "probe")], check=True, capture_output=True,
                                        text=True).stdout.strip(), "1 1 15 4")


if __name__ == "__main__":
    unittest.main()
