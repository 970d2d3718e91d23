#include "requests/tRecordTransfer.h"

#include "kal/include/nKIVKAL.h"
#include "platform/driver/kalStatus.h"
#include "platform/quarks/kivString.h"
#include "platform/status/statusCodes.h"

namespace vorlan_driver {
namespace requests {

namespace {

// A record of one word (most outbound records are 4 or 8 bytes) moves as a
// word: the kernel's scalar access, where a copy of a size the kernel
// cannot see runs its hardened check of the kernel object and two calls
// more. The sizes are the records' own, never a caller's.
int32_t copyIn(void* record, uint64_t pointer, uint32_t size) {
  const void* user = reinterpret_cast<const void*>(static_cast<uintptr_t>(pointer));
  if (size == sizeof(uint32_t)) {
    uint32_t word;
    const int32_t code = nKIVKAL100_replicateInboundIOControlWord32(&word, user);
    __builtin_memcpy(record, &word, sizeof(word));
    return code;
  }
  if (size == sizeof(uint64_t)) {
    uint64_t word;
    const int32_t code = nKIVKAL100_replicateInboundIOControlWord64(&word, user);
    __builtin_memcpy(record, &word, sizeof(word));
    return code;
  }
  return nKIVKAL100_replicateInboundIOControlBuffer(record, user, size);
}

int32_t copyOut(uint64_t pointer, const void* record, uint32_t size) {
  void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(pointer));
  if (size == sizeof(uint32_t)) {
    uint32_t word;
    __builtin_memcpy(&word, record, sizeof(word));
    return nKIVKAL100_replicateOutboundIOControlWord32(user, word);
  }
  if (size == sizeof(uint64_t)) {
    uint64_t word;
    __builtin_memcpy(&word, record, sizeof(word));
    return nKIVKAL100_replicateOutboundIOControlWord64(user, word);
  }
  return nKIVKAL100_replicateOutboundIOControlBuffer(user, record, size);
}

}  // namespace

bool tRecordTransfer::receive(uint64_t inboundPointer, uint32_t inboundSize, void* inbound,
                              uint32_t inboundRecordSize, uint32_t outboundSize, uint32_t outboundRecordSize,
                              nKIVAPALS100::tStatus& dispatchStatus) {
  // Exact sizes only: a larger buffer is as wrong as a smaller one, since no
  // record carries a size of its own.
  if (inboundSize != inboundRecordSize) {
    vorlanSetCode(dispatchStatus, statusCodes::kInvalidArgument);
    return false;
  }
  if (outboundSize != outboundRecordSize) {
    vorlanSetCode(dispatchStatus, statusCodes::kInvalidArgument);
    return false;
  }
  const int32_t copied = copyIn(inbound, inboundPointer, inboundRecordSize);
  if (copied < 0) {
    kivTranslateKalStatus(copied, dispatchStatus);
    return false;
  }
  return true;
}

bool tRecordTransfer::claim(uint64_t outboundPointer, const void* outbound, uint32_t outboundRecordSize,
                            nKIVAPALS100::tStatus& dispatchStatus) {
  const int32_t written = copyOut(outboundPointer, outbound, outboundRecordSize);
  if (written == 0) return true;
  kivTranslateKalStatus(written, dispatchStatus);
  return false;
}

void tRecordTransfer::seed(int32_t statusWord, nKIVAPALS100::tStatus& status) {
  // The caller's word as sent: a warning stays a warning, an error an error.
  status.setCode(static_cast<int64_t>(statusWord), kivComponentName, __FILE__, __LINE__);
}

uint64_t tRecordTransfer::send(uint64_t outboundPointer, const void* outbound, uint32_t outboundRecordSize,
                               int32_t* outboundStatusWord, const nKIVAPALS100::tStatus& status,
                               nKIVAPALS100::tStatus& dispatchStatus) {
  *outboundStatusWord = static_cast<int32_t>(static_cast<uint64_t>(status.getCode()) & 0xFFFFFFFFu);
  nKIVAPAL200_copyIoctlOutBufferForCodegen(outboundPointer, outbound, outboundRecordSize, &dispatchStatus);
  // The method's effects stand whether or not the caller got its record.
  return outboundRecordSize;
}

void answerNotSupportedHere(nKIVAPALS100::tStatus& status) {
  vorlanSetCode(status, statusCodes::fromWord(kNotSupportedOnThisDeviceWord));
}

}  // namespace requests
}  // namespace vorlan_driver

void nKIVAPAL200_copyIoctlOutBufferForCodegen(uint64_t outboundPointer, const void* source, uint32_t size,
                                              nKIVAPALS100::tStatus* status) {
  const int32_t copied = vorlan_driver::requests::copyOut(outboundPointer, source, size);
  // Tried before the request ran (tRecordTransfer::claim): only a mapping
  // another thread took away since fails here.
  if (copied != 0) kivTranslateKalStatus(copied, *status);
}
