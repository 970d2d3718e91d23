// The board host end to end against a fake QEMU over a socket pair: the
// guest's accesses reach the simulated board through the ring, the board's
// line comes out as MSI-X notices paced by irq_done, DMA reaches the guest's
// RAM only inside announced windows, and a hang-up ends the run with the
// host's exit line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kal/include/kalDma.h"
#include "simboard/BridgeCoreBlock.h"
#include "simboard/BridgeInterruptQueue.h"
#include "simboard/DmaChannelBlock.h"
#include "simboard/InterruptGenerator.h"
#include "simboard/IsolatedRegisterSpace.h"
#include "tests/vm/fakeGuest.h"
#include "tests/vm/fakeQemuClient.h"
#include "vm/boardhost/BoardHost.h"
#include "vm/boardhost/BoardVariants.h"
#include "vm/boardhost/ControlLine.h"
#include "vm/boardhost/IvshmemServer.h"
#include "vm/boardhost/SharedMemory.h"

namespace vmtest {
namespace {

using simboard::BridgeCoreBlock;
using simboard::DmaChannelBlock;
constexpr uint32_t kEntryNotification = simboard::BridgeInterruptQueue::kEntryNotification;
constexpr uint32_t kEntryMore = simboard::BridgeInterruptQueue::kEntryMore;

// Waits (bounded) for an eventfd to be signalled and clears it.
bool signalled(int fd, int milliseconds) {
  pollfd wait{fd, POLLIN, 0};
  if (poll(&wait, 1, milliseconds) != 1) return false;
  uint64_t count = 0;
  return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

class BoardHostTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kVectors = 2;
  static constexpr uint64_t kRamSize = 1 << 20;

  void SetUp() override {
    char ramPath[] = "/tmp/vorlan_boardhost_ramXXXXXX";
    const int ram = mkstemp(ramPath);
    ASSERT_GE(ram, 0);
    ramPath_ = ramPath;
    ASSERT_EQ(ftruncate(ram, kRamSize), 0);
    void* mapped = mmap(nullptr, kRamSize, PROT_READ | PROT_WRITE, MAP_SHARED, ram, 0);
    close(ram);
    ASSERT_NE(mapped, MAP_FAILED);
    ram_ = static_cast<uint8_t*>(mapped);

    // A notice is sent again only after a grace far longer than any test
    // step, so every notice a test sees is one the line's level asked for.
    host_ = std::make_unique<boardhost::BoardHost>(*boardhost::findBoardVariant("wren"), ramPath_, memory_,
                                                   std::chrono::milliseconds(60000));
    memory_.writeHeader(static_cast<uint32_t>(boardhost::IvshmemServer::kHostPeer));
    server_ = std::make_unique<boardhost::IvshmemServer>(memory_.fd(), kVectors);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    client_ = ends[1];
    ASSERT_TRUE(server_->greet(ends[0]));
    receiveIvshmemGreeting(client_, kVectors, greeting_);
    ASSERT_EQ(greeting_.ownEvents.size(), kVectors);
    void* shm = mmap(nullptr, VORLAN_VM_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, greeting_.sharedMemory, 0);
    ASSERT_NE(shm, MAP_FAILED);
    shm_ = static_cast<vorlan_vm_shm*>(shm);
    guest_ = std::make_unique<FakeGuest>(*shm_);
  }

  void TearDown() override {
    hangUp();
    if (shm_ != nullptr) munmap(shm_, VORLAN_VM_SHM_SIZE);
    if (ram_ != nullptr) munmap(ram_, kRamSize);
    if (!ramPath_.empty()) unlink(ramPath_.c_str());
  }

  // The host prints its exit line when the client hangs up: what it
  // printed is the run's to look at (and gone from the test's output).
  void startServing(boardhost::ControlLine* control = nullptr) {
    testing::internal::CaptureStdout();
    capturing_ = true;
    serving_ = std::thread([this, control] { host_->serve(*server_, control); });
  }
  // What the host printed.
  std::string hangUp() {
    if (client_ >= 0) close(client_);
    client_ = -1;
    if (serving_.joinable()) serving_.join();
    if (!capturing_) return "";
    capturing_ = false;
    return testing::internal::GetCapturedStdout();
  }

  // As the guest module does: post, ring when the host sleeps, and for a
  // read wait for the answer.
  uint32_t post(uint8_t op, uint8_t bar, uint8_t width, uint64_t address, uint64_t value) {
    const uint32_t at = guest_->post(op, bar, width, address, value);
    if (guest_->hostSleeps()) {
      const uint64_t one = 1;
      EXPECT_EQ(write(greeting_.peerEvents[VORLAN_VM_HOST_VECTOR], &one, sizeof one),
                static_cast<ssize_t>(sizeof one));
    }
    return at;
  }
  uint64_t read(uint64_t offset, uint32_t width, uint8_t bar = 0) {
    const uint32_t at = post(VORLAN_VM_OP_READ, bar, static_cast<uint8_t>(width), offset, 0);
    EXPECT_TRUE(guest_->waitServed(at));
    return guest_->answer(at);
  }
  void write32(uint64_t offset, uint32_t value) { post(VORLAN_VM_OP_WRITE, 0, 32, offset, value); }
  void done() { post(VORLAN_VM_OP_IRQ_DONE, 0, 0, 0, 0); }
  bool interrupted(int milliseconds) { return signalled(greeting_.ownEvents[VORLAN_VM_IRQ_VECTOR], milliseconds); }
  uint8_t ramByte(uint64_t at) { return __atomic_load_n(&ram_[at], __ATOMIC_RELAXED); }
  // The bytes of [at, at + length) an engine wrote since they were cleared.
  uint64_t writtenIn(uint64_t at, uint64_t length) {
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < length; ++i) bytes += ramByte(at + i) != 0;
    return bytes;
  }

