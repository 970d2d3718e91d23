/*
 * Puts the growable vector, its variant with inline room, the string and the fixed array through
 * growth, erasing and failure. The usual pattern is to arm a failure of the next allocation on
 * this thread, run one operation, disarm it, and then check both the status and the contents. The
 * growable containers report a failure through the status and keep what they held, while the fixed
 * array takes no status and halts. An operation given a status with an error does nothing, so
 * tests go on with a fresh one after a failure. Counts of allocator calls and live blocks show
 * what the contents cannot.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kal/include/kalStandIn.h"
#include "platform/containers/tFixedArray.h"
#include "platform/containers/tSmallVector.h"
#include "platform/containers/tString.h"
#include "platform/containers/tVector.h"

using nKIVAPALS100::tStatus;
using vorlan_driver::nKIVAPAL000::tFixedArray;
using vorlan_driver::nKIVAPAL000::tSmallVector;
using vorlan_driver::nKIVAPAL000::tString;
using vorlan_driver::nKIVAPAL000::tVector;

namespace {

class ContainersTest : public ::testing::Test {
 protected:
  // The simulated kernel is shared by all tests in the process, so each one starts by resetting
  // it.
  void SetUp() override { kalsim::reset(); }
};

TEST_F(ContainersTest, VectorGrowthFailureKeepsTheElements) {
  tVector<uint32_t> values;
  tStatus status;
  for (uint32_t i = 0; i < 4; ++i) values.pushBack(i * 10, status);
  ASSERT_EQ(status.getCode(), 0);
  // The vector must be exactly full here, or the next push would need no allocation and the armed
  // failure would not touch it.
  ASSERT_EQ(values.capacity(), 4u);

  kalsim::failAllocationOnThisThread(1);
  values.pushBack(40, status);
  kalsim::failAllocationOnThisThread(0);
  EXPECT_EQ(status.getCode(), -52000);
  ASSERT_EQ(values.count(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(values[i], i * 10);

  // Memory is available again, but the status still holds the error of the failed push, and that
  // alone keeps 50 out.
  values.pushBack(50, status);
  EXPECT_EQ(values.count(), 4u) << "nothing after an error";

  // Growth works again with a clean status: the fifth element goes in, and resize fills places 5
  // and 6 with zeros.
  tStatus fresh;
  values.pushBack(40, fresh);
  values.resize(7, fresh);
  ASSERT_EQ(fresh.getCode(), 0);
  const uint32_t expected[] = {0, 10, 20, 30, 40, 0, 0};
  ASSERT_EQ(values.count(), 7u);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

// Indexes refer to the vector as it stands after the erasures before: 0 leaves 1 2 3 4 5, then 2
// leaves 1 2 4 5, then 3 leaves 1 2 4. Index 99 is past the end and changes nothing.
TEST_F(ContainersTest, VectorEraseKeepsTheOrder) {
  tVector<int> values;
  tStatus status;
  for (int i = 0; i < 6; ++i) values.pushBack(i, status);
  values.eraseAt(0);
  values.eraseAt(2);
  values.eraseAt(3);
  values.eraseAt(99);
  const int expected[] = {1, 2, 4};
  ASSERT_EQ(values.count(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(values[i], expected[i]);
}

// Room a peak made goes back by halves once a quarter of it is left, down to
// what the owner keeps, and keeps the elements; room a failed allocation
// could not replace stays, and inline room is never given back.
TEST_F(ContainersTest, VectorGivesBackSpareRoomByHalves) {
  // Fills to peak, erases down to left, then releases with kept as the floor; room is the capacity
  // expected afterwards.
  struct tCase {
    const char* name;
    uint64_t peak;
    uint64_t left;
    uint64_t kept;
    bool failAllocation;
    uint64_t room;
  };
  // With 3 left of 1024 the room is halved down to 16, where 3 is still no more than a quarter
  // (4), and once more to 8, where 3 exceeds 2 and the halving stops. With 256 left one halving
  // gives 512, of which 256 is more than a quarter.
  const tCase cases[] = {
      {"all gone: down to what the owner keeps", 1024, 0, 16, false, 16},
      {"all gone, nothing kept: the smallest room", 1024, 0, 0, false, 4},
      {"a quarter left: halved once", 1024, 256, 16, false, 512},
      {"just over a quarter left: as it was", 1024, 257, 16, false, 1024},
      {"a few left: halved until they fill more than a quarter", 1024, 3, 4, false, 8},
      {"no memory for the smaller room: the larger one stays", 1024, 0, 16, true, 1024},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    tVector<uint64_t> values;
    tStatus status;
    for (uint64_t i = 0; i < c.peak; ++i) values.pushBack(i, status);
    // The peak is a size that growth lands on exactly, so the expected rooms can be worked out
    // from it.
    ASSERT_EQ(values.capacity(), c.peak);
    while (values.count() > c.left) values.eraseAt(0);
    if (c.failAllocation) kalsim::failAllocationOnThisThread(1);
    // No status is passed: giving back room is optional, and a failed allocation shows only in the
    // unchanged capacity.
    values.releaseSpareRoom(c.kept);
    kalsim::failAllocationOnThisThread(0);
    EXPECT_EQ(values.capacity(), c.room);
    ASSERT_EQ(values.count(), c.left);
    // Erasing went from the front, so the last elements remain: with 3 left of 1024 these are
    // 1021, 1022 and 1023.
    for (uint64_t i = 0; i < c.left; ++i) EXPECT_EQ(values[i], c.peak - c.left + i);
    EXPECT_EQ(status.getCode(), 0);
  }
  tSmallVector<uint64_t, 3> inlineValues;
  tStatus status;
  for (uint64_t i = 0; i < 3; ++i) inlineValues.pushBack(i, status);
  inlineValues.clear();
  inlineValues.releaseSpareRoom(0);
  EXPECT_EQ(inlineValues.capacity(), 3u);
}

// UINT64_MAX / 4 elements of 8 bytes exceed 64 bits, and the product would wrap. The unchanged
// call count shows that the request is refused before it reaches the allocator.
TEST_F(ContainersTest, VectorRefusesCountsWhoseSizeWouldWrap) {
  tVector<uint64_t> values;
  tStatus status;
  const uint64_t calls = kalsim::allocationCallsOnThisThread();
  EXPECT_FALSE(values.reserve(UINT64_MAX / 4, status));
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_EQ(kalsim::allocationCallsOnThisThread(), calls);
}

TEST_F(ContainersTest, SmallVectorStaysInsideUntilItOutgrowsItsRoom) {
  tStatus status;
  const uint64_t calls = kalsim::allocationCallsOnThisThread();
  const uint64_t live = kalsim::liveAllocations();
  {
    tSmallVector<uint64_t, 3> values;
    for (uint64_t i = 0; i < 3; ++i) values.pushBack(i + 1, status);
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_EQ(kalsim::allocationCallsOnThisThread(), calls) << "three elements fit inside";
    EXPECT_EQ(values.capacity(), 3u);

    // Growing out of the inline room fails like any growth: contents kept.
    kalsim::failAllocationOnThisThread(1);
    // The fourth element is the first that does not fit into the three inline places, so this push
    // needs the heap.
    values.pushBack(4, status);
    kalsim::failAllocationOnThisThread(0);
    EXPECT_EQ(status.getCode(), -52000);
    ASSERT_EQ(values.count(), 3u);

    tStatus fresh;
    values.pushBack(4, fresh);
    values.pushBack(5, fresh);
    ASSERT_EQ(fresh.getCode(), 0);
    ASSERT_EQ(values.count(), 5u);
    for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(values[i], i + 1);
    // The heap holds one block for all five elements, and no block from an earlier step is left
    // behind.
    EXPECT_EQ(kalsim::liveAllocations(), live + 1) << "moved to the heap once";
  }
  EXPECT_EQ(kalsim::liveAllocations(), live) << "the heap block is freed, the inline room is not";
}

// The text stays readable and terminated at every stage: before the first append, after a failed
// one and after clear. A null text is refused with an error code instead of being taken as empty.
TEST_F(ContainersTest, StringAppendsAndAFailedAppendKeepsTheText) {
  tString text;
  EXPECT_STREQ(text.text(), "");
  tStatus status;
  text.append("DO", status);
  text.appendCharacter('\t', status);
  text.append("Triggers", status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(std::string(text.text()), "DO\tTriggers");
  EXPECT_EQ(text.length(), 11u);

  kalsim::failAllocationOnThisThread(1);
  text.append(" and a name long enough to need a larger block", status);
  kalsim::failAllocationOnThisThread(0);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_EQ(std::string(text.text()), "DO\tTriggers");

  // The status used above already holds an error, which would hide the code for the null text.
  tStatus nullText;
  text.append(nullptr, nullText);
  EXPECT_EQ(nullText.getCode(), -52005);

  text.clear();
  EXPECT_EQ(text.length(), 0u);
  EXPECT_STREQ(text.text(), "");
}

TEST_F(ContainersTest, FixedArrayFillsToItsCapacityAndErasesInOrder) {
  tFixedArray<uint32_t, 4> array;
  const uint32_t three[] = {1, 2, 3};
  array.append(three, 3);
  array.pushBack(4);
  EXPECT_TRUE(array.isFull());
  array.eraseAt(1);
  // Three elements remain after the erase before, so index 7 names none of them and is ignored.
  array.eraseAt(7);
  ASSERT_EQ(array.count(), 3u);
  EXPECT_EQ(array[0], 1u);
  EXPECT_EQ(array[1], 3u);
  EXPECT_EQ(array[2], 4u);
  array.clear();
  EXPECT_TRUE(array.isEmpty());
}

// Growing past the capacity is the caller's fault: the assertion line, the
// condition on a prefixed line, then the halt with the condition.
TEST_F(ContainersTest, FixedArrayHaltsWhenGrownPastItsCapacity) {
  // The threadsafe style runs the test binary again for the dying child instead of going on from a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto overfill = [] {
    // EXPECT_DEATH matches what the child writes to stderr, so the simulated log has to be echoed
    // there.
    kalsim::setEcho(true);
    tFixedArray<uint32_t, 2> array;
    const uint32_t two[] = {1, 2};
    array.pushBack(0);
    // One element is in and two more would make 3, past the capacity of 2.
    array.append(two, 2);
  };
  EXPECT_DEATH(overfill(),
      "\\[vorlan_driver\\|platform/containers/tFixedArray.h\\|[0-9]+\\] !!ASSERT!!\n"
      "(.|\n)*ASSERT\\(_size\\+n <= kMaxSize\\)\n"
      "(.|\n)*halt: \\[vorlan_driver\\|platform/containers/tFixedArray.h\\|[0-9]+\\] ASSERT\\(_size\\+n <= kMaxSize\\)");
}

}  // namespace
