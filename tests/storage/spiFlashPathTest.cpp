// The serial-flash path over the simulated board: the flash window on the
// SST25VF controller, the SPI engine of the configuration port and the
// write-protect line on the timing chip's digital line 7.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "device/KeltControllers.h"
#include "device/KeltRegMaps.h"
#include "device/hardwareStateCheckers/StorageMapChecksumChecker.h"
#include "device/hardwareStateCheckers/StorageMapVersionChecker.h"
#include "framework/armki/ARMDispatcher.h"
#include "platform/cppRuntime/cppRunTime.h"
#include "simboard/ConfigPortSpiBlock.h"
#include "simboard/GoldenFlashImage.h"
#include "simboard/SerialFlash.h"
#include "simboard/TimingDigitalOutputBlock.h"
#include "storage/StorageMaps/QuillStorageMaps.h"
#include "storage/deviceWindow/flashWindow/FlashWindow.h"
#include "storage/storageMap/StorageMapDispatcher.h"
#include "storage/storageStatusCodes.h"
#include "tests/simboard/BoardTestSupport.h"

namespace simboard {
// Sits in the event's own namespace because the test framework finds PrintTo by argument-dependent
// lookup. Without it a failed comparison prints the raw bytes of the struct instead of the
// described transaction.
inline void PrintTo(const FlashEvent& event, std::ostream* out) { *out << describe(event); }
}  // namespace simboard

namespace {

using nKIVAPALS100::tStatus;
using simboard::FlashEvent;
using simboard::R;
using simboard::SerialFlash;
using simboard::W;

constexpr int64_t kFlashTimeout = -1074118527;  // 0xBFFA4081
constexpr uint64_t kSector = 0x1000;
constexpr uint64_t kWindow = simboard::ConfigPortSpiBlock::kDefaultWindowOffset;

// ---- the flash's side of the protocol
FlashEvent transaction(uint8_t opcode, bool hasAddress, uint32_t address, bool hasData, uint8_t data) {
  // The last field is accepted, so events built here stand for commands the flash obeyed.
  // ignored() flips it for commands sent while the flash is busy.
  return FlashEvent{FlashEvent::Kind::kTransaction, opcode, hasAddress, address, hasData, data, true};
}
FlashEvent command(uint8_t opcode) { return transaction(opcode, false, 0, false, 0); }
FlashEvent statusIs(uint8_t value) { return transaction(SerialFlash::kReadStatus, false, 0, true, value); }
FlashEvent writeStatus(uint8_t value) { return transaction(SerialFlash::kWriteStatus, false, 0, true, value); }
FlashEvent erase(uint32_t address) { return transaction(SerialFlash::kSectorErase, true, address, false, 0); }
FlashEvent program(uint32_t address, uint8_t data) {
  return transaction(SerialFlash::kByteProgram, true, address, true, data);
}
FlashEvent ignored(FlashEvent event) {
  event.accepted = false;
  return event;
}
const FlashEvent kLineRaised{FlashEvent::Kind::kWriteProtectRaised, 0, false, 0, false, 0, true};
const FlashEvent kLineLowered{FlashEvent::Kind::kWriteProtectLowered, 0, false, 0, false, 0, true};

// Repeated polls of one answer count once: how often a poll reads depends on
// the clock, what it reads does not.
std::vector<FlashEvent> squeezed(const std::vector<FlashEvent>& log) {
  // Only a status read equal to the event just kept is dropped, so polls answering 0x03, 0x03,
  // 0x00 become 0x03, 0x00. Two identical commands in a row both stay, since a repeated command is
  // a real difference in behaviour.
  std::vector<FlashEvent> out;
  for (const FlashEvent& e : log) {
    if (out.empty() || !(out.back() == e) || e.opcode != SerialFlash::kReadStatus) out.push_back(e);
  }
  return out;
}

void append(std::vector<FlashEvent>& to, std::initializer_list<FlashEvent> events) {
  to.insert(to.end(), events);
}

std::vector<uint8_t> patternedImage() {
  std::vector<uint8_t> image(SerialFlash::kSize);
  // The low byte of i * 7 repeats in every sector, so the sector number is mixed in to tell equal
  // offsets apart. At 0x41123 the product ends in 0xF5, and 0xF5 ^ 0x41 gives 0xB4.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 12));
  return image;
}

// Stacks the driver's register maps and controllers on a simulated board that carries the
// digital-output block and the SPI engine. The engine is given the output block, which is how the
// level of the write-protect line and the flash traffic end up in one event log.
class SpiFlashPathTest : public simboard::BoardTest {
 protected:
  SpiFlashPathTest()
      : outputs(board.addBlock(simboard::TimingDigitalOutputBlock::kBar0Offset,
                               std::make_unique<simboard::TimingDigitalOutputBlock>())),
        engine(simboard::ConfigPortSpiBlock::install(board, &outputs)),
        maps(board.bar0Address(), simboard::SimBoard::kBar0Size, dispatcher, built),
        controllers(static_cast<uint8_t*>(board.bar0()), maps, built) {}

