// The per-line, per-board bound on the driver's lines, over the stand-in
// layer's virtual clock: a burst, then drops counted until the next
// interval, whose first line is preceded by the count of what was dropped,
// naming the board and the line's kind; the count still held written when
// the state is released; callers whose tick is older than the interval
// another caller began counted in it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kal/include/kalStandIn.h"
#include "platform/debug/tLineBound.h"

namespace {

using vorlan_driver::nKIVAPAL000::tLineBound;

constexpr uint64_t kIntervalNanoseconds = uint64_t{tLineBound::kIntervalMicroseconds} * 1000u;
constexpr uint64_t kTickNanoseconds = uint64_t{kalsim::kTickMicroseconds} * 1000u;
constexpr uint64_t kIntervalTicks = tLineBound::kIntervalMicroseconds / kalsim::kTickMicroseconds;
constexpr const char* kBoard = "002a:03:00.0";

// The virtual time at which the layer's tick count reads `tick`.
constexpr uint64_t atTick(uint64_t tick) { return tick * kTickNanoseconds; }

class LineBoundTest : public ::testing::Test {
 protected:
  void SetUp() override { kalsim::reset(); }
  void TearDown() override { kalsim::reset(); }

  // Tries `attempts` lines; how many were admitted.
  static uint32_t tryLines(tLineBound& bound, uint32_t attempts, const char* board = kBoard) {
    uint32_t admitted = 0;
    for (uint32_t i = 0; i < attempts; ++i) admitted += bound.admit(board) ? 1 : 0;
    return admitted;
  }
  static std::vector<std::string> takeLines() {
    std::vector<std::string> lines = kalsim::printedLines();
    kalsim::clearPrintedLines();
    return lines;
  }
  static std::string suppressed(uint64_t count, const char* kind, const char* board = kBoard) {
    return std::string("board ") + board + ": " + std::to_string(count) + " " + kind + " lines suppressed\n";
  }
};

// Phases one after another on one bound: the clock moved on by `advance`
// (in intervals), then `attempts` lines tried.
struct Phase {
  const char* what;
  double advance;
  uint32_t attempts;
  uint32_t admitted;
  // The count line written before the phase's first admitted line, 0 for
  // none; and what stays counted after the phase.
  uint64_t reported;
  uint64_t droppedAfter;
};

TEST_F(LineBoundTest, ABurstAnIntervalAndTheCountOfWhatWasDropped) {
  const Phase phases[] = {
      {"the first burst", 0, 10, 10, 0, 0},
      {"past the burst, in the same interval", 0, 25, 0, 0, 25},
      {"still inside the interval (its last tenth)", 0.9, 3, 0, 0, 28},
      {"the next interval: a burst again, after the count", 0.2, 12, 10, 28, 2},
      {"an interval with nothing dropped before it", 1.5, 4, 4, 2, 0},
      {"the rest of that burst, then drops", 0, 8, 6, 0, 2},
      {"long quiet: a burst, after the count", 100, 1, 1, 2, 0},
  };
  tLineBound bound("start-up stop");
  for (const Phase& p : phases) {
    kalsim::advanceVirtualClock(static_cast<uint64_t>(p.advance * kIntervalNanoseconds));
    EXPECT_EQ(tryLines(bound, p.attempts), p.admitted) << p.what;
    EXPECT_EQ(bound.getDropped(), p.droppedAfter) << p.what;
    const std::vector<std::string> lines = takeLines();
    if (p.reported == 0) {
      EXPECT_TRUE(lines.empty()) << p.what << ": " << (lines.empty() ? "" : lines.front());
    } else {
      ASSERT_EQ(lines.size(), 1u) << p.what;
      EXPECT_EQ(lines[0], suppressed(p.reported, "start-up stop")) << p.what;
    }
  }
}

TEST_F(LineBoundTest, EachBoundSpendsOnlyItsOwnBurst) {
  // Two lines of one board and one line of another board: a flood of the
  // first takes nothing of the others'.
  tLineBound flooded("refused reset record");
  tLineBound sameBoardOtherLine("start-up stop");
  tLineBound otherBoard("start-up stop");
  EXPECT_EQ(tryLines(flooded, 1000), tLineBound::kBurst);
  EXPECT_EQ(tryLines(sameBoardOtherLine, 12), tLineBound::kBurst);
  EXPECT_EQ(tryLines(otherBoard, 12, "0000:00:02.0"), tLineBound::kBurst);
  EXPECT_EQ(flooded.getDropped(), 1000u - tLineBound::kBurst);
  EXPECT_EQ(sameBoardOtherLine.getDropped(), 2u);
  EXPECT_EQ(otherBoard.getDropped(), 2u);
  takeLines();

  kalsim::advanceVirtualClock(kIntervalNanoseconds);
  EXPECT_TRUE(otherBoard.admit("0000:00:02.0"));
  EXPECT_TRUE(flooded.admit(kBoard));
  EXPECT_EQ(takeLines(), (std::vector<std::string>{suppressed(2, "start-up stop", "0000:00:02.0"),
                                                   suppressed(990, "refused reset record")}))
      << "each count names its own board and kind";
}

TEST_F(LineBoundTest, TheIntervalIsFiveSecondsOfTheLayersTicks) {
  tLineBound bound("start-up stop");
  EXPECT_EQ(tryLines(bound, 11), 10u);
  // Just short of the interval: the burst is still spent.
  kalsim::advanceVirtualClock(kIntervalNanoseconds - 2 * uint64_t{kalsim::kTickMicroseconds} * 1000u);
  EXPECT_FALSE(bound.admit(kBoard));
  kalsim::advanceVirtualClock(2 * uint64_t{kalsim::kTickMicroseconds} * 1000u);
  EXPECT_TRUE(bound.admit(kBoard));
}

// What a bound still counts is written when its state goes, once, in the
// same words as before a next line; a release with nothing counted, or a
// second one, writes nothing.
TEST_F(LineBoundTest, TheCountStillHeldIsWrittenOnceWhenTheStateIsReleased) {
  tLineBound flooded("refused reset record");
  tLineBound quiet("start-up stop");
  EXPECT_EQ(tryLines(flooded, 25), tLineBound::kBurst);
  EXPECT_EQ(tryLines(quiet, 3), 3u);
  takeLines();
  flooded.release(kBoard);
  quiet.release(kBoard);
  EXPECT_EQ(takeLines(), std::vector<std::string>{suppressed(15, "refused reset record")});
  EXPECT_EQ(flooded.getDropped(), 0u);
  flooded.release(kBoard);
  EXPECT_TRUE(takeLines().empty()) << "a count written twice";

  // A count the next interval's first line wrote is not written again at
  // the release; the drops after it are.
  EXPECT_EQ(tryLines(flooded, 4), 0u);
  kalsim::advanceVirtualClock(kIntervalNanoseconds);
  EXPECT_EQ(tryLines(flooded, 13), tLineBound::kBurst);
  flooded.release(kBoard);
  EXPECT_EQ(takeLines(), (std::vector<std::string>{suppressed(4, "refused reset record"),
                                                   suppressed(3, "refused reset record")}));
}

// A caller whose tick was read before the interval's start (another caller
// began the interval at a later tick) counts in that interval: its burst
// spent at tick 2000, lines at tick 1999 are dropped, and the interval
// still ends 5 s after tick 2000.
TEST_F(LineBoundTest, ATickBehindTheIntervalsStartCountsInThatInterval) {
  tLineBound bound("start-up stop");
  kalsim::setVirtualClock(atTick(2000));
  EXPECT_EQ(tryLines(bound, 10), tLineBound::kBurst);
  kalsim::setVirtualClock(atTick(1999));
  EXPECT_EQ(tryLines(bound, 10), 0u) << "a stale tick began a fresh burst";
  EXPECT_EQ(bound.getDropped(), 10u);
  kalsim::setVirtualClock(atTick(2000 + kIntervalTicks - 1));
  EXPECT_FALSE(bound.admit(kBoard));
  kalsim::setVirtualClock(atTick(2000 + kIntervalTicks));
  EXPECT_TRUE(bound.admit(kBoard));
  EXPECT_EQ(takeLines(), std::vector<std::string>{suppressed(11, "start-up stop")});
}

// Concurrent callers straddling an interval's start: eight threads each
// read a tick of the interval's last moment and are held there (the
// layer's tick hook) while this thread begins the next interval at a later
// tick and spends its burst. Let go, every one of them counts in the
// interval that began after its reading: none is admitted.
TEST_F(LineBoundTest, CallersHeldAcrossAnIntervalsStartCountInTheIntervalAnotherBegan) {
  constexpr int kCallers = 8;
  tLineBound bound("unclaimed notification interrupt");
  kalsim::setVirtualClock(atTick(1000));
  EXPECT_EQ(tryLines(bound, 10), tLineBound::kBurst);
  kalsim::setVirtualClock(atTick(1000 + kIntervalTicks - 1));

  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;
  bool letGo = false;
  const std::thread::id self = std::this_thread::get_id();
  kalsim::setTimerCountHook([&](uint64_t) {
    if (std::this_thread::get_id() == self) return;
    std::unique_lock<std::mutex> lock(mutex);
    ++held;
    changed.notify_all();
    changed.wait(lock, [&] { return letGo; });
  });
  std::atomic<int> admitted{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] { admitted += bound.admit(kBoard) ? 1 : 0; });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return held == kCallers; });
  }
  kalsim::setVirtualClock(atTick(1000 + kIntervalTicks));
  EXPECT_EQ(tryLines(bound, 10), tLineBound::kBurst) << "the interval begun on this thread";
  {
    std::lock_guard<std::mutex> lock(mutex);
    letGo = true;
  }
  changed.notify_all();
  for (std::thread& caller : callers) caller.join();
  kalsim::setTimerCountHook(nullptr);
  EXPECT_EQ(admitted.load(), 0) << "a caller holding an older tick began a fresh burst";
  EXPECT_EQ(bound.getDropped(), static_cast<uint64_t>(kCallers));
}

