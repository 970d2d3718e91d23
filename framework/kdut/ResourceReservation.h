// One session's share of the device's resources. Its cleanup releases what
// the session holds, in the reservation's stage: after every undo of the
// session's channels, wherever its entry stands in the list (the entry is
// added after the channels were taken, outside the lock, so another thread's
// arm may land before it), so a channel is free for another session only
// once nothing of this one is left on it (CleanupOperationComposite).
//
// A check is not enough for a request that goes on to use the channels it
// checked: another thread of the session may release them (kdut_cleanup)
// and another session reserve them before the request's last register
// write or its cleanup-list update, which would then act on, or register an
// undo for, the other session's channel. So a request holds what it
// checked (hold) until it is done with the channels, its cleanup-list update
// included (letGo). A release that a request runs (kdut_cleanup) first
// closes: from then on holds are refused with the not-held code, as after
// the release, and it waits until the last hold is let go; then it runs the
// session's cleanup, whose releaseAll gives the channels back and lets
// holds be taken again (of channels reserved after it); reopen ends the
// closing. One release closes at a time: a second waits for the first's end,
// so its own wait is not cut short by the first's releaseAll.
//
// A hold is a count under the reservation's mutex, not a lock: the mutex is
// never kept across the request's work, so a holder may take any lock, and
// a closing waits outside every lock (polling with a sleep), so it takes no
// place in the lock order. A holder must therefore not wait for anything its
// caller chose the length of: a request lets go before such a wait, and a
// closing waits only for the holders' own work. The session's close and a
// teardown release without closing: no request of the session is in flight
// then.
#pragma once

#include <stdint.h>

#include "framework/kdut/CleanupOperationInterface.h"
#include "framework/kdut/ResourceReservationInterface.h"
#include "framework/kdut/ResourceReservationManager.h"
#include "platform/synchronization/tMutex.h"

namespace kdut {

class ResourceReservation : public ResourceReservationInterface, public CleanupOperationInterface {
 public:
  ResourceReservation(int32_t notHeldCode, ResourceReservationManager* manager, nKIVAPALS100::tStatus& status);
  ~ResourceReservation() override {}

  void reserve(CleanupOperationComposite& composite, uint64_t mask, nKIVAPALS100::tStatus& status) override;
  void release(CleanupOperationComposite& composite, nKIVAPALS100::tStatus& status) override;
  void checkReserved(uint64_t mask, nKIVAPALS100::tStatus& status) override;
  virtual void releaseAll(nKIVAPALS100::tStatus& status);
  void cleanup(nKIVAPALS100::tStatus& status) override { releaseAll(status); }
  CleanupStage cleanupStage() const override { return CleanupStage::kReservation; }

  uint64_t getHeldMask();

  // checkReserved that, when it passes, holds the channels until letGo.
  bool hold(uint64_t mask, nKIVAPALS100::tStatus& status);
  void letGo();
  // Returns once this release is the only one, new holds are refused and
  // the last hold was let go.
  void close();
  void reopen();

 private:
  static constexpr uint64_t kFirstWaitIntervalMicroseconds = 1000;
  static constexpr uint64_t kLongestWaitIntervalMicroseconds = 10000;

  // What a closing polls: 1 once it owns the closing (claim), once no hold
  // is left (holds).
  uint32_t claim();
  uint32_t holds();
  void waitFor(uint32_t (ResourceReservation::*getter)(), uint32_t value);

  int32_t notHeldCode_;
  vorlan_driver::nKIVAPAL000::tMutex mutex_;
  ResourceReservationManager* manager_;
  uint64_t heldMask_;
  // Requests between their check and their last use of the channels.
  uint32_t holds_;
  // A release owns the closing, from close to reopen.
  bool closing_;
  // Holds are refused, from close until the channels are given back.
  bool refusing_;
};

}  // namespace kdut
