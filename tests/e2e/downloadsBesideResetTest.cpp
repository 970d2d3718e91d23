// Six threads of one session download subroutine packages into the
// sequencer's local RAM (no reservation needed), and a second session's
// thread, holding instrument channel 3, puts command words into that
// channel's region; all wait for the RAM behind the first download while
// a third session resets the device. A download is as long as its caller
// chose, up to the whole RAM, and the reset drains every request in flight:
// the work that has not begun when the reset suspends I/O ends at once
// with the reset code and touches nothing, and the download that has begun
// ends at its next yield point, so that the reset waits for one step of
// one download at most. What reaches the RAM from the suspension on is
// counted in words the board committed: at most one step, plus what the
// reset's own start-up writes (what the device's start-up wrote into the
// fresh board's RAM).
//
// On the real clock, the order set by the layer's hooks: the first
// download, some words into its run, holds the isolated FPGA map's lock of
// the word it is writing while the others come to wait for the RAM and the
// reset suspends I/O; only then does it go on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controllers/localRAMController/LocalRAMController.h"
#include "device/IsolatedRegMaps.h"
#include "device/QuillHelper.h"
#include "kal/include/kalStandIn.h"
#include "simboard/SequencerLocalRam.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/lockHooks.h"

namespace requesttest {
namespace {

using tLocalRam = vorlan_driver::IsolatedControllers::tLocalRAMController;

constexpr uint32_t kDownloads = 6;
constexpr uint64_t kStep = tLocalRam::kWordsBetweenYields;
// Four steps each: the first download passes a yield point after the
// reset came, whatever word it had reached.
constexpr uint32_t kImageWords = 4 * kStep;
// The word of the first download's run at which the reset comes.
constexpr uint32_t kWordAtTheReset = 10;
// The work that comes to wait behind the first download: the other
// downloads and the put.
constexpr uint32_t kQueued = kDownloads;
constexpr uint32_t kPutChannel = 3;
constexpr uint32_t kPutWords = 8;
// Channel 3's region ends in its trailer word; the put goes right below it.
constexpr uint32_t kPutTrailer = 0x8000 + 1365 * kPutChannel + 1364;

// Which downloader the running thread is; -1 on every other thread.
thread_local int tDownloader = -1;

class DownloadsBesideResetTest : public RequestEnvelopeTest {
 protected:
  void TearDown() override {
    kalsim::setMutexHook(nullptr, nullptr);
    RequestEnvelopeTest::TearDown();
    kalsim::useVirtualClock();
  }

  simboard::SequencerLocalRam& ram() { return board.nisoFpga().isolatedSide().localRam(); }
  vorlan_driver::QuillHelper& owner() { return *device().getHardwareOwner(); }

  std::pair<int32_t, int32_t> reset(void* on) {
    return sendHostRecords(host, on, "kdut_reset", [](std::vector<uint8_t>& in) { put<uint32_t>(in, 0, 20); });
  }

  // The kernel mutex under the local RAM's lock: an empty run takes that
  // lock and no other.
  void* localRamMutex() {
    vorlan_driver::nKIVAPAL000::tVector<uint64_t> none;
    nKIVAPALS100::tStatus status;
    owner().getIsolatedControllers()->localRam.write(none, 0, status);
    return status.isNotFatal() ? kalsim::lastMutexAcquiredOnThisThread() : nullptr;
  }

