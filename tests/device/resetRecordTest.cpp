// The caller's reset record is the caller's: every part of it that can be
// judged before the start-up touches the board is judged then, and a record
// that fails is refused with the refused-record line, the board untouched at
// level 0; a stop the record still causes later, where a step judges the
// caller's data, is written as the record's, on a bound of its own, while a
// stop in any other step stays the board's whatever the record held.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controllers/localRAMController/localRamLayout.h"
#include "controllers/subroutine/builtInSubroutinePackage.h"
#include "controllers/subroutine/subroutineIds.h"
#include "device/firmware/AutoFirmware.h"
#include "device/firmware/builtInFirmwareImages.h"
#include "platform/debug/tLineBound.h"
#include "simboard/CpldJtagPort.h"
#include "simboard/FirmwareImageFormat.h"
#include "tests/framework/QuillDeviceFixture.h"

namespace quilltest {
namespace {

using vorlan_driver::statusCodes::fromWord;
using vorlan_driver::nKIVAPAL000::tLineBound;
namespace package = vorlan_driver::builtInSubroutinePackage;

constexpr uint64_t kNisoImage = inlay_QuillNisoFpgaTop_bin_original_size;
constexpr uint64_t kIsoImage = inlay_TheQuillIsoFpga_bin_original_size;
constexpr uint64_t kCpldImage = inlay_TheQuillSatelliteCpld_bin_original_size;
constexpr uint32_t kLimitsBytes = 92;
constexpr int64_t kWrongSize = fromWord(0xBFFA806Bu);
constexpr int64_t kNotWords = fromWord(0xBFFA430Du);
constexpr int64_t kUnknownSubroutine = fromWord(0xBFFA4309u);
constexpr int64_t kLoadTimeout = fromWord(0xBFFA807Fu);
constexpr int64_t kChannelStartupNotAcknowledged = static_cast<int32_t>(0xBFFA469Au);
constexpr int64_t kDcBusDown = fromWord(0xBFFA4683u);
// The stand-in layer's copy fault, and the code the driver answers it with.
constexpr int32_t kUserCopyFault = -51009;
constexpr int64_t kUnreadable = -52005;

// The caller's memory a record points to: images filled as the stand-in
// image of their target, the limits, and a package that is the built-in
// table over an image of zeros, which the simulated sequencer runs as it
// runs the built-in one.
struct CallersMemory {
  std::vector<uint8_t> niso = image(kNisoImage, 0);
  std::vector<uint8_t> iso = image(kIsoImage, 1);
  std::vector<uint8_t> cpld = image(kCpldImage, simboard::CpldJtagPort::kTarget);
  uint8_t limits[kLimitsBytes] = {};
  std::vector<uint64_t> packageImage = std::vector<uint64_t>(package::kImageWords);
  std::vector<uint32_t> ids = std::vector<uint32_t>(package::kIds, package::kIds + package::kEntryCount);
  std::vector<uint32_t> addresses =
      std::vector<uint32_t>(package::kAddresses, package::kAddresses + package::kEntryCount);

  static std::vector<uint8_t> image(uint64_t bytes, uint32_t target) {
    std::vector<uint8_t> out(bytes);
    simboard::firmwareImage::fill(out.data(), target, static_cast<uint32_t>(bytes));
    return out;
  }
  // A record with every part the caller's.
  vorlan_driver_codegen::CustomResetParameters everything() {
    vorlan_driver_codegen::CustomResetParameters r{};
    r.nisoFpgaImage = reinterpret_cast<uintptr_t>(niso.data());
    r.nisoFpgaImageSize = niso.size();
    r.isoFpgaImage = reinterpret_cast<uintptr_t>(iso.data());
    r.isoFpgaImageSize = iso.size();
    r.cpldImage = reinterpret_cast<uintptr_t>(cpld.data());
    r.cpldImageSize = cpld.size();
    r.limits = reinterpret_cast<uintptr_t>(limits);
    r.packageImage = reinterpret_cast<uintptr_t>(packageImage.data());
    r.packageWordCount = packageImage.size();
    r.packageIds = reinterpret_cast<uintptr_t>(ids.data());
    r.packageAddresses = reinterpret_cast<uintptr_t>(addresses.data());
    r.packageIdCount = ids.size();
    return r;
  }
};

class ResetRecordTest : public QuillDeviceTest {
 protected:
  int64_t setupCode() const { return device->getSetupTracker().getSetupStatus().getCode(); }
  std::string boardName() const {
    char text[vorlan_driver::nKIVAPAL000::tPCIDevice::kAddressTextSize];
    device->formatAddress(text);
    return text;
  }
  int64_t resetWith(const vorlan_driver_codegen::CustomResetParameters* record) {
    KernelSession* session = open();
    const int64_t code = reset(session, vorlan_shared::SetupLevel::kFull, record);
    close(session);
    return code;
  }
  std::string refusedLine(int64_t code) const {
    return "board " + boardName() + ": the caller's reset record was refused (status " + std::to_string(code) +
           "); the board stays at level 0\n";
  }
  std::string recordStopLine(uint32_t at, const char* part, int64_t code) const {
    return "board " + boardName() + ": the caller's reset record stopped the start-up at level " +
           std::to_string(at) + " of 20 in its " + part + " (status " + std::to_string(code) + ")\n";
  }
  std::string boardStopLine(uint32_t at, int64_t code) const {
    return "board " + boardName() + ": start-up stopped at level " + std::to_string(at) + " of 20: status " +
           std::to_string(code) + "\n";
  }
  static long count(const std::vector<std::string>& lines, const std::string& line) {
    long n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
  }

