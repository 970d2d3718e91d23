// A DMA channel's stream circuit: enables the data path at start, resets it
// at stop, and takes transfer-count credit.
//
// The commands of a start (reset, mode, enable) are one step, and so are a
// stop's look at the data path and the stop it decides: one hold of the
// lock that by-name requests of the circuit's registers take. The bridge
// drives the circuit through a map of its own over the same registers, so
// that lock is handed in: the lock of the map published by name for the
// circuit (the non-isolated FPGA's child map); without one, the map's own.
// The waits that follow run outside the step.
#pragma once

#include <stdint.h>

#include "platform/status/tStatus.h"
#include "platform/synchronization/tMutex.h"

namespace tarntools {

template <typename StreamCircuitMap>
class StreamCircuitController {
 public:
  static constexpr uint32_t kCommandReset = 4;
  static constexpr uint32_t kCommandModeTrue = 1;
  static constexpr uint32_t kCommandModeFalse = 2;
  static constexpr uint32_t kCommandEnable = 0x100;
  static constexpr uint32_t kCommandStop = 0x200;
  static constexpr uint32_t kDataTransferEnable = 1u << 8;
  static constexpr uint32_t kResetComplete = 1u << 10;
  static constexpr uint64_t kEnableTimeoutMicroseconds = 100;
  static constexpr uint64_t kResetTimeoutMicroseconds = 500;

  explicit StreamCircuitController(StreamCircuitMap& map) : StreamCircuitController(map, *map.getLock()) {}
  // `stepLock` is not owned and must outlive the controller.
  StreamCircuitController(StreamCircuitMap& map, vorlan_driver::nKIVAPAL000::tMutex& stepLock)
      : map_(&map), stepLock_(&stepLock), started_(0) {}
  virtual ~StreamCircuitController() {}
  StreamCircuitController(const StreamCircuitController&) = delete;
  StreamCircuitController& operator=(const StreamCircuitController&) = delete;

  virtual void start(bool flag, nKIVAPALS100::tStatus& status);
  virtual void stop(nKIVAPALS100::tStatus& status);
  virtual void writeStreamAdditiveTransferCount(uint32_t count, nKIVAPALS100::tStatus& status);

  bool isStarted() const { return started_ != 0; }

 private:
  void waitForStreamControlStatusRegValueTrue(uint32_t bit, uint64_t timeoutMicroseconds,
                                              nKIVAPALS100::tStatus& status);

  StreamCircuitMap* map_;
  vorlan_driver::nKIVAPAL000::tMutex* stepLock_;
  uint8_t started_;
};

}  // namespace tarntools