  // A chain in the guest's RAM that never ends: one link at `link` whose
  // one entry covers [data, data + length) and whose header names the link
  // itself again. A from-device channel writes its source's bytes (n &
  // 0xFF) there over and over.
  void writeEndlessChain(uint64_t link, uint64_t data, uint32_t length) {
    const uint32_t linkLength = 32;
    const uint32_t header[4] = {linkLength, 0, static_cast<uint32_t>(link), static_cast<uint32_t>(link >> 32)};
    const uint32_t entry[4] = {length, 0, static_cast<uint32_t>(data), static_cast<uint32_t>(data >> 32)};
    std::memcpy(ram_ + link, header, sizeof header);
    std::memcpy(ram_ + link + sizeof header, entry, sizeof entry);
  }
  // Starts a channel on the chain at `link`, through the ring as the
  // guest's driver does.
  void startChannel(uint32_t channel, uint64_t link) {
    const uint64_t at = DmaChannelBlock::bar0Offset(channel);
    post(VORLAN_VM_OP_WRITE, 0, 64, at + DmaChannelBlock::kLinkAddressOffset, link);
    write32(at + DmaChannelBlock::kLinkLengthOffset, 32);
    write32(at + DmaChannelBlock::kOperationOffset, 5);
  }
  uint32_t channelStatus(uint32_t channel) {
    return static_cast<uint32_t>(read(DmaChannelBlock::bar0Offset(channel) + DmaChannelBlock::kStatusOffset, 32));
  }
  // Waits (in real time, bounded) for the condition.
  template <typename Condition>
  static bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  std::string ramPath_;
  uint8_t* ram_ = nullptr;
  boardhost::SharedMemory memory_;
  std::unique_ptr<boardhost::BoardHost> host_;
  std::unique_ptr<boardhost::IvshmemServer> server_;
  int client_ = -1;
  IvshmemGreeting greeting_;
  vorlan_vm_shm* shm_ = nullptr;
  std::unique_ptr<FakeGuest> guest_;
  std::thread serving_;
  bool capturing_ = false;
};

TEST_F(BoardHostTest, PresentsTheVariantsIdentityAndTheStandInsConfigurationSpace) {
  EXPECT_EQ(shm_->identity.vendor, 0xF0E1);
  EXPECT_EQ(shm_->identity.device, 0x7A31);
  EXPECT_EQ(shm_->identity.subsystem_vendor, 0xF0E1);
  EXPECT_EQ(shm_->identity.subsystem_device, 0x7A11);
  EXPECT_EQ(shm_->identity.bar_length[0], boardhost::BoardHost::kBar0Length);
  for (uint32_t bar = 1; bar < VORLAN_VM_BARS; ++bar) EXPECT_EQ(shm_->identity.bar_length[bar], 0u) << bar;
  const uint8_t* config = shm_->config;
  EXPECT_EQ(config[0] | config[1] << 8, 0xF0E1);
  EXPECT_EQ(config[0x2E] | config[0x2F] << 8, 0x7A11);
  EXPECT_EQ(config[0x08], shm_->identity.revision);
  // The capability list: power management at 0x40, then PCI Express at
  // 0x60 with its link registers, then the end.
  EXPECT_NE(config[0x06] & 0x10, 0);
  EXPECT_EQ(config[0x34], 0x40);
  EXPECT_EQ(config[0x40], 0x01);
  EXPECT_EQ(config[0x41], 0x60);
  EXPECT_EQ(config[0x60], 0x10);
  EXPECT_EQ(config[0x61], 0x00);
  EXPECT_EQ(config[0x60 + 12] | config[0x60 + 13] << 8, 0x0083);
  EXPECT_EQ(config[0x60 + 18] | config[0x60 + 19] << 8, 0x0043);
}

TEST_F(BoardHostTest, TheGuestsAccessesReachTheBoardInOrderAndAHangUpEndsTheRun) {
  startServing();
  EXPECT_EQ(read(BridgeCoreBlock::kSignatureOffset, 32), BridgeCoreBlock::kSignature);
  // Long enough for the host to fall asleep: the doorbell wakes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(guest_->hostSleeps());
  write32(BridgeCoreBlock::kInterruptMaskOffset, (1u << 31) | (1u << 9));
  EXPECT_EQ(read(BridgeCoreBlock::kInterruptMaskOffset, 32), (1u << 31) | (1u << 9));
  // Outside the board's one BAR: all ones, nothing reaches the board.
  EXPECT_EQ(read(0, 32, 2), 0xFFFFFFFFu);
  EXPECT_EQ(read(boardhost::BoardHost::kBar0Length, 8), 0xFFu);
  const std::string printed = hangUp();
  EXPECT_NE(printed.find("boardhost: 4 reads, 1 writes in "), std::string::npos) << printed;
  EXPECT_NE(printed.find("2 stray accesses"), std::string::npos) << printed;
  EXPECT_EQ(shm_->host_state, VORLAN_VM_HOST_GONE);
}

TEST_F(BoardHostTest, TheLevelLineIsOneNoticeUntilTheGuestsRoutineIsDone) {
  startServing();
  write32(BridgeCoreBlock::kInterruptMaskOffset, (1u << 31) | (1u << 9));
  EXPECT_EQ(read(BridgeCoreBlock::kInterruptStatusOffset, 32), 0u);
  EXPECT_FALSE(interrupted(20));
  // Two entries queued: one notice.
  host_->board().bridgeCore().interrupts().post(3);
  host_->board().bridgeCore().interrupts().post(4);
  EXPECT_TRUE(interrupted(1000));
  EXPECT_FALSE(interrupted(20));
  // The routine took one entry and returned: the line is still up.
  EXPECT_EQ(read(BridgeCoreBlock::kInterruptQueueOffset, 32), kEntryNotification | kEntryMore | 3);
  done();
  EXPECT_TRUE(interrupted(1000));
  // It took the last one: no notice after it is done.
  read(BridgeCoreBlock::kInterruptQueueOffset, 32);
  done();
  EXPECT_EQ(read(BridgeCoreBlock::kInterruptStatusOffset, 32), 0u);
  EXPECT_FALSE(interrupted(20));
  hangUp();
}

// A command line's round trip over the control socket, as a guest program
// has it through the serial port.
class ControlClient {
 public:
  explicit ControlClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~ControlClient() { close(fd_); }
  // The answer line, or "no answer" after a few seconds.
  std::string ask(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    std::string answer;
    char c = 0;
    for (;;) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 5000) != 1 || recv(fd_, &c, 1, 0) != 1) return "no answer";
      if (c == '\n') return answer;
      answer += c;
    }
  }

 private:
  int fd_ = -1;
};

