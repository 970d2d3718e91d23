/*
 * Sleeping polls paired with register writes, each pair run under the controller's mutex. Enabling
 * capture first waits for the capture unit to go idle and then writes. Clearing writes first and
 * then waits for the error manager to drop its flags, so the register written and the flags
 * watched belong to different units.
 */
#include "controllers/ChannelErrorController.h"

#include "controllers/ControllerGuard.h"
#include "controllers/HardwareErrorRegisterChecker.h"
#include "framework/atut/Poller.h"
#include "framework/kdut/CheckHardwareStateTimeoutHandler.h"
#include "platform/time/tTimeWasterSleep.h"
#include "platform/time/tTimebasePrecise.h"
#include "platform/time/tTimeout.h"

namespace vorlan_driver {

namespace {
using tSleepTimeout = nKIVAPAL000::tTimeout<nKIVAPAL000::tTimeWasterSleep, nKIVAPAL000::tTimebasePrecise>;
}  // namespace

// The enabling write is made whatever the wait gave; the first error is
// reported.
void ChannelErrorController::enableErrorCapture(nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  const atut::Poller<tSleepTimeout, uint32_t> poller(kBusyPollInitialMicroseconds, kBusyPollMaximumMicroseconds,
                                                     static_cast<int32_t>(kCaptureBusyTimeout));
  poller.poll(*this, &ChannelErrorController::readIsoErrorStatus, 0u, kCaptureBusyBit, kBusyTimeoutMicroseconds, true,
              decltype(poller)::kNoMaskBitSet, status);
  // A fresh status, so that a time-out already held in `status` cannot hold back the write.
  nKIVAPALS100::tStatus local;
  iso_->ErrorCaptureEnableRegType.writeEnableStb(true, local);
  status.merge(local);
}

void ChannelErrorController::clearChannelErrors(uint64_t channelMask, nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  // Also false when the flags could not be read; `status` then carries that error and nothing is
  // cleared.
  if (!errors_->hasError(channelMask, status)) return;
  iso_->ClearChannelErrorReg.writeRegister(static_cast<uint32_t>(channelMask), status);
  // One checker serves twice: the poll reads it, and the time-out handler asks it which fault is
  // still shown.
  HardwareErrorRegisterChecker checker(channelMask, *errors_);
  kdut::CheckHardwareStateTimeoutHandler handler(&checker, static_cast<int32_t>(kStillFlagged));
  const atut::Poller<tSleepTimeout, uint32_t> poller(kClearPollInitialMicroseconds, kClearPollMaximumMicroseconds, 0,
                                                     &handler);
  poller.poll(checker, &HardwareErrorRegisterChecker::hasError, 0u, 1u, kClearTimeoutMicroseconds, true,
              decltype(poller)::kNoMaskBitSet, status);
}

}  // namespace vorlan_driver
