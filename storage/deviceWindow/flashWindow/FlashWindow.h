// The whole flash as one byte-addressed device window, cached sector by
// sector: a sector is read whole the first time any byte of it is touched
// and kept until the window goes. Ranges are split at sector boundaries and
// handed to the sectors in order; the first error stops the walk.
// One recursive mutex serialises every operation, and with it the flash
// controller underneath.
//
// A reset or a removal suspends I/O and then waits for every request in
// flight, and a request may name every sector of the flash, whose rewrite
// takes tens of seconds. So an operation asks the release the suspension
// releases: one that has not begun when I/O is suspended (one that waited
// for the lock included) moves nothing and reports the release's code.
// Set, flush and write, once begun, finish, so that the caller's data never
// goes out in part; get, read and refresh lose nothing when they stop and
// stop at the next sector boundary. After every sector that reached the
// flash the window sleeps, so that long work gives the CPU back (the polls
// inside one program or erase spin).
#pragma once

#include <stdint.h>

#include "framework/kdut/RequestWaitRelease.h"
#include "platform/synchronization/tMutex.h"
#include "storage/deviceWindow/DeviceWindow.h"
#include "storage/deviceWindow/flashWindow/FlashController.h"
#include "storage/deviceWindow/flashWindow/FlashSector.h"

namespace devicewindow {

class FlashWindow : public DeviceWindow {
 public:
  // The controller and the release are not owned and must outlive the
  // window. The release is the one the device's suspension of I/O releases;
  // without one nothing ends the window's work early.
  FlashWindow(FlashController& controller, nKIVAPALS100::tStatus& status,
              kdut::RequestWaitRelease* release = nullptr);
  // Deletes the sectors; unflushed changes are discarded.
  ~FlashWindow() override;

  void get(uint64_t address, uint64_t length, uint8_t* destination, nKIVAPALS100::tStatus& status) override;
  void set(const uint8_t* source, uint64_t address, uint64_t length, nKIVAPALS100::tStatus& status) override;
  void flush(uint64_t address, uint64_t length, bool force, nKIVAPALS100::tStatus& status) override;
  void read(uint64_t address, uint64_t length, uint8_t* destination, nKIVAPALS100::tStatus& status) override;
  void write(const uint8_t* source, uint64_t address, uint64_t length, bool force,
             nKIVAPALS100::tStatus& status) override;
  void refresh(uint64_t address, uint64_t length, nKIVAPALS100::tStatus& status) override;
  uint64_t getSizeInBytes() const override { return controller_->getSizeInBytes(); }

 private:
  enum Operation { kGet, kSet, kFlush, kRefresh };

  bool checkRange(uint64_t address, uint64_t length, nKIVAPALS100::tStatus& status) const;
  // Range, then (for get and set) the buffer; then the operation on each
  // touched sector in turn.
  // `source` feeds set, `destination` receives get.
  void forEachSector(const uint8_t* source, uint8_t* destination, uint64_t address, uint64_t length,
                     Operation operation, bool force, nKIVAPALS100::tStatus& status);
  // The sector at the index, read from the flash on first touch; null on
  // failure, and the entry stays empty so that the next touch tries again.
  FlashSector* sectorAt(uint64_t index, nKIVAPALS100::tStatus& status);
  bool isUsable(nKIVAPALS100::tStatus& status) const;
  // True, with the status holding the release's code, once the device has
  // suspended I/O.
  bool isSuspended(nKIVAPALS100::tStatus& status) const;

  FlashController* controller_;
  kdut::RequestWaitRelease* release_;
  FlashSector** sectors_;
  uint64_t sectorCount_;
  vorlan_driver::nKIVAPAL000::tMutex mutex_;
};

}  // namespace devicewindow
