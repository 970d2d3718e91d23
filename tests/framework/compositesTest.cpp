#include <gtest/gtest.h>

#include <vector>

#include "framework/atut/HardwareStateCheckerCollection.h"
#include "framework/atut/InvalidatableSession.h"
#include "framework/atut/safeCast.h"
#include "framework/kdut/CleanupOperationComposite.h"
#include "framework/kdut/HardwareStateCheckerComposite.h"
#include "kal/include/kalStandIn.h"

using nKIVAPALS100::tStatus;

namespace {

struct Recorder : kdut::CleanupOperationInterface, kdut::HardwareStateCheckerInterface {
  Recorder(std::vector<int>& log, int id, int64_t code) : log(log), id(id), code(code) {}
  void cleanup(tStatus& status) override {
    log.push_back(id);
    status.setCode(code, "t", "t", 0);
  }
  void checkHardwareState(tStatus& status) override {
    log.push_back(id);
    if (status.isFatal()) return;
    status.setCode(code, "t", "t", 0);
  }
  std::vector<int>& log;
  int id;
  int64_t code;
};

class CompositeTest : public ::testing::Test {
 protected:
  void SetUp() override { kalsim::reset(); }
  std::vector<int> log;
};

TEST_F(CompositeTest, CleanupRunsLastAddedFirstAndEveryOperationRuns) {
  tStatus status;
  kdut::CleanupOperationComposite composite(kdut::CleanupOperationComposite::kSessionCapacity, status);
  Recorder first(log, 1, 0), second(log, 2, -52007), third(log, 3, -52000);
  for (Recorder* r : {&first, &second, &third}) composite.add(r, status);
  ASSERT_EQ(status.getCode(), 0);

  tStatus result;
  result.setCode(5, "t", "t", 0);
  composite.cleanup(result);
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(result.getCode(), -52000) << "a warning yields to the first error met";
  EXPECT_TRUE(composite.contains(&second)) << "running leaves the list as it was";

  log.clear();
  tStatus failed;
  failed.setCode(-52005, "t", "t", 0);
  composite.cleanup(failed);
  EXPECT_TRUE(log.empty());
}

// An operation of a stage (what a session sets up on a channel) runs by its
// stage, whatever order the session's threads added it in: the buffers
// after the stream's stop, the channels given back after every undo, and
// within one stage, as for operations of no stage, the last added first.
TEST_F(CompositeTest, CleanupRunsStageByStageAndLastAddedFirstWithinAStage) {
  struct Staged : Recorder {
    Staged(std::vector<int>& log, int id, kdut::CleanupStage stage) : Recorder(log, id, 0), stage(stage) {}
    kdut::CleanupStage cleanupStage() const override { return stage; }
    kdut::CleanupStage stage;
  };
  using kdut::CleanupStage;
  Staged session(log, 9, CleanupStage::kUnstaged), reservation(log, 8, CleanupStage::kReservation),
      responses(log, 7, CleanupStage::kWhileHoldingAllChannels), unit(log, 6, CleanupStage::kUnitsAndEngines),
      engine(log, 5, CleanupStage::kUnitsAndEngines), buffers(log, 4, CleanupStage::kBuffers),
      fifo(log, 3, CleanupStage::kFifo), stream(log, 2, CleanupStage::kDmaStream),
      commands(log, 1, CleanupStage::kCommandStream), waits(log, 0, CleanupStage::kChannelWaits);
  Recorder unstaged(log, 10, 0);
  // The session's own operation first, as every session adds it; then the
  // rest in an order a session's racing threads may leave: a clear put back
  // after the start's entries, an arm before the reservation's entry.
  tStatus status;
  kdut::CleanupOperationComposite composite(kdut::CleanupOperationComposite::kSessionCapacity, status);
  for (kdut::CleanupOperationInterface* op : std::vector<kdut::CleanupOperationInterface*>{
           &session, &fifo, &stream, &commands, &buffers, &unit, &reservation, &waits, &engine, &responses,
           &unstaged}) {
    composite.add(op, status);
  }
  ASSERT_EQ(status.getCode(), 0);
  tStatus result;
  composite.cleanup(result);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9}));
  EXPECT_EQ(result.getCode(), 0);
}