  SerialFlash& flash() { return engine.flash(); }
  nonvolatilememorytools::SST25VFFlashController& flashController() { return controllers.getFlashController(); }

  // Forgets the traffic so far, so that a test sees only its own.
  void settle() {
    // Both logs have to go together: one holds the CPU's register accesses, the other the
    // transactions and line changes seen by the flash. Clearing just one would leave set-up
    // traffic in the other.
    board.clearAccessLog();
    flash().clearLog();
  }

  // Members are constructed in declaration order, whatever the initializer list says. The status
  // and the dispatcher must exist before the maps that use them, the outputs before the engine,
  // and the maps before the controllers. Destruction runs the other way, so the controllers go
  // before the maps they refer to.
  tStatus built;
  armki::ARMDispatcher dispatcher;
  simboard::TimingDigitalOutputBlock& outputs;
  simboard::ConfigPortSpiBlock& engine;
  vorlan_driver::KeltRegMaps maps;
  vorlan_driver::KeltControllers controllers;
};

TEST_F(SpiFlashPathTest, BuildingThePathTakesItsGeometryFromTheDataWindowAndSendsNothingToTheFlash) {
  // One status is passed through the maps and then the controllers, so this covers the
  // construction of both.
  ASSERT_EQ(built.getCode(), 0);
  EXPECT_EQ(take(), (std::vector<simboard::Access>{R(0xC0, 32, kWindow | 12), R(0xC0, 32, kWindow | 12),
                                                     W(0x50008, 32, 0x80), R(0xC0, 32, kWindow | 12)}))
      << "window size and place, line 7 made an output, then the sector size";
  EXPECT_EQ(controllers.getWindowBase(), static_cast<uint8_t*>(board.bar0()) + kWindow);
  EXPECT_EQ(controllers.getWindowSize(), kSector);
  EXPECT_EQ(flashController().getSizeInBytes(), SerialFlash::kSize);
  EXPECT_EQ(flashController().getSectorSize(), kSector);
  EXPECT_TRUE(flash().log().empty());
  EXPECT_TRUE(outputs.writeProtectLineIsOutput());
  EXPECT_FALSE(outputs.writeProtectLineLevel());
}

TEST_F(SpiFlashPathTest, ConstructionFailuresStopTheBuildingOfThePath) {
  settle();
  kalsim::failMutexCreation(1);
  tStatus noMutex;
  vorlan_driver::KeltControllers failed(static_cast<uint8_t*>(board.bar0()), maps, noMutex);
  EXPECT_EQ(noMutex.getCode(), vorlan_driver::statusCodes::kOutOfMemory);
  EXPECT_EQ(take(), (std::vector<simboard::Access>{R(0xC0, 32, kWindow | 12), R(0xC0, 32, kWindow | 12)}))
      << "nothing after the SPI controller's mutex failed";
  std::vector<uint8_t> sector(kSector);
  // A fresh status is needed here: noMutex already holds an error, and passing it on would not
  // show that the half-built controller refuses the call by itself.
  tStatus use;
  failed.getFlashController().readSector(0, sector.data(), use);
  EXPECT_EQ(use.getCode(), vorlan_driver::statusCodes::kResourceNotAvailable) << "refused, not crashed";
  EXPECT_TRUE(take().empty());

  // A DO map whose window leaves out the direction register: the store is
  // refused and the shadow keeps the line as an output, still to be written.
  tMemorySpace doSpace = space(simboard::TimingDigitalOutputBlock::kBar0Offset, 0x34);
  kelt_regmaps::tDO narrow(doSpace, 0, 0, 0x8);
  tStatus outsideWindow;
  // A separate map object is used so that the refused store leaves its mark in this shadow and not
  // in the fixture's map.
  kelttools::WriteProtectController writeProtect(narrow, 0x80, outsideWindow);
  EXPECT_EQ(outsideWindow.getCode(), vorlan_driver::statusCodes::kNotFound);
  EXPECT_EQ(narrow.DIO_Direction_Register.getRegister(), 0x80u);
  EXPECT_TRUE(narrow.DIO_Direction_Register.isDirty());
  EXPECT_TRUE(take().empty());
}

TEST_F(SpiFlashPathTest, TransactionsStoreOnlyTheRegistersThatChange) {
  flash().loadImage(patternedImage());
  settle();
  tarntools::SPIController& spi = controllers.getSPIController();
  tStatus status;
  // Works out to 0x88180008. The 24 at bit 16 is the address length handed to read8.
  const uint32_t readFormat = 0x80000000u | (8u << 24) | (24u << 16) | 8u;

  EXPECT_EQ(spi.read8(0x03, 8, 0x41123, 24, status), patternedImage()[0x41123]);
  // For 0x41123 the whole address goes to 0xE0 and the byte is then fetched at window offset
  // 0x123. Address, format and opcode are all stored before that fetch, because the access to the
  // window is what uses them.
  EXPECT_EQ(take(), (std::vector<simboard::Access>{W(0xE0, 32, 0x41123), W(0x584, 32, readFormat),
                                                     W(0x58C, 32, 0x030000),
                                                     R(kWindow + 0x123, 8, patternedImage()[0x41123])}))
      << "the low 12 bits of the address pick the window byte, the rest go through 0xE0";

  spi.read8(0x03, 8, 0x41124, 24, status);
  // Format and opcode are the same as for the previous read, so just the new address is stored
  // before the byte is fetched.
  EXPECT_EQ(take(), (std::vector<simboard::Access>{W(0xE0, 32, 0x41124),
                                                     R(kWindow + 0x124, 8, patternedImage()[0x41124])}));

  spi.command(0x06, 8, status);
  // The register at 0x58C keeps both opcodes: 0x03 from the reads stays at bit 16 while 0x06 goes
  // into the low byte. That is why the next read does not store it again. A command has no
  // address, so 0xE0 falls back to 0, and the transaction goes out as a single zero byte stored at
  // the start of the window.
  EXPECT_EQ(take(), (std::vector<simboard::Access>{W(0xE0, 32, 0), W(0x588, 32, 8), W(0x58C, 32, 0x030006),
                                                     W(kWindow, 8, 0)}));

  // The write set-up cleared the read flag in the shadow: the read format is
  // stored again although its value is what the engine already holds.
  spi.read8(0x03, 8, 0x41125, 24, status);
  EXPECT_EQ(take(), (std::vector<simboard::Access>{W(0xE0, 32, 0x41125), W(0x584, 32, readFormat),
                                                     R(kWindow + 0x125, 8, patternedImage()[0x41125])}));
  EXPECT_EQ(status.getCode(), 0);

  tStatus held;
  held.setCode(-1, "test", "test", 0);
  EXPECT_EQ(spi.read8(0x03, 8, 0, 24, held), 0u);
  spi.command(0x06, 8, held);
  EXPECT_TRUE(take().empty()) << "nothing moves while the status holds an error";
}

TEST_F(SpiFlashPathTest, AWriteAcrossASectorBoundaryLandsInTheBoardsFlash) {
  flash().loadImage(patternedImage());
  const std::vector<uint8_t> data = {0x11, 0x22, 0x33, 0x44};
  // Two bytes fall at 0xAFFE and 0xAFFF in the sector at 0xA000, the other two at 0xB000 and
  // 0xB001 in the next one, so one flush has to handle two sectors.
  const uint64_t at = 0xAFFE;
  {
    tStatus status;
    devicewindow::FlashWindow window(flashController(), status);
    window.set(data.data(), at, data.size(), status);
    window.flush(at, data.size(), false, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  std::vector<uint8_t> expected = patternedImage();
  std::copy(data.begin(), data.end(), expected.begin() + at);
  EXPECT_TRUE(flash().image() == expected) << "both sectors rewritten whole, nothing else touched";

  tStatus status;
  // A second window starts without the bytes set in the first, so what it returns has come back
  // from the flash.
  devicewindow::FlashWindow fresh(flashController(), status);
  std::vector<uint8_t> back(8);
  // Reads 0xAFFC to 0xB003: two old bytes, the four new ones and two old ones, which checks both
  // edges of the change as well as the sector boundary.
  fresh.read(at - 2, back.size(), back.data(), status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(back, std::vector<uint8_t>(expected.begin() + at - 2, expected.begin() + at + 6));
  EXPECT_FALSE(outputs.writeProtectLineLevel());
  EXPECT_EQ(flash().statusRegister(), SerialFlash::kPowerOnStatus) << "blocks protected again";
}

TEST_F(SpiFlashPathTest, ASectorWriteUnprotectsErasesProgramsEveryByteAndProtects) {
  std::vector<uint8_t> data(kSector);
  // Covers all byte values, including 0xFF at i = 0x5A. An erased cell already reads 0xFF, yet the
  // expected log below still holds a program command for it.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA5 ^ i);
  const uint32_t at = 0x3000;
  settle();
  tStatus status;
  flashController().writeSector(at, data.data(), status);
  ASSERT_EQ(status.getCode(), 0);

  std::vector<FlashEvent> expected;
  // Order matters: the line goes high before the block-protection bits are cleared, and at the end
  // the bits are set again before the line drops.
  append(expected, {kLineRaised, command(SerialFlash::kEnableWriteStatus), writeStatus(0x00)});
  // In the status byte bit 0 means busy and bit 1 is the write-enable latch. So 0x00 is idle, 0x02
  // shows the latch took, 0x03 is the erase running and the final 0x00 shows it finished and
  // dropped the latch.
  append(expected, {statusIs(0x00), command(SerialFlash::kWriteEnable), statusIs(0x02), erase(at), statusIs(0x03),
                    statusIs(0x00)});
  // The latch falls after each program operation, so every byte needs its own write enable. That
  // makes 5 events per byte, and 3 + 6 + 5 * 4096 + 3 = 20492 for the whole sector.
  for (uint32_t i = 0; i < kSector; ++i) {
    append(expected, {command(SerialFlash::kWriteEnable), statusIs(0x02), program(at + i, data[i]), statusIs(0x03),
                      statusIs(0x00)});
  }
  append(expected, {command(SerialFlash::kEnableWriteStatus), writeStatus(0x0C), kLineLowered});
  const std::vector<FlashEvent> seen = squeezed(flash().log());
  // The sizes are compared first so that the loop can index both lists. Checking event by event
  // then stops at the first difference instead of printing two lists of some twenty thousand
  // entries.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], expected[i]) << "event " << i;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().image().begin() + at));
}

TEST_F(SpiFlashPathTest, AFailedStepStillEndsWithTheFlashProtected) {
  struct Case {
    const char* what;
    // Points to the switch on the simulated flash that causes the fault, so both cases run through
    // the same loop body.
    void (SerialFlash::*knob)(bool);
    std::vector<FlashEvent> expected;
  };
  const uint32_t at = 0x5000;
  // The cases time out in different polls. In the first the status stays at 0x00 while the driver
  // waits for 0x02, so nothing is erased. In the second it stays at 0x03 after the erase was
  // accepted. The closing protection commands are expected in both.
  const Case cases[] = {
      {"write enable never latches",
       &SerialFlash::setWriteEnableNeverSets,
       {kLineRaised, command(SerialFlash::kEnableWriteStatus), writeStatus(0x00), statusIs(0x00),
        command(SerialFlash::kWriteEnable), statusIs(0x00),
        // no erase, no program
        command(SerialFlash::kEnableWriteStatus), writeStatus(0x0C), kLineLowered}},
      {"busy never clears after the erase",
       &SerialFlash::setBusyStuck,
       {kLineRaised, command(SerialFlash::kEnableWriteStatus), writeStatus(0x00), statusIs(0x00),
        command(SerialFlash::kWriteEnable), statusIs(0x02), erase(at), statusIs(0x03),
        // The busy flash ignores the protection commands, but they are sent
        // and the line goes low, which protects it once it is done.
        ignored(command(SerialFlash::kEnableWriteStatus)), ignored(writeStatus(0x0C)), kLineLowered}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SerialFlash& f = flash();
    f.loadImage(patternedImage());
    // Each case starts from the power-on protection bits, because the previous one may have left
    // the register in another state.
    f.setStatusRegister(SerialFlash::kPowerOnStatus);
    (f.*c.knob)(true);
    settle();
    const std::vector<uint8_t> data(kSector, 0x5A);
    tStatus status;
    flashController().writeSector(at, data.data(), status);
    (f.*c.knob)(false);
    // The timeout must survive the clean-up: the protection steps that follow the failure do not
    // replace its code.
    EXPECT_EQ(status.getCode(), kFlashTimeout);
    EXPECT_EQ(squeezed(f.log()), c.expected);
    EXPECT_FALSE(outputs.writeProtectLineLevel());
  }
}

TEST_F(SpiFlashPathTest, AnAddressInsideASectorTouchesNothing) {
  settle();
  std::vector<uint8_t> buffer(kSector, 0);
  // Two statuses, so that the refusal of the read is its own and not the error left by the write.
  tStatus writeStatus, readStatus;
  flashController().writeSector(0x1001, buffer.data(), writeStatus);
  flashController().readSector(0x1800, buffer.data(), readStatus);
  EXPECT_EQ(writeStatus.getCode(), storagecodes::kFlashRange);
  EXPECT_EQ(readStatus.getCode(), storagecodes::kFlashRange);
  // A sector address must be a multiple of 0x1000. The check comes before any register access, so
  // even the write-protect line does not move.
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(flash().log().empty());
}

TEST_F(SpiFlashPathTest, AFlushRetriedAfterAFailedSectorWriteRewritesTheSector) {
  flash().loadImage(patternedImage());
  tStatus status;
  devicewindow::FlashWindow window(flashController(), status);
  const uint8_t byte = 0x00;
  // The pattern holds 0x77 at 0x7010 (0x70 ^ 7), so the new 0x00 is a real change to the sector.
  window.set(&byte, 0x7010, 1, status);
  flash().setWriteEnableNeverSets(true);
  // The failed flush must leave the sector marked as unwritten in the window, or the retry below
  // would find nothing to do.
  window.flush(0x7010, 1, false, status);
  EXPECT_EQ(status.getCode(), kFlashTimeout);
  flash().setWriteEnableNeverSets(false);

  settle();
  // The old status still holds the timeout and would stop the retry before it began.
  tStatus retry;
  window.flush(0x7010, 1, false, retry);
  EXPECT_EQ(retry.getCode(), 0);
  std::vector<FlashEvent> log = flash().log();
  // Address 0x7010 belongs to the sector at 0x7000. One changed byte costs one erase and 4096
  // accepted programs, since an erase clears the whole sector.
  EXPECT_EQ(std::count(log.begin(), log.end(), erase(0x7000)), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const FlashEvent& e) { return e.opcode == SerialFlash::kByteProgram && e.accepted; }),
            static_cast<long>(kSector));
  std::vector<uint8_t> expected = patternedImage();
  expected[0x7010] = 0x00;
  EXPECT_TRUE(flash().image() == expected);
}

// The board's records as start-up finds them, read and changed through the
// whole path down to the flash.
TEST_F(SpiFlashPathTest, TheBoardsRecordsLiveInTheFlashThroughThePath) {
  // Loaded for the records' statics, and unloaded however the test ends.
  struct RunTime {
    RunTime() { vorlan_driver::nKIVAPAL000::initializeRunTime(); }
    ~RunTime() { vorlan_driver::nKIVAPAL000::finalizeRunTime(); }
  } runTime;
  // Declared first, the run time is destroyed last, after the dispatcher, windows and records that
  // depend on it. It also goes down when this assertion leaves the test early.
  ASSERT_TRUE(flash().image() == simboard::buildGoldenFlashImage()) << "the board starts with its factory image";
  storagemap::StorageMapDispatcher storageMaps;
  {
    // The inner scope ends the first window and its records before a second set is built on the
    // same dispatcher, so nothing held in memory can answer the later checks.
    tStatus status;
    devicewindow::FlashWindow window(flashController(), status);
    vorlan_storagemaps::QuillStorageMaps records(window, storageMaps, status);
    vorlan_driver::StorageMapVersionChecker versions(records);
    vorlan_driver::StorageMapChecksumChecker checksums(records);
    EXPECT_TRUE(versions.isValid(status));
    EXPECT_TRUE(checksums.isValid(status));
    EXPECT_EQ(records.getManufacturing().getBoardSerialNumber(status), simboard::goldenflash::kSerialNumber);
    records.getManufacturing().setBoardRevision(9, status);
    // The setter changes the record in the window; this flush is what carries it to the flash.
    records.getManufacturing().flush(false, status);
    EXPECT_EQ(status.getCode(), 0);
  }
  const std::vector<uint8_t> golden = simboard::buildGoldenFlashImage();
  const uint64_t record = simboard::goldenflash::kManufacturing;
  for (uint64_t i = 0; i < SerialFlash::kSize; ++i) {
    if (i < record || i >= record + kSector) {
      ASSERT_EQ(flash().image()[i], golden[i]) << "only the record's sector changed, at " << i;
    }
  }
  // The board revision sits 16 bytes into the manufacturing record.
  EXPECT_EQ(flash().image()[record + 16], 9);

  tStatus status;
  devicewindow::FlashWindow window(flashController(), status);
  vorlan_storagemaps::QuillStorageMaps records(window, storageMaps, status);
  vorlan_driver::StorageMapChecksumChecker checksums(records);
  EXPECT_TRUE(checksums.isValid(status)) << "the record went out with its new checksum";
  EXPECT_EQ(records.getManufacturing().getBoardRevision(status), 9);
  EXPECT_EQ(status.getCode(), 0);
}

// A sector takes the serial flash thousands of transactions, and a request
// names as many sectors as the flash holds: the window gives the CPU back
// through the layer's sleep at least once for every sector it moves.
TEST_F(SpiFlashPathTest, FlashWorkSleepsAtLeastOncePerSectorItMoves) {
  constexpr uint64_t kSectors = 3;
  constexpr uint64_t kAt = 0x40000;
  enum class Op { kWrite, kRead, kRefresh };
  struct Case {
    const char* what;
    Op op;
  };
  const Case cases[] = {{"write", Op::kWrite}, {"read", Op::kRead}, {"refresh", Op::kRefresh}};
  std::vector<uint8_t> data(kSectors * kSector);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x3C ^ (i >> 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tStatus status;
    // Each case gets an empty window. With a shared one the read could be answered from sectors
    // the write had already brought in, without any flash work to measure.
    devicewindow::FlashWindow window(flashController(), status);
    std::vector<uint8_t> out(data.size());
    // The flash's counters run on across the cases, so each case is judged by the difference from
    // its own start.
    const uint64_t erasesBefore = flash().sectorErases();
    const uint64_t readsBefore = flash().reads();
    kalsim::clearSleepCalls();
    switch (c.op) {
      case Op::kWrite: window.write(data.data(), kAt, data.size(), true, status); break;
      case Op::kRead: window.read(kAt, out.size(), out.data(), status); break;
      case Op::kRefresh: window.refresh(kAt, out.size(), status); break;
    }
    // Taken right after the operation, so that only its own sleeps are counted.
    const uint64_t sleeps = kalsim::sleepCount();
    ASSERT_EQ(status.getCode(), 0);
    // Every operation reads each sector in whole; a write then rewrites it.
    EXPECT_GE(flash().reads() - readsBefore, kSectors * kSector);
    const uint64_t written = flash().sectorErases() - erasesBefore;
    // Three sectors give three erases for the write; read and refresh must not erase at all.
    EXPECT_EQ(written, c.op == Op::kWrite ? kSectors : 0u);
    if (c.op == Op::kWrite) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().image().begin() + kAt));
    }
    EXPECT_GE(sleeps, kSectors) << "for " << kSectors << " sectors read in and " << written << " written";
  }
}