  CallersMemory memory;
};

// Each part of the record, wrong in a way that needs no step to see, is
// refused before the first one: the answer is the code the step would have
// stopped with, the line says the record was refused, the board stays at
// level 0 and nothing was loaded.
struct RefusedCase {
  const char* name;
  void (*spoil)(CallersMemory& memory, vorlan_driver_codegen::CustomResetParameters& record);
  int64_t code;
};

const RefusedCase kRefusedCases[] = {
    {"NisoImageOneByteShort", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.nisoFpgaImageSize -= 1;
     }, kWrongSize},
    {"IsoImageOneByteLong", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.isoFpgaImageSize += 1;
     }, kWrongSize},
    {"CpldImageNotWholeWords", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.cpldImageSize -= 1;
     }, kNotWords},
    {"CpldImageLargerThanAnyCpld", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.cpldImageSize = vorlan_driver::AutoFirmware::kLargestCpldImage + 4;
     }, kWrongSize},
    {"NisoImageUnreadableNearItsEnd", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.niso.data() + kNisoImage - 3, 1);
     }, kUnreadable},
    {"IsoImageUnreadableInTheMiddle", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.iso.data() + kIsoImage / 2, 8);
     }, kUnreadable},
    {"CpldImageUnreadableAtItsStart", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.cpld.data(), 1);
     }, kUnreadable},
    {"LimitsUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.limits + 40, 4);
     }, kUnreadable},
    {"PackageWordCountBeyond32Bits", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.packageWordCount = uint64_t{1} << 33;
     }, -52003},
    {"PackageLongerThanTheLocalRam", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.packageWordCount = vorlan_driver::kLocalRamWords + 1;
     }, -52005},
    {"PackageTableLongerThanTheLocalRam", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.packageIdCount = vorlan_driver::kLocalRamWords + 1;
     }, -52005},
    {"PackageImageUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.packageImage.data() + 100, 8);
     }, kUnreadable},
    {"PackageIdsUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.ids.data() + package::kEntryCount - 1, 4);
     }, kUnreadable},
    {"PackageAddressesUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.addresses.data() + 70, 4);
     }, kUnreadable},
    {"PackageWithoutAChannelsStartUp", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       for (uint32_t& id : m.ids) {
         if (id == vorlan_driver::subroutineIds::kLark.channelStartup[17]) id = 0x12345678u;
       }
     }, kUnknownSubroutine},
    {"PackageWithoutTheShutdown", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       for (uint32_t& id : m.ids) {
         if (id == vorlan_driver::subroutineIds::kLark.shutdown) id = 0x12345678u;
       }
     }, kUnknownSubroutine},
    {"PackageAddressBeyondTheLocalRam", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       m.addresses[5] = static_cast<uint32_t>(vorlan_driver::kLocalRamWords);
     }, -52005},
};

class RefusedRecord : public ResetRecordTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRecord, IsRefusedBeforeAnyStepWithTheRefusedRecordLine) {
  startDevice();
  ASSERT_EQ(level(), kTopLevel);
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  ASSERT_EQ(resetWith(&record), kFullStartCode) << "the whole record as it is starts the board";
  GetParam().spoil(memory, record);
  const uint32_t loadsBefore = board.bridgeCore().loader().starts();
  kalsim::clearPrintedLines();
  EXPECT_EQ(resetWith(&record), GetParam().code);
  kalsim::clearBadUserRanges();
  EXPECT_EQ(level(), 0u);
  EXPECT_EQ(board.bridgeCore().loader().starts(), loadsBefore) << "no step ran";
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{refusedLine(GetParam().code)});
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedRecord, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// What only a step can judge: the record's own stop, named after the part
// the step judged, with the level and the code; the board's stop line is
// not written.
TEST_F(ResetRecordTest, AStopWhereAStepJudgedTheCallersDataIsTheRecordsLine) {
  startDevice();
  struct Case {
    const char* what;
    void (*spoil)(CallersMemory& memory, simboard::QuillBoard& board);
    uint32_t level;
    const char* part;
    int64_t code;
  };
  const Case cases[] = {
      {"a non-isolated image of the right size that the FPGA does not take",
       [](CallersMemory& m, simboard::QuillBoard&) { m.niso = CallersMemory::image(kNisoImage, 1); }, 3,
       "non-isolated FPGA image", kLoadTimeout},
      {"package code the sequencer never acknowledges",
       [](CallersMemory& m, simboard::QuillBoard& b) {
         const uint32_t nowhere = package::kLastAddress + 100;
         b.nisoFpga().isolatedSide().interruptGenerator().setHangsAt(nowhere, true);
         for (uint32_t i = 0; i < m.ids.size(); ++i) {
           if (m.ids[i] == vorlan_driver::subroutineIds::kLark.channelStartup[3]) m.addresses[i] = nowhere;
         }
       },
       13, "subroutine package", kChannelStartupNotAcknowledged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.level >= kTopLevel) continue;
    CallersMemory fresh;
    memory = fresh;
    c.spoil(memory, board);
    vorlan_driver_codegen::CustomResetParameters record = memory.everything();
    kalsim::clearPrintedLines();
    EXPECT_EQ(resetWith(&record), c.code);
    EXPECT_EQ(level(), c.level);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{recordStopLine(c.level, c.part, c.code)});
    // The board itself is sound: without the record it climbs.
    EXPECT_EQ(resetWith(nullptr), kFullStartCode);
  }
}

