// The driver's whole life with one layer call failing: load, add the
// simulated board (start-up to level 20), open a session on each interface,
// a request of every family at level 20 (tests/support/levelTwentySteps.h:
// registers by name and windows, storage maps, the sequencer's download,
// list and run, measure units and events, DMA to and from the device with
// the board's engine stepped, routes calculated, reserved, programmed and
// given back, cooling through both interfaces), a reset below 20 and one
// back to 20, each from a session of its own, close, remove, delete,
// unload. For each knob (allocation, mutex creation, user copy) the 1st,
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
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kal/host/tHostHarness.h"
#include "kal/include/kalDma.h"
#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "platform/driver/tNotifierCreationRecord.h"
#include "requests/RequestTable.h"
#include "simboard/QuillBoard.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/allocationFailures.h"
#include "tests/support/layerObjects.h"
#include "tests/support/levelTwentySteps.h"

namespace {

using requesttest::address;
using requesttest::Exchange;
using requesttest::row;
using requesttest::tRequestRow;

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

// ---- the requests of the life cycle at level 20: the board's engine is
// stepped here, between the requests, as the table says.

using testsupport::Act;
using testsupport::Engine;
using testsupport::hexBytes;
using testsupport::RequestRecords;
using testsupport::Slot;
using testsupport::Step;
using testsupport::UserMemory;

// Made before any knob is armed, so walking the steps allocates nothing.
const std::vector<Step> kLevel20Steps = testsupport::levelTwentySteps(Engine::kStepped);

// The default board variant's memory, the notifier's port the stand-in's.
std::unique_ptr<UserMemory> userMemory() {
  auto memory = std::make_unique<UserMemory>();
  memory->notifier.port = 7;
  testsupport::routeEnds(*memory, testsupport::kLarkInputs);
  return memory;
}

// One outcome of a run: what it is, the value (and the values a successful
// request read), and the knob's calls so far.
struct Outcome {
  std::string what;
  int64_t value;
  std::string values;
  uint64_t calls;

  bool sameAs(const Outcome& other) const {
    return what == other.what && value == other.value && values == other.values;
  }
};

class LifeCycle {
 public:
  explicit LifeCycle(testsupport::InjectedFailure& failure) : failure_(failure) {}

  // The whole life; the knob is disarmed once the driver is unloaded. What
  // the test itself allocates is made in HostAllocations scopes, so the
  // knob counts and fails the driver's calls only.
  std::vector<Outcome> run() {
    std::unique_ptr<kalsim::tHostHarness> made;
    std::unique_ptr<simboard::QuillBoard> madeBoard;
    {
      kalsim::HostAllocations test;
      before_ = testsupport::layerObjects();
      made = std::make_unique<kalsim::tHostHarness>();
      madeBoard = std::make_unique<simboard::QuillBoard>();
      memory_ = userMemory();
      outcomes_.reserve(512);
    }
    kalsim::tHostHarness& host = *made;
    simboard::QuillBoard& board = *madeBoard;
    if (note("load", host.load()) == 0) {
      if (note("add", host.addSimulatedBoard(board.bar0(), simboard::SimBoard::kBar0Size)) == 0) {
        void* main = open(host, requesttest::kMainInterface);
        void* cooling = open(host, requesttest::kCoolingInterface);
        if (main != nullptr && cooling != nullptr) {
          for (const Step& step : kLevel20Steps) perform(host, board, step, step.on == Slot::kMain ? main : cooling);
        }
        // Below 20 and back, each reset from a session of its own; the
        // sessions from before it stay open through both.
        for (uint32_t level : {testsupport::kResetLevel, 20u}) {
          void* resetting = open(host, requesttest::kMainInterface);
          if (resetting == nullptr) continue;
          memory_->resetLevel = level;
          request(host, resetting, "kdut_reset", testsupport::resetToLevel);
          close(host, resetting);
        }
        void* after = open(host, requesttest::kMainInterface);
        if (after != nullptr) {
          request(host, after, "vorlan_getSetupLevel", testsupport::noInput);
          request(host, after, "routing_queryVersion", testsupport::noInput);
          close(host, after);
        }
        if (cooling != nullptr) close(host, cooling);
        if (main != nullptr) close(host, main);
        host.removeDevice();
        host.deleteDevice();
      }
      host.unload();
    }
    failure_.disarm();
    kalsim::HostAllocations test;
    made.reset();
    madeBoard.reset();
    memory_.reset();
    left_ = testsupport::leftBehind(before_, testsupport::layerObjects());
    return std::move(outcomes_);
  }
  // What the run left in the layer, or nothing.
  const std::string& left() const { return left_; }

