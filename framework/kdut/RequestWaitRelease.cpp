#include "framework/kdut/RequestWaitRelease.h"

#include <stddef.h>

#include "platform/status/statusCodes.h"
#include "platform/time/timeUnits.h"

namespace kdut {

namespace {

using vorlan_driver::nKIVAPAL000::convertTime;
namespace timeUnit = vorlan_driver::nKIVAPAL000::timeUnit;

// The plain sleep's longest piece, so that one piece never outlasts what a
// signed 32-bit count of microseconds holds; a timed wait is cut to the same.
constexpr uint64_t kLongestPieceMilliseconds = 2147483;

}  // namespace

RequestWaitRelease::RequestWaitRelease(nKIVAPALS100::tStatus& status)
    : spinLock_(nKIVKAL100_createSpinLock()), releasedWith_(0), sleepers_{&sleepers_, &sleepers_} {
  if (spinLock_ == nullptr && status.isNotFatal()) vorlanSetCode(status, vorlan_driver::statusCodes::kOutOfMemory);
}

RequestWaitRelease::~RequestWaitRelease() {
  if (spinLock_ != nullptr) nKIVKAL100_destroySpinLock(spinLock_);
}

uint64_t RequestWaitRelease::lock() { return nKIVKAL110_acquireSpinLockInterrupt(spinLock_); }

void RequestWaitRelease::unlock(uint64_t saved) { nKIVKAL110_releaseSpinLockInterrupt(spinLock_, saved); }

void RequestWaitRelease::release(int32_t code) {
  if (spinLock_ == nullptr) return;
  static_assert(offsetof(tSleeper, link) == 0, "a list link is read as its sleeper");
  const uint64_t saved = lock();
  if (releasedWith_ == 0) releasedWith_ = code;
  while (!sleepers_.isEmpty()) {
    tSleeper* sleeper = reinterpret_cast<tSleeper*>(sleepers_.next);
    sleeper->link.unlink();
    sleeper->posted = releasedWith_;
    nKIVKAL100_releaseSingleUseEvent(&sleeper->event);
  }
  unlock(saved);
}

void RequestWaitRelease::resume() {
  if (spinLock_ == nullptr) return;
  const uint64_t saved = lock();
  releasedWith_ = 0;
  unlock(saved);
}

int32_t RequestWaitRelease::releasedWith() {
  if (spinLock_ == nullptr) return 0;
  const uint64_t saved = lock();
  const int32_t code = releasedWith_;
  unlock(saved);
  return code;
}

void RequestWaitRelease::timeoutCallback(void* context) {
  tTimeoutContext* timeout = static_cast<tTimeoutContext*>(context);
  RequestWaitRelease* release = timeout->release;
  const uint64_t saved = release->lock();
  // A release may have ended this sleep just before it expired: then the
  // sleeper is already out of the list and its event released.
  if (timeout->sleeper->link.isLinked()) {
    timeout->sleeper->link.unlink();
    nKIVKAL100_releaseSingleUseEvent(&timeout->sleeper->event);
  }
  release->unlock(saved);
}

bool RequestWaitRelease::pass(uint64_t remainingNanoseconds, nKIVAPALS100::tStatus& status) {
  const int32_t released = releasedWith();
  if (released != 0) {
    vorlanSetCode(status, released);
    return false;
  }
  uint64_t milliseconds = convertTime(remainingNanoseconds, timeUnit::kNanoseconds, timeUnit::kMilliseconds);
  if (milliseconds > kLongestPieceMilliseconds) milliseconds = kLongestPieceMilliseconds;
  if (milliseconds != 0 && spinLock_ != nullptr) {
    return sleepInterruptibly(static_cast<uint32_t>(milliseconds), status);
  }
  nKIVKAL250_sleepTimeout(static_cast<int32_t>(milliseconds * 1000u));
  return true;
}

bool RequestWaitRelease::sleepInterruptibly(uint32_t milliseconds, nKIVAPALS100::tStatus& status) {
  tSleeper sleeper;
  sleeper.link.initialize();
  sleeper.posted = 0;
  nKIVKAL100_initializeSingleUseEvent(&sleeper.event);
  uint64_t saved = lock();
  const int32_t released = releasedWith_;
  if (released == 0) sleeper.link.insertBefore(&sleepers_);
  unlock(saved);
  if (released != 0) {
    vorlanSetCode(status, released);
    return false;
  }

  tTimeoutContext context = {this, &sleeper};
  const nKIVKAL_tTimeoutCallback callback = {&RequestWaitRelease::timeoutCallback, &context};
  bool interrupted = false;
  if (nKIVKAL100_waitForSingleUseEventTimeoutInterruptible(&sleeper.event, milliseconds, &callback) < 0) {
    saved = lock();
    // Already out of the list means a release or the expiry came first.
    interrupted = sleeper.link.isLinked();
    if (interrupted) sleeper.link.unlink();
    unlock(saved);
  }
  // Whoever took the sleeper out of the list did so under the spinlock and
  // may still be releasing its event; passing through the lock once waits
  // for them to be done with the record before it leaves the stack.
  saved = lock();
  const int32_t posted = sleeper.posted;
  unlock(saved);
  if (posted != 0) {
    vorlanSetCode(status, posted);
    return false;
  }
  if (interrupted) {
    vorlanSetCode(status, vorlan_driver::statusCodes::kWaitInterrupted);
    return false;
  }
  return true;
}

}  // namespace kdut
