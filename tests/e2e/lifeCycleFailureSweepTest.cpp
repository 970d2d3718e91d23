// The driver's whole life with one layer call failing (tests/support/
// LifeCycle.h): load, add the simulated board (start-up to level 20), open a
// session on each interface, a request of every family at level 20
// (tests/support/levelTwentySteps.h: registers by name and windows, storage
// maps, the sequencer's download, list and run, measure units and events,
// DMA to and from the device with the board's engine stepped, routes
// calculated, reserved, programmed and given back, cooling through both
// interfaces), a reset below 20 and one back to 20, each from a session of
// its own, close, remove, delete, unload. For each knob (allocation, mutex creation, user copy) the 1st,
// 2nd, ... call fails in turn until a run passes untouched.
//
// Each run's outcomes (every step's result, each request's status word and
// the values it read, into its record and into the caller's memory) are
// compared with the clean run's. Up to the step the failure hit in they must
// match; the first one that differs must be a code the driver or the layer
// documents for what failed, never a success, nor a success with other
// values; and once everything is unloaded nothing the driver made is left:
// no allocation, lock, mapping, thread, page list, pinned page,
// scatter-gather list, bus mapping, deferred call, reserved interrupt,
// registration or socket buffer.
//
// Time: every run climbs to level 20 twice, and walking every N of the three
// knobs takes thousands of runs. The test command samples: every N up to
// kDense, then about kSamples more spread over the knob's calls, so a run of
// the suite stays short. .ci/run sets VORLAN_EVERY_FAILURE=1 and walks every
// N, split over processes side by side (VORLAN_SWEEP_PART). The
// address-sanitizer build (told by the compiler's own flag) always samples,
// to keep .ci/run within its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kal/include/kalStandIn.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/LifeCycle.h"
#include "tests/support/allocationFailures.h"

