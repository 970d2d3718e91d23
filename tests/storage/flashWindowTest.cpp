// The flash window and its sectors over a flash kept in RAM, whose sector
// operations are counted and can be made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include "framework/kdut/RequestWaitRelease.h"
#include "kal/include/kalStandIn.h"
#include "platform/status/statusCodes.h"
#include "storage/deviceWindow/flashWindow/FlashController.h"
#include "storage/deviceWindow/flashWindow/FlashSector.h"
#include "storage/deviceWindow/flashWindow/FlashWindow.h"
#include "storage/storageStatusCodes.h"

using nKIVAPALS100::tStatus;

namespace {

constexpr int64_t kRange = storagecodes::kFlashRange;
constexpr int64_t kNull = storagecodes::kNullBuffer;
constexpr int64_t kDeviceFault = -1074118527;  // what a failed sector operation reports

// A flash of `sectors` sectors of 16 bytes. A failing read stops after
// `readFailsAfter` bytes and fills the rest of the buffer with 0, as the
// serial flash's sector read does; a
// failing write erases the sector and programs nothing, as a write that
// fails right after its erase does.
struct RamFlash : devicewindow::FlashController {
  // With the fixture's four sectors, the sectors start at 0, 16, 32 and 48, and 64 is the first
  // address past the end.
  static constexpr uint64_t kSector = 16;

  explicit RamFlash(uint64_t sectors, tStatus& status)
      : devicewindow::FlashController(sectors * kSector, kSector, status), memory(sectors * kSector) {
    // Byte i holds 0x40 + i, so a value tells its address: byte 20 holds 0x54. The fixture's 64
    // bytes run from 0x40 to 0x7F, clear of the 0xFF of an erase, the 0 of a failed read and the
    // 0xEE the tests put in their buffers.
    std::iota(memory.begin(), memory.end(), uint8_t{0x40});
  }

  void readSector(uint64_t address, uint8_t* destination, tStatus& status) override {
    if (status.isFatal()) return;
    // The attempt is logged before it can fail, so a failed read counts too; only a call that
    // arrives with a fatal status leaves no trace.
    reads.push_back(address);
    if (onSector) onSector();
    uint64_t count = kSector;
    // The count must not exceed kSector, or the copy would overrun the destination. On a good read
    // it equals kSector and the zero fill below has nothing to do.
    if (readFails) count = readFailsAfter;
    std::copy(memory.begin() + address, memory.begin() + address + count, destination);
    std::fill(destination + count, destination + kSector, 0);
    if (readFails) status.setCode(kDeviceFault, "test", "test", 0);
  }
  void writeSector(uint64_t address, const uint8_t* source, tStatus& status) override {
    if (status.isFatal()) return;
    writes.push_back(address);
    if (onSector) onSector();
    if (writeFails) {
      // The old bytes are lost along with the new ones, which lets a test tell a rewrite of the
      // whole sector from one of the changed bytes alone.
      std::fill(memory.begin() + address, memory.begin() + address + kSector, 0xFF);
      status.setCode(kDeviceFault, "test", "test", 0);
      return;
    }
    std::copy(source, source + kSector, memory.begin() + address);
  }

  // Clears the logs only. The memory and the failure switches keep their state, so a test can
  // count the calls of its next step by itself.
  void forget() {
    reads.clear();
    writes.clear();
  }

  std::vector<uint8_t> memory;
  std::vector<uint64_t> reads, writes;  // sector addresses, in call order
  bool readFails = false;
  uint64_t readFailsAfter = 0;
  bool writeFails = false;
  // Runs at every sector operation, before it moves anything.
  std::function<void()> onSector;
};

class FlashWindowTest : public ::testing::Test {
 protected:
  FlashWindowTest() { kalsim::reset(); }

  // Uses a fresh status, so an error from an earlier call cannot stop this one. The 0xEE fill
  // shows up in a comparison if the window leaves a byte unwritten.
  std::vector<uint8_t> get(uint64_t address, uint64_t length, int64_t expected = 0) {
    std::vector<uint8_t> bytes(length, 0xEE);
    tStatus status;
    window.get(address, length, bytes.data(), status);
    EXPECT_EQ(status.getCode(), expected);
    return bytes;
  }
  // Changes the window's working copy only; the flash sees the bytes at a later flush. A failure
  // is reported here, since the tests use this as a setup step.
  void set(std::vector<uint8_t> bytes, uint64_t address) {
    tStatus status;
    window.set(bytes.data(), address, bytes.size(), status);
    EXPECT_EQ(status.getCode(), 0);
  }
  // Hands the code back instead of checking it, because several tests expect the flush to fail.
  int64_t flush(uint64_t address, uint64_t length, bool force = false) {
    tStatus status;
    window.flush(address, length, force, status);
    return status.getCode();
  }
  int64_t refresh(uint64_t address, uint64_t length) {
    tStatus status;
    window.refresh(address, length, status);
    return status.getCode();
  }
  // Looks at the RAM directly, past the window and the read log, so checking the flash does not
  // disturb the counts.
  std::vector<uint8_t> flashBytes(uint64_t address, uint64_t length) const {
    return std::vector<uint8_t>(flash.memory.begin() + address, flash.memory.begin() + address + length);
  }

