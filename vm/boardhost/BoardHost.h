// Plays the simulated board for the virtual machine: the guest's register
// accesses come through the shared memory's ring and reach the board as the
// stand-in layer's accesses do; the board's DMA engines run on a thread of
// their own and reach the guest's RAM, but only inside the windows the
// guest's layer announced (elsewhere the engine stops on a DMA fault, as
// with the stand-in's fake IOMMU); the board's interrupt line goes to the
// guest as MSI-X notices (LevelInterrupt). A control line (ControlLine,
// ControlCommands) flips the board's switches while the guest runs, sets how
// long its DMA engines run on after a stop, and gives it a fresh board while
// the guest's driver does not hold it. When the guest's driver lets go of
// the board, every DMA window closes (detach): an engine still running
// faults on its next access instead of reaching memory the guest has
// reused.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "simboard/QuillBoard.h"
#include "vm/boardhost/AccessRing.h"
#include "vm/boardhost/BoardVariants.h"
#include "vm/boardhost/ControlCommands.h"
#include "vm/boardhost/ControlLine.h"
#include "vm/boardhost/DmaWindows.h"
#include "vm/boardhost/GuestRam.h"
#include "vm/boardhost/IvshmemServer.h"
#include "vm/boardhost/LevelInterrupt.h"
#include "vm/boardhost/SharedMemory.h"

namespace boardhost {

class BoardHost : private AccessRing::Target, public ControlCommands::Target {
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

  // Serves the guest, and the control line when there is one, until the
  // client hangs up; prints the exit line "boardhost: N reads, M writes in
  // T s" and what else was counted.
  void serve(IvshmemServer& server, ControlLine* control = nullptr);

  // The control line's commands. They run on the thread that serves the
  // ring, between two of its entries, so no register access of the guest's
  // sees a switch half flipped; the engine thread touches only the DMA
  // channels and the interrupt queue, which no switch changes (a drain is
  // set under each channel's own lock, which each of the engine's steps
  // takes), and is stopped while the board is replaced.
  std::string flipSwitch(const std::string& name) override;
  std::string freshBoard() override;
  std::string drainStops(uint32_t steps) override;
  std::string subroutineRegisters() override;
  // One control line's answer, as serve() gives it.
  std::string command(const std::string& line) { return ControlCommands::answer(line, *this); }

  simboard::QuillBoard& board() { return *board_; }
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
  void detach() override;

  bool inBar0(uint32_t bar, uint64_t offset, uint32_t width);
  bool lineAsserted();
  void runEngines();
  void startEngines();
  void stopEngines();
  void report(double seconds, const vorlan_vm_shm& shm);
  // Returns once no pass of the engines that began before the call runs.
  void waitForTheEnginesPass();

  SharedMemory& memory_;
  // Replaced by freshBoard() only, on the serving thread.
  std::unique_ptr<simboard::QuillBoard> board_;
  AccessRing ring_;
  DmaWindows windows_;
  GuestRam ram_;
  IvshmemServer* server_ = nullptr;
  LevelInterrupt interrupt_;
  uint64_t strayAccesses_ = 0;
  uint64_t servedSinceLogCleared_ = 0;
  uint64_t windowsClosedByDetaches_ = 0;

  // Held by the engine thread over each pass of its engines; taken before
  // a channel's own lock, never under it.
  std::mutex engineLock_;
  std::condition_variable engineWake_;
  bool enginesStop_ = false;
  bool enginesRunning_ = false;
  uint64_t switchesFlipped_ = 0;
  uint64_t freshBoards_ = 0;
  std::thread engines_;
};

}  // namespace boardhost
