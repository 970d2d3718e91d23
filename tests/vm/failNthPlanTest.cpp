// The fail-nth walk's choice of n: what is walked at every n, what is
// sampled, and how machines side by side share one walk without a gap or an
// n walked twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vm/guest/FailNthPlan.h"

namespace vmtest {
namespace {

using vorlanguest::FailNthPlan;

// Counts from 1 and includes count itself; 0 gives an empty list, which is the walk expected when
// nothing was allocated.
std::vector<uint32_t> oneTo(uint32_t count) {
  std::vector<uint32_t> ns;
  for (uint32_t n = 1; n <= count; ++n) ns.push_back(n);
  return ns;
}

// The defaults, part 0 of 1, describe one machine that takes the whole walk.
FailNthPlan plan(bool every, uint32_t dense, uint32_t samples, uint32_t part = 0, uint32_t parts = 1) {
  FailNthPlan p;
  p.every = every;
  p.dense = dense;
  p.samples = samples;
  p.part = part;
  p.parts = parts;
  return p;
}

TEST(FailNthPlanTest, SmallOperationsAreWalkedAtEveryNAndLargeOnesSampledUpToTheirLast) {
  struct Case {
    const char* what;
    FailNthPlan plan;
    uint32_t count;
    bool everyN;
  };
  // Rows at or below kEveryUpTo ask for few samples and still expect every n, so the bound
  // outranks dense and samples. Beyond it only the every flag brings back the full walk, as the
  // two 4480 rows show.
  const Case cases[] = {
      {"nothing allocated", plan(false, 5, 5), 0, true},
      {"one allocation", plan(false, 5, 5), 1, true},
      {"a close's 28, sampled", plan(false, 2, 2), 28, true},
      {"the probe's 104 in the bind, sampled", plan(false, 2, 2), 104, true},
      {"the bound itself", plan(false, 1, 1), FailNthPlan::kEveryUpTo, true},
      {"one past the bound", plan(false, 5, 5), FailNthPlan::kEveryUpTo + 1, false},
      {"an add device, sampled", plan(false, 5, 5), 4480, false},
      {"an add device, every n", plan(true, 5, 5), 4480, true},
      {"no spread asked for", plan(false, 3, 0), 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> ns = c.plan.walk(c.count);
    if (c.everyN) {
      EXPECT_EQ(ns, oneTo(c.count));
      continue;
    }
    // An ASSERT, because the next check steps dense entries into the vector and would run past the
    // end of a shorter one.
    ASSERT_GT(ns.size(), c.plan.dense);
    // Every n up to the dense bound, then rising to the last allocation.
    EXPECT_EQ(std::vector<uint32_t>(ns.begin(), ns.begin() + c.plan.dense), oneTo(c.plan.dense));
    EXPECT_TRUE(std::is_sorted(ns.begin(), ns.end()));
    // is_sorted accepts equal neighbours; the set drops them, so equal sizes prove that no n is
    // repeated.
    EXPECT_EQ(std::set<uint32_t>(ns.begin(), ns.end()).size(), ns.size());
    EXPECT_EQ(ns.back(), c.count);
    // With dense 5 and samples 5 the walk may hold at most 11 entries. With dense 3 and samples 0
    // it may hold 5, since a spread of 0 is counted as 1 here.
    EXPECT_LE(ns.size(), c.plan.dense + std::max<uint32_t>(1, c.plan.samples) + 1);
  }
}

TEST(FailNthPlanTest, MachinesSharingAWalkTogetherWalkEveryNOfItOnce) {
  struct Case {
    bool every;
    uint32_t count;
    uint32_t parts;
  };
  // Includes more machines than there is work: 2 allocations over 3 machines leave at least one
  // share empty, and a count of 0 leaves them all empty.
  const Case cases[] = {{true, 4480, 4}, {true, 4480, 3}, {false, 4480, 2}, {true, 28, 5},
                        {true, 2, 3},    {false, 10, 7},  {true, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", " + std::to_string(c.parts) + " machines");
    // The same plan undivided is the reference for the shares. For 28 allocations over 5 machines
    // it has 28 entries, so a share may hold at most 28 / 5 + 1 = 6.
    const std::vector<uint32_t> whole = plan(c.every, 5, 5).walk(c.count);
    std::vector<uint32_t> together;
    for (uint32_t part = 0; part < c.parts; ++part) {
      const std::vector<uint32_t> share = plan(c.every, 5, 5, part, c.parts).walk(c.count);
      EXPECT_TRUE(std::is_sorted(share.begin(), share.end()));
      // Shares differ by one n at the most, so the machines finish together.
      EXPECT_LE(share.size(), whole.size() / c.parts + 1);
      together.insert(together.end(), share.begin(), share.end());
    }
    // Shares are appended machine by machine, so they need sorting before the comparison. A vector
    // keeps duplicates, so an n walked twice fails the check just as a missing one does.
    std::sort(together.begin(), together.end());
    EXPECT_EQ(together, whole);
  }
}

TEST(FailNthPlanTest, TheWalksTakenAreTheOnesNamedAndAMisspeltListTakesNone) {
  struct Case {
    const char* list;
    uint32_t walks;
  };
  // The names combine as bits, so order doesn't matter and "add,add" equals "add". One unknown or
  // empty item voids the whole list: "add,clsoe" gives 0, not the add walk alone.
  const Case cases[] = {
      {"add", FailNthPlan::kAddDevice},
      {"load,bind,add,requests,close,worker", FailNthPlan::kEveryWalk},
      {"bind,add,requests,close,worker", FailNthPlan::kEveryWalk & ~FailNthPlan::kLoad},
      {"load", FailNthPlan::kLoad},
      {"close,add", FailNthPlan::kClose | FailNthPlan::kAddDevice},
      {"add,add", FailNthPlan::kAddDevice},
      {"", 0},
      {"adds", 0},
      {"add,", 0},
      {",add", 0},
      {"add,clsoe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.list + "\"");
    EXPECT_EQ(FailNthPlan::walksNamed(c.list), c.walks);
  }
  FailNthPlan addOnly;
  addOnly.walks = FailNthPlan::walksNamed("add");
  EXPECT_TRUE(addOnly.takes(FailNthPlan::kAddDevice));
  // These are the five walks other than add, so a mask that lets a neighbouring bit through is
  // caught.
  for (uint32_t other : {FailNthPlan::kLoad, FailNthPlan::kBind, FailNthPlan::kRequests, FailNthPlan::kClose,
                         FailNthPlan::kWorker}) {
    EXPECT_FALSE(addOnly.takes(other));
  }
  // A plan nobody has narrowed takes every walk.
  EXPECT_EQ(FailNthPlan().walks, FailNthPlan::kEveryWalk);
}

}  // namespace
}  // namespace vmtest
