// Plays the simulated board for the virtual machine: the guest's register
// accesses come through the shared memory's ring and reach the board as the
// stand-in layer's accesses do; the board's DMA engines run on a thread of
// their own and reach the guest's RAM, but only inside the windows the
// guest's layer announced (elsewhere the engine stops on a DMA fault, as
// with the stand-in's fake IOMMU); the board's interrupt line goes to the
// guest as MSI-X notices (LevelInterrupt).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "simboard/QuillBoard.h"
#include "vm/boardhost/AccessRing.h"
#include "vm/boardhost/BoardVariants.h"
#include "vm/boardhost/DmaWindows.h"
#include "vm/boardhost/GuestRam.h"
#include "vm/boardhost/IvshmemServer.h"
#include "vm/boardhost/LevelInterrupt.h"
#include "vm/boardhost/SharedMemory.h"

namespace boardhost {

class BoardHost : private AccessRing::Target {
 public:
  // The board's BAR 0 is the only BAR it has.
  static constexpr uint64_t kBar0Length = simboard::SimBoard::kBar0Size;

  // Writes the variant's identity and configuration space into the shared
  // memory (its header is the caller's) and takes over the board's DMA
  // translation for this process.
  // An interrupt notice unanswered this long is sent again (LevelInterrupt).
  static constexpr std::chrono::milliseconds kInterruptGrace{50};

  BoardHost(const BoardVariant& variant, const std::string& guestRamPath, SharedMemory& memory,
            std::chrono::milliseconds interruptGrace = kInterruptGrace);
  ~BoardHost();
  BoardHost(const BoardHost&) = delete;
  BoardHost& operator=(const BoardHost&) = delete;

  // Serves the guest until the client hangs up; prints the exit line
  // "boardhost: N reads, M writes in T s" and what else was counted.
  void serve(IvshmemServer& server);

  simboard::QuillBoard& board() { return board_; }
  DmaWindows& windows() { return windows_; }
  const AccessRing::Counts& counts() const { return ring_.counts(); }

  // For the translator and for tests: the guest memory the board's DMA may
  // reach at [bus, bus + length), or null.
  void* translate(uint64_t bus, uint64_t length);

 private:
  uint64_t read(uint32_t bar, uint64_t offset, uint32_t width) override;
  void write(uint32_t bar, uint64_t offset, uint32_t width, uint64_t value) override;
  void mapWindow(uint64_t bus, uint64_t length) override;
  void unmapWindow(uint64_t bus, uint64_t length) override;
  void irqDone() override;

  bool inBar0(uint32_t bar, uint64_t offset, uint32_t width);
  bool lineAsserted();
  void runEngines();
  void startEngines();
  void stopEngines();
  void report(double seconds, const vorlan_vm_shm& shm);

  SharedMemory& memory_;
  simboard::QuillBoard board_;
  AccessRing ring_;
  DmaWindows windows_;
  GuestRam ram_;
  IvshmemServer* server_ = nullptr;
  LevelInterrupt interrupt_;
  uint64_t strayAccesses_ = 0;
  uint64_t servedSinceLogCleared_ = 0;

  std::mutex engineLock_;
  std::condition_variable engineWake_;
  bool enginesStop_ = false;
  std::thread engines_;
};

}  // namespace boardhost
