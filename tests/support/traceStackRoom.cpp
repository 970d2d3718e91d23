// GoogleTest keeps each thread's SCOPED_TRACE messages in a vector that
// grows at its first use and keeps its room. The test binary's operator new
// is the driver's, so that growth counted as a live driver allocation in
// whichever test traced first on the main thread: a test that counts the
// driver's allocations around a traced loop passed or failed by what ran
// before it in the process (IsolatedRegMapsTest's refused allocations, run
// first in a process, counted two more than before its loop). The room is
// made here, before any test, deeper than any test nests its traces.
#include <gtest/gtest.h>

namespace {

class TraceStackRoom : public ::testing::Environment {
 public:
  void SetUp() override { trace(kDepth); }

 private:
  static constexpr int kDepth = 16;

  static void trace(int depth) {
    if (depth == 0) return;
    SCOPED_TRACE(depth);
    trace(depth - 1);
  }
};

::testing::Environment* const gTraceStackRoom = ::testing::AddGlobalTestEnvironment(new TraceStackRoom);

}  // namespace
