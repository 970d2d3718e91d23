/*
 * Implements the steps the instrument requests share: checking a channel mask, holding the
 * session's reserved channels, finding the cleanup list and copying to and from user memory.
 * Errors travel in the status, and each step leaves an earlier one in place. The first reservation
 * check that passes takes a hold on the session, and the destructor gives it back, so the request
 * object must live as long as its channels are in use.
 */
#include "requests/InstrumentRequest.h"

#include "framework/kdut/kdutStatusCodes.h"
#include "platform/memory/tUserBuffer.h"
#include "platform/quarks/arrayIndexNospec.h"
#include "requests/requestSteps.h"

namespace vorlan_driver {
namespace requests {

// The results of the range and emptiness checks are carried by the status; `checkReserved` returns
// false if either of them failed, so its answer stands for all three.
bool InstrumentRequest::checkHeld(uint64_t mask, nKIVAPALS100::tStatus& status) {
  checkChannelBitmaskInRange(mask, status);
  checkChannelBitmaskNotEmpty(mask, status);
  return checkReserved(mask, status);
}

// The channel a request names indexes the controllers' per-channel tables:
// past its checks it is clamped, so a check the processor guessed past
// cannot lead it to a table entry beyond the board's channels.
uint32_t InstrumentRequest::heldChannel(uint64_t mask, nKIVAPALS100::tStatus& status) {
  if (!checkHeld(mask, status)) return kNoChannel;
  const uint32_t channel = getPhysicalChannelNumberFromBitmask(mask, status);
  return status.isNotFatal() ? nKIVAPAL000::arrayIndexNospec(channel, kChannelCount) : kNoChannel;
}

uint32_t InstrumentRequest::heldChannelAt(uint32_t index, nKIVAPALS100::tStatus& status) {
  return checkHeld(getBitmaskFromPhysicalChannelNumber(index), status)
             ? nKIVAPAL000::arrayIndexNospec(index, kChannelCount)
             : kNoChannel;
}

bool InstrumentRequest::checkReserved(uint64_t mask, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return false;
  if (session_ == nullptr) {
    vorlanSetCode(status, kdut::codes::kResourceNotReserved);
    return false;
  }
  // Only one hold is taken per request: once `holding_` is set, later masks are merely checked.
  // This matches the single release in the destructor, however many checks a request makes.
  if (holding_) {
    session_->checkReserved(mask, status);
  } else {
    holding_ = session_->holdReserved(mask, status);
  }
  return status.isNotFatal();
}

InstrumentRequest::~InstrumentRequest() {
  if (holding_) session_->letGoOfReserved();
}

kdut::CleanupOperationComposite* InstrumentRequest::composite(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (session_ == nullptr) {
    vorlanSetCode(status, kdut::codes::kResourceNotReserved);
    return nullptr;
  }
  return &session_->getCleanupOperationComposite();
}

namespace {
// The layer copies at most 32 bits' worth at once; longer runs are refused
// rather than cut.
bool fitsOneCopy(uint64_t length, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return false;
  if (length > 0xFFFFFFFFu) {
    vorlanSetCode(status, statusCodes::kInvalidArgument);
    return false;
  }
  // A length of 0 also returns false but sets no error, so the copy is skipped and the request
  // goes on. A length of 0x100000000 is refused, because the cast to 32 bits would turn it into 0.
  return length != 0;
}
}  // namespace

void InstrumentRequest::copyFromUser(uint64_t pointer, void* destination, uint64_t length,
                                     nKIVAPALS100::tStatus& status) const {
  if (!fitsOneCopy(length, status)) return;
  nKIVAPAL000::tUserBuffer(&descriptor_, pointer, length)
      .copyFromUser(0, destination, static_cast<uint32_t>(length), status);
}

void InstrumentRequest::copyToUser(uint64_t pointer, const void* source, uint64_t length,
                                   nKIVAPALS100::tStatus& status) const {
  if (!fitsOneCopy(length, status)) return;
  nKIVAPAL000::tUserBuffer(&descriptor_, pointer, length).copyToUser(0, source, static_cast<uint32_t>(length), status);
}

}  // namespace requests
}  // namespace vorlan_driver
