/*
 * Drives a device through its PnP transitions, its request gate and its session handling, using a
 * subclass that logs each operation instead of touching hardware. The transition engine calls the
 * virtual operations, these append to a list under a mutex, and the tests compare the list with
 * the expected order. Gate tests pair acquireIOReference with releaseIOReference, often on helper
 * threads that block until a resume, an interruption or a removal lets them go. Session close and
 * removal wait for requests in flight, so a reference left unreleased would hang them. The last
 * tests cover the sync event and deferred calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"
#include "platform/device/tDevice.h"
#include "platform/device/tDeviceInterface.h"
#include "platform/device/tSession.h"
#include "platform/device/tSyncEvent.h"
#include "platform/status/tStatus.h"

using nKIVAPALS100::tStatus;
using vorlan_driver::nKIVAPAL000::tDevice;
using vorlan_driver::nKIVAPAL000::tDeviceCore;
using vorlan_driver::nKIVAPAL000::tDeviceInterface;
using vorlan_driver::nKIVAPAL000::tEventDescriptor;
using vorlan_driver::nKIVAPAL000::tProperty;
using vorlan_driver::nKIVAPAL000::tSession;
using vorlan_driver::nKIVAPAL000::tSuspendReason;
using vorlan_driver::nKIVAPAL000::tSyncEvent;

namespace {

// Also passed where an immediate refusal is expected: a gate that waited there would hang the test
// rather than end in a time-out.
constexpr uint32_t kForever = tDeviceCore::kWaitForever;
// Long enough for a thread that is about to block to have blocked.
constexpr auto kSettle = std::chrono::milliseconds(50);

// Records the operations the transition engine calls, in order.
class tRecordingDevice : public tDevice {
 public:
  explicit tRecordingDevice(tStatus& status) : tDevice(status) {}

  // Returns a copy made under the lock, so a test can compare it while another thread is still
  // logging.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  // A code other than 0 makes start report that failure through its status. It is read without a
  // lock, so set it before the transition begins.
  int64_t startCode = 0;
  // Lets a test see that a session was freed without touching the deleted object. It is atomic
  // because the close may run on another thread than the check.
  std::atomic<int> freedSessions{0};

  tSession* open(const tEventDescriptor&, tDeviceInterface* interface, tStatus& status) override {
    // The session is handed back even if its constructor left an error in the status. Its
    // counterpart is closeAndFreeSession, which deletes it.
    tSession* session = new tSession(interface, status);
    return session;
  }
  void closeAndFreeSession(const tEventDescriptor&, tSession* session) override {
    ++freedSessions;
    delete session;
  }
  void start(const tEventDescriptor&, tStatus& status) override {
    log("start");
    if (startCode != 0) vorlanSetCode(status, startCode);
  }
  void stop(const tEventDescriptor&) override { log("stop"); }
  bool suspendIOProcessing(const tEventDescriptor& descriptor, tSuspendReason reason, bool failIfBusy) override {
    // The base runs first because the log entry depends on its answer: reason 1 gives "suspend1"
    // when it succeeds and "suspend1-refused" when it does not. The gate really moves, as only the
    // logging is added.
    const bool suspended = tDevice::suspendIOProcessing(descriptor, reason, failIfBusy);
    log("suspend" + std::to_string(reason) + (suspended ? "" : "-refused"));
    return suspended;
  }
  void resumeIOProcessing(const tEventDescriptor& descriptor) override {
    // Logged before the base opens the gate, so the entry is already there when a released waiter
    // goes on.
    log("resume");
    tDevice::resumeIOProcessing(descriptor);
  }
  void suspendPower(const tEventDescriptor&) override { log("suspendPower"); }
  void restorePower(const tEventDescriptor&) override { log("restorePower"); }
  void prepareForRemoval(const tEventDescriptor& descriptor) override {
    log("prepareForRemoval");
    tDevice::prepareForRemoval(descriptor);
  }
  void refreshBusInformation(tStatus&) override {}
  void buildBusProperties() override {}
  tProperty** getBusProperties() override { return nullptr; }

 private:
  void log(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class DeviceCoreTest : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again to give each one a new device in NotStarted with an
  // empty log.
  void SetUp() override {
    kalsim::reset();
    device_.reset(new tRecordingDevice(status_));
    ASSERT_EQ(status_.getCode(), 0);
  }

  // Brings the device to Ready with its gate open, as start-up does.
  void makeReady() {
    tStatus status;
    ASSERT_TRUE(device_->changePnPState(none_, tDeviceCore::kPnPStateReady, vorlan_driver::nKIVAPAL000::kSuspendReasonAddDevice,
                                        false, status));
    // Reaching Ready from NotStarted calls only start and leaves the gate closed, so opening it is
    // a separate step. The log is then cleared, so that "start" and "resume" do not show up in
    // what a test compares.
    device_->resumeIOProcessing(none_);
    device_->clearCalls();
  }

  // Works whatever the state of the gate. The caller must give the session back through
  // closeSession, which frees it.
  tSession* openSession() {
    tStatus status;
    tSession* session = device_->openSession(none_, &interface_, status);
    EXPECT_EQ(status.getCode(), 0);
    return session;
  }

  // Until the transition engine, run by another thread, has made `calls`,
  // then as long again as a thread about to block needs to block: on a
  // loaded machine that thread may not have run at all after one pause.
  // False if it never gets there.
  bool settledAt(const std::vector<std::string>& calls) {
    // The deadline only bounds a failing run; a passing one leaves the loop as soon as the log
    // matches.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (device_->calls() != calls && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(kSettle);
    // Compared again after the pause, so an operation that came too early, such as a "stop" that
    // did not wait for the drain, makes this false.
    return device_->calls() == calls;
  }

  tStatus status_;
  std::unique_ptr<tRecordingDevice> device_;
  // A descriptor that names no session, for calls made on the device as a whole.
  tEventDescriptor none_;
  // Its device pointer is null, so the test that decodes a request builds its own interface around
  // device_.
  tDeviceInterface interface_{nullptr, "smu_vorlan"};
};

// One row of the transition table: walk the path, then request the target and compare the return
// value, the state and the log. The calls listed are those of the last transition alone.
struct PnPCase {
  const char* name;
  std::vector<uint32_t> path;  // states reached first, from NotStarted
  uint32_t target;
  uint32_t reason;
  bool failIfBusy;
  bool openSession;
  int64_t startCode;
  bool result;
  uint32_t finalState;
  std::vector<std::string> calls;
};

TEST_F(DeviceCoreTest, PnPTransitionsCallTheOperationsInOrder) {
  using D = tDeviceCore;
  // The order in the lists matters. I/O is suspended before the device is stopped or loses power,
  // and power is back before I/O resumes. A step already done is not repeated: stopping from
  // IOSuspended logs only "stop", and removing a device that never started logs neither a
  // suspension nor a stop.
  const PnPCase cases[] = {
      {"start", {}, D::kPnPStateReady, 0, false, false, 0, true, D::kPnPStateReady, {"start"}},
      {"start fails", {}, D::kPnPStateReady, 0, false, false, -52000, false, D::kPnPStateNotStarted, {"start"}},
      {"remove never started", {}, D::kPnPStateNotPresent, 1, false, false, 0, true, D::kPnPStateNotPresent,
       {"prepareForRemoval"}},
      {"remove ready", {D::kPnPStateReady}, D::kPnPStateNotPresent, 1, false, false, 0, true, D::kPnPStateNotPresent,
       {"suspend1", "stop", "prepareForRemoval"}},
      {"same state", {D::kPnPStateReady}, D::kPnPStateReady, 0, false, false, 0, true, D::kPnPStateReady, {}},
      {"suspend for reset", {D::kPnPStateReady}, D::kPnPStateIOSuspended, 2, false, false, 0, true,
       D::kPnPStateIOSuspended, {"suspend2"}},
      {"resume", {D::kPnPStateReady, D::kPnPStateIOSuspended}, D::kPnPStateReady, 2, false, false, 0, true,
       D::kPnPStateReady, {"resume"}},
      {"sleep", {D::kPnPStateReady}, D::kPnPStateSleep, 2, false, false, 0, true, D::kPnPStateSleep,
       {"suspend2", "suspendPower"}},
      {"wake", {D::kPnPStateReady, D::kPnPStateSleep}, D::kPnPStateReady, 2, false, false, 0, true, D::kPnPStateReady,
       {"restorePower", "resume"}},
      {"stop suspended", {D::kPnPStateReady, D::kPnPStateIOSuspended}, D::kPnPStateNotStarted, 2, false, false, 0, true,
       D::kPnPStateNotStarted, {"stop"}},
      {"busy refuses", {D::kPnPStateReady}, D::kPnPStateNotPresent, 1, true, true, 0, false, D::kPnPStateReady,
       {"suspend1-refused"}},
      {"not present is final", {D::kPnPStateNotPresent}, D::kPnPStateReady, 0, false, false, 0, false,
       D::kPnPStateNotPresent, {}},
  };
  for (const PnPCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own device, since NotPresent cannot be left again.
    SetUp();
    for (uint32_t state : c.path) {
      tStatus status;
      ASSERT_TRUE(device_->changePnPState(none_, state, tSuspendReason(2), false, status));
    }
    // In the busy row the open session alone makes the device busy; no request is in flight.
    tSession* session = c.openSession ? openSession() : nullptr;
    device_->clearCalls();
    // Set only after the path has been walked, so that the failure hits the transition under test
    // and not the start that leads up to it.
    device_->startCode = c.startCode;
    const uint32_t before = device_->getPnPState();

    tStatus status;
    EXPECT_EQ(device_->changePnPState(none_, c.target, tSuspendReason(c.reason), c.failIfBusy, status), c.result);
    EXPECT_EQ(device_->getPnPState(), c.finalState);
    EXPECT_EQ(device_->calls(), c.calls);
    // Holds for refusals as well: the busy and not-present rows return false but leave the status
    // at 0, so a caller has to look at the return value too.
    EXPECT_EQ(status.getCode(), c.startCode);
    // Rows without calls are left out because asking for the current state changes nothing, and
    // failed ones because the device stays where it was.
    if (!c.calls.empty() && c.result) {
      EXPECT_NE(device_->getPreviousPnPState(), c.finalState);
    }
    if (c.calls.empty()) {
      EXPECT_EQ(device_->getPnPState(), before);
    }
    if (session != nullptr) device_->closeSession(tEventDescriptor(session), session);
  }
}

TEST_F(DeviceCoreTest, PnPEngineRefusesBadEntry) {
  tStatus failed;
  // A status that already holds an error on entry must stop the engine before it calls anything,
  // and must come back unchanged.
  vorlanSetCode(failed, -52003);
  EXPECT_FALSE(device_->changePnPState(none_, tDeviceCore::kPnPStateReady, tSuspendReason(0), false, failed));
  EXPECT_EQ(failed.getCode(), -52003);

  tStatus unknownTarget;
  // The states run from 0 to 4, so 7 names none of them and is refused as an invalid argument.
  EXPECT_FALSE(device_->changePnPState(none_, 7, tSuspendReason(0), false, unknownTarget));
  EXPECT_EQ(unknownTarget.getCode(), -52005);

  EXPECT_TRUE(device_->calls().empty());
  EXPECT_EQ(device_->getPnPState(), tDeviceCore::kPnPStateNotStarted);
}

TEST_F(DeviceCoreTest, StateNames) {
  const char* const expected[] = {"kPnPStateNotStarted", "kPnPStateReady", "kPnPStateIOSuspended", "kPnPStateSleep",
                                  "kPnPStateNotPresent", "invalid"};
  // The position in the array is the numeric value of the state, so this also pins the numbering.
  // 5 is the first value past the last state.
  for (uint32_t state = 0; state < 6; ++state) EXPECT_STREQ(tDeviceCore::getPnPStateName(state), expected[state]);
  EXPECT_STREQ(tDeviceCore::getPnPStateName(0xFFFFFFFFu), "invalid");
}

TEST_F(DeviceCoreTest, ClosedGateRefusesAndLeavesCountsAlone) {
  tSession* session = openSession();
  ASSERT_EQ(device_->getGateState(), tDeviceCore::kGateClosed);
  tStatus status;
  EXPECT_FALSE(device_->acquireIOReference(session, status, kForever));
  EXPECT_EQ(status.getCode(), -52022);
  // A refused request must not stay counted, or a later drain would wait for a release that never
  // comes.
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
  EXPECT_EQ(session->getRequestsInFlight(), 0u);

  // A status that already failed is not admitted even at an open gate.
  makeReady();
  tStatus failed;
  vorlanSetCode(failed, -52005);
  EXPECT_FALSE(device_->acquireIOReference(session, failed, kForever));
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
  device_->closeSession(tEventDescriptor(session), session);
}

TEST_F(DeviceCoreTest, OpenGateCountsDeviceAndSession) {
  makeReady();
  tSession* session = openSession();
  tStatus status;
  ASSERT_TRUE(device_->acquireIOReference(session, status, kForever));
  // Without a session only the device counts the request, hence 2 on the device and 1 on the
  // session below.
  ASSERT_TRUE(device_->acquireIOReference(nullptr, status, kForever));
  EXPECT_EQ(device_->getRequestsInFlight(), 2u);
  EXPECT_EQ(session->getRequestsInFlight(), 1u);
  // Release with the same session pointer as the acquire; otherwise the session's count stays up
  // and closing it would wait.
  device_->releaseIOReference(session);
  device_->releaseIOReference(nullptr);
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
  EXPECT_EQ(session->getRequestsInFlight(), 0u);
  EXPECT_EQ(device_->getOpenSessions(), 1u);
  device_->closeSession(tEventDescriptor(session), session);
  EXPECT_EQ(device_->getOpenSessions(), 0u);
  EXPECT_EQ(device_->freedSessions.load(), 1);
}

TEST_F(DeviceCoreTest, SuspendingGateTimesOut) {
  for (uint32_t timeout : {0u, 5u}) {
    SetUp();
    makeReady();
    tSession* session = openSession();
    // A suspended gate makes requests wait where a closed one refuses them, so the code below is
    // the time-out -52007 and not -52022.
    ASSERT_TRUE(device_->suspendIOProcessing(none_, tSuspendReason(2), false));
    tStatus status;
    EXPECT_FALSE(device_->acquireIOReference(session, status, timeout));
    EXPECT_EQ(status.getCode(), -52007) << timeout;
    EXPECT_EQ(device_->getRequestsInFlight(), 0u);
    EXPECT_EQ(session->getRequestsInFlight(), 0u);
    device_->closeSession(tEventDescriptor(session), session);
  }
}

TEST_F(DeviceCoreTest, InterruptedWaiterLeavesTheGate) {
  makeReady();
  ASSERT_TRUE(device_->suspendIOProcessing(none_, tSuspendReason(2), false));
  std::atomic<void*> waiter{nullptr};
  // A plain variable is enough: it is read only after the join, which orders the thread's write
  // before the read.
  int64_t code = 0;
  std::thread request([&] {
    // Publishes the thread's handle so that the main thread knows whom to interrupt; the main
    // thread spins until it is set.
    waiter = nKIVKAL100_getThreadHandle();
    tStatus status;
    EXPECT_FALSE(device_->acquireIOReference(nullptr, status, kForever));
    code = status.getCode();
  });
  while (waiter.load() == nullptr) std::this_thread::yield();
  std::this_thread::sleep_for(kSettle);
  kalsim::interruptThread(waiter.load());
  request.join();
  EXPECT_EQ(code, -52025);
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);

  // The gate works on after an interrupted wait.
  device_->resumeIOProcessing(none_);
  tStatus status;
  // With timeout 0 the request gets in only if the gate is open already, so this shows that the
  // resume took full effect.
  EXPECT_TRUE(device_->acquireIOReference(nullptr, status, 0));
  device_->releaseIOReference(nullptr);
}

TEST_F(DeviceCoreTest, ThreeWaitersAreAdmittedAfterOneResume) {
  makeReady();
  ASSERT_TRUE(device_->suspendIOProcessing(none_, tSuspendReason(2), false));
  std::atomic<int> admitted{0};
  std::vector<std::thread> requests;
  for (int i = 0; i < 3; ++i) {
    requests.emplace_back([&] {
      tStatus status;
      if (device_->acquireIOReference(nullptr, status, kForever)) ++admitted;
    });
  }
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(admitted.load(), 0);
  // Requests held at the gate do not count as in flight, so a drain does not wait for them.
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);

  // One resume has to wake all three. Were only one waiter let through, the joins below would
  // never return.
  device_->resumeIOProcessing(none_);
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(admitted.load(), 3);
  EXPECT_EQ(device_->getRequestsInFlight(), 3u);
  // The admitted threads have ended by now; a reference belongs to the device and may be released
  // from another thread.
  for (int i = 0; i < 3; ++i) device_->releaseIOReference(nullptr);
}

TEST_F(DeviceCoreTest, RemovalRefusesEveryWaiter) {
  makeReady();
  ASSERT_TRUE(device_->suspendIOProcessing(none_, tSuspendReason(2), false));
  // Each thread writes only its own element, and the vector is read after the joins, so no lock is
  // needed.
  std::vector<int64_t> codes(3, 0);
  std::vector<std::thread> requests;
  for (int i = 0; i < 3; ++i) {
    requests.emplace_back([&, i] {
      tStatus status;
      EXPECT_FALSE(device_->acquireIOReference(nullptr, status, kForever));
      codes[i] = status.getCode();
    });
  }
  std::this_thread::sleep_for(kSettle);
  // Called directly, without the transition engine. It closes the suspended gate, which turns
  // waiting requests into refused ones.
  device_->prepareForRemoval(none_);
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(codes, std::vector<int64_t>(3, -52022));
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
}

TEST_F(DeviceCoreTest, RemoveWaitsForTheRequestInFlightBeforeStop) {
  makeReady();
  tStatus status;
  ASSERT_TRUE(device_->acquireIOReference(nullptr, status, kForever));
  std::atomic<bool> removed{false};
  // Needs its own thread, as the transition blocks until the request held above is released.
  std::thread remove([&] {
    tStatus removeStatus;
    device_->changePnPState(none_, tDeviceCore::kPnPStateNotPresent, tSuspendReason(1), false, removeStatus);
    removed = true;
  });
  // The log standing still at "suspend1" shows that the engine is waiting for the drain and has
  // not gone on to "stop".
  EXPECT_TRUE(settledAt({"suspend1"}));
  EXPECT_FALSE(removed.load());

  device_->releaseIOReference(nullptr);
  remove.join();
  EXPECT_EQ(device_->calls(), (std::vector<std::string>{"suspend1", "stop", "prepareForRemoval"}));
  EXPECT_EQ(device_->getPnPState(), tDeviceCore::kPnPStateNotPresent);
}

// A reset holds its own request in flight while it suspends and resumes I/O;
// a removal that began meanwhile waits for that request. Whatever the reset
// does to the gate in that time, the gate stays closed.
TEST_F(DeviceCoreTest, NothingOpensTheGateOnceRemovalIsUnderWay) {
  makeReady();
  tStatus status;
  // Plays the part of the reset's own request and keeps the removal waiting until the end of the
  // test.
  ASSERT_TRUE(device_->acquireIOReference(nullptr, status, kForever));
  std::thread remove([&] {
    tStatus removeStatus;
    device_->changePnPState(none_, tDeviceCore::kPnPStateNotPresent, tSuspendReason(1), false, removeStatus);
  });
  // FAIL returns from the test, and destroying a thread that can still be joined ends the program.
  // So the reference is released and the removal joined first.
  if (!settledAt({"suspend1"})) {
    device_->releaseIOReference(nullptr);
    remove.join();
    FAIL() << "the removal never suspended the device";
  }

  // The suspension reports success although the gate stays closed. Moving it to suspended would
  // let new requests queue up instead of being refused.
  ASSERT_TRUE(device_->suspendIOProcessing(none_, vorlan_driver::nKIVAPAL000::kSuspendReasonReset, false));
  EXPECT_EQ(device_->getGateState(), tDeviceCore::kGateClosed) << "a suspension for reset";
  device_->resumeIOProcessing(none_);
  EXPECT_EQ(device_->getGateState(), tDeviceCore::kGateClosed) << "a resume";
  tStatus late;
  // If the request does get in it must be released at once, or the removal would wait for it and
  // the join below would hang.
  if (device_->acquireIOReference(nullptr, late, kForever)) {
    ADD_FAILURE() << "a request entered the gate of a device being removed";
    device_->releaseIOReference(nullptr);
  }
  EXPECT_EQ(late.getCode(), -52022);

  device_->releaseIOReference(nullptr);
  remove.join();
  EXPECT_EQ(device_->getPnPState(), tDeviceCore::kPnPStateNotPresent);
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
}

TEST_F(DeviceCoreTest, CloseSessionWaitsForBothRequests) {
  makeReady();
  tSession* session = openSession();
  tStatus status;
  ASSERT_TRUE(device_->acquireIOReference(session, status, kForever));
  ASSERT_TRUE(device_->acquireIOReference(session, status, kForever));

  const tEventDescriptor descriptor(session);
  // Marks the session as closing while its two requests are still in flight; it does not wait for
  // them.
  device_->cancelSessionIO(descriptor);
  EXPECT_TRUE(session->isClosing());
  std::thread close([&] { device_->closeSession(descriptor, session); });
  std::this_thread::sleep_for(kSettle);
  // One of two requests is still in flight after this, so the session must outlive the pause that
  // follows.
  device_->releaseIOReference(session);
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(device_->freedSessions.load(), 0);
  EXPECT_EQ(device_->getOpenSessions(), 1u);

  // The last release lets the closing thread free the session, so the pointer must not be used
  // from here on.
  device_->releaseIOReference(session);
  close.join();
  EXPECT_EQ(device_->freedSessions.load(), 1);
  EXPECT_EQ(device_->getOpenSessions(), 0u);
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
}

// Requests come and go on four threads while drains run over and over: a
// last release often signals a drain event nobody waits on, and must still
// wake the drain that does wait. A lost wake-up shows as a drain that times
// out. A drain that ends must also leave no request inside the gate, and
// none may pass it before the resume. The device's own count cannot show
// that here: a request that read the gate open just before the suspension
// counts itself in and backs out once it sees the gate changed, so the count
// may read 1 for a moment after a drain although nothing got in. What the
// workers record themselves between admission and release can.
TEST_F(DeviceCoreTest, EveryDrainEndsWhileRequestsComeAndGo) {
  // Lets the drain timeout below run in real time, as the workers are real threads.
  kalsim::useRealClock();
  makeReady();
  tSession* session = openSession();
  std::atomic<bool> stop{false};
  std::atomic<bool> drained{false};
  std::atomic<uint64_t> served{0};
  std::atomic<uint32_t> inside{0};
  std::atomic<uint32_t> admittedWhileDrained{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      // Workers 0 and 2 share the session and 1 and 3 use none, so releases with and without a
      // session are mixed.
      tSession* own = (w % 2 == 0) ? session : nullptr;
      while (!stop) {
        tStatus status;
        if (device_->acquireIOReference(own, status, kForever)) {
          // Raised after admission and lowered before the release, so it is above 0 only while a
          // worker holds a reference. A drain that ended properly must therefore find it at 0.
          ++inside;
          if (drained) ++admittedWhileDrained;
          --inside;
          device_->releaseIOReference(own);
          ++served;
        }
      }
    });
  }
  // Each round first waits until four more requests per round have been served, for example 40
  // before round 10, so that the drains meet live traffic.
  for (int round = 0; round < 200; ++round) {
    while (served.load() < static_cast<uint64_t>(round) * 4) std::this_thread::yield();
    device_->suspendIOProcessing(none_, vorlan_driver::nKIVAPAL000::kSuspendReasonReset, false);
    tStatus drainStatus;
    device_->waitForIODrain(false, drainStatus, 2000);
    if (drainStatus.getCode() != 0) {
      // Open the gate so the workers can see the stop and be joined.
      ADD_FAILURE() << "drain " << round << " ended with " << drainStatus.getCode() << ", "
                    << device_->getRequestsInFlight() << " in flight";
      device_->resumeIOProcessing(none_);
      break;
    }
    // True only between the end of the drain and the resume. It has to be cleared before the gate
    // opens, or rightful admissions would be counted as violations.
    drained = true;
    EXPECT_EQ(inside.load(), 0u) << round;
    drained = false;
    device_->resumeIOProcessing(none_);
  }
  // The gate is open on both ways out of the loop, so a worker blocked at it gets in, finishes and
  // sees the stop.
  stop = true;
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(admittedWhileDrained.load(), 0u);
  EXPECT_EQ(device_->getRequestsInFlight(), 0u);
  // Only after the joins, since two of the workers use this session.
  device_->closeSession(tEventDescriptor(session), session);
  EXPECT_EQ(device_->getOpenSessions(), 0u);
}

TEST_F(DeviceCoreTest, BaseOperationsAreNotSupported) {
  tDevice& base = *device_;
  tStatus openStatus;
  // The qualified name bypasses the override in tRecordingDevice and runs the base version.
  EXPECT_EQ(base.tDeviceCore::open(none_, &interface_, openStatus), nullptr);
  EXPECT_EQ(openStatus.getCode(), -52002);

  // The interface's own decoder hands unknown requests to the device.
  tDeviceInterface generic(device_.get(), "generic");
  tStatus ioStatus;
  EXPECT_EQ(generic.decodeIOControl(none_, 0x1234, 0, 0, 0, 0, ioStatus), 0u);
  EXPECT_EQ(ioStatus.getCode(), -52002);
}

TEST_F(DeviceCoreTest, SpinLockFailureIsReportedAndNothingLeaks) {
  // Fails the first, second and third lock in turn, so that construction is cut short at each
  // point and the locks made before it must be given back.
  for (uint32_t nth = 1; nth <= 3; ++nth) {
    kalsim::reset();
    // The fixture's device is alive as well, so the count is compared with a baseline and not with
    // zero.
    const uint64_t live = kalsim::liveSpinLocks();
    kalsim::failSpinLockCreation(nth);
    tStatus status;
    { tRecordingDevice device(status); }
    EXPECT_EQ(status.getCode(), -52000) << nth;
    EXPECT_EQ(kalsim::liveSpinLocks(), live) << nth;
  }
}

TEST(SyncEventTest, TimedWaitExpiresWithTimeOut) {
  kalsim::reset();
  tStatus status;
  tSyncEvent event(true, status);
  event.wait(false, 0, status);  // consumes the initial signal
  ASSERT_EQ(status.getCode(), 0);
  // The first wait used up the signal, so this one runs into its timeout. An event that stayed
  // signalled would leave the status at 0.
  event.wait(false, 5, status);
  EXPECT_EQ(status.getCode(), -52007);

  // A signal given while nobody waits is kept for the next waiter.
  tStatus next;
  event.signal();
  event.wait(false, 0, next);
  EXPECT_EQ(next.getCode(), 0);
}

// Stands in for a driver object whose layer handle follows one leading pointer. scheduleDPC finds
// the handle by that position, so the first two fields must keep their order.
struct tDeferredCall {
  void* vtableStandIn;
  void* handle;
  int runs;
};

TEST(DeviceScheduleDPC, QueuesTheObjectOnItsLayerHandle) {
  kalsim::reset();
  tDeferredCall call{nullptr, nullptr, 0};
  call.handle = nKIVKAL100_createDPC([](void* object) { ++static_cast<tDeferredCall*>(object)->runs; });
  tDevice::scheduleDPC(&call);
  // Scheduling again while the call is still queued adds nothing: one call is pending and it runs
  // once.
  tDevice::scheduleDPC(&call);
  EXPECT_EQ(kalsim::pendingDPCs(), 1u);
  EXPECT_EQ(call.runs, 0);
  EXPECT_EQ(kalsim::runPendingDPCs(), 1u);
  EXPECT_EQ(call.runs, 1);
  nKIVKAL100_destroyDPC(call.handle);
}

}  // namespace
