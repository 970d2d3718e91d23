// A request that passed its session's check of a channel goes on with the
// channel after it: its register writes and its cleanup-list entry. Another
// thread of the session may meanwhile send kdut_cleanup, which releases the
// channel, and another session may reserve the channel the moment it is
// free. Here the request stops just after its check, as a kernel thread may
// be preempted there, while the cleanup and the other session go as far as
// they can; nothing the late request then does may reach the other
// session's use of the channel, nor may the first session's close.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "device/KernelSession.h"
#include "simboard/DmaChannelBlock.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/lockHooks.h"

namespace requesttest {
namespace {

constexpr uint32_t kCh = 2;
constexpr uint32_t kDmaChannel = 4;  // measurements of instrument channel 2
constexpr uint32_t kFiniteList = 0;
// How long the cleanup and the other session get to run while the late
// request stands still. Passing does not depend on it: a driver that lets
// the channel go under the request shows it within this time.
constexpr auto kMoment = std::chrono::milliseconds(200);

class LateRequestsBesideCleanupTest : public SharedEnvelopeTest {
 protected:
  void SetUp() override {
    SharedEnvelopeTest::SetUp();
    if (HasFatalFailure()) return;
    if (kTopLevel < 20) GTEST_SKIP() << "the channel requests need a fully set-up device";
    kalsim::useRealClock();
    first = open();
    second = open();
    ASSERT_EQ(statusOn(first, "kdut_reserveResources", [](std::vector<uint8_t>& in) { put<uint64_t>(in, 0, 1u << kCh); }), 0);
  }
  void TearDown() override {
    SharedEnvelopeTest::TearDown();
    kalsim::useVirtualClock();
  }

  template <typename Fill>
  int32_t statusOn(void* on, const char* name, Fill fill) {
    const std::pair<int32_t, int32_t> answer = sendHostRecords(host, on, name, fill);
    EXPECT_EQ(answer.first, 0) << name;
    return answer.second;
  }
  int32_t onChannel(void* on, const char* name, uint32_t channel) {
    return statusOn(on, name, [channel](std::vector<uint8_t>& in) { put<uint32_t>(in, 0, channel); });
  }
  int32_t addFromDevice(void* on, std::vector<uint8_t>& bytes) {
    return statusOn(on, "tarnTools_addTransferFromDevice", [&bytes](std::vector<uint8_t>& in) {
      put<uint32_t>(in, 0, kDmaChannel);
      put<uint32_t>(in, 4, kFiniteList);
      put<uint64_t>(in, 8, address(bytes.data()));
      put<uint64_t>(in, 16, bytes.size());
    });
  }
  void closeOwn(void* own) {
    host.close(own);
    sessions.erase(std::find(sessions.begin(), sessions.end(), own));
  }

