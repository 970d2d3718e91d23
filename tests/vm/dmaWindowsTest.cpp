// The ranges the guest's layer mapped are all the board's DMA may reach.
#include <gtest/gtest.h>

#include <cstdint>

#include "vm/boardhost/DmaWindows.h"

namespace vmtest {
namespace {

TEST(DmaWindowsTest, CoversOnlyBytesInsideMappedRanges) {
  boardhost::DmaWindows windows;
  windows.map(0x10000, 0x1000);   // [0x10000, 0x11000)
  windows.map(0x11000, 0x2000);   // adjacent: [0x11000, 0x13000)
  windows.map(0x20000, 0x3000);   // [0x20000, 0x23000)
  windows.map(0x21000, 0x4000);   // overlapping it: to 0x25000
  windows.map(0x30000, 0x100);    // a short one inside a page
  struct Case {
    const char* what;
    uint64_t bus;
    uint64_t length;
    bool covered;
  };
  const Case cases[] = {
      {"inside one", 0x10010, 0x10, true},
      {"a whole window", 0x10000, 0x1000, true},
      {"across two adjacent windows", 0x10800, 0x1000, true},
      {"across overlapping windows", 0x20000, 0x5000, true},
      {"one byte past the end", 0x12000, 0x1001, false},
      {"one byte before the start", 0xFFFF, 0x2, false},
      {"in the gap", 0x14000, 0x10, false},
      {"the rest of a partly mapped page", 0x30100, 0x10, false},
      {"the short one whole", 0x30000, 0x100, true},
      {"nothing at all", 0x10000, 0, false},
      {"wrapping the address space", ~0ull - 4, 0x10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(windows.covers(c.bus, c.length), c.covered) << c.what;
}

TEST(DmaWindowsTest, EachUnmapTakesOneMappingAndAStrayOneIsCounted) {
  boardhost::DmaWindows windows;
  windows.map(0x5000, 0x1000);
  windows.map(0x5000, 0x1000);
  EXPECT_EQ(windows.live(), 2u);
  EXPECT_TRUE(windows.unmap(0x5000, 0x1000));
  EXPECT_TRUE(windows.covers(0x5000, 0x1000));
  EXPECT_TRUE(windows.unmap(0x5000, 0x1000));
  EXPECT_FALSE(windows.covers(0x5000, 1));
  // Another length than mapped, or nothing left: stray.
  windows.map(0x6000, 0x2000);
  EXPECT_FALSE(windows.unmap(0x6000, 0x1000));
  EXPECT_FALSE(windows.unmap(0x5000, 0x1000));
  EXPECT_EQ(windows.strayUnmaps(), 2u);
  EXPECT_TRUE(windows.covers(0x6000, 0x2000));
  EXPECT_EQ(windows.live(), 1u);
}

// The guest's driver let go of the board: what its layer had mapped closes
// at once, and only a later bind's mappings are reached again.
TEST(DmaWindowsTest, ClosingAllLeavesNothingCoveredAndEachClosedMappingTakesOneUnmapWithoutBeingStray) {
  boardhost::DmaWindows windows;
  windows.map(0x5000, 0x1000);
  windows.map(0x5000, 0x1000);
  windows.map(0x8000, 0x2000);
  EXPECT_EQ(windows.closeAll(), 3u);
  EXPECT_EQ(windows.live(), 0u);
  EXPECT_FALSE(windows.covers(0x5000, 1));
  EXPECT_FALSE(windows.covers(0x8000, 0x2000));
  EXPECT_EQ(windows.closeAll(), 0u) << "nothing left to close";

  // A later bind maps a range of its own and one the detach closed.
  windows.map(0x9000, 0x1000);
  windows.map(0x8000, 0x2000);
  EXPECT_TRUE(windows.covers(0x9000, 0x1000));
  EXPECT_TRUE(windows.covers(0x8000, 0x2000));
  EXPECT_EQ(windows.live(), 2u);

  // Its unmap takes its own live mapping, not the closed one.
  EXPECT_TRUE(windows.unmap(0x8000, 0x2000));
  EXPECT_FALSE(windows.covers(0x8000, 1));
  EXPECT_EQ(windows.live(), 1u);
  // The old bind's unmaps, late: one for each closed mapping, and no more.
  EXPECT_TRUE(windows.unmap(0x8000, 0x2000));
  EXPECT_TRUE(windows.unmap(0x5000, 0x1000));
  EXPECT_TRUE(windows.unmap(0x5000, 0x1000));
  EXPECT_EQ(windows.strayUnmaps(), 0u);
  EXPECT_FALSE(windows.unmap(0x5000, 0x1000));
  EXPECT_FALSE(windows.unmap(0x8000, 0x2000));
  EXPECT_EQ(windows.strayUnmaps(), 2u);
  // None of it touched the later bind's other window.
  EXPECT_TRUE(windows.covers(0x9000, 0x1000));
  EXPECT_EQ(windows.live(), 1u);
}

}  // namespace
}  // namespace vmtest
