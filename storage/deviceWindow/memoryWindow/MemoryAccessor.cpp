/*
 * Serves window reads and writes from a byte vector that it owns, filled either with a constant or
 * from a caller's buffer. Once built, each access is checked against the vector's length and then
 * copied straight in or out. There is no locking here, so callers sharing one accessor must
 * serialise their accesses.
 */
#include "storage/deviceWindow/memoryWindow/MemoryAccessor.h"

#include "platform/quarks/arrayIndexNospec.h"
#include "platform/quarks/kivString.h"
#include "storage/storageStatusCodes.h"

namespace devicewindow {

using nKIVAPALS100::tStatus;
using vorlan_driver::nKIVAPAL000::copyBytes;
using vorlan_driver::nKIVAPAL000::fillBytes;

MemoryAccessor::MemoryAccessor(uint64_t size, tStatus& status) : bytes_() {
  if (status.isFatal()) return;
  bytes_.resize(size, status);
  if (status.isNotFatal()) fillBytes(bytes_.data(), 0xFF, size);
}

MemoryAccessor::MemoryAccessor(const uint8_t* source, uint64_t length, tStatus& status) : bytes_() {
  if (status.isFatal()) return;
  // A null source is accepted when the length is zero, which gives an empty array.
  if (source == nullptr && length != 0) {
    vorlanSetCode(status, storagecodes::kNullBuffer);
    return;
  }
  bytes_.resize(length, status);
  if (status.isNotFatal()) copyBytes(bytes_.data(), source, length);
}

bool MemoryAccessor::checkRange(const void* buffer, uint64_t offset, uint64_t count, tStatus& status) const {
  if (status.isFatal()) return false;
  if (buffer == nullptr) {
    vorlanSetCode(status, storagecodes::kNullBuffer);
    return false;
  }
  // Comparing against the remaining space avoids a sum that could wrap. With 16 bytes, offset 12
  // and count 8 fail because 8 > 4, while offset 16 with count 0 passes.
  if (offset > bytes_.count() || count > bytes_.count() - offset) {
    vorlanSetCode(status, storagecodes::kOutOfRange);
    return false;
  }
  return true;
}

void MemoryAccessor::read(uint64_t offset, uint64_t count, uint8_t* destination, tStatus& status) {
  if (!checkRange(destination, offset, count, status)) return;
  // The caller's offset into the copy, clamped once checked (an offset at
  // the end comes with nothing to copy).
  copyBytes(destination, bytes_.data() + vorlan_driver::nKIVAPAL000::arrayIndexNospec(offset, bytes_.count()), count);
}

void MemoryAccessor::write(const uint8_t* source, uint64_t offset, uint64_t count, tStatus& status) {
  if (!checkRange(source, offset, count, status)) return;
  copyBytes(bytes_.data() + vorlan_driver::nKIVAPAL000::arrayIndexNospec(offset, bytes_.count()), source, count);
}

}  // namespace devicewindow
