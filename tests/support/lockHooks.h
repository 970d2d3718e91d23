// For threaded tests: a bounded spin, and the kernel mutex under a driver
// lock, for tests that act at the moment that lock changes hands through
// the layer's mutex hooks (kalsim::setMutexHook), which key on the kernel
// mutex alone.
#pragma once

#include <chrono>
#include <thread>

#include "kal/include/kalStandIn.h"
#include "platform/synchronization/tMutex.h"

namespace testsupport {

// The kernel mutex under a driver lock the calling thread does not hold.
inline void* kernelMutexOf(vorlan_driver::nKIVAPAL000::tMutex& lock) {
  lock.acquire();
  void* kernelMutex = kalsim::lastMutexAcquiredOnThisThread();
  lock.release();
  return kernelMutex;
}

// Spins until `done` holds; false when it still does not after ten
// seconds, where a thread is held up somewhere the test did not expect: the
// test then fails rather than hangs.
template <typename Done>
bool spinUntil(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace testsupport