namespace {

using testsupport::LifeCycle;
using testsupport::Outcome;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
// The sample: every N up to kDense, then about kSamples more spread evenly
// over the knob's calls; fewer in the address-sanitizer build, where a run
// costs about four times as much.
constexpr uint32_t kDense = kSanitized ? 10 : 20;
constexpr uint32_t kSamples = kSanitized ? 20 : 30;

// `calls`: what the clean run made of the knob's calls.
testsupport::SweepPlan sweepPlan(uint64_t calls) {
  testsupport::SweepPlan plan;
  const char* every = std::getenv("VORLAN_EVERY_FAILURE");
  const bool walkEvery = !kSanitized && every != nullptr && std::strcmp(every, "1") == 0;
  if (!walkEvery) {
    plan.dense = kDense;
    plan.stride = calls > kDense + kSamples ? static_cast<uint32_t>((calls - kDense + kSamples - 1) / kSamples) : 1;
  }
  // VORLAN_SWEEP_PART=k/n: the k-th of n processes walking the sweep side
  // by side (.ci/run).
  unsigned part = 0;
  unsigned parts = 1;
  const char* split = std::getenv("VORLAN_SWEEP_PART");
  if (split != nullptr && std::sscanf(split, "%u/%u", &part, &parts) == 2 && parts > 0 && part < parts) {
    plan.part = part;
    plan.parts = parts;
  }
  return plan;
}

std::string describe(const std::vector<Outcome>& outcomes, bool withCalls = true) {
  std::ostringstream text;
  for (const Outcome& o : outcomes) {
    text << "\n  " << o.what << " = " << o.value;
    if (!o.values.empty()) text << " [" << o.values << "]";
    if (withCalls) text << " (after " << o.calls << ")";
  }
  return text.str();
}

// The clean run reaches every step: each request of the table answered
// success at level 20.
uint32_t requestsReached(const std::vector<Outcome>& clean) {
  uint32_t reached = 0;
  for (const Outcome& o : clean) {
    if (o.what.size() > 7 && o.what.compare(o.what.size() - 7, 7, " values") == 0) ++reached;
  }
  return reached;
}

// One knob's sweep: the codes a step may answer with when its call failed,
// and whether a failed call may go unseen (a static table's row for another
// model, say); a failed user copy or mutex creation always shows.
struct Knob {
  const testsupport::FailureKnob* knob;
  std::set<int64_t> codes;
  bool mayGoUnseen;
};
void PrintTo(const Knob& knob, std::ostream* out) { *out << knob.knob->name; }

constexpr int64_t kLayerNoMemory = -51352;
constexpr int64_t kLayerBadUserMemory = -51009;
const Knob kKnobs[] = {
    {&testsupport::kAllocationKnob, {kLayerNoMemory, -52000, -52010}, true},
    {&testsupport::kMutexCreationKnob, {kLayerNoMemory, -52000, -52008, -52010}, false},
    {&testsupport::kUserCopyKnob, {kLayerBadUserMemory, -52005}, false},
};

class LifeCycleFailureSweepTest : public ::testing::TestWithParam<Knob> {};

INSTANTIATE_TEST_SUITE_P(Knobs, LifeCycleFailureSweepTest, ::testing::ValuesIn(kKnobs),
                         [](const ::testing::TestParamInfo<Knob>& info) {
                           std::string name = info.param.knob->name;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

TEST_P(LifeCycleFailureSweepTest, EveryFailingCallEndsInADocumentedCodeAndLeavesNothing) {
  const Knob& k = GetParam();
  kalsim::reset();
  kalsim::listenOn(7);
  std::vector<Outcome> clean;
  uint64_t calls = 0;
  {
    testsupport::InjectedFailure none(*k.knob, 0xFFFFFFFFu);
    LifeCycle life(none);
    clean = life.run();
    calls = none.callsSoFar();
    EXPECT_EQ(life.left(), "");
  }
  ASSERT_FALSE(clean.empty());
  // Every request the life cycle sends answers success when nothing fails,
  // but the reset below 20, which reports where it stopped; and no DMA wait
  // runs out of time, the engine having moved every byte before it.
  bool below = true;
  for (const Outcome& o : clean) {
    if (o.what == "kdut_reset status" && below) {
      EXPECT_EQ(o.value, requesttest::kSetupStopped);
      below = false;
      continue;
    }
    const bool status = o.what.size() > 7 && o.what.compare(o.what.size() - 7, 7, " status") == 0;
    if (status || o.what.find(" result") != std::string::npos || o.what == "open" || o.what == "listen") {
      EXPECT_EQ(o.value, 0) << o.what << describe(clean);
    }
    EXPECT_EQ(o.values.find("timed out"), std::string::npos) << o.what << describe(clean);
  }

  std::map<int64_t, uint32_t> answered;
  uint32_t runs = 0;
  uint32_t absorbed = 0;
  uint32_t stoppedStartUps = 0;
  const uint32_t last = testsupport::forEveryFailureOf(
      *k.knob,
      [&](testsupport::InjectedFailure& failure) {
        LifeCycle life(failure);
        const std::vector<Outcome> outcomes = life.run();
        const uint32_t nth = failure.nth();
        EXPECT_EQ(life.left(), "") << nth << describe(outcomes);
        if (!failure.hit()) {
          EXPECT_EQ(describe(outcomes, false), describe(clean, false)) << "a run with nothing failing is the clean run";
          return;
        }
        ++runs;
        size_t first = 0;
        while (first < outcomes.size() && first < clean.size() && outcomes[first].sameAs(clean[first])) ++first;
        if (first == outcomes.size() && first == clean.size()) {
          EXPECT_TRUE(k.mayGoUnseen) << nth << ": a failed call reported as success" << describe(outcomes);
          ++absorbed;
          return;
        }
        ASSERT_LT(first, outcomes.size()) << nth << describe(outcomes);
        const Outcome& differing = outcomes[first];
        EXPECT_GE(differing.calls, nth) << "differs before the failure came: " << nth << describe(outcomes);
        // A failure in start-up stays in the device's tracker: the level
        // reached shows it.
        if (differing.what == "vorlan_getSetupLevel values" && first < clean.size() &&
            clean[first].what == differing.what) {
          EXPECT_LT(differing.value, clean[first].value) << nth << describe(outcomes);
          ++stoppedStartUps;
          return;
        }
        EXPECT_TRUE(differing.values.empty()) << nth << ": " << differing.what
                                              << " answered success with other values over the failure"
                                              << describe(outcomes);
        EXPECT_EQ(k.codes.count(differing.value), 1u)
            << nth << ": " << differing.what << " answered " << differing.value << describe(outcomes);
        ++answered[differing.value];
      },
      sweepPlan(calls));
  EXPECT_GT(last, 0u);
  std::ostringstream tally;
  for (const auto& [code, count] : answered) tally << " " << code << " x" << count;
  std::printf(
      "[ sweep    ] %s: %llu calls, %u of them failed; requests reached: %u; first differing answer:%s; "
      "start-up stopped below 20: %u; unseen: %u\n",
      k.knob->name, static_cast<unsigned long long>(calls), runs, requestsReached(clean), tally.str().c_str(),
      stoppedStartUps, absorbed);
  // A knob whose every failure went unseen was never injected where the
  // driver looks: its sweep checked nothing. The walk splits each knob over
  // parts, so there the sum over its parts decides (tools/walkSeen.py reads
  // these from each part's report); a whole sweep decides here.
  RecordProperty("failed_runs", static_cast<int>(runs));
  RecordProperty("unseen", static_cast<int>(absorbed));
  if (std::getenv("VORLAN_SWEEP_PART") == nullptr) {
    EXPECT_GT(runs, absorbed) << k.knob->name << ": every one of its " << runs << " failures went unseen";
  }
}

}  // namespace
