// Four threads, each on a session of its own, write sectors of the serial
// flash through the device-window request on "flashWindow" while another
// session resets the device. The reset suspends I/O and then waits for every
// request in flight; the writers that have not begun their flash work when
// it suspends must end at once with the reset code and touch nothing, so
// that the reset waits for one writer's work at most, and the writer that
// has begun finishes, its data whole in the flash.
//
// On the real clock, the order set by the layer's hooks: the first writer,
// holding the window, takes the lock its sector work shares with the "DO"
// register map (its first step inside the flash path) and holds it there
// while the other three come to wait for the window and the reset suspends
// I/O; only then does it go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/armki/ARMDispatcher.h"
#include "kal/include/kalStandIn.h"
#include "simboard/SerialFlash.h"
#include "storage/deviceWindow/DeviceWindow.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/lockHooks.h"

namespace requesttest {
namespace {

constexpr uint32_t kWriters = 4;
constexpr uint64_t kSectorsPerWriter = 2;
constexpr uint64_t kSector = simboard::SerialFlash::kSectorSize;
constexpr uint64_t kBytesPerWriter = kSectorsPerWriter * kSector;
// Above the board's records, which the reset's start-up reads back.
constexpr uint64_t kFirstAddress = 0x80000;
constexpr const char* kWindowName = "flashWindow";

// Which writer the running thread is; -1 on every other thread.
thread_local int tWriter = -1;

class FlashWritersBesideResetTest : public RequestEnvelopeTest {
 protected:
  void TearDown() override {
    kalsim::setMutexHook(nullptr, nullptr);
    RequestEnvelopeTest::TearDown();
    kalsim::useVirtualClock();
  }


  std::pair<int32_t, int32_t> write(void* on, const std::vector<uint8_t>& data, uint64_t at) {
    return sendHostRecords(host, on, "deviceWindow_write", [&](std::vector<uint8_t>& in) {
      put<uint64_t>(in, 0, address(kWindowName));
      put<uint64_t>(in, 8, std::strlen(kWindowName));
      put<uint64_t>(in, 16, address(data.data()));
      put<uint64_t>(in, 24, at);
      put<uint64_t>(in, 32, data.size());
      put<uint8_t>(in, 40, 1);  // force
    });
  }

  // The kernel mutex under the flash window's lock: a get of a byte already
  // in the window's copy takes that lock and no other.
  void* windowMutex() {
    devicewindow::DeviceWindow* window = nullptr;
    nKIVAPALS100::tStatus status;
    device().getHardwareOwner()->getDeviceWindowDispatcher().getRegistration(kWindowName, &window, status, nullptr);
    if (window == nullptr) return nullptr;
    uint8_t byte = 0;
    window->get(0, 1, &byte, status);
    window->get(0, 1, &byte, status);
    return status.isNotFatal() ? kalsim::lastMutexAcquiredOnThisThread() : nullptr;
  }

  // The kernel mutex under the "DO" map's registration, which every sector
  // operation of the serial flash holds.
  void* sectorWorkMutex() {
    armki::tRegisterMapInterface* map = nullptr;
    vorlan_driver::nKIVAPAL000::tMutex* registration = nullptr;
    nKIVAPALS100::tStatus status;
    device().getHardwareOwner()->getRegisterDispatcher().getRegistration("DO_Ver200a13081315", &map, status,
                                                                         &registration);
    return registration != nullptr ? testsupport::kernelMutexOf(*registration) : nullptr;
  }

