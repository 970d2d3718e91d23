/*
 * Builds the DMA objects of a device in order of dependence and forwards requests to them. The
 * channel controllers come first, then the interrupt controller, the DMA waits over it and the
 * dispatcher over the channel controllers. A wait passes through this class to the DMA interrupt
 * controller, and cancel and reset wake it through that same object. If a start-up step fails, the
 * later pointers stay null, so the methods test the pointers they use.
 */
#include "device/DeviceDMA.h"

#include "platform/cppRuntime/cppNewDelete.h"

namespace vorlan_driver {

DeviceDMA::DeviceDMA(nKIVAPAL000::tPCIDevice& device, uint64_t bar0, NonIsolatedRegMaps& niso,
                     TarnDMAControllers::tChannelMap* const* isoChannels,
                     nKIVAPAL000::tLineBound& unclaimedInterruptLine, nKIVAPALS100::tStatus& status,
                     const kdut::RequestWaitRelease* requestWaits)
    : controllers_(nullptr), interruptController_(nullptr), dmaInterruptController_(nullptr), dispatcher_(nullptr) {
  if (status.isFatal()) return;
  controllers_ = kivNew(status) TarnDMAControllers(device, niso, isoChannels, status, requestWaits);
  volatile uint8_t* bridge = reinterpret_cast<volatile uint8_t*>(static_cast<uintptr_t>(bar0));
  if (status.isNotFatal()) interruptController_ = kivNew(status) tarntools::InterruptController(device, bridge, unclaimedInterruptLine, status);
  if (status.isFatal()) return;
  dmaInterruptController_ = kivNew(status) DMAInterruptController(*interruptController_, bridge, status);
  if (status.isFatal()) return;
  dispatcher_ = kivNew(status) meridandma::DMADispatcher(*controllers_, kDmaChannels);
}

// The reverse of construction, since the dispatcher and the DMA waits were given references to the
// objects deleted after them. Deleting a null pointer after a partial start-up does nothing.
DeviceDMA::~DeviceDMA() {
  delete dispatcher_;
  delete dmaInterruptController_;
  delete interruptController_;
  delete controllers_;
}

void DeviceDMA::checkDmaChannel(uint32_t channel, bool mustBeIdle, nKIVAPALS100::tStatus& status,
                                const char* component, const char* file, uint32_t line) {
  if (channel >= kDmaChannels) {
    status.setCode(kBadDmaChannel, component, file, line);
    return;
  }
  // Without controllers or a stream there is nothing that could be running, so the channel passes
  // as idle.
  if (!mustBeIdle || controllers_ == nullptr) return;
  // Reported here, before the reservation; another thread may start or stop
  // the channel right after, so what acts on the channel looks again under
  // its lock.
  tarntools::TarnDMAStreamController* stream = controllers_->getDMAStreamController(channel);
  if (stream != nullptr && stream->isStarted()) status.setCode(kDmaChannelBusy, component, file, line);
}

uint32_t DeviceDMA::enterChannelWaits(uint32_t channel, kdut::CleanupOperationComposite& composite,
                                      nKIVAPALS100::tStatus& status) {
  // kAnyEpoch, also the default of waitUntilBytesTransferred, is the answer when no release was
  // added to the composite.
  if (status.isFatal() || channel >= kDmaChannels || dmaInterruptController_ == nullptr) {
    return tarntools::TarnDMAInterruptController::kAnyEpoch;
  }
  composite.add(&dmaInterruptController_->getChannelRelease(channel), status);
  return dmaInterruptController_->channelEpoch(channel);
}

void DeviceDMA::waitUntilBytesTransferred(uint32_t channel, uint64_t referenceCount, uint32_t byteCount,
                                          uint32_t timeout, uint8_t* timedOut, nKIVAPALS100::tStatus& status,
                                          uint32_t epoch) {
  if (status.isFatal()) return;
  // A channel number out of range and a DMA side that was not fully built both end as kNotFound
  // below.
  tarntools::TarnDMAStreamController* stream =
      channel < kDmaChannels && controllers_ != nullptr ? controllers_->getDMAStreamController(channel) : nullptr;
  if (stream == nullptr || dmaInterruptController_ == nullptr) {
    vorlanSetCode(status, statusCodes::kNotFound);
    return;
  }
  // The flag is read as well as written, so the caller must set it before the call. Any nonzero
  // value counts as expired, and the result is stored as 0 or 1; the early returns leave it as it
  // was.
  bool expired = *timedOut != 0;
  dmaInterruptController_->waitForDMA(*stream, channel, referenceCount, byteCount, timeout, expired, status, epoch);
  *timedOut = expired ? 1 : 0;
}

void DeviceDMA::cancelWaitUntilBytesTransferred(uint32_t channel) {
  if (dmaInterruptController_ != nullptr) dmaInterruptController_->signal(channel, kWaitCancelled);
}

void DeviceDMA::releaseDmaWaiters() {
  if (dmaInterruptController_ != nullptr) dmaInterruptController_->signalAll(kDeviceReset);
}

// Must follow releaseDmaWaiters once the suspension ends, or new waits would keep ending with the
// reset code.
void DeviceDMA::resumeDmaWaiters() {
  if (dmaInterruptController_ != nullptr) dmaInterruptController_->resumeWaits();
}

}  // namespace vorlan_driver
