#include "vm/boardhost/BoardHost.h"

#include <poll.h>

#include <cstdio>

#include "simboard/BoardSwitches.h"
#include "simboard/InterruptGenerator.h"
#include "simboard/IsolatedRegisterSpace.h"

#include "kal/include/kalDma.h"
#include "kal/include/kalPci.h"
#include "kal/include/nKIVKAL.h"

namespace boardhost {

namespace {
// The host spins this long for the next entry before it sleeps on the
// doorbell: the guest's accesses come in bursts, and a ring costs the guest
// an exit to QEMU and the host a wake-up.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(200);
// How long a sleep lasts at most: the client's hang-up is looked at then.
constexpr int kSleepMilliseconds = 100;
// What an engine moves per step, and how often running engines step.
constexpr uint64_t kEngineStepBytes = 64 * 1024;
constexpr auto kEnginePeriodBusy = std::chrono::microseconds(100);
constexpr auto kEnginePeriodIdle = std::chrono::milliseconds(1);
// The board logs its traffic for tests; a long run keeps only this much.
constexpr uint64_t kLogEntriesKept = 1u << 16;
// How often a busy ring lets the control line in.
constexpr auto kControlLookEvery = std::chrono::milliseconds(10);
// The isolated FPGA's alarm macro register, which the sequencer runs from
// on an alarm: a plain register of the board's, kept as written.
constexpr uint32_t kAlarmMacroAddress = 0x05C;

void* translateThrough(void* host, uint64_t bus, uint64_t length) {
  return static_cast<BoardHost*>(host)->translate(bus, length);
}
}  // namespace

BoardHost::BoardHost(const BoardVariant& variant, const std::string& guestRamPath, SharedMemory& memory,
                     std::chrono::milliseconds interruptGrace)
    : memory_(memory),
      board_(std::make_unique<simboard::QuillBoard>()),
      ring_(memory.layout()),
      ram_(guestRamPath),
      interrupt_([this] { server_->raise(VORLAN_VM_IRQ_VECTOR); }, interruptGrace) {
  // The identity and configuration space the stand-in gives a function.
  kalsim::PciFunctionSetup setup;
  setup.subsystemID = variant.subsystemID;
  const kalsim::PciFunction& function = kalsim::addPciFunction(setup);
  vorlan_vm_shm& shm = memory_.layout();
  shm.identity.vendor = setup.vendorID;
  shm.identity.device = setup.deviceID;
  shm.identity.subsystem_vendor = setup.subsystemVendorID;
  shm.identity.subsystem_device = setup.subsystemID;
  shm.identity.revision = static_cast<uint8_t>(setup.revision);
  shm.identity.bar_length[0] = kBar0Length;
  for (uint32_t i = 0; i < VORLAN_VM_CONFIG_SIZE; ++i) shm.config[i] = function.configByte(i);
  kalsim::setTranslator(translateThrough, this);
}

BoardHost::~BoardHost() {
  stopEngines();
  kalsim::setTranslator(nullptr, nullptr);
}

void* BoardHost::translate(uint64_t bus, uint64_t length) {
  if (!windows_.covers(bus, length)) return nullptr;
  return ram_.at(bus, length);
}

bool BoardHost::inBar0(uint32_t bar, uint64_t offset, uint32_t width) {
  const uint64_t bytes = width / 8;
  if (bar == 0 && offset < kBar0Length && bytes <= kBar0Length - offset && offset % bytes == 0) return true;
  ++strayAccesses_;
  return false;
}

uint64_t BoardHost::read(uint32_t bar, uint64_t offset, uint32_t width) {
  if (!inBar0(bar, offset, width)) return width == 64 ? ~0ull : (1ull << width) - 1;
  // The stand-in's own register path: the board sees what it sees in every
  // user-space run.
  volatile uint8_t* at = static_cast<uint8_t*>(board_->bar0()) + offset;
  switch (width) {
    case 8:
      return nKIVKAL100_memoryRead8(at);
    case 16:
      return nKIVKAL100_memoryRead16(at);
    case 32:
      return nKIVKAL100_memoryRead32(at);
    default:
      return kalHook_memoryRead64(at);
  }
}

void BoardHost::write(uint32_t bar, uint64_t offset, uint32_t width, uint64_t value) {
  if (!inBar0(bar, offset, width)) return;
  volatile uint8_t* at = static_cast<uint8_t*>(board_->bar0()) + offset;
  switch (width) {
    case 8:
      nKIVKAL100_memoryWrite8(at, static_cast<uint8_t>(value));
      break;
    case 16:
      nKIVKAL100_memoryWrite16(at, static_cast<uint16_t>(value));
      break;
    case 32:
      nKIVKAL100_memoryWrite32(at, static_cast<uint32_t>(value));
      break;
    default:
      kalHook_memoryWrite64(at, value);
      break;
  }
}

void BoardHost::mapWindow(uint64_t bus, uint64_t length) { windows_.map(bus, length); }
void BoardHost::unmapWindow(uint64_t bus, uint64_t length) {
  windows_.unmap(bus, length);
  // As for a detach: the guest reuses the memory once answered.
  waitForTheEnginesPass();
}

bool BoardHost::lineAsserted() { return board_->bridgeCore().interrupts().lineAsserted(); }

void BoardHost::irqDone() { interrupt_.done([this] { return lineAsserted(); }); }

void BoardHost::detach() {
  windowsClosedByDetaches_ += windows_.closeAll();
  waitForTheEnginesPass();
}

void BoardHost::waitForTheEnginesPass() {
  // A pass of the engines that translated before a window closed may still
  // be moving bytes through what it got; the guest, which waits for the
  // closing entry, may give those pages to anyone once it is answered. The
  // pass holds the lock: once it is ours, every later access translates
  // anew and faults.
  std::lock_guard<std::mutex> lock(engineLock_);
}

void BoardHost::runEngines() {
  std::unique_lock<std::mutex> lock(engineLock_);
  while (!enginesStop_) {
    // The pass under the lock: a detach waits for it (see detach()).
    bool moved = false;
    for (uint32_t c = 0; c < simboard::DmaChannelBlock::kChannels; ++c) {
      simboard::DmaChannelBlock& channel = board_->nisoFpga().dmaChannel(c);
      if (channel.isRunning() && channel.run(kEngineStepBytes) > 0) moved = true;
    }
    lock.unlock();
    // A step may have queued a notification; a notice unanswered for long
    // is sent again from here too.
    interrupt_.update([this] { return lineAsserted(); });
    lock.lock();
    engineWake_.wait_for(lock, moved ? std::chrono::duration_cast<std::chrono::nanoseconds>(kEnginePeriodBusy)
                                     : std::chrono::duration_cast<std::chrono::nanoseconds>(kEnginePeriodIdle));
  }
}

void BoardHost::startEngines() {
  std::lock_guard<std::mutex> lock(engineLock_);
  enginesStop_ = false;
  enginesRunning_ = true;
  engines_ = std::thread([this] { runEngines(); });
}

void BoardHost::stopEngines() {
  {
    std::lock_guard<std::mutex> lock(engineLock_);
    enginesStop_ = true;
  }
  engineWake_.notify_all();
  if (engines_.joinable()) engines_.join();
  enginesRunning_ = false;
}

std::string BoardHost::flipSwitch(const std::string& name) {
  const simboard::BoardSwitches::Switch* s = simboard::BoardSwitches::find(name.c_str());
  if (s == nullptr) return "no switch named " + name;
  s->flip(*board_);
  ++switchesFlipped_;
  return std::string();
}

std::string BoardHost::freshBoard() {
  // The guest's module says while it has the board: a driver that holds it
  // would meet a board that forgot everything it was told.
  if (__atomic_load_n(&memory_.layout().guest_attached, __ATOMIC_ACQUIRE) != 0) {
    return "the guest's driver holds the board";
  }
  // The module let go after its driver's last writes, which it posts
  // without waiting: they are the old board's, not the fresh one's.
  while (ring_.serve(*this) > 0) {
  }
  const bool engines = enginesRunning_;
  if (engines) stopEngines();
  board_ = std::make_unique<simboard::QuillBoard>();
  servedSinceLogCleared_ = 0;
  ++freshBoards_;
  if (engines) startEngines();
  return std::string();
}

std::string BoardHost::drainStops(uint32_t steps) {
  for (uint32_t c = 0; c < simboard::DmaChannelBlock::kChannels; ++c) {
    board_->nisoFpga().dmaChannel(c).setStopDrain(steps);
  }
  return std::string();
}

std::string BoardHost::subroutineRegisters() {
  simboard::IsolatedRegisterSpace& side = board_->nisoFpga().isolatedSide();
  std::string words;
  for (uint32_t type = 0; type < 5; ++type) {
    const simboard::InterruptGenerator::Vector& v = side.interruptGenerator().vector(type);
    words += (v.programmed ? std::to_string(v.address) : std::string("-")) + " ";
  }
  return words + std::to_string(side.writeView(simboard::InterruptGenerator::kAddressAddress)) + " " +
         std::to_string(side.writeView(kAlarmMacroAddress));
}

void BoardHost::serve(IvshmemServer& server, ControlLine* control) {
  server_ = &server;
  const auto start = std::chrono::steady_clock::now();
  startEngines();
  auto lastWork = start;
  auto lastControl = start;
  const ControlLine::Handler answer = [this](const std::string& line) { return command(line); };
  for (;;) {
    const uint32_t served = ring_.serve(*this);
    const auto now = std::chrono::steady_clock::now();
    // A guest whose accesses never pause still gets its commands served.
    if (control != nullptr && now - lastControl >= kControlLookEvery) {
      lastControl = now;
      pollfd look{control->fd(), POLLIN, 0};
      if (look.fd >= 0 && poll(&look, 1, 0) > 0) control->serve(answer);
    }
    if (served > 0) {
      lastWork = now;
      interrupt_.update([this] { return lineAsserted(); }, now);
      servedSinceLogCleared_ += served;
      if (servedSinceLogCleared_ >= kLogEntriesKept) {
        // Only this thread makes register accesses, so the log is ours.
        board_->log().clear();
        servedSinceLogCleared_ = 0;
      }
      continue;
    }
    if (now - lastWork < kSpinBeforeSleeping) continue;
    if (!ring_.prepareToSleep()) continue;
    pollfd waits[3] = {{server.doorbell(VORLAN_VM_HOST_VECTOR), POLLIN, 0},
                       {server.connection(), POLLIN | POLLRDHUP, 0},
                       {control != nullptr ? control->fd() : -1, POLLIN, 0}};
    const int ready = poll(waits, 3, kSleepMilliseconds);
    ring_.awake();
    lastWork = std::chrono::steady_clock::now();
    if (ready <= 0) continue;
    if ((waits[0].revents & POLLIN) != 0) server.takeDoorbell(VORLAN_VM_HOST_VECTOR);
    if (waits[2].revents != 0) control->serve(answer);
    if (waits[1].revents != 0 && !server.clientStillThere()) break;
  }
  memory_.markGone();
  stopEngines();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report(seconds, memory_.layout());
  server_ = nullptr;
}

void BoardHost::report(double seconds, const vorlan_vm_shm& shm) {
  const AccessRing::Counts& c = ring_.counts();
  std::printf("boardhost: %llu reads, %llu writes in %.1f s\n", static_cast<unsigned long long>(c.reads),
              static_cast<unsigned long long>(c.writes), seconds);
  std::printf(
      "boardhost: %llu DMA windows mapped (%llu still mapped, %llu stray unmaps), %llu interrupt notices "
      "(%llu sent again), %llu irq_done, %llu detaches (closing %llu windows), %llu guest doorbells, "
      "%llu guest time-outs, %llu stray accesses, %llu malformed entries, %llu switches flipped, %llu fresh boards\n",
      static_cast<unsigned long long>(c.windows), static_cast<unsigned long long>(windows_.live()),
      static_cast<unsigned long long>(windows_.strayUnmaps()), static_cast<unsigned long long>(interrupt_.sent()),
      static_cast<unsigned long long>(interrupt_.resent()), static_cast<unsigned long long>(c.irqDones),
      static_cast<unsigned long long>(c.detaches), static_cast<unsigned long long>(windowsClosedByDetaches_),
      static_cast<unsigned long long>(__atomic_load_n(&shm.guest_doorbells, __ATOMIC_RELAXED)),
      static_cast<unsigned long long>(__atomic_load_n(&shm.guest_timeouts, __ATOMIC_RELAXED)),
      static_cast<unsigned long long>(strayAccesses_), static_cast<unsigned long long>(c.malformed),
      static_cast<unsigned long long>(switchesFlipped_), static_cast<unsigned long long>(freshBoards_));
  for (uint32_t ch = 0; ch < simboard::DmaChannelBlock::kChannels; ++ch) {
    // The engines have stopped: their faults are ours to read.
    const simboard::DmaChannelBlock& channel = board_->nisoFpga().dmaChannel(ch);
    for (const auto& fault : channel.faults()) {
      std::printf("boardhost: DMA fault on channel %u at bus 0x%llx (+%llu): %s\n", ch,
                  static_cast<unsigned long long>(fault.busAddress), static_cast<unsigned long long>(fault.length),
                  fault.what.c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace boardhost