TEST_F(BoardHostTest, TheControlLineFlipsASwitchOfTheLiveBoardAndGivesAFreshOneOnlyWhenTheGuestLetGo) {
  char folder[] = "/tmp/vorlan_boardhost_controlXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/control.sock";
  boardhost::ControlLine control;
  ASSERT_TRUE(control.listen(path));
  startServing(&control);
  {
    ControlClient client(path);
    EXPECT_EQ(read(BridgeCoreBlock::kSignatureOffset, 32), BridgeCoreBlock::kSignature);
    EXPECT_EQ(client.ask("switch NotOurBridge"), "ok");
    EXPECT_EQ(read(BridgeCoreBlock::kSignatureOffset, 32), 0xC0107AD1u) << "the live board's bridge";
    EXPECT_EQ(client.ask("switch NoSuchSwitch"), "error no switch named NoSuchSwitch");
    EXPECT_EQ(client.ask("bogus"), "error unknown command bogus");

    // While the guest's module has the board, the board stays.
    __atomic_store_n(&shm_->guest_attached, 1u, __ATOMIC_RELEASE);
    EXPECT_EQ(client.ask("fresh"), "error the guest's driver holds the board");
    EXPECT_EQ(read(BridgeCoreBlock::kSignatureOffset, 32), 0xC0107AD1u);
    __atomic_store_n(&shm_->guest_attached, 0u, __ATOMIC_RELEASE);
    EXPECT_EQ(client.ask("fresh"), "ok");
    EXPECT_EQ(read(BridgeCoreBlock::kSignatureOffset, 32), BridgeCoreBlock::kSignature) << "a board from power-on";

    // A guest whose accesses never pause long enough for the host to sleep
    // still has its command served.
    std::atomic<bool> stop{false};
    // Writes posted without waiting, the ring kept half full: each pass of
    // the host's loop finds entries to serve.
    std::thread busy([&] {
      while (!stop.load()) {
        const uint32_t at = post(VORLAN_VM_OP_WRITE, 0, 32, BridgeCoreBlock::kInterruptMaskOffset, 0);
        while (!stop.load() && at - __atomic_load_n(&shm_->tail, __ATOMIC_ACQUIRE) > VORLAN_VM_RING_ENTRIES / 2) {
          std::this_thread::yield();
        }
      }
      EXPECT_TRUE(guest_->waitServed(shm_->head - 1));
    });
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ask("switch NotOurBridge"), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    stop = true;
    busy.join();
    EXPECT_EQ(read(BridgeCoreBlock::kSignatureOffset, 32), 0xC0107AD1u);
  }
  const std::string printed = hangUp();
  EXPECT_NE(printed.find("2 switches flipped, 1 fresh boards"), std::string::npos) << printed;
  unlink(path.c_str());
  rmdir(folder);
}

