/*
 * Drives the poller against a fake register on simulated time. A poll reads through a getter,
 * judges the value by a mask and a condition, and waits for a growing interval until the condition
 * holds, the time runs out or an error ends it. The register logs the virtual time of its reads,
 * and the tests take both the read count and the waits from that log. The result arrives in the
 * status, as the poller's own time-out code or as one from a time-out handler, the getter or a
 * wait release. The simulator's clock and sleep log are shared state, so they are reset before
 * runs that are compared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/atut/Poller.h"
#include "framework/atut/PollerStatusAdapter.h"
#include "framework/kdut/CheckHardwareStateTimeoutHandler.h"
#include "framework/kdut/RequestWaitRelease.h"
#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"
#include "platform/time/tTimebaseEfficient.h"
#include "platform/time/tTimebasePrecise.h"
#include "platform/time/tTimeWasterSleep.h"
#include "platform/time/tTimeWasterSpin.h"
#include "platform/time/tTimeout.h"

using namespace vorlan_driver::nKIVAPAL000;
using nKIVAPALS100::tStatus;

namespace {

using PreciseSleep = atut::Poller<tTimeout<tTimeWasterSleep, tTimebasePrecise>, uint32_t>;
using EfficientSleep = atut::Poller<tTimeout<tTimeWasterSleep, tTimebaseEfficient>, uint32_t>;

// A register that turns to `finalValue` at read number `readyAfter` (1-based).
struct FakeRegister {
  uint32_t readyAfter = 1;
  uint32_t finalValue = 0x4;
  int64_t failWith = 0;
  // One entry per read: the size is the number of reads, and the difference of two neighbours is
  // the wait between them.
  std::vector<uint64_t> readTimes;

  uint32_t read(tStatus& status) {
    readTimes.push_back(kalsim::virtualNanoseconds());
    // The value is returned as usual even when the read fails, so a poll that looked only at the
    // value would carry on.
    if (failWith != 0) status.setCode(failWith, "t", "t", 0);
    return readTimes.size() >= readyAfter ? finalValue : 0;
  }
  uint32_t readWithoutStatus() { return read(ignored); }
  // Takes the place of the caller's status for the getter without one, so both getters share one
  // body and one read count.
  tStatus ignored;
};

struct FixedChecker : kdut::HardwareStateCheckerInterface {
  explicit FixedChecker(int64_t code) : code(code) {}
  void checkHardwareState(tStatus& status) override {
    // Counted even when the checker finds nothing, so that a test can prove it was not asked at
    // all.
    ++calls;
    if (code != 0) status.setCode(code, "t", "t", 0);
  }
  int64_t code;
  int calls = 0;
};

class PollerTest : public ::testing::Test {
 protected:
  // Each test starts on a fresh simulator; ZeroCeilingReadsBackToBack, for one, needs an empty
  // sleep log.
  void SetUp() override { kalsim::reset(); }
  FakeRegister reg;
};

TEST_F(PollerTest, ConditionsAgainstMaskAndValue) {
  struct Case {
    uint32_t value, mask, expected, condition;
    bool holds;
  };
  // One row that holds and one that fails per condition. For all bits, 0x4 under mask 0x6 gives
  // 0x4, not 0x6, and fails. For the masked value, 0x03 under 0x81 gives 0x01 and matches, while
  // 0x81 keeps its top bit and does not. The expected value matters only to the last condition and
  // is 0 elsewhere.
  const Case cases[] = {
      {0x4, 0x6, 0, PreciseSleep::kAnyMaskBitSet, true},  {0x0, 0x6, 0, PreciseSleep::kAnyMaskBitSet, false},
      {0x6, 0x6, 0, PreciseSleep::kAllMaskBitsSet, true}, {0x4, 0x6, 0, PreciseSleep::kAllMaskBitsSet, false},
      {0x8, 0x6, 0, PreciseSleep::kNoMaskBitSet, true},   {0x2, 0x6, 0, PreciseSleep::kNoMaskBitSet, false},
      {0x03, 0x81, 0x01, PreciseSleep::kMaskedValueEquals, true},
      {0x81, 0x81, 0x01, PreciseSleep::kMaskedValueEquals, false},
  };
  const PreciseSleep poller(1, 10, -1234);
  for (const Case& c : cases) {
    // A new register per case also empties the read log, which the count of one read below relies
    // on.
    reg = FakeRegister();
    reg.finalValue = c.value;
    tStatus status;
    poller.poll(reg, &FakeRegister::read, c.expected, c.mask, 50, true, c.condition, status);
    EXPECT_EQ(status.getCode(), c.holds ? 0 : -1234) << c.value << "/" << c.condition;
    if (c.holds) {
      EXPECT_EQ(reg.readTimes.size(), 1u) << "one read when it already holds";
    }
  }
}

TEST_F(PollerTest, WaitsDoubleUpToTheCeiling) {
  // Ready at the tenth read, so there are nine waits to compare.
  reg.readyAfter = 10;
  const PreciseSleep poller(1, 100, -1);
  tStatus status;
  poller.poll(reg, &FakeRegister::read, 0, 0x4, 1000000, true, PreciseSleep::kAnyMaskBitSet, status);
  EXPECT_EQ(status.getCode(), 0);
  ASSERT_EQ(reg.readTimes.size(), 10u);
  // In microseconds: the interval starts at 1 and doubles up to 64. The next step would be 128, so
  // the ceiling of 100 takes over and stays.
  const uint64_t expected[] = {1, 2, 4, 8, 16, 32, 64, 100, 100};
  for (size_t i = 0; i < 9; ++i) {
    const uint64_t gap = reg.readTimes[i + 1] - reg.readTimes[i];
    // Each wait lasts its interval plus one resolution step; reading the
    // clock costs a few virtual microseconds more.
    EXPECT_GE(gap, expected[i] * 1000 + 1) << i;
    EXPECT_LT(gap, expected[i] * 1000 + 5000) << i;
  }
}

TEST_F(PollerTest, ZeroCeilingReadsBackToBack) {
  reg.readyAfter = 5;
  // The first interval of 10 is above the ceiling of 0. The ceiling wins from the first wait on,
  // so the poll does not sleep at all.
  const PreciseSleep poller(10, 0, -1);
  tStatus status;
  poller.poll(reg, &FakeRegister::read, 0, 0x4, 1000, true, PreciseSleep::kAnyMaskBitSet, status);
  EXPECT_EQ(reg.readTimes.size(), 5u);
  EXPECT_TRUE(kalsim::sleepCalls().empty());
}

TEST_F(PollerTest, TimeOutCodeOrHandlerDecides) {
  struct Case {
    const char* name;
    bool withHandler;
    int64_t checkerFinds;
    int64_t expected;
  };
  // Three different codes show who decided: -1111 is the poller's, -3333 the checker's, and -2222
  // the handler's own for a time-out the checker cannot explain.
  const Case cases[] = {
      {"no handler", false, 0, -1111},
      {"checker finds the cause", true, -3333, -3333},
      {"checker finds nothing", true, 0, -2222},
  };
  for (const Case& c : cases) {
    reg = FakeRegister();
    // Far more reads than fit into the time-out, so the poll can only end by running out of time.
    reg.readyAfter = 1000000;
    FixedChecker checker(c.checkerFinds);
    kdut::CheckHardwareStateTimeoutHandler handler(&checker, -2222);
    const EfficientSleep poller(10, 100, -1111, c.withHandler ? &handler : nullptr);
    tStatus status;
    poller.poll(reg, &FakeRegister::read, 0, 0x4, 500000, true, EfficientSleep::kAnyMaskBitSet, status);
    EXPECT_EQ(status.getCode(), c.expected) << c.name;
    // First and last read lie at least the whole time-out apart, 500000 microseconds or 500000000
    // nanoseconds. The poll therefore looks at the register once more at or after its deadline,
    // and a value that turned up during the last sleep is not missed.
    EXPECT_GE(reg.readTimes.back() - reg.readTimes.front(), 500000u * 1000) << c.name;
  }
}

TEST_F(PollerTest, InvalidConditionAndGetterFailureEndThePoll) {
  FixedChecker checker(-3333);
  kdut::CheckHardwareStateTimeoutHandler handler(&checker, -2222);
  const PreciseSleep withHandler(1, 10, -1111, &handler);
  tStatus status;
  // Condition 7 is refused with -52005 after a single read, without waiting for the time-out.
  withHandler.poll(reg, &FakeRegister::read, 0, 0x4, 1000, true, 7, status);
  EXPECT_EQ(status.getCode(), -52005);
  EXPECT_EQ(checker.calls, 0) << "the handler sees a failed status and adds nothing";
  EXPECT_EQ(reg.readTimes.size(), 1u);

  reg = FakeRegister();
  reg.readyAfter = 100;
  // The register would turn ready only at read 100 and the time-out is long, so the single read
  // shows that the getter's error ended the poll.
  reg.failWith = -4444;
  const PreciseSleep plain(1, 10, -1111);
  tStatus failing;
  plain.poll(reg, &FakeRegister::read, 0, 0x4, 1000000, false, PreciseSleep::kAnyMaskBitSet, failing);
  EXPECT_EQ(failing.getCode(), -4444);
  EXPECT_EQ(reg.readTimes.size(), 1u);

  tStatus already;
  // The status has failed before the poll begins, so the register must not be read, although its
  // first read would satisfy the condition.
  already.setCode(-52007, "t", "t", 0);
  reg = FakeRegister();
  plain.poll(reg, &FakeRegister::read, 0, 0x4, 0, true, PreciseSleep::kAnyMaskBitSet, already);
  EXPECT_TRUE(reg.readTimes.empty());
}

TEST_F(PollerTest, WaitForValueWithoutStatus) {
  reg.readyAfter = 3;
  reg.finalValue = 0x5;
  const PreciseSleep poller(1, 4, -1);
  tStatus status;
  // This call passes no time-out. The first two reads give 0 and the third gives 0x5, which
  // matches under mask 0xF.
  poller.waitForValueNoStatus(reg, &FakeRegister::readWithoutStatus, 0x5, 0xF, status);
  EXPECT_EQ(reg.readTimes.size(), 3u);
  EXPECT_EQ(status.getCode(), 0);
}

// A getter without a status polled through the adapter: the poll runs as
// with any getter, and the adapter reads even with an error in the status it
// is handed (the poller itself does not call it then).
TEST_F(PollerTest, AStatuslessGetterPollsThroughTheAdapter) {
  using Adapter = atut::PollerStatusAdapter<FakeRegister, uint32_t (FakeRegister::*)(), uint32_t>;
  Adapter adapter(reg, &FakeRegister::readWithoutStatus);
  // Set after the adapter was built and still effective, because the adapter works on reg itself
  // and not on a copy.
  reg.readyAfter = 3;
  const PreciseSleep poller(1, 10, -1);
  tStatus status;
  poller.poll(adapter, &Adapter::poll, 0, 0x4, 100000, true, PreciseSleep::kAnyMaskBitSet, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(reg.readTimes.size(), 3u);

  tStatus failed;
  failed.setCode(-9, "t", "t", 0);
  // The fourth read of a register that was ready at the third, so it gives 0x4. The earlier error
  // stays in the status unchanged.
  EXPECT_EQ(adapter.poll(failed), 0x4u);
  EXPECT_EQ(failed.getCode(), -9);
  EXPECT_EQ(reg.readTimes.size(), 4u);
}

// A poll of a caller's length sleeps through the owner's release: released,
// it ends at once with the release's code, however long its time-out, and
// so does one that begins while the release lasts; resumed, it waits its
// time again; a signal to its thread ends it with -52025 in its first sleep.
// Nothing released, it reads at the very times a poll without the release
// reads (the clock's tick sets its sleeps; the release adds no cost).
TEST_F(PollerTest, ACallersLengthPollEndsOnTheReleaseOrASignalAndOtherwiseWaitsAsBefore) {
  // The cast through a signed 32-bit value gives -1074097799, the form getCode returns. Widened
  // directly, the word would be the positive 3220869497 and match nothing.
  constexpr int64_t kReleased = static_cast<int32_t>(0xBFFA9179u);
  // The time-out counts microseconds, so this is over 71 minutes; a poll that ends within one 4 ms
  // tick cannot have timed out.
  constexpr uint64_t kCallersLongest = 0xFFFFFFFFu;
  constexpr uint64_t kTick = 4000000;  // the efficient clock's, in nanoseconds
  enum class Before { kRelease, kReleaseAndResume, kSignal };
  struct Case {
    const char* name;
    Before before;
    uint64_t timeout;
    int64_t code;
    uint64_t longestNanoseconds;  // of virtual time for the whole poll, when it ends early
  };
  // The resumed row leaves the longest time at 0 because it is not read there: that poll has to
  // last at least its time-out instead.
  const Case cases[] = {
      {"released", Before::kRelease, kCallersLongest, kReleased, kTick},
      {"resumed after a release", Before::kReleaseAndResume, 500000, -1111, 0},
      {"thread signalled", Before::kSignal, kCallersLongest, -52025, kTick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh simulator per case, so that the signal or the clock of one case does not carry over
    // into the next.
    kalsim::reset();
    tStatus built;
    kdut::RequestWaitRelease release(built);
    ASSERT_EQ(built.getCode(), 0);
    // The release or the signal comes before the poll, so the poll has to notice a state that
    // already exists and not just a change while it sleeps.
    if (c.before != Before::kSignal) release.release(static_cast<int32_t>(kReleased));
    if (c.before == Before::kReleaseAndResume) release.resume();
    if (c.before == Before::kSignal) kalsim::interruptThread(nKIVKAL100_getThreadHandle());
    reg = FakeRegister();
    reg.readyAfter = 1000000000;
    const EfficientSleep poller(1, 100, -1111, nullptr, &release);
    tStatus status;
    const uint64_t start = kalsim::virtualNanoseconds();
    poller.poll(reg, &FakeRegister::read, 0, 0x4, c.timeout, true, EfficientSleep::kAnyMaskBitSet, status);
    const uint64_t took = kalsim::virtualNanoseconds() - start;
    EXPECT_EQ(status.getCode(), c.code);
    if (c.before == Before::kReleaseAndResume) {
      EXPECT_GE(took, c.timeout * 1000) << "waits its whole time again";
    } else {
      EXPECT_LE(took, c.longestNanoseconds);
    }
  }

  // Nothing released: the same reads at the same virtual times, on both
  // clocks.
  for (const bool precise : {false, true}) {
    SCOPED_TRACE(precise ? "precise clock" : "efficient clock");
    // Indexed by withRelease: slot 0 is the run without a release and slot 1 the run with one.
    std::vector<uint64_t> readTimes[2];
    std::vector<int32_t> sleeps[2];
    for (const bool withRelease : {false, true}) {
      kalsim::reset();
      tStatus built;
      kdut::RequestWaitRelease release(built);
      reg = FakeRegister();
      // Ready at the twelfth read: eleven waits, 1 to 64 doubling and then four at the ceiling of
      // 100, so both phases are compared.
      reg.readyAfter = 12;
      tStatus status;
      if (precise) {
        PreciseSleep(1, 100, -1, nullptr, withRelease ? &release : nullptr)
            .poll(reg, &FakeRegister::read, 0, 0x4, 1000000, true, PreciseSleep::kAnyMaskBitSet, status);
      } else {
        EfficientSleep(1, 100, -1, nullptr, withRelease ? &release : nullptr)
            .poll(reg, &FakeRegister::read, 0, 0x4, 1000000, true, EfficientSleep::kAnyMaskBitSet, status);
      }
      EXPECT_EQ(status.getCode(), 0);
      readTimes[withRelease] = reg.readTimes;
      sleeps[withRelease] = kalsim::sleepCalls();
    }
    EXPECT_EQ(readTimes[1], readTimes[0]);
    // The sleep calls are compared on the precise clock only, where the intervals of at most 100
    // microseconds stay below a millisecond. On the efficient clock the read times alone have to
    // agree.
    if (precise) {
      EXPECT_EQ(sleeps[1], sleeps[0]) << "below a millisecond the sleep is the plain one";
    }
  }
}

}  // namespace
