// The per-line, per-board bound on the driver's lines, over the stand-in
// layer's virtual clock: a burst, then drops counted until the next
// interval, whose first line is preceded by the count of what was dropped,
// naming the board and the line's kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kal/include/kalStandIn.h"
#include "platform/debug/tLineBound.h"

namespace {

using vorlan_driver::nKIVAPAL000::tLineBound;

constexpr uint64_t kIntervalNanoseconds = uint64_t{tLineBound::kIntervalMicroseconds} * 1000u;
constexpr const char* kBoard = "002a:03:00.0";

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

}  // namespace
