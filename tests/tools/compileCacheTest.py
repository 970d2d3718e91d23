"""A compile-cache hit is always the object a clean build makes. A small
project built with the tree's own compile-cache settings, include order
and precompiled-header rule (tools/cmake/compileCache.cmake) in one clone
fills an empty cache; a second clone, changed, builds from that cache, and
its program must say what the same clone built without the cache says:
- a header added to the tree with a generated header's name (the tree's
  folder is searched first, so a clean build takes it);
- the precompiled header's macro given another value;
- both at once, and neither.
Each with both compilers the tree builds with."""
import os
import shutil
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
int main() { std::printf("%d %d %d\\n", GENERATED_VALUE, PRECOMPILED_VALUE, other()); }
"""
OTHER = """#include "precompiled.h"
int other() { return PRECOMPILED_VALUE * 10; }
"""


def precompiled(value):
    return f"#pragma once\n#define PRECOMPILED_VALUE {value}\n"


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
                        f"-DVORLAN_CCACHE={'ON' if cached else 'OFF'}", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                       env=env, check=True, capture_output=True)
        subprocess.run(["cmake", "--build", build], env=env, check=True, capture_output=True)
        return subprocess.run([os.path.join(build, "probe")], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_a_cache_hit_is_what_a_clean_build_makes(self):
        self.assertTrue(have("ccache"), "no ccache: the test command installs it (tools/packages.txt)")
        compilers = [("gcc", "g++")] + ([("clang", "clang++")] if have("clang++") else [])
        cases = [
            # what changed in the second clone, its shadowing header, its macro, what it must print
            ("nothing", None, 1, "1 1 10"),
            ("a tree header shadows the generated one", 2, 1, "2 1 10"),
            ("the precompiled header's macro", None, 3, "1 3 30"),
            ("both", 2, 3, "2 3 30"),
        ]
        for compiler in compilers:
            for what, shadowing, value, says in cases:
                with self.subTest(compiler=compiler[1], changed=what):
                    shutil.rmtree(self.cache, ignore_errors=True)
                    for name in ("first", "second"):
                        shutil.rmtree(os.path.join(self.dir.name, name), ignore_errors=True)
                    first = self.clone("first")
                    self.assertEqual(self.build(first, "build", compiler), "1 1 10")
                    second = self.clone("second", shadowing, value)
                    clean = self.build(second, "clean", compiler, cached=False)
                    self.assertEqual(clean, says)
                    self.assertEqual(self.build(second, "build", compiler), clean)


if __name__ == "__main__":
    unittest.main()