 private:
  int64_t note(const char* what, int64_t value, const char* detail = "", std::string values = std::string()) {
    const uint64_t calls = failure_.callsSoFar();
    kalsim::HostAllocations test;
    outcomes_.push_back({std::string(what) + detail, value, std::move(values), calls});
    return value;
  }

  void* open(kalsim::tHostHarness& host, const char* interface) {
    // The harness takes the name as a string, which the cooling
    // interface's is long enough to allocate: the test's, not the driver's.
    std::string name;
    {
      kalsim::HostAllocations test;
      name = interface;
    }
    void* on = nullptr;
    return note("open", host.open(name, &on)) == 0 ? on : nullptr;
  }
  void close(kalsim::tHostHarness& host, void* on) {
    host.close(on);
    note("close", 0);
  }

  void perform(kalsim::tHostHarness& host, simboard::QuillBoard& board, const Step& step, void* on) {
    switch (step.act) {
      case Act::kRequest:
        request(host, on, step.request, step.fill, step.took);
        return;
      case Act::kListen:
        note("listen", host.ioctl(on, vorlan_driver::nKIVAPAL000::kIOControlCreateNotifier, address(&memory_->notifier)));
        return;
      case Act::kRunEngine: {
        uint64_t moved = 0;
        {
          kalsim::HostAllocations engine;
          moved = board.nisoFpga().dmaChannel(step.channel).run(1u << 20);
        }
        note("engine moved", static_cast<int64_t>(moved));
        return;
      }
    }
  }

  // The request's status word, its outbound record and what `took` read
  // noted when it answered with a clean status.
  void request(kalsim::tHostHarness& host, void* on, const char* name, void (*fill)(UserMemory&, RequestRecords&),
               std::string (*took)(UserMemory&, const RequestRecords&) = nullptr) {
    Exchange e;
    const tRequestRow* r = nullptr;
    {
      kalsim::HostAllocations test;
      r = &row(name);
      e.inbound.assign(r->inboundSize, 0);
      e.outbound.assign(r->outboundSize, requesttest::kUntouchedByte);
      fill(*memory_, e);
    }
    const int32_t result = host.request(on, r->code, e.inbound.data(), static_cast<uint32_t>(e.inbound.size()),
                                        e.outbound.data(), static_cast<uint32_t>(e.outbound.size()), &e.bytesReturned);
    if (note(name, result, " result") != 0) return;
    note(name, e.bytesReturned, " bytes returned");
    if (note(name, e.get<int32_t>(r->outboundStatusOffset), " status") != 0) return;
    std::string values;
    {
      kalsim::HostAllocations test;
      values = hexBytes(e.outbound.data(), r->outboundStatusOffset);
      if (took != nullptr) values += " " + took(*memory_, e);
    }
    // The record's first word as the value: the level, for the setup level.
    note(name, r->outboundStatusOffset >= 4 ? e.get<uint32_t>(0) : 0, " values", std::move(values));
  }

  testsupport::InjectedFailure& failure_;
  std::vector<Outcome> outcomes_;
  std::unique_ptr<UserMemory> memory_;
  testsupport::LayerObjects before_;
  std::string left_;
};

void armUserCopyFailure(uint32_t nth) { kalsim::failUserCopy(nth, -51009); }
const testsupport::FailureKnob kMutexKnob{"mutex creation", kalsim::failMutexCreation, kalsim::mutexCreations};
const testsupport::FailureKnob kUserCopyKnob{"user copy", armUserCopyFailure, kalsim::userCopies};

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
    {&kMutexKnob, {kLayerNoMemory, -52000, -52008, -52010}, false},
    {&kUserCopyKnob, {kLayerBadUserMemory, -52005}, false},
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
