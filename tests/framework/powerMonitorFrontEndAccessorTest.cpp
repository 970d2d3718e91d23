// The chassis power-monitor accessor over the simulated relay registers:
// command words, the read-back, and both time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device/frontEndAccessors/ChassisPowerMonitorFrontEndAccessor.h"
#include "framework/frontEndAccessors/frontEndAccessorCodes.h"
#include "platform/synchronization/tMutex.h"
#include "tests/framework/frontEndTestSupport.h"

namespace frontendtest {
namespace {

using vorlan_driver::tNisoChassisPowerMonitorFrontEndAccessor;
namespace codes = voltarissharedsource::frontEndCodes;

constexpr uint64_t kCommand = 0x90;
constexpr uint64_t kReadBack = 0x94;
// A command word holds the data in bits 0 to 15, the register number in bits 16 to 18 and one
// strobe that says whether to read or write.
constexpr uint32_t kReadStrobe = 1u << 22;
constexpr uint32_t kWriteStrobe = 1u << 19;
// This flag and the busy flag are in the read-back word, where a finished read also has its data
// in the low 16 bits.
constexpr uint32_t kReadDone = 1u << 21;
constexpr uint32_t kBusy = 1u << 29;

class PowerMonitor : public FrontEndBoard {
 protected:
  // The order of the fields matters: the mutex reports its construction into built, and the
  // monitor borrows the mutex, so status, mutex and monitor must be declared in this order.
  PowerMonitor()
      : mutex(built),
        monitor(map->ChassisPowerMonConfigReg, map->ChassisPowerMonReadReg, mutex) {
    EXPECT_EQ(built.getCode(), 0);
  }

