// Faults that a sanitizer must report, one a run, named by the first
// argument. A sanitized build whose tests would let such a fault pass (a
// sanitizer compiled out, linked but not compiled in, its reports turned
// off) runs them unchecked while looking green: canaryCheck.py runs each
// fault of the build and fails where its report is missing. Built with the
// test files' options, never linked into the test binary or the driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The address sanitizer: a byte written one past a heap block.
int heapWrite() {
  volatile size_t size = 16;
  char* block = static_cast<char*>(std::malloc(size));
  if (block == nullptr) return 2;
  std::memset(block, 0, size);
  // Through a pointer the compiler cannot follow to its block: GCC 14's
  // undefined-behaviour sanitizer knows the block's size otherwise, and its
  // object-size check stops the run before the address sanitizer's report.
  char* volatile opaque = block;
  opaque[size] = 1;
  const int seen = block[0];
  std::free(block);
  return seen;
}

// The undefined-behaviour sanitizer: an int shifted by more than its width.
int shift(int by) {
  volatile int one = 1;
  volatile int shifted = one << by;
  return shifted == 0 ? 0 : 3;
}

// The leak sanitizer: a heap block that nothing points to at the exit. The
// pointer goes through a variable the compiler must keep, so that the
// allocation is made, and is dropped before the function returns, so that
// no register or stack slot the leak check scans still holds it.
__attribute__((noinline)) void dropBlock() {
  void* volatile block = std::malloc(256);
  if (block != nullptr) std::memset(block, 0x5a, 256);
  block = nullptr;
}

int leak() {
  dropBlock();
  // The leak check runs at the exit: a run that reaches it exits 0 unless
  // the sanitizer reported the block.
  return 0;
}

// The thread sanitizer: two threads adding to one plain int.
int race() {
  static int counter = 0;
  auto add = [] {
    for (int i = 0; i < 10000; ++i) {
      counter = counter + 1;
    }
  };
  std::thread first(add);
  std::thread second(add);
  first.join();
  second.join();
  return counter > 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "heap-write") == 0) return heapWrite();
  // The width plus argc: a shift the compiler cannot see is too far.
  if (argc == 2 && std::strcmp(argv[1], "shift") == 0) return shift(31 + argc);
  if (argc == 2 && std::strcmp(argv[1], "leak") == 0) return leak();
  if (argc == 2 && std::strcmp(argv[1], "race") == 0) return race();
  std::fprintf(stderr, "usage: %s heap-write|shift|leak|race\n", argv[0]);
  return 2;
}
