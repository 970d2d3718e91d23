"""The thread sanitizer's build keeps every test file whose code runs more
than one thread (tools/threadedTests.py, CMakeLists.txt's VORLAN_TSAN
block): those that start threads themselves or use the real clock, and
those whose threads come from the driver through what they build (a started
device's DMA builds an interrupt controller, whose work queue is a thread of
the host layer's). Shown on a small tree, case by case, and on the tree
itself: the thread sanitizer's build as CMake configures it holds every
test file that builds a device, the layer's host harness, the DMA, the
interrupt controller or a work queue, or raises an interrupt through the
layer (found here by the names alone, a plainer reading than the tool's)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))

# A small driver: a work queue that makes a kernel thread, an interrupt
# controller that builds one, the DMA that builds that, and a class that
# only points at the DMA.
TREE = {
    "dma/interrupt/tWorkQueue.cpp": "tWorkQueue::tWorkQueue(int& lock, const char* name, tStatus& status) {\n"
                                    "  thread_ = nKIVKAL250_createNamedThread(name, &tWorkQueue::threadMain, this);\n}\n",
    "dma/interrupt/tWorkQueue.h": "class tWorkQueue {\n public:\n  tWorkQueue(int& lock, const char* name, tStatus& status);\n};\n",
    "dma/interrupt/InterruptController.cpp": "InterruptController::InterruptController(tStatus& status) {\n"
                                             "  workQueue_ = new (status, false) tWorkQueue(lock_, kName, status);\n}\n",
    "device/DeviceDMA.cpp": "DeviceDMA::DeviceDMA(tStatus& status) {\n"
                            "  controller_ = kivNew(status) tarntools::InterruptController(status);\n}\n",
    "device/DeviceDMA.h": "class DeviceDMA {\n public:\n  explicit DeviceDMA(tStatus& status);\n};\n",
    "device/Holder.h": "class Holder {\n  DeviceDMA* dma_ = nullptr;  // built by DeviceDMA(status) elsewhere\n};\n",
    "device/Plain.cpp": "int Plain::value() const { return 1; }\n",
    "tests/support/startedDevice.h": "struct Unrelated {};\nclass StartedDevice : public ::testing::Test {\n"
                                     " protected:\n  std::unique_ptr<DeviceDMA> dma_ = std::make_unique<DeviceDMA>(status_);\n};\n",
    "tests/support/counting.h": "class Counting {\n public:\n  int count = 0;\n};\n",
}

# What a test file does, whether the thread sanitizer's build keeps it.
CASES = [
    ("makes a thread itself", "std::thread t([] {});\nt.join();\n", True),
    ("uses the real clock", "kalsim::useRealClock(true);\n", True),
    ("builds a work queue", "tWorkQueue queue(lock, \"q\", status);\n", True),
    ("builds the DMA with new", "auto* dma = new DeviceDMA(status);\n", True),
    ("builds the interrupt controller in place", "tarntools::InterruptController controller(status);\n", True),
    ("a fixture of the support's that builds the DMA", "TEST_F(StartedDevice, Runs) {}\n", True),
    ("a class derived from that fixture", "class MyTest : public StartedDevice {};\n", True),
    ("raises an interrupt through the layer", "kalsim::raiseInterrupt(4);\n", True),
    ("names the DMA in a comment only", "// DeviceDMA(status) starts the work queue\nint x = 0;\n", False),
    ("names it in a string only", "const char* text = \"DeviceDMA(status)\";\n", False),
    ("holds a pointer to the DMA", "DeviceDMA* dma = nullptr;\n", False),
    ("uses a class that only points at the DMA", "Holder holder;\n", False),
    ("uses a header's other class only", "Counting counting;\n", False),
    ("plain", "Plain plain;\nEXPECT_EQ(plain.value(), 1);\n", False),
]

# Names a test file uses when its code builds what starts the driver's
# threads, or raises an interrupt through the layer: a plainer reading than
# the tool's, which follows what each name builds.
DRIVER_THREADS = re.compile(r"\b(?:tHostHarness|createDevice|QuillRequestDevice|QuillDevice|QuillHelper|DeviceDMA|"
                            r"InterruptController|tWorkQueue|raiseInterrupt|QuillDeviceTest|LifeCycle|"
                            r"RequestEnvelopeTest|SharedEnvelopeTest)\b")


class ThreadedTestsTest(unittest.TestCase):
    def test_a_test_file_is_kept_by_what_its_code_runs(self):
        import threadedTests
        with tempfile.TemporaryDirectory() as root:
            for path, text in TREE.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            tests = []
            os.makedirs(os.path.join(root, "tests", "device"), exist_ok=True)
            for n, (what, body, _) in enumerate(CASES):
                path = os.path.join(root, "tests", "device", f"case{n}Test.cpp")
                with open(path, "w") as f:
                    f.write(f"// {what}\n#include <gtest/gtest.h>\n{body}")
                tests.append(path)
            kept = {path for path, _ in threadedTests.threaded(root, tests)}
            for (what, _, wanted), path in zip(CASES, tests):
                with self.subTest(what):
                    self.assertEqual(path in kept, wanted)

    def test_the_thread_sanitizers_build_holds_every_test_file_that_runs_the_drivers_threads(self):
        if shutil.which("g++") is None:
            self.fail("g++ is not installed: the thread sanitizer's build is GCC's")
        with tempfile.TemporaryDirectory() as build:
            configure = subprocess.run(
                ["cmake", "-S", ROOT, "-B", build, "-DVORLAN_TSAN=ON", "-DCMAKE_C_COMPILER=gcc",
                 "-DCMAKE_CXX_COMPILER=g++", "-DVORLAN_TESTS=ON", "-DVORLAN_BENCHMARKS=OFF"],
                capture_output=True, text=True, timeout=600)
            self.assertEqual(configure.returncode, 0, configure.stdout[-3000:] + configure.stderr[-3000:])
            with open(os.path.join(build, "compile_commands.json")) as f:
                compiled = {os.path.relpath(entry["file"], ROOT) for entry in json.load(f)
                            if "vorlan_tests.dir" in entry["command"]}
        left_out = []
        for folder, _, files in os.walk(os.path.join(ROOT, "tests")):
            for file in files:
                path = os.path.relpath(os.path.join(folder, file), ROOT)
                # The canaries are programs of their own; the board host's
                # tests need the board host, which no sanitizer build has.
                if (not file.endswith("Test.cpp") or path.startswith(("tests/canaries/", "tests/vm/"))
                        or path in compiled):
                    continue
                with open(os.path.join(ROOT, path), errors="replace") as f:
                    if DRIVER_THREADS.search(f.read()):
                        left_out.append(path)
        self.assertEqual(sorted(left_out), [], "test files that run the driver's threads, left out of the build")
        # The ones that made this test: the start-up's, the end-to-end and
        # the life-cycle sweep's.
        for path in ["tests/device/quillStartupTest.cpp", "tests/e2e/driverEndToEndTest.cpp",
                     "tests/e2e/lifeCycleFailureSweepTest.cpp"]:
            self.assertIn(path, compiled)


if __name__ == "__main__":
    unittest.main()
