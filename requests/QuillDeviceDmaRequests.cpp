// The DMA requests: each passes its gate and the DMA channel steps, then
// hands the request to the DMA dispatcher with the calling session's
// cleanup composite, or to the DMA waits. Transfers to the device pass
// direction 0 and the caller's repeat count, transfers from the device
// direction 1 and a repeat count of 1.
#include "device/DeviceDMA.h"
#include "device/QuillHelper.h"
#include "device/QuillDevice.h"
#include "requests/RequestRecords.h"
#include "requests/tDmaRequestSteps.h"
#include "requests/tRequestGate.h"

namespace vorlan_driver {

namespace {

using nKIVAPAL000::tEventDescriptor;
using requests::tDmaRequestSteps;

// The DMA side of the device's hardware owner; a request passes its gate
// only once start-up built it.
DeviceDMA* deviceDmaOf(QuillDevice& device) {
  // The owner may still be null here, and a null result is passed on instead of being
  // dereferenced. The steps object receives the same null when the gate refuses the request, so
  // both cases reach it in one form.
  QuillHelper* owner = device.getHardwareOwner();
  return owner != nullptr ? owner->getDeviceDma() : nullptr;
}

}  // namespace

// Declares two locals, gate and steps, so it can stand once per scope, and it picks up descriptor
// and status by name from the enclosing method. The gate comes first because the steps need its
// verdict: deviceDmaOf is called only after a pass. On return they are destroyed in reverse, steps
// before gate. The request argument names a record in namespace requests that must have a
// kSetupLevel, or the method does not compile. __LINE__ expands to the line of the request that
// uses the macro, not to this one.
#define VORLAN_DMA_STEPS(request, channel, check)                                              \
  requests::tRequestGate gate(*this, descriptor, requests::request::kSetupLevel, status);     \
  tDmaRequestSteps steps(gate.passed() ? deviceDmaOf(*this) : nullptr, descriptor, channel,   \
                         tDmaRequestSteps::check, status, __FILE__, __LINE__)

void QuillDevice::tarnTools_startDMA(const tEventDescriptor& descriptor, uint32_t dmaChannel, uint8_t streamFlag,
                                     nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_startDMA, dmaChannel, kMustBeStopped);
  // The flag arrives as a byte, and any nonzero value counts as set: 2 becomes true just as 1
  // does.
  if (steps.passed()) steps.dispatcher().startDMA(dmaChannel, streamFlag != 0, steps.composite(), status);
}

void QuillDevice::tarnTools_stopDMA(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                    nKIVAPALS100::tStatus& status) {
  // A stop has to reach a channel that is running, hence the looser check than the one for
  // starting.
  VORLAN_DMA_STEPS(tarnTools_stopDMA, dmaChannel, kRunningAllowed);
  if (steps.passed()) steps.dispatcher().stopDMA(dmaChannel, steps.composite(), status);
}

void QuillDevice::tarnTools_addTransferToDevice(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                                uint32_t listKind, uint64_t bufferPointer, uint64_t byteCount,
                                                uint32_t repeatCount, nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_addTransferToDevice, dmaChannel, kMustBeStopped);
  if (!steps.passed()) return;
  // Pointer, byte count and repeat count go on as the caller gave them; this method does no
  // arithmetic on them, so limits on their product are not enforced here.
  steps.dispatcher().addTransfer(descriptor, dmaChannel, listKind, bufferPointer, byteCount,
                                 tarntools::SGLController::kToDevice, repeatCount, steps.composite(), status);
}

void QuillDevice::tarnTools_addTransferFromDevice(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                                  uint32_t listKind, uint64_t bufferPointer, uint64_t byteCount,
                                                  nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_addTransferFromDevice, dmaChannel, kMustBeStopped);
  if (!steps.passed()) return;
  steps.dispatcher().addTransfer(descriptor, dmaChannel, listKind, bufferPointer, byteCount,
                                 tarntools::SGLController::kFromDevice, 1, steps.composite(), status);
}

void QuillDevice::tarnTools_writeStreamAdditiveTransferCount(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                                             uint32_t additiveCount, nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_writeStreamAdditiveTransferCount, dmaChannel, kRunningAllowed);
  // No composite is handed over, unlike start and stop, so this call gives the dispatcher nothing
  // through which to enter work for the session's cleanup.
  if (steps.passed()) steps.dispatcher().writeStreamAdditiveTransferCount(dmaChannel, additiveCount, status);
}

uint64_t QuillDevice::tarnTools_getTransferCount(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                                 nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_getTransferCount, dmaChannel, kRunningAllowed);
  // A refused request also yields 0, which can equally be a real count, so a caller has to read
  // status before trusting the number.
  return steps.passed() ? steps.dispatcher().getTransferCount(dmaChannel, status) : 0;
}

void QuillDevice::tarnTools_clearTransfers(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                           nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_clearTransfers, dmaChannel, kMustBeStopped);
  if (steps.passed()) steps.dispatcher().clearTransfers(dmaChannel, steps.composite(), status);
}

void QuillDevice::tarnTools_clearApplicationFIFO(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                                 nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_clearApplicationFIFO, dmaChannel, kRunningAllowed);
  if (!steps.passed()) return;
  // The FIFO is cleared before the sequencer stream is restarted, so the restart follows the
  // clearing and not the other way round. Both calls share one status, which is not tested in
  // between.
  steps.dispatcher().clearApplicationFIFO(dmaChannel, steps.composite(), status);
  steps.dispatcher().restartSequencerStream(dmaChannel, steps.composite(), status);
}

void QuillDevice::tarnTools_waitUntilBytesTransferred(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                                      uint64_t referenceCount, uint32_t byteCount, uint32_t timeout,
                                                      uint8_t* timedOut, nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_waitUntilBytesTransferred, dmaChannel, kRunningAllowed);
  if (!steps.passed()) return;
  // What the session leaves on the channel includes this wait: its release
  // of the channel ends it, from here on.
  const uint32_t epoch = steps.dma().enterChannelWaits(dmaChannel, steps.composite(), status);
  // The epoch is taken before the steps let go, so a release of the channel that falls between
  // here and the start of the wait still comes after that epoch and counts against it. Letting go
  // first also keeps the steps from being held for the length of the wait. Past this line the
  // method uses only the DMA object from steps, no longer the composite.
  steps.letGo();
  steps.dma().waitUntilBytesTransferred(dmaChannel, referenceCount, byteCount, timeout, timedOut, status, epoch);
}

void QuillDevice::tarnTools_cancelWaitUntilBytesTransferred(const tEventDescriptor& descriptor, uint32_t dmaChannel,
                                                            nKIVAPALS100::tStatus& status) {
  VORLAN_DMA_STEPS(tarnTools_cancelWaitUntilBytesTransferred, dmaChannel, kNoDmaChannelCheck);
  // The cancel call takes no status, so whatever status reports here comes from the gate and the
  // steps.
  if (steps.passed()) steps.dma().cancelWaitUntilBytesTransferred(dmaChannel);
}

#undef VORLAN_DMA_STEPS

}  // namespace vorlan_driver
