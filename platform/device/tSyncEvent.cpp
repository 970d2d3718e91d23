/*
 * Lets threads sleep until an event is signalled, with optional timeout and interruption. The
 * count (0 or 1) and the list of waiter records are guarded by one spin lock. A signal, an expiry
 * or an interruption takes a waiter off the list under that lock, so whichever comes first decides
 * how the wait ends.
 */
#include "platform/device/tSyncEvent.h"

#include <stddef.h>

#include "kal/include/nKIVKAL.h"
#include "platform/status/statusCodes.h"

namespace vorlan_driver {
namespace nKIVAPAL000 {

// Lives on the waiting thread's stack; the link comes first so a list link
// leads back to its waiter.
struct tSyncEvent::tWaiter {
  tListLink link;
  nKIVKAL_tSingleUseEvent event;
  nKIVAPALS100::tStatus status;
  tSyncEvent* owner;
};

// The count starts at 1, so the first wait on a new event returns at once unless a reset comes
// before it.
tSyncEvent::tSyncEvent(bool autoReset, nKIVAPALS100::tStatus& status)
    : autoReset_(autoReset), count_(1), savedState_(0), spinLock_(nullptr) {
  waiters_.initialize();
  if (status.isFatal()) return;
  spinLock_ = nKIVKAL100_createSpinLock();
  if (spinLock_ == nullptr) vorlanSetCode(status, statusCodes::kOutOfMemory);
}

tSyncEvent::~tSyncEvent() {
  if (spinLock_ != nullptr) nKIVKAL100_destroySpinLock(spinLock_);
}

void tSyncEvent::lock() {
  // The state goes through a local because savedState_ belongs to the lock's holder: it may be
  // written only once the lock is held.
  const uint64_t saved = nKIVKAL110_acquireSpinLockInterrupt(spinLock_);
  savedState_ = saved;
}

void tSyncEvent::unlock() { nKIVKAL110_releaseSpinLockInterrupt(spinLock_, savedState_); }

// Takes the lock itself, so the caller must not hold it. Signals do not add up: two with nobody
// waiting leave the count at 1 and let one later auto-reset wait through.
void tSyncEvent::signalUnderLock() {
  static_assert(offsetof(tWaiter, link) == 0, "a list link is read as its waiter");
  lock();
  if (count() == 0) {
    if (autoReset_) {
      if (waiters_.isEmpty()) {
        setCount(1);
      } else {
        tWaiter* first = reinterpret_cast<tWaiter*>(waiters_.next);
        // The count stays 0 here: the wake-up goes straight to the longest waiter, and a newcomer
        // cannot take it.
        first->link.unlink();
        nKIVKAL100_releaseSingleUseEvent(&first->event);
      }
    } else {
      setCount(1);
      while (!waiters_.isEmpty()) {
        tWaiter* waiter = reinterpret_cast<tWaiter*>(waiters_.next);
        waiter->link.unlink();
        nKIVKAL100_releaseSingleUseEvent(&waiter->event);
      }
    }
  }
  unlock();
}

void tSyncEvent::reset() {
  lock();
  setCount(0);
  unlock();
}

void tSyncEvent::expireWaiter(void* context) {
  tWaiter* waiter = static_cast<tWaiter*>(context);
  tSyncEvent* event = waiter->owner;
  event->lock();
  // An unlinked waiter was already released by a signal or gave up on interruption, so a late
  // expiry must leave its status alone.
  if (waiter->link.isLinked()) {
    waiter->link.unlink();
    vorlanSetCode(waiter->status, statusCodes::kTimeout);
    nKIVKAL100_releaseSingleUseEvent(&waiter->event);
  }
  event->unlock();
}

void tSyncEvent::wait(bool interruptible, uint32_t timeout, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  lock();
  if (count() != 0) {
    if (autoReset_) setCount(0);
    unlock();
    return;
  }
  if (timeout == 0) {
    unlock();
    vorlanSetCode(status, statusCodes::kTimeout);
    return;
  }
  tWaiter waiter;
  waiter.link.initialize();
  waiter.owner = this;
  nKIVKAL100_initializeSingleUseEvent(&waiter.event);
  waiter.link.insertBefore(&waiters_);
  unlock();

  int32_t result = 0;
  if (timeout == kWaitForever) {
    if (interruptible) {
      result = nKIVKAL100_waitForSingleUseEventInterruptible(&waiter.event);
    } else {
      nKIVKAL100_waitForSingleUseEvent(&waiter.event);
    }
  } else {
    const nKIVKAL_tTimeoutCallback expiry = {&tSyncEvent::expireWaiter, &waiter};
    result = interruptible ? nKIVKAL100_waitForSingleUseEventTimeoutInterruptible(&waiter.event, timeout, &expiry)
                           : nKIVKAL100_waitForSingleUseEventTimeout(&waiter.event, timeout, &expiry);
  }
  if (interruptible && result < 0) {
    lock();
    // If a signal unlinked the waiter first, the wait counts as successful despite the negative
    // result; otherwise that auto-reset wake-up would be lost.
    if (waiter.link.isLinked()) {
      waiter.link.unlink();
      vorlanSetCode(waiter.status, statusCodes::kWaitInterrupted);
    }
    unlock();
  }
  // A signaller may still be inside the lock releasing this waiter; it must
  // be done with the record before the record leaves the stack.
  lock();
  unlock();
  status.merge(waiter.status);
}

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