  tStatus built;
  vorlan_driver::nKIVAPAL000::tMutex mutex;
  tNisoChassisPowerMonitorFrontEndAccessor monitor;
};

TEST_F(PowerMonitor, ReadStrobesTheChipRegisterAndAnswersTheDataOnceDone) {
  block.powerMonitor().poke(2, 0x1234);
  block.setPowerMonitorReadDoneDelayReads(2);
  tStatus status;
  EXPECT_EQ(monitor.read32(2, status), 0x1234u);
  EXPECT_EQ(status.getCode(), 0);
  // The first read-back finds the monitor idle, and only then does the command go out. With a
  // delay of 2 the first look after it still gives 0, and the second has the done flag together
  // with the data.
  EXPECT_EQ(take(), (std::vector<BlockAccess>{R(kReadBack, 0), W(kCommand, (2u << 16) | kReadStrobe), R(kReadBack, 0),
                                              R(kReadBack, kReadDone | 0x1234)}));
  // Only the register number remains. A strobe left in the shadow would go out again with the next
  // command, and a write after a read would carry both strobes.
  EXPECT_EQ(map->ChassisPowerMonConfigReg.getRegister(), 2u << 16) << "the strobe does not stay in the shadow";
}

TEST_F(PowerMonitor, OnlyTheLowThreeBitsOfTheRegisterNumberCount) {
  block.powerMonitor().poke(1, 0x0BEE);
  tStatus status;
  // 9 is binary 1001 and its low three bits give 1, so chip register 1 answers. Unmasked, bit 3 of
  // the number would land on bit 19, the write strobe.
  EXPECT_EQ(monitor.read32(9, status), 0x0BEEu);
  const std::vector<simboard::PowerMonitorChip::Access> expected{{1, false, 0x0BEE}};
  EXPECT_EQ(block.powerMonitor().log(), expected);
}

TEST_F(PowerMonitor, WriteSendsTheLowSixteenBitsAndWaitsUntilIdleAgain) {
  block.setPowerMonitorBusyReads(2);
  tStatus status;
  monitor.write32(5, 0x12345678u, status);
  EXPECT_EQ(status.getCode(), 0);
  // The upper half 0x1234 of the value is dropped, as it would otherwise spill into the register
  // number and the strobes. The write returns after the read-back has gone from busy to 0.
  EXPECT_EQ(take(), (std::vector<BlockAccess>{R(kReadBack, 0), W(kCommand, 0x5678u | (5u << 16) | kWriteStrobe),
                                              R(kReadBack, kBusy), R(kReadBack, 0)}));
  EXPECT_EQ(block.powerMonitor().peek(5), 0x5678u);

  // The data stays in the shadow; the next read carries it with its own
  // register number.
  tStatus next;
  monitor.read32(4, next);
  // Entry 0 is the idle check, so the command is entry 1. It shows the old data 0x5678 next to the
  // new register number 4, without the write strobe.
  EXPECT_EQ(take().at(1), W(kCommand, 0x5678u | (4u << 16) | kReadStrobe));
}

// One way for the monitor to fail: arrange sets up the block, and commandSent tells whether the
// fault strikes after the command or in the idle wait before it.
struct MonitorFault {
  std::string name;
  bool write;
  std::function<void(NisoFpgaLinkBlock&)> arrange;
  int64_t code;
  bool commandSent;
};

// GoogleTest finds this by its name and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const MonitorFault& c, std::ostream* out) { *out << c.name; }

class PowerMonitorFaults : public PowerMonitor, public ::testing::WithParamInterface<MonitorFault> {};

TEST_P(PowerMonitorFaults, EndWithTheirCodeAndAllOnes) {
  const MonitorFault& c = GetParam();
  c.arrange(block);
  tStatus status;
  // Starts at 0, so the all-ones value checked below can only have come from read32.
  uint32_t result = 0;
  if (c.write) {
    monitor.write32(3, 0x42, status);
  } else {
    result = monitor.read32(3, status);
  }
  EXPECT_EQ(status.getCode(), c.code);
  if (!c.write) {
    EXPECT_EQ(result, 0xFFFFFFFFu);
  }
  const std::vector<BlockAccess> traffic = take();
  // The command is the only write the accessor makes, so any write in the log means that it went
  // out.
  const bool sent = std::any_of(traffic.begin(), traffic.end(), [](const BlockAccess& a) { return a.write; });
  EXPECT_EQ(sent, c.commandSent);
  EXPECT_EQ(mutex.getDepth(), 0u) << "the lent lock is released on failure";
}

// A monitor that is stuck busy fails before the command, the other two faults after it. A write
// that does not complete shares the busy code, since it too waits for idle. The last argument
// names the tests, and GoogleTest needs those names unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerMonitorFaults,
    ::testing::Values(
        MonitorFault{"ReadWhileStuckBusy", false, [](NisoFpgaLinkBlock& b) { b.setPowerMonitorStuckBusy(true); },
                     codes::kPowerMonitorBusy, false},
        MonitorFault{"WriteWhileStuckBusy", true, [](NisoFpgaLinkBlock& b) { b.setPowerMonitorStuckBusy(true); },
                     codes::kPowerMonitorBusy, false},
        MonitorFault{"WriteThatNeverCompletes", true,
                     [](NisoFpgaLinkBlock& b) { b.setPowerMonitorBusyReads(NisoFpgaLinkBlock::kForever); },
                     codes::kPowerMonitorBusy, true},
        MonitorFault{"ReadNeverDone", false, [](NisoFpgaLinkBlock& b) { b.setPowerMonitorNeverReadDone(true); },
                     codes::kPowerMonitorReadNotDone, true}),
    [](const ::testing::TestParamInfo<MonitorFault>& info) { return info.param.name; });

TEST_F(PowerMonitor, TimeOutsFollowTheirDeadlines) {
  // Busy for 500 microseconds, read done within 10000: on the virtual clock
  // a monitor that is late by less than that still succeeds.
  block.setPowerMonitorReadDoneDelayReads(6);
  tStatus status;
  monitor.read32(0, status);
  EXPECT_EQ(status.getCode(), 0);
  // The delay goes back to 0, so that the busy flag alone causes the failure that follows.
  block.setPowerMonitorReadDoneDelayReads(0);
  block.setPowerMonitorStuckBusy(true);
  const uint64_t before = kalsim::virtualNanoseconds();
  tStatus late;
  monitor.read32(0, late);
  EXPECT_EQ(late.getCode(), codes::kPowerMonitorBusy);
  // 500 microseconds in nanoseconds. Only the lower bound is checked: the accessor must not give
  // up early.
  EXPECT_GE(kalsim::virtualNanoseconds() - before, 500000u);
}

TEST_F(PowerMonitor, ErrorInTheStatusMeansNoAccess) {
  tStatus status;
  vorlanSetCode(status, -52010);
  // An error on entry gives the same all-ones answer as a failed read, and the empty log below
  // covers the idle check too.
  EXPECT_EQ(monitor.read32(0, status), 0xFFFFFFFFu);
  monitor.write32(0, 1, status);
  EXPECT_TRUE(take().empty());
}

}  // namespace
}  // namespace frontendtest
