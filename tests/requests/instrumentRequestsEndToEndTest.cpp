// The instrument requests end to end at setup level 20 on the simulated
// board, through the envelope only: a package downloaded and listed back, a
// subroutine run and acknowledged, a measure unit armed and reset (and what
// the session keeps to undo an arm), an alarm the board raises read back, a
// hardware error injected, read and cleared.
#include <algorithm>
#include <functional>
#include <vector>

#include "device/KernelSession.h"
#include "device/QuillHelper.h"
#include "simboard/ErrorManager.h"
#include "tests/requests/RequestEnvelopeFixture.h"

namespace requesttest {
namespace {

constexpr int32_t kNotFound = -52006;

class InstrumentRequestsEndToEndTest : public RequestEnvelopeTest {
 protected:
  simboard::IsolatedRegisterSpace& side() { return board.nisoFpga().isolatedSide(); }
  static constexpr uint32_t at(uint32_t channel, uint32_t offset) { return 0x1000u | channel << 7 | (offset & 0x7Fu); }

  // One request's status word, its fields put at their offsets.
  template <typename... Fields>
  Exchange send(const char* name, Fields... fields) {
    return sendOn(session, name, fields...);
  }
  template <typename... Fields>
  Exchange sendOn(void* on, const char* name, Fields... fields) {
    const tRequestRow& r = row(name);
    Exchange exchange = recordsFor(r);
    put(exchange, 0, fields...);
    RequestEnvelopeTest::send(on, r.code, exchange);
    EXPECT_EQ(exchange.result, 0) << name;
    return exchange;
  }
  int32_t statusOf(const char* name, const Exchange& exchange) { return RequestEnvelopeTest::statusOf(row(name), exchange); }
  int32_t statusOn(void* on, const char* name) { return statusOf(name, sendOn(on, name)); }
  template <typename... Fields>
  int32_t statusOn(void* on, const char* name, Fields... fields) { return statusOf(name, sendOn(on, name, fields...)); }

  void closeOwn(void* own) {
    host.close(own);
    sessions.erase(std::find(sessions.begin(), sessions.end(), own));
  }
  // The reset strobe (bit 1 of the channel's misc control) written since
  // the side's log was last cleared: one per run of the unit's cleanup.
  uint32_t measureUnitResets(uint32_t channel) { return miscStrobes(channel, 0x2u); }
  // Writes of the channel's misc control with a strobe of `bits` since the
  // side's log was last cleared.
  uint32_t miscStrobes(uint32_t channel, uint32_t bits) {
    uint32_t strobes = 0;
    for (const simboard::IsolatedRegisterSpace::Access& access : side().log()) {
      if (access.write && access.address == at(channel, 0x32) && (access.value & bits) != 0) {
        ++strobes;
      }
    }
    return strobes;
  }

