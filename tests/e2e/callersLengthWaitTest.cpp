// A request that waits for as long as its caller asked (a subroutine run on
// a channel that never acknowledges, with the longest acknowledgement
// time-out the request carries: 71.6 minutes) must not hold what comes
// after it: a removal of the device and a reset from another session each
// suspend I/O and wait for the requests in flight, so each must end the
// wait at once, with the reset code; a signal to the caller's thread ends it
// with -52025. On the real clock, as the threads really wait for each other.
//
// Bounded: an execution the ending has not ended within the guard (seconds;
// a removal or a reset without it takes milliseconds to reach its drain)
// fails the case, and the channel is then made to acknowledge, which lets
// every thread finish.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/layerObjects.h"

namespace requesttest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kChannel = 2;
constexpr uint32_t kCallersLongest = 0xFFFFFFFFu;  // microseconds
constexpr int32_t kWaitInterrupted = -52025;
constexpr auto kAsleepGuard = std::chrono::seconds(5);
constexpr auto kHeldGuard = std::chrono::seconds(10);

enum class Ending { kRemoval, kReset, kSignal };

class CallersLengthWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kTopLevel < 20) GTEST_SKIP() << "subroutine runs need a fully set-up device";
  }
  void TearDown() override { kalsim::useVirtualClock(); }

  template <typename Fill>
  std::pair<int32_t, int32_t> send(void* on, const char* name, Fill fill, std::vector<uint8_t>* out = nullptr) {
    return sendHostRecords(driver->host, on, name, fill, out);
  }
  void* open() {
    void* opened = nullptr;
    EXPECT_EQ(driver->host.open(kMainInterface, &opened), 0);
    return opened;
  }
  simboard::InterruptGenerator& interrupts() { return driver->board.nisoFpga().isolatedSide().interruptGenerator(); }

  // The first subroutine of the installed package.
  uint32_t firstSubroutine(void* on) {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> addresses;
    {
      kalsim::HostAllocations test;
      ids.assign(512, 0);
      addresses.assign(512, 0);
    }
    std::vector<uint8_t> counted;
    EXPECT_EQ(send(on, "harrow_getNumSubroutines", [](auto&) {}, &counted), std::make_pair(0, 0));
    uint32_t count = 0;
    std::memcpy(&count, counted.data(), sizeof count);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(send(on, "harrow_getSubroutines",
                   [&](auto& in) {
                     put<uint64_t>(in, 0, address(ids.data()));
                     put<uint64_t>(in, 8, address(addresses.data()));
                     put<uint32_t>(in, 16, count < 512 ? count : 512);
                   }),
              std::make_pair(0, 0));
    const uint32_t first = ids[0];
    kalsim::HostAllocations test;
    ids.clear();
    ids.shrink_to_fit();
    addresses.clear();
    addresses.shrink_to_fit();
    return first;
  }

  struct Outcome {
    std::pair<int32_t, int32_t> execution;
    std::pair<int32_t, int32_t> reset;
    bool asleep;
    bool held;
  };

  // A fresh driver; the caller's execution is asleep on the silent channel
  // when the ending comes.
  Outcome endTheWait(Ending ending) {
    Outcome outcome{{1, 1}, {1, 1}, false, false};
    kalsim::reset();
    const testsupport::LayerObjects before = testsupport::layerObjects();
    {
      kalsim::HostAllocations test;
      driver = std::make_unique<StartedDriver>();
    }
    driver->start();
    if (::testing::Test::HasFatalFailure()) return outcome;
    void* caller = open();
    void* other = open();
    const uint32_t id = firstSubroutine(caller);
    interrupts().setNeverAcknowledges(kChannel, true);
    kalsim::useRealClock();

    std::atomic<void*> callerThread{nullptr};
    std::atomic<bool> executed{false};
    std::thread executing;
    std::thread ender;
    {
      kalsim::HostAllocations test;
      executing = std::thread([&] {
        callerThread = nKIVKAL100_getThreadHandle();
        outcome.execution = send(caller, "harrow_executeSubroutine", [&](auto& in) {
          put<uint64_t>(in, 0, uint64_t{1} << kChannel);
          put<uint32_t>(in, 8, id);
          put<uint32_t>(in, 12, kCallersLongest);
        });
        executed = true;
      });
    }
    // The execution is asleep in its poll before the ending comes.
    const Clock::time_point sent = Clock::now();
    while (kalsim::interruptibleWaiters() == 0 && Clock::now() - sent < kAsleepGuard) std::this_thread::yield();
    outcome.asleep = kalsim::interruptibleWaiters() != 0;

    {
      kalsim::HostAllocations test;
      ender = std::thread([&] {
        switch (ending) {
          case Ending::kRemoval:
            driver->host.removeDevice();
            break;
          case Ending::kReset:
            outcome.reset = send(other, "kdut_reset", [](auto& in) { put<uint32_t>(in, 0, 20); });
            break;
          case Ending::kSignal:
            kalsim::interruptThread(callerThread.load());
            break;
        }
      });
    }
    // The guard is on the execution, which the ending must end at once; the
    // reset's own setup then takes what it takes.
    const Clock::time_point began = Clock::now();
    while (!executed.load() && Clock::now() - began < kHeldGuard) std::this_thread::yield();
    outcome.held = !executed.load();
    // Lets a held wait end, so that the threads can be joined.
    if (outcome.held) interrupts().setNeverAcknowledges(kChannel, false);
    ender.join();
    executing.join();

    driver->host.close(caller);
    driver->host.close(other);
    if (ending != Ending::kRemoval) driver->host.removeDevice();
    driver->host.deleteDevice();
    driver->host.unload();
    EXPECT_EQ(testsupport::leftBehind(before, testsupport::layerObjects()), "");
    {
      kalsim::HostAllocations test;
      driver.reset();
    }
    return outcome;
  }

  std::unique_ptr<StartedDriver> driver;
};

TEST_F(CallersLengthWaitTest, ARemovalAResetOrASignalEndsAnExecutionThatWouldWaitItsCallersTime) {
  struct Case {
    const char* name;
    Ending ending;
    int32_t code;
  };
  const Case cases[] = {
      {"removal", Ending::kRemoval, kSessionInvalidated},
      {"reset from another session", Ending::kReset, kSessionInvalidated},
      {"signal to the caller's thread", Ending::kSignal, kWaitInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = endTheWait(c.ending);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(outcome.asleep) << "the execution never slept where a signal reaches it";
    EXPECT_FALSE(outcome.held) << "the execution outlived the guard, waiting for the caller's time-out";
    EXPECT_EQ(outcome.execution, std::make_pair(0, c.code));
    // The reset's own outcome is the silent channel's: its start-up
    // subroutine is not acknowledged either.
    if (c.ending == Ending::kReset) {
      EXPECT_EQ(outcome.reset.first, 0);
    }
  }
}

}  // namespace
}  // namespace requesttest
