// What ends a wait whose length a request's caller chose, before that length
// has passed: the device suspending I/O (a reset or a removal) and a signal
// to the caller's thread.
//
// A reset and a removal suspend I/O and then wait, without a time limit,
// for every request in flight to leave its gate. The DMA waits are woken by
// the suspension; a poll or sleep whose length comes from the caller (an
// acknowledgement time-out of up to 2^32-1 us) would otherwise hold that
// drain, and with it the device mutex, every other session's close and
// every reset, for as long as the caller asked. Such a wait sleeps through
// this object instead: release() ends every sleep with its code and so ends
// every sleep that begins before resume(), since a request that passed its
// gate just before the suspension closed it may only now begin to wait.
// That is what bounds the drain: every wait a request can be in either
// ends on the suspension or has a length the driver fixed.
//
// Work that is no wait but whose length the caller chose (a flash window
// operation over as many sectors as the caller named, a local-RAM run, a
// DMA link build) asks isReleased() before it begins, and where stopping
// loses nothing between its steps (kdut::LongWork paces the runs and the
// builds), so that the drain waits at most for work already begun.
//
// Sleeps of a millisecond or more wait, interruptibly, on a manual-reset
// event that the release signals, so a signal to the thread ends them too
// (-52025); a shorter remainder yields as the plain sleep always did, so a
// poll keeps the cost and the virtual-clock behaviour it had.
//
// Lock order: the event's spinlock is the innermost lock; release() takes
// it under the device's setup mutex, a sleeper under whatever controller
// mutex its poll holds, and nothing else is taken while it is held.
#pragma once

#include <stdint.h>

#include "platform/device/tSyncEvent.h"
#include "platform/status/tStatus.h"

namespace kdut {

class RequestWaitRelease {
 public:
  // A release whose event could not be made (-52000, or an error already
  // in the status) releases nothing and sleeps as a plain sleep.
  explicit RequestWaitRelease(nKIVAPALS100::tStatus& status);
  RequestWaitRelease(const RequestWaitRelease&) = delete;
  RequestWaitRelease& operator=(const RequestWaitRelease&) = delete;

  // Every sleep ends with the code, and so does every sleep that begins
  // before resume(). A second release before a resume keeps the first code.
  void release(int32_t code);
  // The suspension that released the sleeps is over: later sleeps sleep.
  void resume();

  // True from a release until the resume; a status that holds no error
  // then takes the release's code. Never true for a release whose event
  // could not be made, which releases nothing.
  bool isReleased(nKIVAPALS100::tStatus& status) const;

  // Sleeps until the time-out's limit has passed. Ends early, with the
  // status holding the release's code or -52025, when released or when the
  // thread is signalled.
  template <typename Timeout>
  void waitForTimeout(const Timeout& wait, nKIVAPALS100::tStatus& status) {
    if (status.isFatal()) return;
    for (;;) {
      const uint64_t passed = wait.elapsed();
      if (wait.getTimeout() <= passed) return;
      if (!pass(wait.nanosecondsLeftAfter(passed), status)) return;
    }
  }

 private:
  // One piece of the sleep; false with the status set when the sleep ends.
  bool pass(uint64_t remainingNanoseconds, nKIVAPALS100::tStatus& status);

  // Signalled from a release until the resume.
  vorlan_driver::nKIVAPAL000::tSyncEvent released_;
  // The first release's code since construction or the last resume, 0 when
  // none; set before the event is signalled.
  int32_t code_;
  bool usable_;
};

}  // namespace kdut
