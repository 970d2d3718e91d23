// The host's end of the ring: entries served in order, a read's answer in
// its entry before tail passes it, bad entries skipped, and the doorbell
// handshake that lets the host sleep.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/vm/fakeGuest.h"
#include "vm/boardhost/AccessRing.h"

namespace vmtest {
namespace {

// Records what reached it; a read answers from the last write to the offset.
class RecordingTarget : public boardhost::AccessRing::Target {
 public:
  uint64_t read(uint32_t bar, uint64_t offset, uint32_t width) override {
    log.push_back("r" + std::to_string(bar) + ":" + std::to_string(offset) + "/" + std::to_string(width));
    return last[offset];
  }
  void write(uint32_t bar, uint64_t offset, uint32_t width, uint64_t value) override {
    log.push_back("w" + std::to_string(bar) + ":" + std::to_string(offset) + "/" + std::to_string(width) + "=" +
                  std::to_string(value));
    last[offset] = value;
  }
  void mapWindow(uint64_t bus, uint64_t length) override {
    log.push_back("map " + std::to_string(bus) + "+" + std::to_string(length));
  }
  void unmapWindow(uint64_t bus, uint64_t length) override {
    log.push_back("unmap " + std::to_string(bus) + "+" + std::to_string(length));
  }
  void irqDone() override { log.push_back("done"); }
  void detach() override { log.push_back("detach"); }

  // One string per call in arrival order, so a single comparison checks order, kind and arguments
  // together. Numbers are logged in decimal: a window at 0x10000 of length 0x2000 shows as
  // "65536+8192".
  std::vector<std::string> log;
  // Indexed by the raw offset, so tests must keep register offsets below 64. Bar and width are
  // only logged: accesses to one offset share a slot whatever their bar, and an offset not yet
  // written reads 0.
  uint64_t last[64] = {};
};

class AccessRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_ = std::make_unique<vorlan_vm_shm>();
    // Head, tail and the counts start at zero; tests that check them as absolute numbers depend on
    // it.
    std::memset(memory_.get(), 0, sizeof *memory_);
  }
  vorlan_vm_shm& shm() { return *memory_; }

  std::unique_ptr<vorlan_vm_shm> memory_;
  RecordingTarget target_;
};

TEST_F(AccessRingTest, ServesEveryKindInTheOrderPostedAndAnswersReadsInTheirEntry) {
  FakeGuest guest(shm());
  boardhost::AccessRing ring(shm());
  guest.write(8, 32, 7);
  guest.post(VORLAN_VM_OP_WINDOW_MAP, 0, 0, 0x10000, 0x2000);
  guest.write(8, 32, 9);
  // The posted 0xDEAD has to be replaced by the answer. It sits behind the write of 9 and ahead of
  // the write of 11, so 7 or 11 here would mean the read was served out of turn.
  const uint32_t read = guest.post(VORLAN_VM_OP_READ, 0, 32, 8, 0xDEAD);
  guest.post(VORLAN_VM_OP_IRQ_DONE, 0, 0, 0, 0);
  guest.post(VORLAN_VM_OP_WINDOW_UNMAP, 0, 0, 0x10000, 0x2000);
  guest.post(VORLAN_VM_OP_DETACH, 0, 0, 0, 0);
  guest.write(8, 32, 11);
  // No host thread runs in these tests: nothing is served until the test itself calls serve().
  EXPECT_FALSE(guest.served(read));

  EXPECT_EQ(ring.serve(target_), 8u);
  EXPECT_EQ(target_.log, (std::vector<std::string>{"w0:8/32=7", "map 65536+8192", "w0:8/32=9", "r0:8/32", "done",
                                                   "unmap 65536+8192", "detach", "w0:8/32=11"}));
  ASSERT_TRUE(guest.served(read));
  // The read saw the write posted before it, not the first one.
  EXPECT_EQ(guest.answer(read), 9u);
  EXPECT_EQ(ring.counts().reads, 1u);
  EXPECT_EQ(ring.counts().writes, 3u);
  // The guest sees the same counts in the shared memory.
  EXPECT_EQ(shm().host_reads, 1u);
  EXPECT_EQ(shm().host_writes, 3u);
  EXPECT_EQ(ring.counts().windows, 1u);
  EXPECT_EQ(ring.counts().irqDones, 1u);
  EXPECT_EQ(ring.counts().detaches, 1u);
  EXPECT_EQ(ring.counts().malformed, 0u);
  EXPECT_FALSE(ring.pending());
}

