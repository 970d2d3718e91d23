/*
 * Runs the checks a DMA request needs, in order, and ends by holding the channel's reservation in
 * the session. An early return leaves passed_ false.
 */
#include "requests/tDmaRequestSteps.h"

#include "platform/status/statusCodes.h"
#include "requests/requestSteps.h"

namespace vorlan_driver {
namespace requests {

tDmaRequestSteps::tDmaRequestSteps(DeviceDMA* dma, const nKIVAPAL000::tEventDescriptor& descriptor,
                                   uint32_t dmaChannel, tChannelCheck check, nKIVAPALS100::tStatus& status,
                                   const char* file, uint32_t line)
    : dma_(dma),
      session_(static_cast<meridansharedsource::KernelSession*>(descriptor.getSession())),
      passed_(false),
      holding_(false) {
  if (status.isFatal()) return;
  if (dma_ == nullptr || dma_->getDmaDispatcher() == nullptr) {
    vorlanSetCode(status, statusCodes::kNotSupported);
    return;
  }
  if (session_ == nullptr) {
    vorlanSetCode(status, statusCodes::kNotFound);
    return;
  }
  if (check != kNoDmaChannelCheck) {
    dma_->checkDmaChannel(dmaChannel, check == kMustBeStopped, status, kivComponentName, file, line);
  }
  // The DMA channel maps to a number up to 127, so the range check below is needed.
  const uint64_t mask = getBitmaskFromPhysicalChannelNumber(getPhysicalChannelNumberFromDmaChannel(dmaChannel));
  checkChannelBitmaskInRange(mask, status);
  checkChannelBitmaskNotEmpty(mask, status);
  // holding_ is kept apart from passed_, so that letGo() gives back just what was taken.
  if (status.isNotFatal()) holding_ = session_->holdReserved(mask, status);
  passed_ = status.isNotFatal();
}

void tDmaRequestSteps::letGo() {
  if (!holding_) return;
  // Cleared first, so a second call does nothing.
  holding_ = false;
  session_->letGoOfReserved();
}

}  // namespace requests
}  // namespace vorlan_driver