// The limits record, readable when it was judged and not when the step
// copies it (the caller took it away meanwhile): the record's stop.
TEST_F(ResetRecordTest, ALimitsRecordGoneBeforeItsStepIsTheRecordsStop) {
  if (kTopLevel < 17) GTEST_SKIP() << "start-up does not reach level 17";
  startDevice();
  vorlan_driver_codegen::CustomResetParameters record{};
  record.limits = reinterpret_cast<uintptr_t>(memory.limits);
  kalsim::clearPrintedLines();
  // The record's own copy, the check's, then the step's.
  kalsim::failUserCopy(3, kUserCopyFault);
  EXPECT_EQ(resetWith(&record), kUnreadable);
  EXPECT_EQ(level(), 16u);
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{recordStopLine(16, "limits", kUnreadable)});
}

// A board fault in a step that takes nothing of the record stays the
// board's, whatever the record holds: a record of every part the caller's,
// on a board whose DC bus never comes up.
TEST_F(ResetRecordTest, ABoardFaultBeyondTheRecordsStepsStaysTheBoards) {
  if (kTopLevel < 8) GTEST_SKIP() << "start-up does not reach level 8";
  startDevice();
  board.nisoFpga().supply().setDcBusNeverUp(true);
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  kalsim::clearPrintedLines();
  EXPECT_EQ(resetWith(&record), kDcBusDown);
  EXPECT_EQ(level(), 7u);
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{boardStopLine(7, kDcBusDown)});
}

// A member's paced records that stop the start-up, beside another member's
// resets on a board with a real fault: every one of the board's stop lines
// is written, none of the record's reads as the board's, and the record's
// are bounded on their own and counted, the count written as the board
// goes.
TEST_F(ResetRecordTest, ARecordsStopsNeverTakeTheBoardsStopLines) {
  if (kTopLevel < 8) GTEST_SKIP() << "start-up does not reach level 8";
  startDevice();
  const std::string name = boardName();
  board.nisoFpga().supply().setDcBusNeverUp(true);
  // An image the caller takes away between the record's check and the
  // step's copy: a stop that costs the clock no load's time-out, so that
  // the member outruns the bound.
  vorlan_driver_codegen::CustomResetParameters bad{};
  bad.nisoFpgaImage = reinterpret_cast<uintptr_t>(memory.niso.data());
  bad.nisoFpgaImageSize = memory.niso.size();
  constexpr uint32_t kCheckCopies = static_cast<uint32_t>((kNisoImage + 255) / 256);
  constexpr int kBoardResets = 12;
  constexpr int kRecordResetsEach = 20;
  kalsim::clearPrintedLines();
  for (int i = 0; i < kBoardResets; ++i) {
    for (int r = 0; r < kRecordResetsEach; ++r) {
      // The record's own copy, the check's, then the step's first.
      kalsim::failUserCopy(1 + kCheckCopies + 1, kUserCopyFault);
      ASSERT_EQ(resetWith(&bad), kUnreadable);
    }
    kalsim::failUserCopy(0);
    EXPECT_EQ(resetWith(nullptr), kDcBusDown);
  }
  removeDevice();
  const std::vector<std::string> lines = kalsim::printedLines();
  EXPECT_EQ(count(lines, boardStopLine(7, kDcBusDown)), kBoardResets) << "the board's every stop";
  EXPECT_EQ(count(lines, boardStopLine(3, kUnreadable)), 0) << "a record's stop read as the board's";
  const long written = count(lines, recordStopLine(3, "non-isolated FPGA image", kUnreadable));
  EXPECT_GE(written, static_cast<long>(tLineBound::kBurst));
  long counted = 0;
  const std::string prefix = "board " + name + ": ";
  const std::string tail = " reset record start-up stop lines suppressed\n";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0 && line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      counted += std::stol(line.substr(prefix.size()));
    }
  }
  EXPECT_GT(counted, 0);
  EXPECT_EQ(written + counted, kBoardResets * kRecordResetsEach) << "every record stop written or counted";
}

}  // namespace
}  // namespace quilltest