// A request that adds an operation may come any number of times; the list
// keeps the operation once, in the place of its first add, and one remove
// withdraws it.
TEST_F(CompositeTest, CompositesNestAndAnOperationAddedAgainIsHeldOnce) {
  tStatus status;
  kdut::CleanupOperationComposite owner(kdut::CleanupOperationComposite::kOwnerCapacity, status);
  kdut::CleanupOperationComposite session(4, status);
  Recorder op(log, 7, 0), later(log, 8, 0);
  session.add(&op, status);
  session.add(&later, status);
  for (int i = 0; i < 10; ++i) session.add(&op, status);
  owner.add(&session, status);
  owner.add(&session, status);
  owner.cleanup(status);
  EXPECT_EQ(log, (std::vector<int>{8, 7}));

  log.clear();
  session.remove(&op, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(session.contains(&op));
  owner.cleanup(status);
  EXPECT_EQ(log, (std::vector<int>{8}));
}

TEST_F(CompositeTest, RemoveKeepsOrderAndRefusesStrangers) {
  tStatus status;
  kdut::CleanupOperationComposite composite(0, status);
  Recorder a(log, 1, 0), b(log, 2, 0), c(log, 3, 0), stranger(log, 9, 0);
  for (Recorder* r : {&a, &b, &c}) composite.add(r, status);
  composite.remove(&b, status);
  EXPECT_EQ(status.getCode(), 0);
  composite.remove(&stranger, status);
  EXPECT_EQ(status.getCode(), -52006);
  tStatus run;
  composite.cleanup(run);
  EXPECT_EQ(log, (std::vector<int>{3, 1}));
}

// The hardware owner's list holds one entry an open session: a peak of
// sessions, all closed again (or a reset's clear), leaves no more of the
// driver's heap than the list had before it.
TEST_F(CompositeTest, RoomAPeakOfEntriesMadeGoesBackWithThem) {
  for (const bool byClear : {false, true}) {
    SCOPED_TRACE(byClear ? "emptied by a clear" : "emptied by removes");
    tStatus status;
    kdut::CleanupOperationComposite composite(kdut::CleanupOperationComposite::kOwnerCapacity, status);
    std::vector<Recorder> sessions;
    sessions.reserve(20000);
    for (int i = 0; i < 20000; ++i) sessions.emplace_back(log, i, 0);
    const uint64_t before = kalsim::liveDriverBytes();
    for (Recorder& session : sessions) composite.add(&session, status);
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_GT(kalsim::liveDriverBytes(), before + 20000 * sizeof(void*) - 1);
    if (byClear) {
      composite.clear();
    } else {
      for (Recorder& session : sessions) composite.remove(&session, status);
    }
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(kalsim::liveDriverBytes(), before);
    Recorder again(log, 1, 0);
    composite.add(&again, status);
    EXPECT_TRUE(composite.contains(&again));
  }
}

TEST_F(CompositeTest, GrowthFailureIsOutOfMemory) {
  tStatus status;
  kdut::CleanupOperationComposite composite(0, status);
  Recorder a(log, 1, 0);
  kalsim::failAllocationOnThisThread(1);
  composite.add(&a, status);
  kalsim::failAllocationOnThisThread(0);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_FALSE(composite.contains(&a));
}

TEST_F(CompositeTest, CheckersShareOneStatusSoTheFirstFailureDecides) {
  tStatus status;
  kdut::HardwareStateCheckerComposite checkers(status);
  Recorder ok(log, 1, 0), bad(log, 2, static_cast<int64_t>(static_cast<int32_t>(0xBFFA8078u))), late(log, 3, -52000);
  for (Recorder* r : {&ok, &bad, &late}) checkers.add(r, status);
  checkers.checkHardwareState(status);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3})) << "later checkers are called but check nothing";
  EXPECT_EQ(status.getCode(), static_cast<int64_t>(static_cast<int32_t>(0xBFFA8078u)));
}

// The fixed collection behaves as the composite does and, holding its
// checkers in place, refuses the 65th instead of growing.
TEST_F(CompositeTest, CheckerCollectionAsksInOrderAndRefusesBeyondItsCapacity) {
  const int64_t kBridge = static_cast<int64_t>(static_cast<int32_t>(0xBFFA8078u));
  atut::HardwareStateCheckerCollection checkers;
  Recorder ok(log, 1, 0), bad(log, 2, kBridge), late(log, 3, -52000);
  tStatus status;
  for (Recorder* r : {&ok, &bad, &late}) checkers.add(r, status);
  checkers.checkHardwareState(status);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3})) << "later checkers are called but check nothing";
  EXPECT_EQ(status.getCode(), kBridge);

  tStatus removal;
  checkers.remove(&bad, removal);
  checkers.remove(&bad, removal);
  EXPECT_EQ(removal.getCode(), -52006) << "a checker not held";
  log.clear();
  tStatus again;
  checkers.checkHardwareState(again);
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
  EXPECT_EQ(again.getCode(), -52000);

  checkers.clear();
  tStatus filling;
  for (uint64_t i = 0; i < atut::HardwareStateCheckerCollection::kCapacity; ++i) checkers.add(&ok, filling);
  EXPECT_EQ(filling.getCode(), 0);
  checkers.add(&late, filling);
  EXPECT_EQ(filling.getCode(), -52000);
  EXPECT_EQ(checkers.count(), atut::HardwareStateCheckerCollection::kCapacity);
}

struct Switchable : atut::InvalidatableSession {
  Switchable() : atut::InvalidatableSession(static_cast<int32_t>(0xBFFA9179u)) {}
  bool isValid() override { return valid; }
  bool valid = true;
};

TEST(InvalidatableSession, ReportsItsCodeOnlyOnceInvalidAndOnlyOnACleanStatus) {
  Switchable session;
  tStatus status;
  session.checkValid(status);
  EXPECT_EQ(status.getCode(), 0);
  session.valid = false;
  tStatus warned;
  warned.setCode(3, "t", "t", 0);
  session.checkValid(warned);
  EXPECT_EQ(warned.getCode(), static_cast<int64_t>(static_cast<int32_t>(0xBFFA9179u))) << "an error replaces a warning";
  tStatus failed;
  failed.setCode(-7, "t", "t", 0);
  session.checkValid(failed);
  EXPECT_EQ(failed.getCode(), -7);
}

TEST(SafeCast, NarrowsOnlyWhatFits) {
  struct Case {
    uint64_t value;
    int64_t initial;
    uint32_t result;
    int64_t code;
  };
  const Case cases[] = {
      {0xFFFFFFFFull, 0, 0xFFFFFFFFu, 0},
      {0x100000000ull, 0, 0, -52003},
      {5, -52007, 0, -52007},
  };
  for (const Case& c : cases) {
    tStatus status;
    status.setCode(c.initial, "t", "t", 0);
    EXPECT_EQ(atutSafeCast(c.value, status), c.result);
    EXPECT_EQ(status.getCode(), c.code);
  }
}

}  // namespace
