// One step of the walk of every failure: the life-cycle sweep's run
// (tests/support/LifeCycle.h) with one layer call failing, the whole life
// over a fresh simulated board as the sweep replays it for every failing
// call of each knob. The failing call is the one at `percent` of the clean
// run's calls of that knob, so a row stands for the runs around it; 100 is
// the clean run itself. Reports each knob's calls in the clean run and
// whether the armed call came. The walk's cost is about the knob's calls
// times the average step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "tests/support/LifeCycle.h"
#include "tests/support/allocationFailures.h"

namespace {

const testsupport::FailureKnob* const kKnobs[] = {&testsupport::kAllocationKnob, &testsupport::kMutexCreationKnob,
                                                  &testsupport::kUserCopyKnob};

// As the sweep starts: a reset layer, the notifier's port listened on.
void freshLayer() {
  kalsim::reset();
  kalsim::listenOn(7);
}

void BM_WalkStep(benchmark::State& state) {
  const testsupport::FailureKnob& knob = *kKnobs[state.range(0)];
  const int64_t percent = state.range(1);
  freshLayer();
  uint64_t calls = 0;
  {
    testsupport::InjectedFailure none(knob, 0xFFFFFFFFu);
    testsupport::LifeCycle life(none);
    life.run();
    calls = none.callsSoFar();
  }
  const uint32_t nth = percent >= 100 ? 0xFFFFFFFFu : static_cast<uint32_t>(calls * percent / 100 + 1);
  bool hit = false;
  bool clean = true;
  for (auto _ : state) {
    testsupport::InjectedFailure failure(knob, nth);
    testsupport::LifeCycle life(failure);
    benchmark::DoNotOptimize(life.run());
    hit = failure.hit();
    clean = clean && life.left().empty();
  }
  if (!clean) state.SkipWithError("a run left something in the layer");
  state.SetLabel(knob.name);
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["nth"] = percent >= 100 ? 0 : nth;
  state.counters["hit"] = hit ? 1 : 0;
}
BENCHMARK(BM_WalkStep)
    ->ArgNames({"knob", "percent"})
    ->ArgsProduct({{0, 1, 2}, {25, 50, 75, 100}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