// The guest's module lets go of the board after its driver's last writes,
// which it posts without waiting: a fresh board asked for right after must
// not take those writes, or the next start-up meets a board that is not as
// after power-on.
TEST_F(BoardHostTest, AFreshBoardComesAfterTheWritesTheGuestPostedBeforeItLetGo) {
  __atomic_store_n(&shm_->guest_attached, 1u, __ATOMIC_RELEASE);
  guest_->write(BridgeCoreBlock::kInterruptMaskOffset, 32, (1u << 31) | (1u << 9));
  __atomic_store_n(&shm_->guest_attached, 0u, __ATOMIC_RELEASE);
  // Asked before the serving loop came round to the ring.
  EXPECT_EQ(host_->command("fresh"), "ok");
  EXPECT_EQ(__atomic_load_n(&shm_->tail, __ATOMIC_ACQUIRE), shm_->head) << "the old board took the writes";
  startServing();
  EXPECT_EQ(read(BridgeCoreBlock::kInterruptMaskOffset, 32), 0u) << "the fresh board as after power-on";
  hangUp();
}

TEST_F(BoardHostTest, TheBoardsDmaReachesTheGuestsRamOnlyInsideAnnouncedWindows) {
  startServing();
  ram_[0x1800] = 0x5A;
  EXPECT_EQ(host_->translate(0x1800, 0x100), nullptr);
  post(VORLAN_VM_OP_WINDOW_MAP, 0, 0, 0x1000, 0x2000);
  // Ordered behind the map: once it is answered, the window is in.
  read(BridgeCoreBlock::kSignatureOffset, 32);
  auto* seen = static_cast<uint8_t*>(host_->translate(0x1800, 0x100));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, 0x5A);
  *seen = 0xA5;
  EXPECT_EQ(ram_[0x1800], 0xA5);
  EXPECT_EQ(host_->translate(0x2F00, 0x200), nullptr);
  // A window past the guest's RAM reaches nothing.
  post(VORLAN_VM_OP_WINDOW_MAP, 0, 0, kRamSize - 0x1000, 0x2000);
  post(VORLAN_VM_OP_WINDOW_UNMAP, 0, 0, 0x1000, 0x2000);
  read(BridgeCoreBlock::kSignatureOffset, 32);
  EXPECT_EQ(host_->translate(0x1800, 0x100), nullptr);
  EXPECT_NE(host_->translate(kRamSize - 0x1000, 0x1000), nullptr);
  EXPECT_EQ(host_->translate(kRamSize - 0x1000, 0x1001), nullptr);
  // The board's engines ask the stand-in's translate(): it is ours now.
  EXPECT_EQ(kalsim::translate(kRamSize - 0x1000, 0x10), host_->translate(kRamSize - 0x1000, 0x10));
  const std::string printed = hangUp();
  // Gone with the host: the stand-in's fake IOMMU answers again.
  host_.reset();
  EXPECT_EQ(kalsim::translate(kRamSize - 0x1000, 0x10), nullptr);
  EXPECT_NE(printed.find("2 DMA windows mapped (1 still mapped, 0 stray unmaps)"), std::string::npos) << printed;
}