TEST_F(AccessRingTest, IndicesRunFreeAcrossTheWrapOfBothTheRingAndTheCounter) {
  // Three entries short of the counter's wrap, at 0xFFFFFFFD. The seven entries take indices
  // 0xFFFFFFFD to 0xFFFFFFFF and then 0 to 3, which leaves tail at 4.
  shm().head = shm().tail = 0xFFFFFFFFu - 2;
  FakeGuest guest(shm());
  boardhost::AccessRing ring(shm());
  for (uint64_t i = 0; i < 6; ++i) guest.write(i, 64, 100 + i);
  const uint32_t read = guest.post(VORLAN_VM_OP_READ, 0, 64, 5, 0);
  EXPECT_EQ(ring.serve(target_), 7u);
  EXPECT_EQ(shm().tail, 4u);
  EXPECT_EQ(guest.answer(read), 105u);
  EXPECT_EQ(target_.log.front(), "w0:0/64=100");
}

TEST_F(AccessRingTest, ALimitLeavesTheRestForTheNextCall) {
  FakeGuest guest(shm());
  boardhost::AccessRing ring(shm());
  for (uint64_t i = 0; i < 5; ++i) guest.write(i, 32, i);
  // Takes the writes to offsets 0 and 1 and leaves three entries pending for the unlimited call
  // below.
  EXPECT_EQ(ring.serve(target_, 2), 2u);
  EXPECT_TRUE(ring.pending());
  EXPECT_EQ(ring.serve(target_), 3u);
  EXPECT_EQ(target_.log.size(), 5u);
}

TEST_F(AccessRingTest, EntriesNoGuestOfOursWritesAreSkippedAndAReadAmongThemIsAllOnes) {
  struct Case {
    const char* what;
    uint8_t op;
    uint8_t width;
  };
  const Case cases[] = {
      {"unknown op", 9, 32},
      {"the op past the last", VORLAN_VM_OP_DETACH + 1, 32},
      {"op zero", 0, 32},
      {"read of width 24", VORLAN_VM_OP_READ, 24},
      {"write of width 0", VORLAN_VM_OP_WRITE, 0},
  };
  FakeGuest guest(shm());
  boardhost::AccessRing ring(shm());
  for (const Case& c : cases) {
    // Guest and ring carry over from case to case, so only the log is reset; the malformed count
    // adds up to one per case.
    target_.log.clear();
    const uint32_t at = guest.post(c.op, 0, c.width, 8, 0x1234);
    guest.write(8, 32, 5);
    // The skipped entry counts as served too, and the valid write behind it shows that a bad entry
    // does not stall the ring.
    EXPECT_EQ(ring.serve(target_), 2u) << c.what;
    EXPECT_EQ(target_.log, (std::vector<std::string>{"w0:8/32=5"})) << c.what;
    // A guest waits for its read's answer, so even a refused one gets a value in place of the
    // posted 0x1234.
    if (c.op == VORLAN_VM_OP_READ) {
      EXPECT_EQ(guest.answer(at), ~0ull) << c.what;
    }
  }
  EXPECT_EQ(ring.counts().malformed, 5u);
}

TEST_F(AccessRingTest, AHeadMoreThanARingAheadIsServedNothing) {
  boardhost::AccessRing ring(shm());
  // With tail at 0 this claims one entry more than the ring can hold, so no entry can be relied
  // on. The call leaves tail where it was and counts one malformed, not one per claimed entry.
  shm().head = VORLAN_VM_RING_ENTRIES + 1;
  EXPECT_EQ(ring.serve(target_), 0u);
  EXPECT_EQ(shm().tail, 0u);
  EXPECT_TRUE(target_.log.empty());
  EXPECT_EQ(ring.counts().malformed, 1u);
}

TEST_F(AccessRingTest, TheHostSleepsOnlyWhenNothingIsPostedAndTheGuestSeesItSleep) {
  FakeGuest guest(shm());
  boardhost::AccessRing ring(shm());
  ASSERT_TRUE(ring.prepareToSleep());
  // The guest posting now sees the flag and rings.
  guest.write(0, 32, 1);
  EXPECT_TRUE(guest.hostSleeps());
  // Clears the flag only; the write posted above stays in the ring, which is why the next attempt
  // to sleep is refused.
  ring.awake();
  EXPECT_FALSE(guest.hostSleeps());

  // Posted before the host looked: it does not sleep, and says so.
  EXPECT_FALSE(ring.prepareToSleep());
  EXPECT_FALSE(guest.hostSleeps());
  EXPECT_EQ(ring.serve(target_), 1u);
  // With the one entry served the ring is empty again, so sleeping is allowed.
  EXPECT_TRUE(ring.prepareToSleep());
}

}  // namespace
}  // namespace vmtest