  // The kernel mutex under the isolated FPGA map's lock, which every word
  // of a run holds.
  void* isoMapMutex() { return testsupport::kernelMutexOf(*owner().getIsolatedRegMaps()->getIsoFpgaMap().getLock()); }
};

TEST_F(DownloadsBesideResetTest, QueuedWorkEndsWithTheResetCodeAndTheBegunDownloadAtItsNextYield) {
  // What the reset's own start-up writes into the RAM: what the device's
  // start-up wrote into the fresh board's.
  const uint64_t resetsOwnWords = ram().commits();
  ASSERT_GT(resetsOwnWords, 0u);
  ram().setLogPolicy(simboard::LogPolicy::kCount);

  void* downloading = session;
  void* putting = open();
  void* resetting = open();
  ASSERT_NE(putting, nullptr);
  ASSERT_NE(resetting, nullptr);
  ASSERT_EQ(request(putting, "kdut_reserveResources", [](Exchange& e) { e.put<uint64_t>(0, 1u << kPutChannel); }), 0);
  void* const localRam = localRamMutex();
  void* const isoMap = isoMapMutex();
  ASSERT_NE(localRam, nullptr);
  ASSERT_NE(isoMap, nullptr);
  kdut::RequestWaitRelease& release = owner().getRequestWaitRelease();

  std::vector<uint64_t> images[kDownloads];
  std::vector<uint64_t> words;
  std::vector<uint64_t> ramBefore;
  const uint32_t id = 0x1234;
  const uint32_t at = 0;
  {
    kalsim::HostAllocations test;
    for (uint32_t d = 0; d < kDownloads; ++d) {
      images[d].resize(kImageWords);
      for (uint32_t w = 0; w < kImageWords; ++w) images[d][w] = uint64_t{0xD0 + d} << 56 | w;
    }
    words.assign(kPutWords, 0xC3C3C3C3C3C3C3C3ull);
    for (uint32_t w = 0; w < simboard::SequencerLocalRam::kWords; ++w) ramBefore.push_back(ram().word(w));
  }
  const uint64_t commitsBefore = ram().commits();
  kalsim::useRealClock();

  // The first download, some words into its run, lets the others come to
  // wait for the RAM and the reset suspend I/O.
  std::atomic<bool> firstHolds{false};
  std::atomic<bool> sendReset{false};
  uint32_t wordsTaken = 0;
  bool othersWaited = false;
  bool released = false;
  uint64_t commitsAtSuspension = 0;
  kalsim::setMutexHook(isoMap, [&](kalsim::MutexPoint point) {
    if (tDownloader != 0 || point != kalsim::MutexPoint::kAcquired || firstHolds.load()) return;
    if (++wordsTaken < kWordAtTheReset) return;
    firstHolds = true;
    othersWaited = testsupport::spinUntil([&] { return kalsim::mutexWaiters(localRam) == kQueued; });
    sendReset = true;
    released = testsupport::spinUntil([&] {
      nKIVAPALS100::tStatus probe;
      return release.isReleased(probe);
    });
    // Nothing else writes the RAM while this thread holds it.
    commitsAtSuspension = ram().commits();
  });

  std::pair<int32_t, int32_t> downloaded[kDownloads];
  std::pair<int32_t, int32_t> put{1, 1};
  std::pair<int32_t, int32_t> resetAnswer{1, 1};
  std::vector<std::thread> threads;
  {
    kalsim::HostAllocations test;
    threads.reserve(kDownloads + 2);
    auto downloader = [&](uint32_t d) {
      tDownloader = static_cast<int>(d);
      downloaded[d] = sendHostRecords(host, downloading, "harrow_downloadSubroutines", [&](std::vector<uint8_t>& in) {
        requesttest::put<uint64_t>(in, 0, address(images[d].data()));
        requesttest::put<uint32_t>(in, 8, kImageWords);
        requesttest::put<uint64_t>(in, 16, address(&id));
        requesttest::put<uint64_t>(in, 24, address(&at));
        requesttest::put<uint32_t>(in, 32, 1);
      });
    };
    threads.emplace_back(downloader, 0u);
    EXPECT_TRUE(testsupport::spinUntil([&] { return firstHolds.load(); })) << "the first download never began";
    for (uint32_t d = 1; d < kDownloads; ++d) threads.emplace_back(downloader, d);
    threads.emplace_back([&] {
      put = sendHostRecords(host, putting, "vorlan_putInLocalRAMCommandFIFOAndExecute", [&](std::vector<uint8_t>& in) {
        requesttest::put<uint64_t>(in, 0, uint64_t{1} << kPutChannel);
        requesttest::put<uint64_t>(in, 8, address(words.data()));
        requesttest::put<uint32_t>(in, 16, kPutWords);
      });
    });
    threads.emplace_back([&] {
      // Sent only once the work is queued; a first download that never
      // began lets it go after the spin's bound.
      testsupport::spinUntil([&] { return sendReset.load(); });
      resetAnswer = reset(resetting);
    });
  }
  for (std::thread& t : threads) t.join();
  kalsim::setMutexHook(nullptr, nullptr);

  EXPECT_TRUE(othersWaited) << "the other downloads and the put did not come to wait for the RAM";
  EXPECT_TRUE(released) << "the reset did not suspend I/O while the first download held the RAM";
  EXPECT_GT(commitsAtSuspension, commitsBefore) << "the first download had begun its run";
  EXPECT_EQ(resetAnswer, std::make_pair(0, kFullStartCode));
  EXPECT_LE(ram().commits() - commitsAtSuspension, kStep + resetsOwnWords)
      << "words written once the reset had suspended I/O: one step of one download and the reset's own at most";
  for (uint32_t d = 0; d < kDownloads; ++d) {
    SCOPED_TRACE("download " + std::to_string(d));
    EXPECT_EQ(downloaded[d], std::make_pair(0, kSessionInvalidated));
  }
  EXPECT_EQ(put, std::make_pair(0, kSessionInvalidated));
  // The RAM holds what it held: no download that had not begun wrote
  // anything, and what the begun one wrote lay within the package the
  // reset's start-up installs again.
  for (uint32_t w = 0; w < kImageWords; ++w) {
    if (ram().word(w) != ramBefore[w]) {
      ADD_FAILURE() << "word " << w << " written: " << std::hex << ram().word(w);
      break;
    }
  }
  for (uint32_t w = kPutTrailer - kPutWords; w < kPutTrailer; ++w) {
    EXPECT_EQ(ram().word(w), ramBefore[w]) << "the put that had not begun wrote word " << w;
  }
}

}  // namespace
}  // namespace requesttest
