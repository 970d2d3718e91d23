// What a session leaves on a channel is undone by the channel's state, not
// by the order in which its threads happened to set it up or a racing
// request of it refused and retried: at its close or kdut_cleanup a started
// stream stops before its buffers are released, every unit is reset and
// every wait ends, and only then does the channel go back to the device.
// Here one session's threads race each other on a channel, the session lets
// the channel go, and another session takes it at once: nothing of the
// first session's may reach the second's use of the channel.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/KernelSession.h"
#include "kal/include/kalDma.h"
#include "simboard/DmaChannelBlock.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/lockHooks.h"

namespace requesttest {
namespace {

constexpr uint32_t kStreamCh = 2;
constexpr uint32_t kDmaChannel = 5;  // commands to instrument channel 2
constexpr uint32_t kArmCh = 3;
constexpr uint32_t kFiniteList = 0;
constexpr uint64_t kBytes = 64;
constexpr uint32_t kNaturalRounds = 100;
constexpr int32_t kChannelRunning = word(0xBFFA806Eu);
constexpr int32_t kNotReserved = word(0xBFFA431Au);
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class CleanupOrderBesideRacesTest : public SharedEnvelopeTest {
 protected:
  void SetUp() override {
    SharedEnvelopeTest::SetUp();
    if (HasFatalFailure()) return;
    if (kTopLevel < 20) GTEST_SKIP() << "the channel and DMA requests need a fully set-up device";
    kalsim::useRealClock();
  }
  void TearDown() override {
    kalsim::setMutexHook(nullptr, nullptr);
    SharedEnvelopeTest::TearDown();
    kalsim::useVirtualClock();
  }

  template <typename Fill>
  int32_t statusOn(void* on, const char* name, Fill fill, std::vector<uint8_t>* out = nullptr) {
    const std::pair<int32_t, int32_t> answer = sendHostRecords(host, on, name, fill, out);
    EXPECT_EQ(answer.first, 0) << name;
    return answer.second;
  }
  int32_t onChannel(void* on, const char* name, uint32_t channel) {
    return statusOn(on, name, [channel](std::vector<uint8_t>& in) { put<uint32_t>(in, 0, channel); });
  }
  int32_t reserve(void* on, uint32_t channel) {
    return statusOn(on, "kdut_reserveResources",
                    [channel](std::vector<uint8_t>& in) { put<uint64_t>(in, 0, uint64_t{1} << channel); });
  }
  int32_t cleanup(void* on) {
    return statusOn(on, "kdut_cleanup", [](std::vector<uint8_t>&) {});
  }
  int32_t addToDevice(void* on, const std::vector<uint8_t>& bytes) {
    return statusOn(on, "tarnTools_addTransferToDevice", [&bytes](std::vector<uint8_t>& in) {
      put<uint32_t>(in, 0, kDmaChannel);
      put<uint32_t>(in, 4, kFiniteList);
      put<uint64_t>(in, 8, address(bytes.data()));
      put<uint64_t>(in, 16, bytes.size());
      put<uint32_t>(in, 24, 1);
    });
  }
  int32_t start(void* on) { return onChannel(on, "tarnTools_startDMA", kDmaChannel); }
  // The channel's count as the session reads it: where its wait starts.
  uint64_t transferCount(void* on) {
    std::vector<uint8_t> out;
    EXPECT_EQ(statusOn(on, "tarnTools_getTransferCount",
                       [](std::vector<uint8_t>& in) { put<uint32_t>(in, 0, kDmaChannel); }, &out),
              0);
    uint64_t count = 0;
    if (out.size() >= sizeof count) std::memcpy(&count, out.data(), sizeof count);
    return count;
  }
  void closeOwn(void* own) {
    host.close(own);
    sessions.erase(std::find(sessions.begin(), sessions.end(), own));
  }

  // The kernel mutexes of the first session's reservation, the device's
  // reservation manager and the channel's lock, for the hooks.
  void* reservationLockOf(void* on) {
    static_cast<meridansharedsource::KernelSession*>(static_cast<vorlan_driver::nKIVAPAL000::tSession*>(on))
        ->getHeldMask();
    return kalsim::lastMutexAcquiredOnThisThread();
  }
  void* managerLock() {
    nKIVAPALS100::tStatus status;
    device().getReservationManager().reserve(0, status);
    return kalsim::lastMutexAcquiredOnThisThread();
  }
  void* channelLock() {
    return testsupport::kernelMutexOf(*device()
                                           .getHardwareOwner()
                                           ->getDeviceDma()
                                           ->getDmaControllers()
                                           ->getDMAStreamController(kDmaChannel)
                                           ->getChannelLock());
  }

  // Runs `racer` on a thread of its own and, the first time that thread
  // lets `lock` go, runs `meanwhile` to its end before the racer goes on.
  // False when the racer never let the lock go.
  bool pausedAt(void* lock, const std::function<void()>& racer, const std::function<void()>& meanwhile) {
    std::atomic<std::thread::id> racerThread{};
    std::atomic<bool> paused{false};
    kalsim::setMutexHook(lock, [&](kalsim::MutexPoint point) {
      if (point != kalsim::MutexPoint::kReleased || std::this_thread::get_id() != racerThread.load() ||
          paused.exchange(true)) {
        return;
      }
      std::thread other(meanwhile);
      other.join();
    });
    std::atomic<bool> go{false};
    std::thread runner([&] {
      while (!go.load()) std::this_thread::yield();
      racer();
    });
    racerThread = runner.get_id();
    go = true;
    runner.join();
    kalsim::setMutexHook(nullptr, nullptr);
    return paused.load();
  }

  // The second session takes the channel the first let go, adds its own
  // bytes, starts and lets the engine run: what reached the board.
  std::vector<uint8_t> nextSessionsStream() {
    simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(kDmaChannel);
    void* next = open();
    std::vector<uint8_t> own(kBytes, 0xBB);
    EXPECT_EQ(reserve(next, kStreamCh), 0);
    EXPECT_EQ(addToDevice(next, own), 0);
    engine.clearSink();
    EXPECT_EQ(start(next), 0);
    {
      kalsim::HostAllocations moved;
      engine.run(4 * kBytes);
    }
    std::vector<uint8_t> sent;
    {
      kalsim::HostAllocations copied;
      sent = engine.sink();
      engine.clearSink();
    }
    closeOwn(next);
    return sent;
  }
  void expectOnlyTheNextSessionsBytes(const std::vector<uint8_t>& sent, const char* round) {
    EXPECT_EQ(sent, std::vector<uint8_t>(kBytes, 0xBB)) << round << ": the first session's bytes went out first";
  }

  simboard::IsolatedRegisterSpace& side() { return board.nisoFpga().isolatedSide(); }
  bool armed(uint32_t channel) { return (side().peek(0x1000u | channel << 7 | 0x07u) & 1u) != 0; }
};

// The first session adds its bytes, and one of its threads clears (or adds)
// while another starts, the clearing thread standing still just past its
// check of the channel (the adding one just past its add, before its entry)
// until the start is done: the clear is refused and puts its entry back
// after the stream's, the add's entry lands after the stream's. The session
// then closes without a stop. Its buffers are released all the same, and
// the next session's stream carries only its own bytes: the first's memory,
// freed by then, is never walked.
TEST_F(CleanupOrderBesideRacesTest, ABufferUndoRacedPastTheStartIsStillReleasedAtTheClose) {
  struct Case {
    const char* name;
    bool clearing;  // else a second add
  };
  for (const Case& c : {Case{"a clear beside the start", true}, Case{"an add beside the start", false}}) {
    SCOPED_TRACE(c.name);
    void* first = open();
    ASSERT_EQ(reserve(first, kStreamCh), 0);
    auto bytes = std::make_unique<std::vector<uint8_t>>(kBytes, 0xAA);
    auto more = std::make_unique<std::vector<uint8_t>>(kBytes, 0xAA);
    if (c.clearing) {
      ASSERT_EQ(addToDevice(first, *bytes), 0);
    }
    int32_t raced = -1;
    int32_t started = -1;
    // The clear stands still once its hold on the channel is taken, past
    // its "stopped" check; the add once its buffer is in the chain.
    void* const lock = c.clearing ? reservationLockOf(first) : channelLock();
    ASSERT_NE(lock, nullptr);
    const bool paused = pausedAt(
        lock,
        [&] {
          raced = c.clearing ? onChannel(first, "tarnTools_clearTransfers", kDmaChannel)
                             : addToDevice(first, *more);
        },
        [&] { started = start(first); });
    ASSERT_TRUE(paused);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(raced, c.clearing ? kChannelRunning : 0) << "the race did not come about";
    closeOwn(first);
    EXPECT_EQ(kalsim::livePinnedUserPages(), 0u) << "the first session's buffers stayed pinned";
    bytes.reset();
    more.reset();
    expectOnlyTheNextSessionsBytes(nextSessionsStream(), c.name);
  }
}

// The same races with nothing standing still: the clear or add and the
// start set off together, round after round.
TEST_F(CleanupOrderBesideRacesTest, ABufferUndoBesideTheStartIsReleasedAtTheCloseWithNaturalTiming) {
  for (const bool clearing : {true, false}) {
    SCOPED_TRACE(clearing ? "a clear beside the start" : "an add beside the start");
    uint32_t racedPast = 0;
    for (uint32_t round = 0; round < kNaturalRounds && !HasFailure(); ++round) {
      void* first = open();
      ASSERT_EQ(reserve(first, kStreamCh), 0);
      auto bytes = std::make_unique<std::vector<uint8_t>>(kBytes, 0xAA);
      auto more = std::make_unique<std::vector<uint8_t>>(kBytes, 0xAA);
      if (clearing) {
        ASSERT_EQ(addToDevice(first, *bytes), 0);
      }
      std::atomic<uint32_t> ready{0};
      int32_t raced = -1;
      int32_t started = -1;
      std::thread racer([&] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        raced = clearing ? onChannel(first, "tarnTools_clearTransfers", kDmaChannel) : addToDevice(first, *more);
      });
      std::thread starter([&] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        started = start(first);
      });
      racer.join();
      starter.join();
      if (raced != 0 || started != 0) ++racedPast;
      closeOwn(first);
      EXPECT_EQ(kalsim::livePinnedUserPages(), 0u) << round << ": the first session's buffers stayed pinned";
      bytes.reset();
      more.reset();
      expectOnlyTheNextSessionsBytes(nextSessionsStream(), std::to_string(round).c_str());
    }
    RecordProperty(clearing ? "clearsRefused" : "addsRefusedOrAfter", racedPast);
  }
}

