/*
 * Starts and stops a stream circuit by writing commands to its control/status register and then
 * polling that same register for the result. Commands go out under stepLock_, and the poll begins
 * once that lock is released. started_ changes only on a confirmed outcome, while stop decides by
 * the hardware's enable bit instead, so it can also end a circuit whose start timed out.
 */
#include "dma/stream/StreamCircuitController.h"

#include "dma/stream/dmaStreamCodes.h"
#include "framework/armki/tMapStep.h"
#include "framework/atut/Poller.h"
#include "platform/time/tTimeWasterSpin.h"
#include "platform/time/tTimebasePrecise.h"
#include "platform/time/tTimeout.h"
#include "regmaps/bridge/tStreamCircuitRegMapWithOffset.h"

namespace tarntools {

namespace {
using tSpinTimeout =
    vorlan_driver::nKIVAPAL000::tTimeout<vorlan_driver::nKIVAPAL000::tTimeWasterSpin,
                                         vorlan_driver::nKIVAPAL000::tTimebasePrecise>;
using tStreamPoller = atut::Poller<tSpinTimeout, uint32_t>;
constexpr uint64_t kFirstIntervalMicroseconds = 10;
constexpr uint64_t kLongestIntervalMicroseconds = 100;
}  // namespace

template <typename StreamCircuitMap>
void StreamCircuitController<StreamCircuitMap>::start(bool flag, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  if (started_ != 0) {
    vorlanSetCode(status, dmaStreamCodes::kStreamCircuitAlreadyStarted);
    return;
  }
  {
    arm::tMapStep step(*stepLock_, status);
    if (!step.holds()) return;
    map_->StreamControlStatusReg.writeRegister(kCommandReset, status);
    map_->StreamControlStatusReg.writeRegister(flag ? kCommandModeTrue : kCommandModeFalse, status);
    map_->StreamControlStatusReg.writeRegister(kCommandEnable, status);
  }
  // A timeout leaves started_ at 0 with the commands already written, so the caller has to call
  // stop to undo them, as TarnDMAStreamController::start does.
  waitForStreamControlStatusRegValueTrue(kDataTransferEnable, kEnableTimeoutMicroseconds, status);
  if (status.isNotFatal()) started_ = 1;
}

template <typename StreamCircuitMap>
void StreamCircuitController<StreamCircuitMap>::stop(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  {
    arm::tMapStep step(*stepLock_, status);
    if (!step.holds()) return;
    const uint32_t state = map_->StreamControlStatusReg.readRegister(status);
    // A failed read says nothing about the data path, so no decision is taken from it and started_
    // keeps its value.
    if (status.isFatal()) return;
    if ((state & kDataTransferEnable) == 0) {
      // The circuit dropped its data path by itself: it is stopped already, and
      // a started flag kept here would refuse every later start of the channel.
      started_ = 0;
      return;
    }
    map_->StreamControlStatusReg.writeRegister(kCommandStop, status);
  }
  waitForStreamControlStatusRegValueTrue(kResetComplete, kResetTimeoutMicroseconds, status);
  // After a timeout a set flag stays set, and start refuses until a later stop succeeds.
  if (status.isNotFatal()) started_ = 0;
}

template <typename StreamCircuitMap>
void StreamCircuitController<StreamCircuitMap>::writeStreamAdditiveTransferCount(uint32_t count,
                                                                                  nKIVAPALS100::tStatus& status) {
  map_->StreamAdditiveTransferCount.writeRegister(count, status);
}

template <typename StreamCircuitMap>
void StreamCircuitController<StreamCircuitMap>::waitForStreamControlStatusRegValueTrue(
    uint32_t bit, uint64_t timeoutMicroseconds, nKIVAPALS100::tStatus& status) {
  const tStreamPoller poller(kFirstIntervalMicroseconds, kLongestIntervalMicroseconds,
                             static_cast<int32_t>(dmaStreamCodes::kStopTimedOut));
  using tRegister = decltype(map_->StreamControlStatusReg);
  // The bit is both mask and expected value: stop passes 0x400 and waits for bit 10 to read 1.
  poller.poll(map_->StreamControlStatusReg, &tRegister::readRegister, bit, bit, timeoutMicroseconds, true,
              tStreamPoller::kAnyMaskBitSet, status);
}

// The member definitions live in this source, so another map type needs its own instantiation here
// or its users fail to link.
template class StreamCircuitController<tStreamCircuitRegMapWithOffset<0u>>;

}  // namespace tarntools
