// The board's level line over MSI-X edges: one notice per assertion until
// the guest's routine is done, again while the line stays asserted, and
// again after the grace when the guest never answered.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "vm/boardhost/LevelInterrupt.h"

namespace vmtest {
namespace {

using boardhost::LevelInterrupt;
using std::chrono::milliseconds;

TEST(LevelInterruptTest, SendsWhatALevelLineWouldRaise) {
  // Each step: done (the guest's irq_done) or an update, with the line's
  // level and the time in ms; then how many notices went out in all.
  struct Step {
    bool done;
    bool asserted;
    int at;
    uint64_t sentAfter;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a low line sends nothing", {{false, false, 0, 0}, {true, false, 1, 0}}},
      {"one notice while it is outstanding", {{false, true, 0, 1}, {false, true, 1, 1}, {false, true, 2, 1}}},
      {"still asserted when done: sent again", {{false, true, 0, 1}, {true, true, 1, 2}}},
      {"low when done: nothing more", {{false, true, 0, 1}, {true, false, 1, 1}, {false, false, 2, 1}}},
      {"asserted again after done", {{false, true, 0, 1}, {true, false, 1, 1}, {false, true, 2, 2}}},
      {"unanswered past the grace: sent again", {{false, true, 0, 1}, {false, true, 49, 1}, {false, true, 50, 2}}},
      {"a stray done only frees the next notice", {{true, false, 0, 0}, {false, true, 1, 1}}},
  };
  for (const Case& c : cases) {
    uint64_t raised = 0;
    LevelInterrupt line([&] { ++raised; }, milliseconds(50));
    const LevelInterrupt::Clock::time_point origin{};
    for (const Step& step : c.steps) {
      const auto now = origin + milliseconds(step.at);
      if (step.done) {
        line.done([&] { return step.asserted; }, now);
      } else {
        line.update([&] { return step.asserted; }, now);
      }
      EXPECT_EQ(raised, step.sentAfter) << c.what << " at " << step.at << " ms";
    }
    EXPECT_EQ(line.sent(), raised) << c.what;
  }
}

TEST(LevelInterruptTest, CountsTheNoticesSentAgainAfterTheGrace) {
  const LevelInterrupt::Level kAsserted = [] { return true; };
  LevelInterrupt line([] {}, milliseconds(10));
  const LevelInterrupt::Clock::time_point origin{};
  line.update(kAsserted, origin);
  line.update(kAsserted, origin + milliseconds(10));
  line.update(kAsserted, origin + milliseconds(15));
  line.update(kAsserted, origin + milliseconds(20));
  EXPECT_EQ(line.sent(), 3u);
  EXPECT_EQ(line.resent(), 2u);
}

}  // namespace
}  // namespace vmtest
