/*
 * Exercises the device template over a simulated board: resets to different set-up levels, stop,
 * sleep and I/O suspension, and the gate that orders requests against a reset. A typical test
 * starts the fixture's device, opens sessions, issues a reset or a state change, then compares the
 * returned code with the level, hardware owner and tracker left behind. Sessions opened before
 * another session's reset, or before a stop or sleep, are expected to turn invalid, so the order
 * of opens and resets matters throughout. The last test replaces the fixture's device with a
 * minimal subclass whose set-up touches no hardware.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceDMA.h"
#include "platform/cppRuntime/cppNewDelete.h"
#include "tests/framework/QuillDeviceFixture.h"

namespace quilltest {
namespace {

using vorlan_driver::nKIVAPAL000::kSuspendReasonRemove;

class DeviceTemplateTest : public QuillDeviceTest {
 protected:
  // Walks the device's property array up to its null terminator, so an entry appended twice by a
  // restart raises the count.
  uint64_t propertyCount() {
    uint64_t count = 0;
    for (auto** p = device->getDeviceProperties(); *p != nullptr; ++p) ++count;
    return count;
  }
  // Passes the remove reason for every move, even those back to ready, and drops the status;
  // callers have only the returned bool to check.
  bool moveTo(uint32_t state) {
    tStatus status;
    return device->changePnPState(tEventDescriptor(), state, kSuspendReasonRemove, false, status);
  }
};

TEST_F(DeviceTemplateTest, AResetToZeroTearsDownUntilAResetToTwentyBuildsAgain) {
  startDevice();
  KernelSession* requester = open();
  // Stopping below level 20 is reported as kSetupStopped even when the stop was asked for, so this
  // code means success here.
  EXPECT_EQ(reset(requester, 0), kSetupStopped);
  EXPECT_EQ(level(), 0u);
  EXPECT_EQ(device->getHardwareOwner(), nullptr);
  EXPECT_EQ(device->getSetupTracker().getSetupStatus().getCode(), kSetupStopped);

  KernelSession* next = open();
  ASSERT_NE(next, nullptr) << "an open needs no setup";
  // The second argument is the level the request needs. At level 0 a request needing 0 passes,
  // while one needing 1 gets the stop code the tracker still holds.
  EXPECT_EQ(request(next, 0), 0);
  EXPECT_EQ(request(next, 1), kSetupStopped);
  EXPECT_EQ(reset(next, 20), kFullStartCode);
  EXPECT_EQ(level(), kTopLevel);
  EXPECT_NE(device->getHardwareOwner(), nullptr);
  close(next);
  close(requester);
}

TEST_F(DeviceTemplateTest, ResetOutcomesByTargetAndRecord) {
  startDevice();
  alignas(8) uint8_t record[96] = {};
  alignas(8) uint8_t unreadable[96] = {};
  vorlan_driver_codegen::CustomResetParameters oversized{};
  // This count is 2^32 and the word count below is 2^33: the low 32 bits of both are zero, so a
  // set-up that cut them to 32 bits would see an empty package and accept it.
  oversized.packageIdCount = 0x100000000ull;
  vorlan_driver_codegen::CustomResetParameters oversizedWords{};
  oversizedWords.packageWordCount = uint64_t{1} << 33;
  kalsim::markUserRangeBad(unreadable, sizeof unreadable);
  enum class Line { kNone, kRecordFields, kRecordPackage };
  struct Case {
    const char* what;
    uint32_t target;
    const void* record;
    int64_t code;
    uint32_t level;
    bool owner;
    // The target after clamping, which is kept even if set-up never reaches it: the unreadable
    // record ends at level 0 with 20 tracked, and a request for 25 also tracks 20.
    uint32_t trackedTarget;
    // What the reset writes about the board: nothing, or the record's own
    // stop at level 0, naming what of it the setup could not begin with
    // (never the board's stop: the start-up took no step).
    Line line;
  };
  // The highest target that is a stop.
  const uint32_t kPartial = kTopLevel < 20 ? kTopLevel : 19;
  // Levels are unsigned: every target above full is clamped to full, the
  // ones with the top bit set included.
  const Case cases[] = {
      {"full, no record", 20, nullptr, kFullStartCode, kTopLevel, true, 20, Line::kNone},
      {"full, readable record", 20, record, kFullStartCode, kTopLevel, true, 20, Line::kNone},
      {"partial", kPartial, nullptr, kSetupStopped, kPartial, true, kPartial, Line::kNone},
      {"unreadable record", 20, unreadable, -52005, 0, false, 20, Line::kRecordFields},
      {"package count beyond 32 bits", 20, &oversized, -52003, 0, false, 20, Line::kRecordPackage},
      {"package word count beyond 32 bits", 20, &oversizedWords, -52003, 0, false, 20, Line::kRecordPackage},
      {"nothing", 0, nullptr, kSetupStopped, 0, false, 0, Line::kNone},
      {"above full", 25, nullptr, kFullStartCode, kTopLevel, true, 20, Line::kNone},
      {"top bit set", 0x80000000u, nullptr, kFullStartCode, kTopLevel, true, 20, Line::kNone},
      {"largest", 0xFFFFFFFFu, nullptr, kFullStartCode, kTopLevel, true, 20, Line::kNone},
  };
  // The rows share one device, so each reset starts from what the row before left: "above full"
  // has to rebuild from the level 0 that "nothing" leaves. A new session per row keeps the
  // previous row's reset from invalidating the requester.
  for (const Case& c : cases) {
    KernelSession* session = open();
    kalsim::clearPrintedLines();
    EXPECT_EQ(reset(session, c.target, c.record), c.code) << c.what;
    EXPECT_EQ(level(), c.level) << c.what;
    EXPECT_EQ(device->getHardwareOwner() != nullptr, c.owner) << c.what;
    EXPECT_EQ(device->getSetupTracker().getTargetLevel(), c.trackedTarget) << c.what;
    std::vector<std::string> lines;
    for (const std::string& printed : kalsim::printedLines()) {
      // Other printed output is ignored; only lines about a board are compared.
      if (printed.rfind("board ", 0) == 0) lines.push_back(printed);
    }
    std::vector<std::string> expected;
    if (c.line != Line::kNone) {
      expected.push_back(std::string("board 0000:01:00.0: the caller's reset record stopped the start-up at level 0 "
                                     "of 20 in its ") +
                         (c.line == Line::kRecordFields ? "fields" : "subroutine package") + " (status " +
                         std::to_string(c.code) + ")\n");
    }
    // Below a full build, a start-up to the top stops and says so.
    if (c.line != Line::kNone || kTopLevel == vorlan_shared::SetupLevel::kFull) {
      // Comparing whole lists also catches an extra or repeated line. Rows with Line::kNone expect
      // an empty list, and are compared only in a full build.
      EXPECT_EQ(lines, expected) << c.what << ": a refused record is no board failing its start-up";
    }
    close(session);
  }
}

TEST_F(DeviceTemplateTest, ASetupFailureDuringResetIsTheRequestsAndTheDeviceStaysWhereItGot) {
  startDevice();
  // Raised after the start, so the device's first set-up passes and only the reset's set-up meets
  // the limit.
  board.setOldestCompatibleBoardRevision(7);
  KernelSession* session = open();
  EXPECT_EQ(reset(session, 15), vorlan_driver::statusCodes::fromWord(0xBFFA902Cu));
  // The device had been started already, so level 2 shows that the reset tore it down, rebuilt it
  // as far as the failing step and did not roll back to 0.
  EXPECT_EQ(level(), 2u);
  close(session);
}

TEST_F(DeviceTemplateTest, AnInvalidatedSessionCannotReset) {
  startDevice();
  KernelSession* old = open();
  KernelSession* requester = open();
  ASSERT_EQ(reset(requester, 20), kFullStartCode);
  QuillHelper* owner = device->getHardwareOwner();
  // Read after the valid reset, so a change can come only from the stale session's attempt. That
  // attempt targets 0, which would clear the owner and the level if it were admitted.
  const uint32_t resets = device->getResetCount();
  EXPECT_EQ(reset(old, 0), kInvalidated);
  EXPECT_EQ(device->getResetCount(), resets);
  EXPECT_EQ(device->getHardwareOwner(), owner);
  EXPECT_EQ(level(), kTopLevel);
  close(old);
  close(requester);
}

TEST_F(DeviceTemplateTest, StopStartAndSleepRebuildWithoutDuplicatesAndInvalidateSessions) {
  startDevice();
  EXPECT_EQ(propertyCount(), 4u) << "serial number, model, maker and slot";
  KernelSession* session = open();
  ASSERT_TRUE(moveTo(tDeviceCore::kPnPStateNotStarted));
  EXPECT_EQ(device->getHardwareOwner(), nullptr);
  ASSERT_TRUE(moveTo(tDeviceCore::kPnPStateReady));
  EXPECT_EQ(propertyCount(), 4u) << "start empties the list first";
  EXPECT_EQ(request(session, 0), kInvalidated) << "a stop invalidates";
  close(session);

  // The stop invalidated the earlier session, so the sleep case needs a new one to show that sleep
  // invalidates as well.
  session = open();
  ASSERT_TRUE(moveTo(tDeviceCore::kPnPStateSleep));
  EXPECT_EQ(device->getHardwareOwner(), nullptr);
  ASSERT_TRUE(moveTo(tDeviceCore::kPnPStateReady));
  EXPECT_EQ(level(), kTopLevel) << "restoring power sets up again";
  EXPECT_NE(device->getHardwareOwner(), nullptr);
  EXPECT_EQ(request(session, 0), kInvalidated);
  close(session);
}

// A move to I/O suspended and straight back to ready keeps the hardware
// owner and its DMA side. The suspension wakes the DMA waits with the reset
// code, and so ends every wait that begins while it lasts; once I/O resumes,
// a wait waits again: here it meets its time-out on the virtual clock.
TEST_F(DeviceTemplateTest, DmaWaitsEndWithTheResetCodeOnlyWhileIOIsSuspended) {
  if (kTopLevel < vorlan_shared::SetupLevel::kFull) GTEST_SKIP() << "the DMA requests need a fully set-up device";
  constexpr uint32_t kDmaChannel = 5;  // commands to instrument channel 2
  constexpr uint32_t kBytes = 64;
  constexpr uint32_t kTimeoutMilliseconds = 50;
  constexpr int64_t kDeviceReset = vorlan_driver::DeviceDMA::kDeviceReset;
  startDevice();
  KernelSession* session = open();
  // The mask selects instrument channel 2, the one that DMA channel 5 feeds, for the session the
  // later requests name.
  ASSERT_EQ(reserve(session, 1u << 2), 0);
  QuillHelper* owner = device->getHardwareOwner();
  ASSERT_NE(owner, nullptr);
  struct Outcome {
    int64_t code;
    bool timedOut;
  };
  // Nothing moves on the stopped channel, so only a code or the time-out
  // ends the wait.
  auto request = [&] {
    tStatus status;
    // Starts at zero so that a wait which ends without writing the flag reads as not timed out.
    uint8_t timedOut = 0;
    device->tarnTools_waitUntilBytesTransferred(tEventDescriptor(session), kDmaChannel, 0, kBytes,
                                                kTimeoutMilliseconds, &timedOut, status);
    return Outcome{status.getCode(), timedOut != 0};
  };
  // The gate refuses requests while I/O is suspended; one that passed it
  // just before reaches the DMA side like this.
  auto passedBeforeTheSuspension = [&] {
    tStatus status;
    uint8_t timedOut = 0;
    // Called on the owner directly, bypassing the device's gate. The pointer was taken before the
    // suspension, so this relies on the suspension keeping the owner alive.
    owner->getDeviceDma()->waitUntilBytesTransferred(kDmaChannel, 0, kBytes, kTimeoutMilliseconds, &timedOut,
                                                     status);
    return Outcome{status.getCode(), timedOut != 0};
  };

  Outcome before = request();
  // A time-out is reported through the flag with code 0, not as an error code.
  EXPECT_EQ(before.code, 0);
  EXPECT_TRUE(before.timedOut);

  ASSERT_TRUE(moveTo(tDeviceCore::kPnPStateIOSuspended));
  Outcome suspended = passedBeforeTheSuspension();
  EXPECT_EQ(suspended.code, kDeviceReset);
  EXPECT_FALSE(suspended.timedOut);

  ASSERT_TRUE(moveTo(tDeviceCore::kPnPStateReady));
  // With a rebuilt owner, the next wait would run on a new DMA side and prove nothing about the
  // resumption ending the reset code.
  ASSERT_EQ(device->getHardwareOwner(), owner) << "resumed, not set up again";
  Outcome resumed = request();
  EXPECT_EQ(resumed.code, 0) << "the suspension that released the waits is over";
  EXPECT_TRUE(resumed.timedOut);
  close(session);
}

TEST_F(DeviceTemplateTest, AResetWaitsForRequestsInFlightAndLateArrivalsWaitForIt) {
  startDevice();
  // Real threads block on one another here, so the test leaves the virtual clock.
  kalsim::useRealClock();
  KernelSession* old = open();
  KernelSession* requester = open();

  std::promise<void> finishOldRequest;
  std::atomic<bool> oldEntered{false};
  std::thread inFlight([&] {
    tStatus status;
    // The gate object counts as a request in flight until the lambda returns, which the promise
    // delays.
    tRequestGate gate(device, old, &device->getSetupTracker(), 20, status);
    // Set only once the gate is held; set earlier, it could let the reset start with nothing in
    // flight to wait for.
    oldEntered = true;
    finishOldRequest.get_future().wait();
  });
  while (!oldEntered) std::this_thread::yield();

  std::atomic<bool> resetDone{false};
  int64_t resetCode = 1;
  std::thread resetter([&] {
    resetCode = reset(requester, 20);
    resetDone = true;
  });
  while (device->getGateState() != tDeviceCore::kGateSuspending) std::this_thread::yield();

  // Started only after the gate is seen suspending. Before that, this request on the old session
  // could be admitted and succeed instead of waiting.
  std::atomic<bool> lateDone{false};
  int64_t lateCode = 1;
  std::thread late([&] {
    lateCode = request(old, 0);
    lateDone = true;
  });
  KernelSession* opened = nullptr;
  // Starts nonzero because success is 0, so an open that never reports its code cannot pass.
  int64_t openCode = 1;
  std::thread opener([&] { opened = open(&openCode); });

  EXPECT_FALSE(resetDone) << "the old request is still in flight";
  EXPECT_FALSE(lateDone) << "nothing passes a suspending gate";
  // Must come before the joins: the reset waits for the old request, and the late request and the
  // open wait for the reset, so joining first would deadlock.
  finishOldRequest.set_value();
  inFlight.join();
  resetter.join();
  late.join();
  opener.join();

  EXPECT_EQ(resetCode, kFullStartCode);
  EXPECT_EQ(lateCode, kInvalidated) << "admitted after the reset, checked against it";
  EXPECT_EQ(openCode, 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(request(opened, kTopLevel), 0) << "an open that waited through the reset is valid";
  close(opened);
  close(old);
  close(requester);
}

// The template with nothing but what it needs of a device class, so its own
// defaults show.
class PlainDevice : public kdut::Device<vorlan_driver::nKIVAPAL000::tPCIDevice, vorlan_shared::SetupLevel,
                                        KernelSession, vorlan_driver_codegen::CustomResetParameters> {
 public:
  // The interface is a member, so the address appended here stays valid for as long as the device
  // does.
  PlainDevice(const vorlan_driver::nKIVAPAL000::tPCIDescription& description, tStatus& status)
      : Device(description, 0, status), interface(this, "plain"), manager(-1, -2, status) {
    appendDeviceInterface(&interface, status);
  }
  vorlan_driver::nKIVAPAL000::tDeviceInterface interface;

 protected:
  void setup(const tEventDescriptor&, const vorlan_driver_codegen::CustomResetParameters*,
             kdut::SetupTracker<vorlan_shared::SetupLevel>& tracker) override {
    // Climbs through all twenty levels in order, ignoring the record and any lower target, so a
    // start ends at level 20.
    for (uint32_t level = 1; level <= 20; ++level) tracker.advanceTo(level);
  }
  void onStart() override {}
  void teardown() override {}
  KernelSession* createSession(const tEventDescriptor&, tDeviceInterface* opened, tStatus& status) override {
    // The session is tied to the device's reset counter and points at its reservation manager, so
    // it must be destroyed before the device.
    return kivNew(status) KernelSession(opened, getResetCounter(), -3, &manager, nullptr, 4, status);
  }
  void destroySession(const tEventDescriptor&, KernelSession* session) override { delete session; }
  void collectProperties(tStatus&) override {}

 private:
  kdut::ResourceReservationManager manager;
};

TEST(DeviceTemplateDefaults, ABusySuspensionIsVetoedOnlyWhenAskedToBe) {
  // No fixture runs for this test, so it clears the simulated kernel itself before adding a PCI
  // function.
  kalsim::reset();
  tStatus status;
  PlainDevice device(pcitest::describe(kalsim::addPciFunction()), status);
  const tEventDescriptor none;
  device.changePnPState(none, tDeviceCore::kPnPStateReady, vorlan_driver::nKIVAPAL000::kSuspendReasonAddDevice,
                        false, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(device.getSetupTracker().getCurrentLevel(), 20u);
  EXPECT_TRUE(device.suspendIOProcessing(none, kSuspendReasonRemove, true)) << "nobody is open";
  // An open waits while the gate is suspending, and this single thread is the one that would have
  // to resume it, so the gate is reopened before the open below.
  device.resumeIOProcessing(none);

  vorlan_driver::nKIVAPAL000::tSession* session = device.openSession(none, &device.interface, status);
  ASSERT_NE(session, nullptr);
  // The last argument asks for a veto when a session is open. A vetoed suspension leaves the gate
  // open, so no resume is needed before the next attempt.
  EXPECT_FALSE(device.suspendIOProcessing(none, kSuspendReasonRemove, true));
  EXPECT_EQ(device.getGateState(), tDeviceCore::kGateOpen);
  // Without the veto the same open session does not prevent the suspension; being open is not the
  // same as having a request in flight.
  EXPECT_TRUE(device.suspendIOProcessing(none, vorlan_driver::nKIVAPAL000::kSuspendReasonReset, false));
  EXPECT_EQ(device.getGateState(), tDeviceCore::kGateSuspending);
  device.resumeIOProcessing(none);
  EXPECT_EQ(device.getGateState(), tDeviceCore::kGateOpen);

  const tEventDescriptor named(session);
  // The session's I/O is cancelled before it is closed, and both happen before the device leaves
  // and is destroyed at the end of the scope.
  device.cancelSessionIO(named);
  device.closeSession(named, session);
  device.changePnPState(none, tDeviceCore::kPnPStateNotPresent, kSuspendReasonRemove, false, status);
}

}  // namespace
}  // namespace quilltest