TEST_F(SpiFlashPathTest, ASectorWriteWaitsForAUserHoldingTheDOMapByName) {
  settle();
  armki::tRegisterMapInterface* map = nullptr;
  vorlan_driver::nKIVAPAL000::tMutex* registration = nullptr;
  tStatus lookup;
  // Finds the map by its registered name and hands back the mutex that guards it, the one a sector
  // write must also take before it moves the write-protect line.
  dispatcher.getRegistration("DO_Ver200a13081315", &map, lookup, &registration);
  ASSERT_EQ(lookup.getCode(), 0);
  ASSERT_NE(registration, nullptr);

  const std::vector<uint8_t> data(kSector, 0x3C);
  tStatus status;
  registration->acquire();  // as a register request on "DO" does
  std::thread writer([&] { flashController().writeSector(0x9000, data.data(), status); });
  // Gives the writer time to reach the mutex. Line changes are logged as flash events too, so an
  // empty log also means the line has not been raised.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(flash().log().empty()) << "the flash is left alone while the map is in use";
  // Has to come before the join, since the writer cannot finish while the mutex is held. The check
  // above is an EXPECT for the same reason: leaving early would destroy a thread that is still
  // joinable, which ends the program.
  registration->release();
  writer.join();
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().image().begin() + 0x9000));
}

}  // namespace
