/*
 * Presents a whole flash as one window by cutting each range into pieces for FlashSector objects,
 * which are created and loaded on first touch. The public operations test that the window is
 * usable, take mutex_ and hand the range to forEachSector; set, flush and write first ask, under
 * the lock, whether the window is suspended, and then do nothing. The mutex guards the sector
 * table and the sectors, which have no lock of their own. read and write make two passes under one
 * hold of it, so no other operation on this window comes between them.
 */
#include "storage/deviceWindow/flashWindow/FlashWindow.h"

#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/quarks/arrayIndexNospec.h"
#include "platform/quarks/kivString.h"
#include "platform/status/statusCodes.h"
#include "platform/time/tTimeWasterSleep.h"
#include "storage/storageStatusCodes.h"

namespace devicewindow {

using nKIVAPALS100::tStatus;
using vorlan_driver::nKIVAPAL000::tAutoLock;
using vorlan_driver::nKIVAPAL000::tMutex;
namespace statusCodes = vorlan_driver::statusCodes;

namespace {

// A table this long cannot be addressed, let alone allocated.
constexpr uint64_t kMaximumSectorCount = uint64_t(1) << 60;

// A sleep of no length: the thread gives the CPU back and goes on.
void giveTheCpuBack() { vorlan_driver::nKIVAPAL000::tTimeWasterSleep::pass(0); }

}  // namespace

FlashWindow::FlashWindow(FlashController& controller, tStatus& status, kdut::RequestWaitRelease* release)
    : controller_(&controller), release_(release), sectors_(nullptr), sectorCount_(0), mutex_(status) {
  if (status.isFatal()) return;
  const uint64_t sectorSize = controller.getSectorSize();
  // The controller keeps its sizes even when its own check failed, so a zero must be caught before
  // the remainder divides by it.
  if (sectorSize == 0 || controller.getSizeInBytes() % sectorSize != 0) {
    vorlanSetCode(status, storagecodes::kFlashSizeNotSectorMultiple);
    return;
  }
  const uint64_t count = controller.getNumberOfSectors();
  // Below this bound the byte count of the table cannot wrap: fewer than 2^60 pointers of 8 bytes
  // stay under 2^63 bytes.
  if (count >= kMaximumSectorCount) {
    vorlanSetCode(status, statusCodes::kOutOfMemory);
    return;
  }
  sectors_ = static_cast<FlashSector**>(vorlan_driver::nKIVAPAL000::allocate(count * sizeof(FlashSector*), status, 0));
  if (sectors_ == nullptr) return;
  vorlan_driver::nKIVAPAL000::fillBytes(sectors_, 0, count * sizeof(FlashSector*));
  // Set last: until the table exists and is zeroed the count stays 0, so the destructor has no
  // entries to visit after a failed construction.
  sectorCount_ = count;
}

FlashWindow::~FlashWindow() {
  // Sectors that were not touched are null, which delete accepts. Nothing is flushed here, so
  // changes still pending in a sector are lost.
  for (uint64_t i = 0; i < sectorCount_; ++i) delete sectors_[i];
  vorlan_driver::nKIVAPAL000::release(sectors_);
}

bool FlashWindow::isUsable(tStatus& status) const {
  if (status.isFatal()) return false;
  // A window whose construction failed has no table, and maybe no mutex.
  if (sectors_ == nullptr) {
    vorlanSetCode(status, statusCodes::kResourceNotAvailable);
    return false;
  }
  return true;
}

bool FlashWindow::isSuspended(tStatus& status) const {
  // Without a release object the window never counts as suspended.
  return release_ != nullptr && release_->isReleased(status);
}

bool FlashWindow::checkRange(uint64_t address, uint64_t length, tStatus& status) const {
  const uint64_t size = getSizeInBytes();
  if (address > size || length > size - address) {
    vorlanSetCode(status, storagecodes::kFlashRange);
    return false;
  }
  return true;
}

// Needs mutex_ held, because a first access fills the table. That access also reads the flash,
// even on behalf of a set: a later flush writes the whole sector and needs the bytes around the
// changed ones.
FlashSector* FlashWindow::sectorAt(uint64_t index, tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (index >= sectorCount_) {
    vorlanSetCode(status, storagecodes::kFlashRange);
    return nullptr;
  }
  // The sector follows from the caller's offset into the window.
  index = vorlan_driver::nKIVAPAL000::arrayIndexNospec(index, sectorCount_);
  if (sectors_[index] == nullptr) {
    const uint64_t sectorAddress = controller_->getSectorAddress(index, status);
    FlashSector* sector = kivNew(status) FlashSector(sectorAddress, *controller_, status);
    // A sector whose load failed is not kept. Its slot stays null, so the next access loads it
    // afresh.
    if (status.isFatal()) {
      delete sector;
      return nullptr;
    }
    sectors_[index] = sector;
  }
  return sectors_[index];
}

// Walks the range one sector at a time. With 4096-byte sectors, address 5000 and length 8000 start
// at index 1, offset 904, and give chunks of 3192, 4096 and 712 bytes. Range and buffer are
// checked before the first sector, so a refused call changes nothing; an error further on leaves
// the sectors already handled as they are.
void FlashWindow::forEachSector(const uint8_t* source, uint8_t* destination, uint64_t address, uint64_t length,
                                Operation operation, bool force, tStatus& status) {
  if (status.isFatal() || !checkRange(address, length, status)) return;
  if ((operation == kGet && destination == nullptr) || (operation == kSet && source == nullptr)) {
    vorlanSetCode(status, storagecodes::kNullBuffer);
    return;
  }
  const uint64_t sectorSize = controller_->getSectorSize();
  uint64_t index = controller_->getSectorIndex(address, status);
  // The mask equals address % sectorSize only for a power of two, which the FlashController
  // constructor demands.
  uint64_t offset = address & (sectorSize - 1);
  // Loads into the memory copy lose nothing when they stop; set and flush
  // stop only before they begin (asked by the caller, under the lock).
  const bool stopsBetweenSectors = operation == kGet || operation == kRefresh;
  while (length > 0 && status.isNotFatal()) {
    // A get that stops here leaves the rest of the destination unwritten.
    if (stopsBetweenSectors && isSuspended(status)) return;
    // Must be worked out before sectorAt fills the slot: a get or set reaches the flash only when
    // its sector is not loaded yet, and afterwards the table no longer shows that.
    const bool reachesFlash = operation == kFlush || operation == kRefresh ||
                              (index < sectorCount_ &&
                               sectors_[vorlan_driver::nKIVAPAL000::arrayIndexNospec(index, sectorCount_)] == nullptr);
    FlashSector* sector = sectorAt(index, status);
    if (sector == nullptr) return;
    const uint64_t chunk = length < sectorSize - offset ? length : sectorSize - offset;
    switch (operation) {
      case kGet:
        sector->get(offset, chunk, destination, status);
        destination += chunk;
        break;
      case kSet:
        sector->set(source, offset, chunk, status);
        source += chunk;
        break;
      case kFlush: sector->flush(offset, chunk, force, status); break;
      case kRefresh: sector->refresh(offset, chunk, status); break;
    }
    length -= chunk;
    // Only the first piece can begin inside a sector.
    offset = 0;
    ++index;
    // Pieces served from memory go on without a pause. The callers' lock stays held meanwhile, so
    // other operations on this window still wait.
    if (reachesFlash) giveTheCpuBack();
  }
}

void FlashWindow::get(uint64_t address, uint64_t length, uint8_t* destination, tStatus& status) {
  if (!isUsable(status)) return;
  // Needed although get changes no bytes, since a first touch adds a sector to the table.
  tAutoLock<tMutex> lock(mutex_);
  forEachSector(nullptr, destination, address, length, kGet, false, status);
}

void FlashWindow::set(const uint8_t* source, uint64_t address, uint64_t length, tStatus& status) {
  if (!isUsable(status)) return;
  tAutoLock<tMutex> lock(mutex_);
  // Asked once, before the first sector, so a suspension that begins later does not leave the
  // range half set.
  if (isSuspended(status)) return;
  forEachSector(source, nullptr, address, length, kSet, false, status);
  noteChange();
}

void FlashWindow::flush(uint64_t address, uint64_t length, bool force, tStatus& status) {
  if (!isUsable(status)) return;
  tAutoLock<tMutex> lock(mutex_);
  if (isSuspended(status)) return;
  forEachSector(nullptr, nullptr, address, length, kFlush, force, status);
  noteChange();
}

void FlashWindow::refresh(uint64_t address, uint64_t length, tStatus& status) {
  if (!isUsable(status)) return;
  tAutoLock<tMutex> lock(mutex_);
  // Suspension is tested inside, before each sector, and so needs no test here.
  forEachSector(nullptr, nullptr, address, length, kRefresh, false, status);
  noteChange();
}

void FlashWindow::read(uint64_t address, uint64_t length, uint8_t* destination, tStatus& status) {
  if (!isUsable(status)) return;
  // Refused before the refresh, which would discard the caller's unflushed
  // changes in the range and then deliver nothing.
  if (destination == nullptr) {
    vorlanSetCode(status, storagecodes::kNullBuffer);
    return;
  }
  tAutoLock<tMutex> lock(mutex_);
  forEachSector(nullptr, nullptr, address, length, kRefresh, false, status);
  // After a complete refresh this pass finds the sectors loaded and copies from memory; after a
  // failed one the status keeps it from starting.
  forEachSector(nullptr, destination, address, length, kGet, false, status);
  noteChange();
}

void FlashWindow::write(const uint8_t* source, uint64_t address, uint64_t length, bool force, tStatus& status) {
  if (!isUsable(status)) return;
  if (source == nullptr) {
    vorlanSetCode(status, storagecodes::kNullBuffer);
    return;
  }
  tAutoLock<tMutex> lock(mutex_);
  if (isSuspended(status)) return;
  forEachSector(source, nullptr, address, length, kSet, false, status);
  // Suspension is not asked again between the passes, so bytes just set are not held back from the
  // flash by one that begins midway. If the set failed, nothing is flushed and the sectors it had
  // changed keep their new bytes in memory.
  forEachSector(nullptr, nullptr, address, length, kFlush, force, status);
  // Counted on failure too, as sectors before the failing one may have changed.
  noteChange();
}

}  // namespace devicewindow