  // Runs `late` on a thread of the first session and holds it just after
  // its check of the channel (the moment it gives the reservation's lock
  // back). Meanwhile another thread of the first session sends kdut_cleanup,
  // and the second session reserves the channel as soon as it can and runs
  // `other` on it; once they are done, or after a moment, the late request
  // goes on. Returns when all three have ended; false when the second
  // session never got the channel.
  bool lateBesideCleanupAndOther(const std::function<void()>& late, const std::function<void()>& other) {
    static_cast<meridansharedsource::KernelSession*>(static_cast<vorlan_driver::nKIVAPAL000::tSession*>(first))
        ->getHeldMask();
    void* const reservationLock = kalsim::lastMutexAcquiredOnThisThread();
    EXPECT_NE(reservationLock, nullptr);

    std::atomic<std::thread::id> lateThread{};
    std::atomic<bool> held{false};
    std::atomic<bool> othersDone{false};
    std::atomic<bool> reserved{false};
    std::thread cleaner;
    std::thread otherThread;
    kalsim::setMutexHook(reservationLock, [&](kalsim::MutexPoint point) {
      if (point != kalsim::MutexPoint::kReleased || std::this_thread::get_id() != lateThread.load() ||
          held.exchange(true)) {
        return;
      }
      cleaner = std::thread([&] { EXPECT_EQ(statusOn(first, "kdut_cleanup", [](std::vector<uint8_t>&) {}), 0); });
      otherThread = std::thread([&] {
        reserved = testsupport::spinUntil([&] {
          return statusOn(second, "kdut_reserveResources",
                          [](std::vector<uint8_t>& in) { put<uint64_t>(in, 0, 1u << kCh); }) == 0;
        });
        if (reserved) other();
        othersDone = true;
      });
      const auto giveUp = std::chrono::steady_clock::now() + kMoment;
      while (!othersDone.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    });
    std::atomic<bool> go{false};
    std::thread lateRunner([&] {
      while (!go.load()) std::this_thread::yield();
      late();
    });
    lateThread = lateRunner.get_id();
    go = true;
    lateRunner.join();
    if (cleaner.joinable()) cleaner.join();
    if (otherThread.joinable()) otherThread.join();
    kalsim::setMutexHook(reservationLock, nullptr);
    EXPECT_TRUE(held.load()) << "the late request never checked the channel";
    return reserved.load();
  }

  simboard::IsolatedRegisterSpace& side() { return board.nisoFpga().isolatedSide(); }
  bool armed() { return (side().peek(0x1000u | kCh << 7 | 0x07u) & 1u) != 0; }

  void* first = nullptr;
  void* second = nullptr;
};

// The first session's arm stands still past its check; the second session
// arms the channel once it is its own. The late arm either comes before the
// cleanup (which then resets it) or is refused; the first session's close
// leaves the second's unit armed.
TEST_F(LateRequestsBesideCleanupTest, ALateArmLeavesTheNextSessionsUnitArmed) {
  int32_t lateArm = 0;
  int32_t otherArm = -1;
  ASSERT_TRUE(lateBesideCleanupAndOther([&] { lateArm = onChannel(first, "measureUnit_arm", kCh); },
                                        [&] { otherArm = onChannel(second, "measureUnit_arm", kCh); }));
  EXPECT_TRUE(lateArm == 0 || lateArm == word(0xBFFA431Au)) << lateArm;
  EXPECT_EQ(otherArm, 0);
  EXPECT_TRUE(armed());

  closeOwn(first);
  EXPECT_TRUE(armed()) << "the first session's close reset the second session's unit";
  closeOwn(second);
  EXPECT_FALSE(armed());
}

// The first session's add to a from-device list stands still past its
// check; the second session queues a buffer of its own on the channel. The
// second session's stream then fills its own buffer and nothing of the
// first session's.
TEST_F(LateRequestsBesideCleanupTest, ALateAddPutsNoneOfTheNextSessionsDataInTheFirstsBuffer) {
  constexpr uint64_t kBytes = 64;
  std::vector<uint8_t> firstBuffer(kBytes, 0);
  std::vector<uint8_t> secondBuffer(kBytes, 0);
  int32_t lateAdd = 0;
  int32_t otherAdd = -1;
  ASSERT_TRUE(lateBesideCleanupAndOther([&] { lateAdd = addFromDevice(first, firstBuffer); },
                                        [&] { otherAdd = addFromDevice(second, secondBuffer); }));
  EXPECT_TRUE(lateAdd == 0 || lateAdd == word(0xBFFA431Au)) << lateAdd;
  ASSERT_EQ(otherAdd, 0);

  simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(kDmaChannel);
  engine.setSource([](uint64_t n) { return static_cast<uint8_t>(0x80u | (n & 0x7Fu)); });
  ASSERT_EQ(onChannel(second, "tarnTools_startDMA", kDmaChannel), 0);
  engine.run(4 * kBytes);
  EXPECT_EQ(onChannel(second, "tarnTools_stopDMA", kDmaChannel), 0);
  for (uint64_t i = 0; i < kBytes; ++i) EXPECT_NE(secondBuffer[i], 0u) << "the second session's byte " << i;
  EXPECT_EQ(std::vector<uint8_t>(kBytes, 0), firstBuffer) << "the second session's data in the first's buffer";

  closeOwn(first);
  closeOwn(second);
  engine.setSource({});
}

}  // namespace
}  // namespace requesttest
