/*
 * Keeps a session's mask of reserved channels in step with the device-wide manager: a bit enters
 * heldMask_ only after the manager granted it and leaves only after the manager took it back. One
 * mutex guards the mask, the hold count and both closing flags. It is taken before the manager's
 * own mutex and dropped before the cleanup list is changed.
 */
#include "framework/kdut/ResourceReservation.h"

#include "framework/atut/Poller.h"
#include "framework/kdut/CleanupOperationComposite.h"
#include "platform/synchronization/tAutoLock.h"
#include "platform/time/tTimeWasterSleep.h"
#include "platform/time/tTimebasePrecise.h"
#include "platform/time/tTimeout.h"

namespace kdut {

using vorlan_driver::nKIVAPAL000::tAutoLock;
using vorlan_driver::nKIVAPAL000::tMutex;

ResourceReservation::ResourceReservation(int32_t notHeldCode, ResourceReservationManager* manager,
                                         nKIVAPALS100::tStatus& status)
    : notHeldCode_(notHeldCode), mutex_(status), manager_(manager), heldMask_(0), holds_(0), closing_(false), refusing_(false) {}

void ResourceReservation::reserve(CleanupOperationComposite& composite, uint64_t mask,
                                  nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  {
    tAutoLock<tMutex> lock(mutex_);
    manager_->reserve(mask, status);
    // The manager grants the whole mask or nothing, so a refusal leaves heldMask_ correct as it
    // stands.
    if (status.isFatal()) return;
    // A second reservation adds to the first: the session holds the union,
    // so its cleanup releases every bit it reserved.
    heldMask_ |= mask;
  }
  // Outside our mutex: a cleanup run holds the composite's mutex and then ours.
  composite.add(this, status);
}

void ResourceReservation::release(CleanupOperationComposite& composite, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  {
    tAutoLock<tMutex> lock(mutex_);
    // With nothing held the mask is 0, which the manager accepts, so the list entry is still
    // removed.
    manager_->release(heldMask_, status);
    if (status.isFatal()) return;
    heldMask_ = 0;
  }
  composite.remove(this, status);
}

void ResourceReservation::checkReserved(uint64_t mask, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  tAutoLock<tMutex> lock(mutex_);
  // With 0b0010 held, a mask of 0b0110 leaves 0b0100 and fails; a mask of 0 passes.
  if ((mask & ~heldMask_) != 0) vorlanSetCode(status, notHeldCode_);
}

void ResourceReservation::releaseAll(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  tAutoLock<tMutex> lock(mutex_);
  if (heldMask_ != 0) manager_->release(heldMask_, status);
  // On failure the mask stays, and so does any refusal of holds.
  if (status.isFatal()) return;
  heldMask_ = 0;
  // What is held from now on was reserved after this release.
  refusing_ = false;
}

bool ResourceReservation::hold(uint64_t mask, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return false;
  tAutoLock<tMutex> lock(mutex_);
  // Tested under the same lock that counts the hold: a hold is either counted before claim sets
  // refusing_, and then waited for, or refused.
  if (refusing_ || (mask & ~heldMask_) != 0) {
    vorlanSetCode(status, notHeldCode_);
    return false;
  }
  ++holds_;
  return true;
}

void ResourceReservation::letGo() {
  tAutoLock<tMutex> lock(mutex_);
  // Without this test an unmatched call would wrap the count to 4294967295 and a closing would
  // wait on it.
  if (holds_ != 0) --holds_;
}

void ResourceReservation::close() {
  // Claiming comes first because it stops new holds; otherwise the count could keep rising while
  // it is drained.
  waitFor(&ResourceReservation::claim, 1);
  waitFor(&ResourceReservation::holds, 0);
}

void ResourceReservation::reopen() {
  tAutoLock<tMutex> lock(mutex_);
  closing_ = false;
  // releaseAll clears this only when it succeeds, so a failed release would otherwise leave holds
  // refused.
  refusing_ = false;
}

uint32_t ResourceReservation::claim() {
  tAutoLock<tMutex> lock(mutex_);
  if (closing_) return 0;
  closing_ = true;
  refusing_ = true;
  return 1;
}

uint32_t ResourceReservation::holds() {
  tAutoLock<tMutex> lock(mutex_);
  return holds_;
}

// Each poll takes and drops the mutex inside the getter, so holders can reach letGo between polls.
void ResourceReservation::waitFor(uint32_t (ResourceReservation::*getter)(), uint32_t value) {
  // The same pacing as the reset's drain: what is waited for is short work
  // of the driver's choosing.
  typedef vorlan_driver::nKIVAPAL000::tTimeout<vorlan_driver::nKIVAPAL000::tTimeWasterSleep,
                                               vorlan_driver::nKIVAPAL000::tTimebasePrecise>
      tWait;
  const atut::Poller<tWait, uint32_t> poller(kFirstWaitIntervalMicroseconds, kLongestWaitIntervalMicroseconds, 0);
  nKIVAPALS100::tStatus waitStatus;
  poller.waitForValueNoStatus(*this, getter, value, 0xFFFFFFFFu, waitStatus);
}

uint64_t ResourceReservation::getHeldMask() {
  tAutoLock<tMutex> lock(mutex_);
  return heldMask_;
}

}  // namespace kdut