// Many callers at once while the clock crosses interval after interval:
// never more than a burst for each interval the clock's span holds, and
// every attempt admitted or counted.
TEST_F(LineBoundTest, ManyCallersAtOnceKeepTheBurstOfEachInterval) {
  constexpr int kCallers = 8;
  constexpr int kSteps = 200;
  tLineBound bound("start-up stop");
  const uint64_t firstTick = kalsim::virtualNanoseconds() / kTickNanoseconds;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> admitted{0};
  std::atomic<uint64_t> attempts{0};
  std::atomic<int> tried{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      const auto attempt = [&] {
        attempts += 1;
        admitted += bound.admit(kBoard) ? 1 : 0;
      };
      attempt();
      tried += 1;
      while (!done.load()) attempt();
    });
  }
  // The clock moves once every caller has tried: on a busy machine the
  // steps below would otherwise all be over before the threads ran, and
  // nothing would have crossed an interval at once.
  while (tried.load() < kCallers) std::this_thread::yield();
  for (int step = 0; step < kSteps; ++step) {
    kalsim::advanceVirtualClock(kIntervalNanoseconds / 4);
    std::this_thread::yield();
  }
  done = true;
  for (std::thread& caller : callers) caller.join();
  const uint64_t lastTick = kalsim::virtualNanoseconds() / kTickNanoseconds;
  const uint64_t intervals = (lastTick - firstTick) / kIntervalTicks + 1;
  EXPECT_LE(admitted.load(), tLineBound::kBurst * intervals);
  EXPECT_GT(admitted.load(), 0u);
  bound.release(kBoard);
  uint64_t counted = 0;
  for (const std::string& line : takeLines()) counted += std::stoull(line.substr(line.find(": ") + 2));
  EXPECT_EQ(admitted.load() + counted, attempts.load()) << "every attempt admitted or counted";
}

}  // namespace