// The first session reserves a channel while another of its threads arms
// the channel's unit between the reservation's two steps, so the arm's
// entry lands before the reservation's. Its kdut_cleanup then runs, and the
// moment the channel is back the second session reserves it and arms its
// own unit: the first session's cleanup reset its unit before it gave the
// channel back, and leaves the second's armed.
TEST_F(CleanupOrderBesideRacesTest, AReservationRacedByAnArmGoesBackOnlyAfterTheUnitIsReset) {
  void* first = open();
  void* second = open();
  int32_t reserved = -1;
  int32_t firstArm = -1;
  ASSERT_TRUE(pausedAt(
      reservationLockOf(first), [&] { reserved = reserve(first, kArmCh); },
      [&] { firstArm = onChannel(first, "measureUnit_arm", kArmCh); }));
  ASSERT_EQ(reserved, 0);
  ASSERT_EQ(firstArm, 0) << "the arm did not come between the reservation's two steps";
  ASSERT_TRUE(armed(kArmCh));

  int32_t cleaned = -1;
  int32_t secondReserved = -1;
  int32_t secondArm = -1;
  ASSERT_TRUE(pausedAt(
      managerLock(), [&] { cleaned = cleanup(first); },
      [&] {
        secondReserved = reserve(second, kArmCh);
        if (secondReserved == 0) secondArm = onChannel(second, "measureUnit_arm", kArmCh);
      }));
  EXPECT_EQ(cleaned, 0);
  ASSERT_EQ(secondReserved, 0) << "the channel was not back when the first session's cleanup gave it back";
  EXPECT_EQ(secondArm, 0);
  EXPECT_TRUE(armed(kArmCh)) << "the first session's cleanup reset the second session's unit";

  closeOwn(first);
  EXPECT_TRUE(armed(kArmCh));
  closeOwn(second);
  EXPECT_FALSE(armed(kArmCh));
}

