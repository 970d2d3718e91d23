// The driver's whole life over a fresh simulated board, with one layer knob
// armed: load, add the board (start-up to level 20), open a session on each
// interface, a request of every family at level 20 (levelTwentySteps.h,
// the board's engine stepped here between the requests), a reset below 20
// and one back to 20, each from a session of its own, close, remove,
// delete, unload. What each step answered is kept as an Outcome, so a run
// with a failure injected can be compared with the clean run's.
//
// The life-cycle failure sweep (tests/e2e) runs it once for every failing
// call of each knob; the walk-step benchmark runs it the same way, so what
// it measures is what the sweep replays.
//
//   testsupport::InjectedFailure failure(testsupport::kMutexCreationKnob, nth);
//   testsupport::LifeCycle life(failure);
//   const std::vector<testsupport::Outcome> outcomes = life.run();
//   life.left();  // what the run left in the layer, or ""
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kal/host/tHostHarness.h"
#include "kal/include/kalStandIn.h"
#include "requests/RequestTable.h"
#include "simboard/QuillBoard.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/allocationFailures.h"
#include "tests/support/layerObjects.h"
#include "tests/support/levelTwentySteps.h"

namespace testsupport {

// Made before any knob is armed (at start), so walking the steps allocates
// nothing.
inline const std::vector<Step> kLifeCycleSteps = levelTwentySteps(Engine::kStepped);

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
  explicit LifeCycle(InjectedFailure& failure) : failure_(failure) {}

  // The whole life; the knob is disarmed once the driver is unloaded. What
  // the test itself allocates is made in HostAllocations scopes, so the
  // knob counts and fails the driver's calls only.
  std::vector<Outcome> run() {
    std::unique_ptr<kalsim::tHostHarness> made;
    std::unique_ptr<simboard::QuillBoard> madeBoard;
    {
      kalsim::HostAllocations test;
      before_ = layerObjects();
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
          for (const Step& step : kLifeCycleSteps) perform(host, board, step, step.on == Slot::kMain ? main : cooling);
        }
        // Below 20 and back, each reset from a session of its own; the
        // sessions from before it stay open through both.
        for (uint32_t level : {kResetLevel, 20u}) {
          void* resetting = open(host, requesttest::kMainInterface);
          if (resetting == nullptr) continue;
          memory_->resetLevel = level;
          request(host, resetting, "kdut_reset", resetToLevel);
          close(host, resetting);
        }
        void* after = open(host, requesttest::kMainInterface);
        if (after != nullptr) {
          request(host, after, "vorlan_getSetupLevel", noInput);
          request(host, after, "routing_queryVersion", noInput);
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
    left_ = leftBehind(before_, layerObjects());
    return std::move(outcomes_);
  }
  // What the run left in the layer, or nothing.
  const std::string& left() const { return left_; }

 private:
  // The default board variant's memory, the notifier's port the stand-in's.
  static std::unique_ptr<UserMemory> userMemory() {
    auto memory = std::make_unique<UserMemory>();
    memory->notifier.port = 7;
    routeEnds(*memory, kLarkInputs);
    return memory;
  }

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
        note("listen", host.ioctl(on, vorlan_driver::nKIVAPAL000::kIOControlCreateNotifier,
                                  requesttest::address(&memory_->notifier)));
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
    requesttest::Exchange e;
    const requesttest::tRequestRow* r = nullptr;
    {
      kalsim::HostAllocations test;
      r = &requesttest::row(name);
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

  InjectedFailure& failure_;
  std::vector<Outcome> outcomes_;
  std::unique_ptr<UserMemory> memory_;
  LayerObjects before_;
  std::string left_;
};

}  // namespace testsupport