// The guest's driver let go of the board while an engine still ran (it
// never showed stopped): the guest may give its pages to anyone once the
// detach is answered, so the engine must fault on its next access instead
// of writing them. A later bind's windows work as before, and the old
// bind's unmap, should one still come, is no stray one.
TEST_F(BoardHostTest, ADetachClosesEveryWindowSoAnEngineStillRunningFaultsInsteadOfWritingTheGuestsRam) {
  constexpr uint64_t kLink = 0x1000;
  constexpr uint64_t kData = 0x2000;
  constexpr uint32_t kLength = 0x1000;
  writeEndlessChain(kLink, kData, kLength);
  const auto written = [&] { return writtenIn(kData, kLength); };
  startServing();
  post(VORLAN_VM_OP_WINDOW_MAP, 0, 0, kLink, 0x2000);
  startChannel(0, kLink);
  ASSERT_TRUE(eventually([&] { return ramByte(kData + 1) == 1; })) << "the engine writes the guest's RAM";
  EXPECT_NE(channelStatus(0) & DmaChannelBlock::kStatusRunning, 0u);

  post(VORLAN_VM_OP_DETACH, 0, 0, 0, 0);
  // Answered behind the detach: from here on nothing may be written.
  read(BridgeCoreBlock::kSignatureOffset, 32);
  EXPECT_EQ(host_->translate(kData, 1), nullptr);
  std::memset(ram_ + kData, 0, kLength);
  EXPECT_TRUE(eventually([&] { return (channelStatus(0) & DmaChannelBlock::kStatusFault) != 0; }))
      << "the engine faults on its next access";
  // Time for many of the engine thread's passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(written(), 0u) << "bytes written after the detach";

  // The old bind's unmap, late; then a new bind maps and runs the engine.
  post(VORLAN_VM_OP_WINDOW_UNMAP, 0, 0, kLink, 0x2000);
  post(VORLAN_VM_OP_WINDOW_MAP, 0, 0, kLink, 0x2000);
  startChannel(0, kLink);
  EXPECT_TRUE(eventually([&] { return written() > 0; })) << "a later bind's window works";
  write32(DmaChannelBlock::bar0Offset(0) + DmaChannelBlock::kOperationOffset, 2);
  EXPECT_NE(channelStatus(0) & DmaChannelBlock::kStatusStopped, 0u);
  post(VORLAN_VM_OP_WINDOW_UNMAP, 0, 0, kLink, 0x2000);
  read(BridgeCoreBlock::kSignatureOffset, 32);
  EXPECT_EQ(host_->translate(kData, 1), nullptr);

  const std::string printed = hangUp();
  EXPECT_NE(printed.find("2 DMA windows mapped (0 still mapped, 0 stray unmaps)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("1 detaches (closing 1 windows)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("boardhost: DMA fault on channel 0 at bus 0x"), std::string::npos) << printed;
  EXPECT_EQ(host_->counts().detaches, 1u);
}

// An engine's access may be in flight when a window closes, by a detach or
// the guest's unmap of it: the access translated its bus address before and
// is still writing through what it got. The closing is answered only after
// it is done, or the guest would reuse pages the engine still writes. The
// source holds the engine in the middle of a write until the guest cleared
// its RAM after the answer, or for a while when the closing rightly waits.
struct WindowClosing {
  const char* name;
  uint8_t op;
  uint64_t address;
  uint64_t length;
};

class WindowClosingTest : public BoardHostTest, public ::testing::WithParamInterface<WindowClosing> {};

TEST_P(WindowClosingTest, IsAnsweredOnlyAfterAnAccessInFlightIsDone) {
  constexpr uint64_t kLink = 0x1000;
  constexpr uint64_t kData = 0x2000;
  constexpr uint32_t kLength = 0x1000;
  const WindowClosing& closing = GetParam();
  writeEndlessChain(kLink, kData, kLength);
  std::atomic<bool> inFlight{false};
  std::atomic<bool> cleared{false};
  host_->board().nisoFpga().dmaChannel(0).setSource([&](uint64_t n) -> uint8_t {
    if (n == 100) {
      inFlight = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (!cleared && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    }
    return 0xEE;
  });
  startServing();
  post(VORLAN_VM_OP_WINDOW_MAP, 0, 0, kLink, 0x2000);
  startChannel(0, kLink);
  ASSERT_TRUE(eventually([&] { return inFlight.load(); }));
  post(closing.op, 0, 0, closing.address, closing.length);
  read(BridgeCoreBlock::kSignatureOffset, 32);
  std::memset(ram_ + kData, 0, kLength);
  cleared = true;
  const bool faulted = eventually([&] { return (channelStatus(0) & DmaChannelBlock::kStatusFault) != 0; });
  // The engine thread, and with it the source, stops here; what the host
  // printed holds this test's failures until then.
  const std::string printed = hangUp();
  EXPECT_TRUE(faulted) << printed;
  EXPECT_EQ(host_->board().nisoFpga().dmaChannel(0).faults().size(), 1u);
  EXPECT_EQ(writtenIn(kData, kLength), 0u) << "bytes written after the closing was answered";
}

INSTANTIATE_TEST_SUITE_P(ByDetachOrUnmap, WindowClosingTest,
                         ::testing::Values(WindowClosing{"Detach", VORLAN_VM_OP_DETACH, 0, 0},
                                           WindowClosing{"Unmap", VORLAN_VM_OP_WINDOW_UNMAP, 0x1000, 0x2000}),
                         [](const ::testing::TestParamInfo<WindowClosing>& info) { return info.param.name; });

// "drain <steps>" makes every engine of the live board run on for that many
// steps after a stop is asked of it, and a fresh board stops at once again.
// The engines are stepped here by hand: no serving thread runs them.
TEST_F(BoardHostTest, DrainLetsEveryChannelRunOnAfterAStopForThatManyStepsUntilAFreshBoard) {
  constexpr uint64_t kLink = 0x1000;
  writeEndlessChain(kLink, 0x2000, 0x1000);
  host_->windows().map(kLink, 0x2000);
  // Starts the channel, asks it to stop and steps it `runs` times: whether
  // it still runs then.
  const auto runsOnAfterStop = [&](uint32_t c, uint32_t runs) {
    DmaChannelBlock& channel = host_->board().nisoFpga().dmaChannel(c);
    channel.write(DmaChannelBlock::kLinkAddressOffset, 64, kLink);
    channel.write(DmaChannelBlock::kLinkLengthOffset, 32, 32);
    channel.write(DmaChannelBlock::kOperationOffset, 32, 5);
    EXPECT_TRUE(channel.isRunning()) << c;
    channel.write(DmaChannelBlock::kOperationOffset, 32, 2);
    for (uint32_t i = 0; i < runs; ++i) channel.run(64);
    EXPECT_TRUE(channel.faults().empty()) << c;
    return channel.isRunning();
  };
  struct Case {
    const char* line;
    uint32_t runs;
    bool runsOn;
  };
  const Case cases[] = {
      {"drain 0", 0, false},
      {"drain 3", 2, true},
      {"drain 3", 3, false},
      {"drain 4294967295", 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " then " + std::to_string(c.runs) + " steps");
    ASSERT_EQ(host_->command(c.line), "ok");
    for (uint32_t ch = 0; ch < DmaChannelBlock::kChannels; ++ch) EXPECT_EQ(runsOnAfterStop(ch, c.runs), c.runsOn) << ch;
    ASSERT_EQ(host_->command("fresh"), "ok");
  }
  // The last board drained for ever; the fresh one stops at once.
  for (uint32_t ch = 0; ch < DmaChannelBlock::kChannels; ++ch) EXPECT_FALSE(runsOnAfterStop(ch, 0)) << ch;
  EXPECT_EQ(host_->command("drain -1"), "error drain's steps are negative: -1");
}

// "registers" answers what the guest cannot read of the board's own
// subroutine registers: the vectors it latched, 0x171 and the alarm macro.
TEST_F(BoardHostTest, RegistersAnswersTheLatchedVectorsTheAddressRegisterAndTheAlarmMacro) {
  using simboard::InterruptGenerator;
  using simboard::IsolatedRegisterSpace;
  EXPECT_EQ(host_->command("registers"), "ok - - - - - 0 0") << "a board as after power-on";
  IsolatedRegisterSpace& side = host_->board().nisoFpga().isolatedSide();
  const auto latch = [&](uint32_t type, uint32_t address) {
    side.write(IsolatedRegisterSpace::kIsoFpgaWindow, InterruptGenerator::kAddressAddress, address);
    side.write(IsolatedRegisterSpace::kIsoFpgaWindow, InterruptGenerator::kConfigAddress,
               type | InterruptGenerator::kGoBit);
  };
  latch(1, 2675);
  latch(4, 65527);
  latch(0, 12);
  side.write(IsolatedRegisterSpace::kIsoFpgaWindow, 0x05C, 40);
  // The address register alone latches nothing.
  side.write(IsolatedRegisterSpace::kIsoFpgaWindow, InterruptGenerator::kAddressAddress, 300);
  EXPECT_EQ(host_->command("registers"), "ok 12 2675 - - 65527 300 40");
  ASSERT_EQ(host_->command("fresh"), "ok");
  EXPECT_EQ(host_->command("registers"), "ok - - - - - 0 0");
}

}  // namespace
}  // namespace vmtest