 private:
  static void put(Exchange&, uint32_t) {}
  template <typename T, typename... Rest>
  static void put(Exchange& exchange, uint32_t offset, T value, Rest... rest) {
    offset = (offset + sizeof(T) - 1) / sizeof(T) * sizeof(T);
    exchange.put<T>(offset, value);
    put(exchange, offset + sizeof(T), rest...);
  }
};

TEST_F(InstrumentRequestsEndToEndTest, APackageIsDownloadedListedBackAndRun) {
  // The device's own table first, so the new package keeps every id the
  // board and the driver run by themselves.
  const Exchange counted = send("harrow_getNumSubroutines");
  ASSERT_EQ(statusOf("harrow_getNumSubroutines", counted), 0);
  const uint32_t count = counted.get<uint32_t>(0);
  ASSERT_GT(count, 0u);
  std::vector<uint32_t> ids(count);
  std::vector<uint32_t> addresses(count);
  ASSERT_EQ(statusOf("harrow_getSubroutines",
                     send("harrow_getSubroutines", address(ids.data()), address(addresses.data()), count)),
            0);

  // The same table over an image of the caller's.
  uint32_t words = 0;
  for (uint32_t a : addresses) words = std::max(words, a + 1);
  std::vector<uint64_t> image(words);
  for (uint32_t w = 0; w < words; ++w) image[w] = 0xFEED000000000000ull | w;
  std::vector<uint32_t> movedAddresses(addresses);
  EXPECT_EQ(statusOf("harrow_downloadSubroutines",
                     send("harrow_downloadSubroutines", address(image.data()), words, address(ids.data()),
                          address(movedAddresses.data()), count)),
            0);
  for (uint32_t w = 0; w < words; ++w) EXPECT_EQ(side().localRam().word(w), image[w]) << w;
  std::vector<uint32_t> listedIds(count);
  std::vector<uint32_t> listedAddresses(count);
  EXPECT_EQ(statusOf("harrow_getSubroutines",
                     send("harrow_getSubroutines", address(listedIds.data()), address(listedAddresses.data()), count)),
            0);
  EXPECT_EQ(listedIds, ids);
  EXPECT_EQ(listedAddresses, addresses);
  EXPECT_EQ(statusOf("harrow_getSubroutines",
                     send("harrow_getSubroutines", address(listedIds.data()), address(listedAddresses.data()),
                          count - 1)),
            word(0xBFFA4312u));

  // Run the first id on channels 0 and 2, each acknowledged.
  side().interruptGenerator().clearRuns();
  EXPECT_EQ(statusOf("harrow_executeSubroutine", send("harrow_executeSubroutine", uint64_t{0x5}, ids[0], 100000u)), 0);
  ASSERT_EQ(side().interruptGenerator().runs().size(), 2u);
  EXPECT_EQ(side().interruptGenerator().runs()[0].channel, 0u);
  EXPECT_EQ(side().interruptGenerator().runs()[1].channel, 2u);
  for (const auto& run : side().interruptGenerator().runs()) {
    EXPECT_EQ(run.address, addresses[0]);
    EXPECT_EQ(run.word, image[addresses[0]]);
  }
}

TEST_F(InstrumentRequestsEndToEndTest, AMeasureUnitIsArmedAndResetUnderTheSessionsReservation) {
  EXPECT_EQ(statusOf("measureUnit_arm", send("measureUnit_arm", 3u)), word(0xBFFA431Au)) << "not held yet";
  ASSERT_EQ(statusOf("kdut_reserveResources", send("kdut_reserveResources", uint64_t{1} << 3)), 0);
  EXPECT_EQ(statusOf("measureUnit_arm", send("measureUnit_arm", 3u)), 0);
  EXPECT_NE(side().peek(at(3, 0x07)) & 1u, 0u) << "armed";
  EXPECT_EQ(statusOf("measureUnit_reset", send("measureUnit_reset", 3u)), 0);
  EXPECT_EQ(side().peek(at(3, 0x07)) & 1u, 0u) << "reset";
  EXPECT_EQ(statusOf("measureUnit_reset", send("measureUnit_reset", 3u)), kNotFound);
}

// A reset or a stop of what the session never set up (no arm, no start)
// still runs its hardware step, and then answers -52006 for the entry it had
// none of to withdraw, as the channel and DMA requests are specified to: the
// caller learns that its session had not set the state up, and the unit,
// engine or command stream is reset or stopped all the same.
TEST_F(InstrumentRequestsEndToEndTest, AnUndoTheSessionNeverSetUpRunsItsHardwareStepAndAnswersNotFound) {
  if (kTopLevel < 20) GTEST_SKIP() << "the DMA requests need a fully set-up device";
  constexpr uint32_t kCh = 3;
  constexpr uint32_t kCommandsDma = 2 * kCh + 1;
  ASSERT_EQ(statusOf("kdut_reserveResources", send("kdut_reserveResources", uint64_t{1} << kCh)), 0);
  struct Case {
    const char* name;
    std::function<int32_t()> undo;
    std::function<uint32_t()> hardwareSteps;
  };
  const Case cases[] = {
      {"a unit reset without an arm", [&] { return statusOn(session, "measureUnit_reset", kCh); },
       [&] { return miscStrobes(kCh, 0x2u); }},
      {"an engine reset without a start",
       [&] { return statusOn(session, "harrow_resetSequenceEngine", uint64_t{1} << kCh); },
       [&] { return miscStrobes(kCh, 1u << 12); }},
      {"a stop of a command stream not started", [&] { return statusOn(session, "tarnTools_stopDMA", kCommandsDma); },
       [&] { return side().channelEngines().commandStream(kCh).stops; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    side().clearLog();
    const uint32_t before = c.hardwareSteps();
    EXPECT_EQ(c.undo(), kNotFound);
    EXPECT_EQ(c.hardwareSteps(), before + 1) << "the hardware step did not run";
  }
}

// An arm may come any number of times; the session keeps one operation to
// undo it, so its memory stays where one arm left it and its close resets
// the unit once.
TEST_F(InstrumentRequestsEndToEndTest, RepeatedArmsLeaveOneCleanupThatTheCloseRunsOnce) {
  constexpr uint32_t kCh = 2;
  constexpr uint32_t kArms = 1000;  // past the room a session's list starts with
  void* own = open();
  ASSERT_EQ(statusOn(own, "kdut_reserveResources", uint64_t{1} << kCh), 0);
  ASSERT_EQ(statusOn(own, "measureUnit_arm", kCh), 0);
  const uint64_t live = kalsim::liveDriverBytes();
  for (uint32_t arm = 0; arm < kArms; ++arm) ASSERT_EQ(statusOn(own, "measureUnit_arm", kCh), 0) << arm;
  EXPECT_EQ(kalsim::liveDriverBytes(), live);

  side().clearLog();
  closeOwn(own);
  EXPECT_EQ(measureUnitResets(kCh), 1u);
  EXPECT_EQ(side().peek(at(kCh, 0x07)) & 1u, 0u) << "reset by the close";
}

// A kdut_cleanup runs the session's operations and empties its list in one
// step. A reservation and an arm that another thread of the session makes
// just as the run ends are then either run or kept for the close, never
// emptied away unrun, which would leave the unit armed after the session
// is gone. The arm comes the moment the cleanup first gives the list's lock
// back.
TEST_F(InstrumentRequestsEndToEndTest, AnArmAsACleanupEndsIsRunOrKeptForTheClose) {
  constexpr uint32_t kCh = 2;
  void* own = open();
  ASSERT_EQ(statusOn(own, "kdut_reserveResources", uint64_t{1} << kCh), 0);
  kdut::CleanupOperationComposite& list =
      static_cast<meridansharedsource::KernelSession*>(
          static_cast<vorlan_driver::nKIVAPAL000::tSession*>(own))->getCleanupOperationComposite();
  list.contains(nullptr);
  void* const listLock = kalsim::lastMutexAcquiredOnThisThread();
  ASSERT_NE(listLock, nullptr);

  bool cleaning = false;
  bool armed = false;
  kalsim::setMutexHook(listLock, [&](kalsim::MutexPoint point) {
    if (!cleaning || armed || point != kalsim::MutexPoint::kReleased) return;
    armed = true;
    EXPECT_EQ(statusOn(own, "kdut_reserveResources", uint64_t{1} << kCh), 0);
    EXPECT_EQ(statusOn(own, "measureUnit_arm", kCh), 0);
  });
  cleaning = true;
  EXPECT_EQ(statusOn(own, "kdut_cleanup"), 0);
  kalsim::setMutexHook(listLock, nullptr);
  ASSERT_TRUE(armed);
  EXPECT_NE(side().peek(at(kCh, 0x07)) & 1u, 0u) << "armed after the cleanup";

  closeOwn(own);
  EXPECT_EQ(side().peek(at(kCh, 0x07)) & 1u, 0u) << "reset by the close";
  void* other = open();
  EXPECT_EQ(statusOn(other, "kdut_reserveResources", uint64_t{1} << kCh), 0) << "released by the close";
}

// A reset of a unit beside an arm of the same session: whichever of the two
// reaches the hardware last, what the session leaves is undone at its close.
// The entry is held at most once, so a reset that took it out after its
// reset strobes would take out the entry of an arm that came between, and
// the unit would stay armed for the next session. The arm comes the moment
// the reset gives the unit's lock back after its hardware step.
TEST_F(InstrumentRequestsEndToEndTest, AnArmBesideAResetOfTheSameUnitIsUndoneAtTheClose) {
  constexpr uint32_t kCh = 3;
  void* own = open();
  ASSERT_EQ(statusOn(own, "kdut_reserveResources", uint64_t{1} << kCh), 0);
  ASSERT_EQ(statusOn(own, "measureUnit_arm", kCh), 0);
  vorlan_driver::MeasureUnitController& unit =
      *device().getHardwareOwner()->getIsolatedControllers()->measureUnitTable[kCh];
  nKIVAPALS100::tStatus probe;
  unit.cleanup(probe);
  ASSERT_EQ(probe.getCode(), 0);
  void* const unitLock = kalsim::lastMutexReleasedOnThisThread();
  ASSERT_NE(unitLock, nullptr);
  ASSERT_EQ(statusOn(own, "measureUnit_arm", kCh), 0);

  bool resetting = false;
  bool armed = false;
  kalsim::setMutexHook(unitLock, [&](kalsim::MutexPoint point) {
    if (!resetting || armed || point != kalsim::MutexPoint::kReleased) return;
    armed = true;
    EXPECT_EQ(statusOn(own, "measureUnit_arm", kCh), 0);
  });
  resetting = true;
  EXPECT_EQ(statusOn(own, "measureUnit_reset", kCh), 0);
  kalsim::setMutexHook(unitLock, nullptr);
  ASSERT_TRUE(armed);
  EXPECT_NE(side().peek(at(kCh, 0x07)) & 1u, 0u) << "armed after the reset";

  closeOwn(own);
  EXPECT_EQ(side().peek(at(kCh, 0x07)) & 1u, 0u) << "reset by the close";
}

TEST_F(InstrumentRequestsEndToEndTest, AnAlarmTheBoardRaisesIsReadBack) {
  ASSERT_EQ(statusOf("kdut_reserveResources", send("kdut_reserveResources", uint64_t{1} << 6)), 0);
  EXPECT_NE(side().peek(0x5C), 0u) << "start-up configured the alarm response";
  const Exchange quiet = send("basalt_getAlarmRaised", uint64_t{1} << 6, 0u);
  EXPECT_EQ(statusOf("basalt_getAlarmRaised", quiet), 0);
  EXPECT_EQ(quiet.get<uint8_t>(0), 0u);
  side().setReadView(at(6, 0x2E), 0x2);
  const Exchange raised = send("basalt_getAlarmRaised", uint64_t{1} << 6, 0u);
  EXPECT_EQ(statusOf("basalt_getAlarmRaised", raised), 0);
  EXPECT_EQ(raised.get<uint8_t>(0), 1u);
  EXPECT_EQ(statusOf("basalt_clearAlarm", send("basalt_clearAlarm", uint64_t{1} << 6, 0u)), 0);
  EXPECT_EQ(statusOf("basalt_maskAlarm", send("basalt_maskAlarm", uint64_t{1} << 6, 1u)), word(0xBFFA4300u));
}

TEST_F(InstrumentRequestsEndToEndTest, AHardwareErrorIsInjectedReadAndCleared) {
  constexpr uint32_t kCh = 9;
  ASSERT_EQ(statusOf("kdut_reserveResources", send("kdut_reserveResources", uint64_t{1} << kCh)), 0);
  simboard::ErrorManager& errors = board.nisoFpga().errorManager();
  errors.injectFault(simboard::ErrorManager::Set::kA, simboard::ErrorManager::Vector::kMain,
                     kCh * simboard::ErrorManager::kGroupWidth, true);
  const Exchange checked =
      send("hwCondition_checkBoardAndChannelBasedHardwareErrors", uint64_t{1} << kCh);
  EXPECT_LT(statusOf("hwCondition_checkBoardAndChannelBasedHardwareErrors", checked), 0);

  std::vector<uint32_t> setA(11, 0xA5A5A5A5u);
  std::vector<uint32_t> setB(11, 0xA5A5A5A5u);
  const Exchange read = send("vorlan_getHardwareErrors", address(setA.data()), address(setB.data()));
  EXPECT_EQ(statusOf("vorlan_getHardwareErrors", read), 0);
  EXPECT_EQ(read.get<uint8_t>(0), 1u);
  EXPECT_NE(setA, std::vector<uint32_t>(11, 0));
  EXPECT_EQ(setB, std::vector<uint32_t>(11, 0));

  EXPECT_EQ(statusOf("hwCondition_clearChannelBasedHardwareErrors",
                     send("hwCondition_clearChannelBasedHardwareErrors", uint64_t{1} << kCh)),
            0);
  EXPECT_EQ(statusOf("hwCondition_checkBoardAndChannelBasedHardwareErrors",
                     send("hwCondition_checkBoardAndChannelBasedHardwareErrors", uint64_t{1} << kCh)),
            0);
}

}  // namespace
}  // namespace requesttest