  static uint64_t writerAddress(uint32_t writer) { return kFirstAddress + writer * kBytesPerWriter; }
};

TEST_F(FlashWritersBesideResetTest, WritersThatHadNotBegunEndWithTheResetCodeAndTheOneThatBeganFinishes) {
  void* const window = windowMutex();
  void* const sectorWork = sectorWorkMutex();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(sectorWork, nullptr);
  kdut::RequestWaitRelease& release = device().getHardwareOwner()->getRequestWaitRelease();
  simboard::SerialFlash& flash = board.flash();

  void* writerSessions[kWriters];
  for (void*& s : writerSessions) {
    s = open();
    ASSERT_NE(s, nullptr);
  }
  void* resetting = open();
  ASSERT_NE(resetting, nullptr);
  std::vector<uint8_t> data[kWriters];
  std::vector<uint8_t> imageBefore;
  {
    kalsim::HostAllocations test;
    for (uint32_t w = 0; w < kWriters; ++w) {
      data[w].resize(kBytesPerWriter);
      for (uint64_t i = 0; i < kBytesPerWriter; ++i) data[w][i] = static_cast<uint8_t>((w + 1) * 0x35 ^ (i >> 3));
    }
    imageBefore = flash.image();
  }
  kalsim::useRealClock();

  // The first writer, once its work has begun, lets the others come to wait
  // for the window and the reset suspend I/O.
  std::atomic<bool> firstHolds{false};
  std::atomic<bool> sendReset{false};
  bool othersWaited = false;
  bool released = false;
  uint64_t erasesAtSuspension = 0;
  kalsim::setMutexHook(sectorWork, [&](kalsim::MutexPoint point) {
    if (tWriter != 0 || point != kalsim::MutexPoint::kAcquired || firstHolds.load()) return;
    firstHolds = true;
    othersWaited = testsupport::spinUntil([&] { return kalsim::mutexWaiters(window) == kWriters - 1; });
    sendReset = true;
    released = testsupport::spinUntil([&] {
      nKIVAPALS100::tStatus probe;
      return release.isReleased(probe);
    });
    // Nothing else moves the flash while this thread holds the window.
    erasesAtSuspension = flash.sectorErases();
  });

  std::pair<int32_t, int32_t> written[kWriters];
  std::pair<int32_t, int32_t> reset{1, 1};
  std::vector<std::thread> threads;
  {
    kalsim::HostAllocations test;
    threads.reserve(kWriters + 1);
    auto writer = [&](uint32_t w) {
      tWriter = static_cast<int>(w);
      written[w] = write(writerSessions[w], data[w], writerAddress(w));
    };
    threads.emplace_back(writer, 0u);
    EXPECT_TRUE(testsupport::spinUntil([&] { return firstHolds.load(); })) << "the first writer never began";
    for (uint32_t w = 1; w < kWriters; ++w) threads.emplace_back(writer, w);
    threads.emplace_back([&] {
      // Sent only once the writers are inside their requests; a first
      // writer that never began lets it go after the spin's bound.
      testsupport::spinUntil([&] { return sendReset.load(); });
      reset = sendHostRecords(host, resetting, "kdut_reset",
                              [](std::vector<uint8_t>& in) { put<uint32_t>(in, 0, 20); });
    });
  }
  for (std::thread& t : threads) t.join();
  kalsim::setMutexHook(nullptr, nullptr);

  EXPECT_TRUE(othersWaited) << "the other writers did not come to wait for the window";
  EXPECT_TRUE(released) << "the reset did not suspend I/O while the first writer held the window";
  EXPECT_EQ(reset, std::make_pair(0, kFullStartCode));
  EXPECT_EQ(flash.sectorErases() - erasesAtSuspension, kSectorsPerWriter)
      << "sectors written once the reset had suspended I/O: one writer's work at most";
  EXPECT_EQ(written[0], std::make_pair(0, 0)) << "the writer that had begun";
  EXPECT_TRUE(std::equal(data[0].begin(), data[0].end(), flash.image().begin() + writerAddress(0)))
      << "the first writer's data is whole in the flash";
  for (uint32_t w = 1; w < kWriters; ++w) {
    SCOPED_TRACE("writer " + std::to_string(w));
    EXPECT_EQ(written[w], std::make_pair(0, kSessionInvalidated));
    EXPECT_TRUE(std::equal(flash.image().begin() + writerAddress(w), flash.image().begin() + writerAddress(w + 1),
                           imageBefore.begin() + writerAddress(w)))
        << "a writer that had not begun touched the flash";
  }
}

}  // namespace
}  // namespace requesttest