  // The members are built in this order: the status first, since both constructors report into it,
  // then the flash, which the window works on and which must outlive it.
  tStatus built;
  RamFlash flash{4, built};
  devicewindow::FlashWindow window{flash, built};
};

TEST(FlashControllerGeometry, ConstructionReportsTheFirstBadSize) {
  struct Case {
    uint64_t size, sector;
    int64_t code;
  };
  // Each refused row breaks a rule that the earlier checks let through. 0x3000 is a multiple of
  // 0x1000 but no power of two; 0x1000 and 0x2000 are both powers of two, yet the sector does not
  // fit into the flash.
  const Case cases[] = {
      {0x100000, 0x1000, 0},
      {0x1000, 0x1000, 0},
      {0, 0x1000, storagecodes::kFlashSizeNotPowerOfTwo},
      {0x3000, 0x1000, storagecodes::kFlashSizeNotPowerOfTwo},
      {0x3000, 0, storagecodes::kFlashSizeNotPowerOfTwo},  // the flash size is checked first
      {0x1000, 0, storagecodes::kSectorSizeNotPowerOfTwo},
      {0x1000, 0x300, storagecodes::kSectorSizeNotPowerOfTwo},
      {0x1000, 0x2000, storagecodes::kFlashSizeNotSectorMultiple},
  };
  for (const Case& c : cases) {
    tStatus status;
    // The base class leaves the two sector operations to its subclasses; empty ones are enough
    // here, as only the sizes are examined.
    struct Bare : devicewindow::FlashController {
      Bare(uint64_t size, uint64_t sector, tStatus& s) : FlashController(size, sector, s) {}
      void readSector(uint64_t, uint8_t*, tStatus&) override {}
      void writeSector(uint64_t, const uint8_t*, tStatus&) override {}
    } controller(c.size, c.sector, status);
    EXPECT_EQ(status.getCode(), c.code) << c.size << "/" << c.sector;
    EXPECT_EQ(controller.getSizeInBytes(), c.size) << "the values stay stored";
    EXPECT_EQ(controller.getSectorSize(), c.sector);
    // A window over a controller whose sector is larger than the flash,
    // or zero, refuses to be built instead of dividing by zero.
    if (c.sector == 0 || c.size % c.sector != 0) {
      tStatus windowStatus;
      devicewindow::FlashWindow window(controller, windowStatus);
      EXPECT_LT(windowStatus.getCode(), 0);
      // A second status, without the constructor's error, shows that the window itself remembers
      // the failed build.
      tStatus use;
      uint8_t byte = 0;
      window.get(0, 1, &byte, use);
      EXPECT_LT(use.getCode(), 0) << "a window that failed to build refuses work";
    }
  }
}

TEST_F(FlashWindowTest, SectorIndexAndAddressConversions) {
  struct Case {
    uint64_t address;
    uint64_t index;  // kInvalid when refused
  };
  const uint64_t bad = devicewindow::FlashController::kInvalid;
  // An index is the address divided by 16, rounded down: 15 gives 0 and 16 gives 1. The end
  // address is accepted so that the end of a range can be converted as well.
  const Case indexCases[] = {{0, 0}, {15, 0}, {16, 1}, {63, 3}, {64, 4} /* the end of the flash */, {65, bad}};
  for (const Case& c : indexCases) {
    tStatus status;
    EXPECT_EQ(flash.getSectorIndex(c.address, status), c.index) << c.address;
    EXPECT_EQ(status.getCode(), c.index == bad ? kRange : 0) << c.address;
  }
  // Here the index is the input and the address the expected result. Index 4 is refused although
  // the conversion above can return it, because no sector starts at 64.
  const Case addressCases[] = {{0, 0}, {48, 3}, {bad, 4}};
  for (const Case& c : addressCases) {
    tStatus status;
    EXPECT_EQ(flash.getSectorAddress(c.index, status), c.address) << c.index;
    EXPECT_EQ(status.getCode(), c.address == bad ? kRange : 0) << c.index;
  }
  // A start must be a multiple of 16 and lie inside the flash: 17 fails the first rule, 64 the
  // second.
  const struct {
    uint64_t address;
    int64_t code;
  } starts[] = {{0, 0}, {48, 0}, {17, kRange}, {64, kRange}, {~uint64_t(0), kRange}};
  for (const auto& c : starts) {
    tStatus status;
    flash.checkSectorAddress(c.address, status);
    EXPECT_EQ(status.getCode(), c.code) << c.address;
  }
}

TEST_F(FlashWindowTest, RangesAndBuffersAreCheckedBeforeAnySectorIsTouched) {
  uint8_t buffer[80] = {};
  struct Case {
    const char* what;
    uint64_t address, length;
    bool withBuffer;
    int64_t code;
  };
  // In the overflow row the end is 8 + (2^64 - 5), which wraps round to 3 and would pass a plain
  // comparison with the size. An empty range may start at 64 but not at 65.
  const Case cases[] = {
      {"ends at the end", 60, 4, true, 0},
      {"one past the end", 60, 5, true, kRange},
      {"end overflows", 8, ~uint64_t(0) - 4, true, kRange},
      {"empty at the end", 64, 0, true, 0},
      {"empty past the end", 65, 0, true, kRange},
      {"no buffer", 0, 4, false, kNull},
      {"no buffer, empty", 0, 0, false, kNull},
  };
  for (const Case& c : cases) {
    uint8_t* b = c.withBuffer ? buffer : nullptr;
    tStatus g, s, r;
    window.get(c.address, c.length, b, g);
    window.set(b, c.address, c.length, s);
    window.read(c.address, c.length, b, r);
    EXPECT_EQ(g.getCode(), c.code) << c.what;
    EXPECT_EQ(s.getCode(), c.code) << c.what;
    EXPECT_EQ(r.getCode(), c.code) << c.what;
    // Flush and refresh take no buffer, so the rows without one say nothing about them.
    if (c.withBuffer) {
      EXPECT_EQ(flush(c.address, c.length), c.code) << c.what;
      EXPECT_EQ(refresh(c.address, c.length), c.code) << c.what;
    }
    // Accepted rows may load sectors, so only refused ones must leave the read log empty.
    if (c.code != 0) {
      EXPECT_TRUE(flash.reads.empty()) << c.what;
    }
    flash.forget();
  }
  // An error already held stops everything.
  tStatus held;
  held.setCode(-1, "test", "test", 0);
  window.get(0, 4, buffer, held);
  window.write(buffer, 0, 4, true, held);
  EXPECT_TRUE(flash.reads.empty());
  EXPECT_TRUE(flash.writes.empty());
}

TEST_F(FlashWindowTest, SectorsAreReadOnceOnFirstTouchAndServedInOrder) {
  // Bytes 12 to 19 lie on both sides of the boundary at 16, so two whole sectors are loaded, the
  // lower one first.
  EXPECT_EQ(get(12, 8), flashBytes(12, 8));
  EXPECT_EQ(flash.reads, (std::vector<uint64_t>{0, 16}));
  get(0, 32);
  EXPECT_EQ(flash.reads.size(), 2u) << "later gets come from memory";
  EXPECT_TRUE(flash.writes.empty());
}

TEST_F(FlashWindowTest, FlushWritesWholeSectorsOnlyWhenTheFlushedRangeChanged) {
  set({0xA1, 0xA2}, 15);  // across the first boundary
  EXPECT_EQ(flush(15, 2), 0);
  // Two changed bytes cost two sector writes, one on each side of the boundary; their neighbours
  // 0x4E and 0x51 must come through unchanged.
  EXPECT_EQ(flash.writes, (std::vector<uint64_t>{0, 16}));
  EXPECT_EQ(flashBytes(14, 4), (std::vector<uint8_t>{0x4E, 0xA1, 0xA2, 0x51}));

  // Equal data: no write unless forced, then one per touched sector.
  flash.forget();
  tStatus status;
  const std::vector<uint8_t> same = flashBytes(10, 12);
  window.write(same.data(), 10, same.size(), false, status);
  EXPECT_TRUE(flash.writes.empty());
  window.write(same.data(), 10, same.size(), true, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(flash.writes, (std::vector<uint64_t>{0, 16}));
}

TEST_F(FlashWindowTest, FlushCommitsOnlyTheFlushedRange) {
  set({0x01}, 33);
  set({0x02}, 40);
  // Both changes lie in the sector at 32, which can only be written whole. Byte 40 therefore goes
  // out with its committed value 0x68, not with the 0x02 that waits in the working copy.
  EXPECT_EQ(flush(32, 4), 0);
  EXPECT_EQ(flash.writes, (std::vector<uint64_t>{32}));
  EXPECT_EQ(flash.memory[33], 0x01);
  EXPECT_EQ(flash.memory[40], 0x40 + 40) << "the second change is not written";
  EXPECT_EQ(get(40, 1), (std::vector<uint8_t>{0x02})) << "and stays in the working copy";
  EXPECT_EQ(flush(40, 1), 0);
  EXPECT_EQ(flash.memory[40], 0x02);
  EXPECT_EQ(flash.memory[33], 0x01) << "the first change stays in the flash";
}

TEST_F(FlashWindowTest, RefreshDiscardsUnflushedChangesInsideItsRangeOnly) {
  set({0x01, 0x02, 0x03, 0x04}, 4);
  // The flash is read by the sector, but only bytes 5 and 6 may be replaced in the working copy; 4
  // and 7 keep their unflushed values.
  EXPECT_EQ(refresh(5, 2), 0);
  EXPECT_EQ(get(4, 4), (std::vector<uint8_t>{0x01, 0x45, 0x46, 0x04}));
}

TEST_F(FlashWindowTest, ANullBufferIsRefusedBeforeAnythingMoves) {
  set({0x99}, 3);  // unflushed
  tStatus readStatus;
  // A read reloads its range and so drops unflushed changes there. The buffer has to be checked
  // before that, or the 0x99 would be lost to a call that then fails.
  window.read(0, 8, nullptr, readStatus);
  EXPECT_EQ(readStatus.getCode(), kNull);
  EXPECT_EQ(get(3, 1), (std::vector<uint8_t>{0x99})) << "the read discarded no unflushed change";

  flash.forget();
  tStatus writeStatus;
  // Byte 20 lies in a sector not touched so far, so an empty read log also proves that the sector
  // was not loaded.
  window.write(nullptr, 20, 4, true, writeStatus);
  EXPECT_EQ(writeStatus.getCode(), kNull);
  EXPECT_TRUE(flash.reads.empty());
  EXPECT_TRUE(flash.writes.empty());
}

TEST_F(FlashWindowTest, AFailedSectorWriteIsRetriedByTheNextFlush) {
  set({0xC3}, 20);
  flash.writeFails = true;
  EXPECT_EQ(flush(20, 1), kDeviceFault);
  ASSERT_EQ(flash.memory[20], 0xFF) << "the failed write left the sector erased";

  // Nothing differs from the committed copy any more, yet the flash does not
  // hold it: the retry must write the whole sector again.
  flash.writeFails = false;
  flash.forget();
  EXPECT_EQ(flush(20, 1), 0);
  EXPECT_EQ(flash.writes, (std::vector<uint64_t>{16}));
  // The erase took all 16 bytes, so the unchanged neighbours must be restored from memory together
  // with 0xC3.
  EXPECT_EQ(flashBytes(16, 6), (std::vector<uint8_t>{0x50, 0x51, 0x52, 0x53, 0xC3, 0x55}));

  // Once written, an unchanged flush writes nothing again.
  flash.forget();
  EXPECT_EQ(flush(16, 16), 0);
  EXPECT_TRUE(flash.writes.empty());
}

TEST_F(FlashWindowTest, ARetryOfAnyRangeOfAStaleSectorRewritesIt) {
  set({0xC3}, 20);
  flash.writeFails = true;
  EXPECT_EQ(flush(20, 1), kDeviceFault);
  flash.writeFails = false;
  flash.forget();
  // Byte 30 was never changed, so comparing the range alone would find nothing to write. What
  // matters is that the sector as a whole is not in the flash, and the rewrite brings back byte 20
  // too.
  EXPECT_EQ(flush(30, 1), 0) << "a range elsewhere in the sector";
  EXPECT_EQ(flash.writes, (std::vector<uint64_t>{16}));
  EXPECT_EQ(flash.memory[20], 0xC3);
}

TEST_F(FlashWindowTest, ARefreshOfAStaleSectorTakesTheFlashAsItIs) {
  set({0xC3}, 20);
  flash.writeFails = true;
  EXPECT_EQ(flush(20, 1), kDeviceFault);
  flash.writeFails = false;
  // A refresh makes the flash the truth again: the erased 0xFF replaces 0xC3, and the write that
  // failed is no longer owed.
  EXPECT_EQ(refresh(16, 16), 0);
  EXPECT_EQ(get(20, 1), (std::vector<uint8_t>{0xFF}));
  flash.forget();
  EXPECT_EQ(flush(16, 16), 0);
  EXPECT_TRUE(flash.writes.empty()) << "the refresh brought the copies and the flash together";
}

TEST_F(FlashWindowTest, AFailedRefreshLeavesNoPlaceholderBytesToBeWrittenBack) {
  get(0, 1);
  set({0x77}, 2);
  flash.readFails = true;
  flash.readFailsAfter = 4;
  // Byte 8 lies in the part that the failed read fills with 0. Were that buffer taken over, the
  // next flush of the sector would write zeros over bytes 4 to 15.
  EXPECT_EQ(refresh(8, 1), kDeviceFault);
  flash.readFails = false;
  EXPECT_EQ(flush(2, 1), 0);
  // Despite its name this holds what the flash contains after the flush; the loop compares it with
  // the starting pattern.
  std::vector<uint8_t> expected = flashBytes(0, 16);
  for (uint64_t i = 0; i < 16; ++i) {
    if (i != 2) {
      EXPECT_EQ(expected[i], 0x40 + i) << "byte " << i << " kept what the flash held";
    }
  }
  EXPECT_EQ(expected[2], 0x77);
}

TEST_F(FlashWindowTest, ASectorThatCannotBeBuiltIsBuiltAgainOnTheNextTouch) {
  flash.readFails = true;
  get(16, 1, kDeviceFault);
  flash.readFails = false;
  EXPECT_EQ(get(16, 1), flashBytes(16, 1));
  EXPECT_EQ(flash.reads, (std::vector<uint64_t>{16, 16}));

  // Out of memory: the sector object, then each of its copies.
  for (uint32_t nth : {1u, 2u, 3u}) {
    uint8_t byte = 0;
    tStatus status;
    // Armed just before the call and disarmed with 0 right after it, so that the test's own
    // allocations do not use up the count.
    kalsim::failAllocationOnThisThread(nth);
    window.get(32, 1, &byte, status);
    kalsim::failAllocationOnThisThread(0);
    EXPECT_EQ(status.getCode(), vorlan_driver::statusCodes::kOutOfMemory) << nth;
  }
  // The two reads are those of the first half of the test: the copies are allocated before the
  // flash is read.
  EXPECT_EQ(flash.reads.size(), 2u) << "no sector read without its copies";
  EXPECT_EQ(get(32, 1), flashBytes(32, 1));
}

// The device's suspension of I/O (a reset or a removal) releases the
// owner's request-wait release; the window asks it before an operation
// begins, and between sectors where stopping loses nothing.
TEST(FlashWindowSuspension, WorkNotBegunIsRefusedUntouchedAndBegunWorkFinishesUnlessStoppingLosesNothing) {
  // The top bit is set, so as a signed 32-bit number this is -1074097799, an error code.
  constexpr int32_t kReset = static_cast<int32_t>(0xBFFA9179u);
  // Covers 48 of the 64 bytes; the fourth sector stays out of the range and must be unchanged at
  // the end.
  constexpr uint64_t kLength = 3 * RamFlash::kSector;
  enum class Op { kWrite, kSet, kFlush, kRead, kRefresh, kGet };
  enum class When { kBefore, kAtFirstSector };
  struct Case {
    const char* what;
    Op op;
    When when;
    int32_t code;
    size_t read, written;  // sectors the call read or wrote
  };
  const Case cases[] = {
      {"write, released before", Op::kWrite, When::kBefore, kReset, 0, 0},
      {"set, released before", Op::kSet, When::kBefore, kReset, 0, 0},
      {"flush, released before", Op::kFlush, When::kBefore, kReset, 0, 0},
      {"read, released before", Op::kRead, When::kBefore, kReset, 0, 0},
      {"refresh, released before", Op::kRefresh, When::kBefore, kReset, 0, 0},
      {"get, released before", Op::kGet, When::kBefore, kReset, 0, 0},
      // Begun: the caller's data goes out whole.
      {"write, released at its first sector", Op::kWrite, When::kAtFirstSector, 0, 3, 3},
      {"set, released at its first sector", Op::kSet, When::kAtFirstSector, 0, 3, 0},
      {"flush, released at its first sector", Op::kFlush, When::kAtFirstSector, 0, 0, 3},
      // Loads lose nothing when they stop: at the next sector boundary.
      {"read, released at its first sector", Op::kRead, When::kAtFirstSector, kReset, 1, 0},
      {"refresh, released at its first sector", Op::kRefresh, When::kAtFirstSector, kReset, 1, 0},
      {"get, released at its first sector", Op::kGet, When::kAtFirstSector, kReset, 1, 0},
  };
  std::vector<uint8_t> data(kLength);
  // The values 0x90 to 0xBF share none with the flash's 0x40 to 0x7F, so old and new bytes cannot
  // be confused.
  std::iota(data.begin(), data.end(), uint8_t{0x90});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kalsim::reset();
    tStatus built;
    RamFlash flash(4, built);
    kdut::RequestWaitRelease release(built);
    devicewindow::FlashWindow window(flash, built, &release);
    ASSERT_EQ(built.getCode(), 0);
    const std::vector<uint8_t> before = flash.memory;
    // A flush needs changes to write, so they are staged before any release, which would refuse
    // the set. Staging loads the three sectors; forgetting those reads is why the flush rows
    // expect none.
    if (c.op == Op::kFlush) {
      tStatus staged;
      window.set(data.data(), 0, kLength, staged);
      ASSERT_EQ(staged.getCode(), 0);
      flash.forget();
    }
    if (c.when == When::kBefore) release.release(kReset);
    // Installed after the staging, whose loads would otherwise trigger it. The release falls
    // inside the first sector operation, when the window has already begun.
    flash.onSector = [&] {
      if (c.when == When::kAtFirstSector) release.release(kReset);
    };
    std::vector<uint8_t> out(kLength, 0xEE);
    tStatus status;
    switch (c.op) {
      case Op::kWrite: window.write(data.data(), 0, kLength, true, status); break;
      case Op::kSet: window.set(data.data(), 0, kLength, status); break;
      case Op::kFlush: window.flush(0, kLength, true, status); break;
      case Op::kRead: window.read(0, kLength, out.data(), status); break;
      case Op::kRefresh: window.refresh(0, kLength, status); break;
      case Op::kGet: window.get(0, kLength, out.data(), status); break;
    }
    // The hook must go before the reads further down, or they would release the wait again after
    // the resume.
    flash.onSector = nullptr;
    EXPECT_EQ(status.getCode(), c.code);
    // Counts distinct sectors, so a sector that is read twice counts once; writes are counted one
    // by one.
    EXPECT_EQ(std::set<uint64_t>(flash.reads.begin(), flash.reads.end()).size(), c.read);
    EXPECT_EQ(flash.writes.size(), c.written);
    const bool written = c.written != 0;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.memory.begin()) == written)
        << "the flash holds all of the caller's data or none of it";
    EXPECT_TRUE(std::equal(before.begin() + kLength, before.end(), flash.memory.begin() + kLength));
    if (c.op == Op::kSet && c.code == 0) {
      // The release is still in force and would refuse the get that looks at the memory copy.
      release.resume();
      tStatus got;
      std::vector<uint8_t> copy(kLength);
      window.get(0, kLength, copy.data(), got);
      EXPECT_EQ(got.getCode(), 0);
      EXPECT_EQ(copy, data) << "the set went into the memory copy whole";
    }

    // Once I/O resumes, the window works again.
    release.resume();
    flash.forget();
    tStatus again;
    // This reloads from the flash, so in the set case it drops the staged bytes, and the
    // comparison is with the flash and not with `data`.
    window.read(0, kLength, out.data(), again);
    EXPECT_EQ(again.getCode(), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), flash.memory.begin()));
  }
}

TEST(FlashWindowLife, DestroyingTheWindowFreesEverySectorAndFlushesNothing) {
  kalsim::reset();
  tStatus status;
  RamFlash flash(4, status);
  flash.reads.reserve(8);  // the test's own bookkeeping is no leak
  const uint64_t before = kalsim::liveAllocations();
  {
    devicewindow::FlashWindow window(flash, status);
    uint8_t bytes[40] = {};
    // Bytes 10 to 49 touch all four sectors, so each has its object and copies allocated and holds
    // unflushed changes when the window goes away.
    window.set(bytes, 10, sizeof bytes, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_GT(kalsim::liveAllocations(), before);
  }
  EXPECT_EQ(kalsim::liveAllocations(), before);
  EXPECT_TRUE(flash.writes.empty());
}

}  // namespace
