/*
 * Starts, resets and watches a channel's sequence engine, and selects the abstracted event it acts
 * on. Each operation takes the controller's mutex first; starting and selecting then take the
 * channel map's lock for the register accesses that must stay together. A start strobes the
 * hardware directly once the FIFO is full enough, while a reset goes through the interrupt
 * generator, which issues a subroutine for this channel whose end is polled here.
 */
#include "controllers/channel/SequenceEngineController.h"

#include "controllers/ControllerGuard.h"
#include "controllers/subroutine/subroutineIds.h"
#include "framework/armki/tMapStep.h"

namespace vorlan_driver {

namespace {

using tChannelMap = vorlan_regmaps::tTheQuillIsoChannelRegMap;
constexpr uint32_t kEngineIdle = tChannelMap::tChannelStatusReg::kSequenceEngineIdleMask;
constexpr uint32_t kAbstractedEventBusyBit = tChannelMap::tChannelStatusReg::kAbstractedEventBusyMask;

}  // namespace

SequenceEngineController::SequenceEngineController(tChannelMap& channelMap, MiscControlStrobe& misc,
                                                   IsoInterruptGeneratorController& generator,
                                                   uint8_t channel, kdut::HardwareStateCheckerInterface& checker,
                                                   nKIVAPALS100::tStatus& status)
    : map_(channelMap),
      misc_(misc),
      generator_(generator),
      channel_(channel),
      handler_(&checker, static_cast<int32_t>(kEngineTimeout)),
      poller_(kChannelPollInitialMicroseconds, kChannelPollMaximumMicroseconds, 0, &handler_),
      mutex_(status) {}

void SequenceEngineController::start(uint32_t commandCount, nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  const uint32_t channelStatus = map_.ChannelStatusReg.readRegister(status);
  if (status.isFatal()) return;
  // The idle bit is set while the engine rests, so a clear bit means it is running.
  if ((channelStatus & kEngineIdle) == 0) {
    vorlanSetCode(status, kEngineRunning);
    return;
  }
  // Checked before the wait, so an oversized count fails at once instead of polling for a fill
  // level: 512 passes, 513 is refused.
  if (commandCount > kMaximumCommands) {
    vorlanSetCode(status, kTooManyCommands);
    return;
  }
  // A count of 0 needs no queued words and goes straight to the start.
  if (commandCount > 0) {
    tChannelMap::tChannelCommandFifoFullnessReg& fullness = map_.ChannelCommandFifoFullnessReg;
    pollUntil(
        poller_, [&fullness, commandCount](nKIVAPALS100::tStatus& s) { return fullness.readRegister(s) >= commandCount; },
        kFifoFillTimeoutMicroseconds, status);
  }
  // The strobe that readies the engine and the start are one step of the
  // channel's map; the wait for the FIFO before them is not.
  arm::tMapStep step(map_.ChannelSequencerControlReg.getLock(), status);
  if (!step.holds()) return;
  // The strobe takes the channel map's lock again inside this step, so that lock has to allow
  // nested holds by one thread.
  misc_.strobe(1u << 13, status);
  map_.ChannelSequencerControlReg.writeEngineStartStb(true, status);
}

void SequenceEngineController::reset(nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  nKIVAPALS100::tStatus scratch;
  // The engine's mutex is held while the generator works, so the lock order is this mutex first,
  // then the generator's; code holding the generator's mutex must not call into this controller.
  generator_.issueSubroutine(channel_, subroutineIds::kSequenceEngineReset, IsoInterruptGeneratorController::kEngineResetType,
                             scratch);
  status.merge(scratch);
  if (status.isFatal()) return;
  // The busy bit is bit 19 of the sequencer status, a different register from the one whose idle
  // bit start and isRunning read.
  poller_.poll(map_.ChannelSequencerStatusReg, &tChannelMap::tChannelSequencerStatusReg::readRegister, 0u,
               kResetBusyMask, kResetTimeoutMicroseconds, true, tChannelPoller::kNoMaskBitSet, status);
  misc_.strobe(1u << 12, status);
}

bool SequenceEngineController::isRunning(nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return false;
  tChannelMap::tChannelStatusReg& reg = map_.ChannelStatusReg;
  nKIVAPALS100::tStatus readStatus;
  reg.refresh(readStatus);
  status.merge(readStatus);
  // Answers from the register's shadow, so after a failed refresh the result is the last value
  // held and the status carries the error. The false returned above without the mutex does not
  // mean an idle engine either.
  return (reg.getRegister() & kEngineIdle) == 0;
}

bool SequenceEngineController::selectAbstractedEvent(uint32_t event, nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return false;
  // The busy check, the selection, the busy bit read after it and the
  // strobe are one step of the channel's map.
  arm::tMapStep step(map_.ChannelStatusReg.getLock(), status);
  if (!step.holds()) return false;
  const uint32_t before = map_.ChannelStatusReg.readRegister(status);
  if (status.isFatal()) return false;
  // An event still in progress refuses the call before the selection register is touched.
  if ((before & kAbstractedEventBusyBit) != 0) {
    vorlanSetCode(status, kAbstractedEventBusy);
    return false;
  }
  tChannelMap::tChAbstractedEventRegType& select = map_.ChAbstractedEvent2[1];
  // Higher bits of the event are dropped without an error: 0x23 selects event 3.
  select.updateRegister(0x1Fu, event & 0x1Fu, status, true);
  // Read before the strobe below, so the answer is the state between selection and strobe. The
  // strobe is called whichever way the bit reads, and a failure in it turns the answer to false.
  const bool busy = (map_.ChannelStatusReg.readRegister(status) & kAbstractedEventBusyBit) != 0;
  misc_.strobe(1u << 9, status);
  return busy && status.isNotFatal();
}

}  // namespace vorlan_driver