// The first session waits without limit on the channel, then lets the
// channel go with kdut_cleanup: its wait ends at once with the released
// code. The second session reserves the channel, starts and waits for 256
// bytes with a 2 s limit; its wait is the channel's, so the bytes end it
// and not its time-out.
TEST_F(CleanupOrderBesideRacesTest, ASessionsWaitEndsWhenItLetsTheChannelGoAndFreesTheSlot) {
  struct Waiter {
    std::thread thread;
    std::atomic<bool> returned{false};
    int32_t status = -1;
    uint8_t timedOut = 0xFF;
  };
  auto wait = [this](Waiter& w, void* on, uint64_t reference, uint32_t count, uint32_t timeout) {
    kalsim::HostAllocations test;
    w.thread = std::thread([this, &w, on, reference, count, timeout] {
      std::vector<uint8_t> out;
      w.status = statusOn(
          on, "tarnTools_waitUntilBytesTransferred",
          [&](std::vector<uint8_t>& in) {
            put<uint32_t>(in, 0, kDmaChannel);
            put<uint64_t>(in, 8, reference);
            put<uint32_t>(in, 16, count);
            put<uint32_t>(in, 20, timeout);
          },
          &out);
      if (!out.empty()) w.timedOut = out[0];
      w.returned = true;
    });
  };
  simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(kDmaChannel);
  // The shared driver's board signals by message, on the function's vector.
  board.bridgeCore().interrupts().onDeliver([] { kalsim::raiseInterrupt(kalsim::PciFunctionSetup().msiVector); });

  void* first = open();
  ASSERT_EQ(reserve(first, kStreamCh), 0);
  Waiter abandoned;
  wait(abandoned, first, transferCount(first), 256, kWaitForever);
  ASSERT_TRUE(testsupport::spinUntil([&] { return kalsim::interruptibleWaiters() == 1 || abandoned.returned.load(); }));
  if (abandoned.returned.load()) abandoned.thread.join();
  ASSERT_FALSE(abandoned.returned.load()) << "the wait did not sleep: " << abandoned.status;
  EXPECT_EQ(cleanup(first), 0);
  const bool endedAtOnce = testsupport::spinUntil([&] { return abandoned.returned.load(); });
  EXPECT_TRUE(endedAtOnce) << "the first session's wait outlived its hold on the channel";
  EXPECT_EQ(onChannel(first, "tarnTools_cancelWaitUntilBytesTransferred", kDmaChannel), kNotReserved);

  void* second = open();
  std::vector<uint8_t> bytes(1024, 0x5A);
  ASSERT_EQ(reserve(second, kStreamCh), 0);
  ASSERT_EQ(addToDevice(second, bytes), 0);
  ASSERT_EQ(start(second), 0);
  Waiter owner;
  wait(owner, second, transferCount(second), 256, 2000);
  EXPECT_TRUE(testsupport::spinUntil([&] { return kalsim::interruptibleWaiters() == (endedAtOnce ? 1u : 2u); }));
  {
    kalsim::HostAllocations moved;
    EXPECT_EQ(engine.run(bytes.size()), bytes.size());
  }
  board.bridgeCore().interrupts().deliverInterrupts();
  owner.thread.join();
  EXPECT_EQ(owner.status, 0);
  EXPECT_EQ(owner.timedOut, 0) << "the second session's wait timed out beside the first's";
  abandoned.thread.join();
  EXPECT_EQ(abandoned.status, kNotReserved);

  EXPECT_EQ(onChannel(second, "tarnTools_stopDMA", kDmaChannel), 0);
  closeOwn(second);
  closeOwn(first);
  board.bridgeCore().interrupts().onDeliver({});
  {
    kalsim::HostAllocations copied;
    engine.clearSink();
  }
}

}  // namespace
}  // namespace requesttest
