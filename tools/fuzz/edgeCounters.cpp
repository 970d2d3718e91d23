// Compiled without coverage instrumentation (CMakeLists.txt): an
// instrumented file would declare these section bounds itself, and this
// file's declarations would shadow them there, leaving libFuzzer no counters.
#include "tools/fuzz/edgeCounters.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The linker's bounds of the section that holds every instrumented object's
// 8-bit edge counters.
extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak));

void forgetEdgesSoFar() {
  if (__start___sancov_cntrs == nullptr || __stop___sancov_cntrs == nullptr) {
    std::fprintf(stderr, "no edge counters found: what ran before would count as this input's coverage\n");
    std::abort();
  }
  std::memset(__start___sancov_cntrs, 0, static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs));
}
