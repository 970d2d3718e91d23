#!/usr/bin/env python3
"""The driver-object check on the instrumented flavours: a small object built
as the debug kernels' flavours are (the kernel's flags plus the sanitizer's,
partially linked and localised as the driver object is) passes, and each
fault fails it with its own finding."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "tools", "checkDriverObject.sh")
EXPORTS = os.path.join(ROOT, "tools", "driverExports.txt")
LINKER_SCRIPT = os.path.join(ROOT, "tools", "driverObject.ld")


def build_objtool():
    """The objtool the build annotates the driver object with: the one it
    was configured with (VORLAN_OBJTOOL), else as CMakeLists.txt finds one,
    the installed Debian kbuild's of the oldest series (Debian 12's 6.1,
    Debian 13's 6.12)."""
    if os.environ.get("VORLAN_OBJTOOL"):
        return os.environ["VORLAN_OBJTOOL"]
    found = glob.glob("/usr/lib/linux-kbuild-*/tools/objtool/objtool")
    series = [(tuple(int(n) for n in re.findall(r"\d+", path.split("linux-kbuild-")[1].split("/")[0])), path)
              for path in found]
    return min(series)[1] if series else ""


OBJTOOL = build_objtool()
# As CMakeLists.txt gives them (VORLAN_OBJTOOL_ARGS).
OBJTOOL_ARGS = ["--hacks=jump_label", "--hacks=noinstr", "--orc", "--retpoline", "--rethunk", "--sls",
                "--static-call", "--uaccess", "--module", "--link"]
CXX = os.environ.get("CXX", "g++")

# The driver's kernel-grade flags, the part that matters to the check.
KERNEL_FLAGS = ["-O2", "-ffreestanding", "-fno-exceptions", "-fno-rtti", "-fno-threadsafe-statics",
                "-fno-asynchronous-unwind-tables", "-mno-red-zone", "-mgeneral-regs-only", "-mcmodel=kernel",
                "-fno-pic", "-fno-pie", "-mindirect-branch=thunk-extern", "-mindirect-branch-register",
                "-mindirect-branch-cs-prefix", "-mfunction-return=thunk-extern", "-mharden-sls=all",
                "-fno-jump-tables", "-fcf-protection=branch"]
# The sanitizers' flags as the debug kernels' builds give them to their code
# (tools/debugkernel.sh writes them to kasan.flags and kcsan.flags).
SANITIZER_FLAGS = {
    "sanitize": ["-fsanitize=kernel-address", "-fasan-shadow-offset=0xdffffc0000000000",
                 "--param=asan-globals=1", "--param=asan-instrumentation-with-call-threshold=10000",
                 "--param=asan-instrument-allocas=1", "--param=asan-stack=1"],
    "kcsan": ["-fsanitize=thread", "-fno-optimize-sibling-calls", "--param=tsan-distinguish-volatile=1",
              "-Wno-tsan", "--param=tsan-instrument-func-entry-exit=0"],
}

# The entry, a global (the address sanitizer registers it from a
# constructor) and the identity table first in the writable data.
DRIVER = """
extern "C" {
__attribute__((section(".data.pciIdentityTable"))) char identityTable[] = "nKIVKAL200_beginPCIIDTable\\n";
int counters[4];
int nKIVAPAL200_driverEntry(void *record);
%(declarations)s
}
int nKIVAPAL200_driverEntry(void *record)
{
  %(body)s
  return ++counters[reinterpret_cast<unsigned long>(record) & 3];
}
"""

# name: (declarations, body, the check's finding or None)
FAULTS = {
    "clean": ("", "", None),
    "stray libc call": ("unsigned long strlen(const char *);",
                        "if (strlen(static_cast<const char *>(record)) > 3) return 0;",
                        "undefined symbol not allowed in the driver object: strlen"),
    "C++ global constructor": ("struct tCounted { tCounted(); int value; }; extern tCounted counted;",
                               "return counted.value;",
                               "the driver object has C++ global constructors"),
}
GLOBAL_CONSTRUCTOR = "tCounted counted;\n"


@unittest.skipUnless(OBJTOOL and os.access(OBJTOOL, os.X_OK) and shutil.which(CXX) and shutil.which("ld.bfd"),
                     "needs a Debian kbuild's objtool (linux-kbuild-<series>), g++ and ld.bfd")
class InstrumentedFlavours(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def build(self, name, sanitizer, declarations, body):
        source = os.path.join(self.folder, name + ".cpp")
        with open(source, "w") as f:
            f.write(DRIVER % {"declarations": declarations, "body": body})
            if "tCounted" in declarations:
                f.write(GLOBAL_CONSTRUCTOR)
        compiled, linked, final = (os.path.join(self.folder, name + suffix) for suffix in (".c.o", ".l.o", ".o"))
        subprocess.run([CXX, *KERNEL_FLAGS, *SANITIZER_FLAGS[sanitizer], "-c", source, "-o", compiled], check=True)
        subprocess.run(["ld.bfd", "-r", "--force-group-allocation", "-T", LINKER_SCRIPT, "-o", linked, compiled],
                       check=True)
        subprocess.run(["objcopy", "--keep-global-symbols=" + EXPORTS, linked, final], check=True)
        return final

    def check(self, flavour, obj):
        run = subprocess.run([CHECK, "--flavour", flavour, obj, EXPORTS, obj, OBJTOOL, *OBJTOOL_ARGS],
                             capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr

    def test_each_fault_fails_its_flavour(self):
        for sanitizer in SANITIZER_FLAGS:
            for fault, (declarations, body, finding) in FAULTS.items():
                with self.subTest(flavour=sanitizer, fault=fault):
                    obj = self.build(sanitizer + "-" + fault.replace(" ", "-").replace("+", "p"), sanitizer,
                                     declarations, body)
                    status, output = self.check(sanitizer, obj)
                    if finding is None:
                        self.assertEqual(status, 0, output)
                        self.assertIn("undefined symbols and constructors the runtime's", output)
                    else:
                        self.assertNotEqual(status, 0, output)
                        self.assertIn(finding, output)

    def test_a_flavour_allows_its_own_runtime_only(self):
        # The address sanitizer's object is not the shipped one (constructors)
        # nor the data-race detector's (its runtime's names).
        obj = self.build("asan", "sanitize", "", "")
        status, output = self.check("kernel", obj)
        self.assertNotEqual(status, 0, output)
        self.assertIn("global constructors (.init_array or .ctors)", output)
        status, output = self.check("kcsan", obj)
        self.assertNotEqual(status, 0, output)
        self.assertIn("undefined symbol not allowed in the driver object: __asan_register_globals", output)


if __name__ == "__main__":
    unittest.main()
