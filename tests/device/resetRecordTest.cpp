// The caller's reset record is judged by the step that uses each of its
// parts, on the one copy that step takes of it: a bad part stops the
// start-up at that step's level with that step's code, the board keeping
// the levels it climbed, and nothing the caller changes after the copy
// reaches the board. The stop's line says only what the driver knows: the
// record's own stop where the driver found the fault in the caller's data;
// a stop with the part in use, blaming neither side, where the board
// refused or failed while a step used it; the stop of a start-up with a
// record where the step used none of it; the board's own line only for a
// reset without a record.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/localRAMController/localRamLayout.h"
#include "controllers/subroutine/builtInSubroutinePackage.h"
#include "controllers/subroutine/subroutineIds.h"
#include "device/firmware/AutoFirmware.h"
#include "device/firmware/builtInFirmwareImages.h"
#include "device/startup/RecordParts.h"
#include "device/startup/SequencerPreparation.h"
#include "platform/debug/tLineBound.h"
#include "simboard/BoardSwitches.h"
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
constexpr int64_t kIsolatedSideDown = fromWord(0xBFFA4678u);
constexpr int64_t kNisoSignature = fromWord(0xBFFA467Cu);
constexpr int64_t kIsoSignature = fromWord(0xBFFA467Du);
constexpr int64_t kCpldPushFailed = fromWord(0xBFFA4686u);
constexpr int64_t kCpldInterfaceNotReady = fromWord(0xBFFA4684u);
constexpr int64_t kFinalStartupNotAcknowledged = fromWord(0xBFFA468Cu);
namespace ids = vorlan_driver::subroutineIds;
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
  // A record with only `parts` (RecordParts' bits) the caller's.
  vorlan_driver_codegen::CustomResetParameters only(uint32_t parts) {
    using vorlan_driver::RecordParts;
    const vorlan_driver_codegen::CustomResetParameters all = everything();
    vorlan_driver_codegen::CustomResetParameters r{};
    if ((parts & RecordParts::kNisoImage) != 0) {
      r.nisoFpgaImage = all.nisoFpgaImage;
      r.nisoFpgaImageSize = all.nisoFpgaImageSize;
    }
    if ((parts & RecordParts::kIsoImage) != 0) {
      r.isoFpgaImage = all.isoFpgaImage;
      r.isoFpgaImageSize = all.isoFpgaImageSize;
    }
    if ((parts & RecordParts::kCpldImage) != 0) {
      r.cpldImage = all.cpldImage;
      r.cpldImageSize = all.cpldImageSize;
    }
    if ((parts & RecordParts::kLimits) != 0) r.limits = all.limits;
    if ((parts & RecordParts::kPackage) != 0) {
      r.packageImage = all.packageImage;
      r.packageWordCount = all.packageWordCount;
      r.packageIds = all.packageIds;
      r.packageAddresses = all.packageAddresses;
      r.packageIdCount = all.packageIdCount;
    }
    return r;
  }
};

// Where the package's table holds `id`.
size_t indexOf(const std::vector<uint32_t>& table, uint32_t id) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == id) return i;
  }
  ADD_FAILURE() << "no id " << id;
  return 0;
}
void removeId(CallersMemory& m, uint32_t id) { m.ids[indexOf(m.ids, id)] = 0x12345678u; }

class ResetRecordTest : public QuillDeviceTest {
 protected:
  void TearDown() override {
    kalsim::setUserCopyHook(nullptr);
    QuillDeviceTest::TearDown();
  }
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
  // The four lines a stopped start-up writes, word for word.
  std::string boardStopLine(uint32_t at, int64_t code) const {
    return "board " + boardName() + ": start-up stopped at level " + std::to_string(at) + " of 20: status " +
           std::to_string(code) + "\n";
  }
  std::string recordStopLine(uint32_t at, const char* part, int64_t code) const {
    return "board " + boardName() + ": the caller's reset record stopped the start-up at level " +
           std::to_string(at) + " of 20 in its " + part + " (status " + std::to_string(code) + ")\n";
  }
  std::string partInUseLine(uint32_t at, const char* part, int64_t code) const {
    return "board " + boardName() + ": a start-up with the caller's reset record stopped at level " +
           std::to_string(at) + " of 20 with its " + part + " in use: status " + std::to_string(code) + "\n";
  }
  // The teardown's lines for a shutdown that could not run.
  std::string shutdownWithoutIdLine() const {
    return "board " + boardName() +
           ": the teardown could not run the shutdown subroutine: the caller's subroutine package has no id for it "
           "(status " + std::to_string(kUnknownSubroutine) + ")\n";
  }
  std::string shutdownNotAcknowledgedLine() const {
    return "board " + boardName() + ": the teardown's shutdown subroutine was not acknowledged (status " +
           std::to_string(kFinalStartupNotAcknowledged) + ")\n";
  }
  std::string shutdownNotAcknowledgedWithCallersLine(const std::string& parts) const {
    return "board " + boardName() + ": the teardown's shutdown subroutine was not acknowledged with the caller's " +
           parts + " in use (status " + std::to_string(kFinalStartupNotAcknowledged) + ")\n";
  }
  std::string outOfMemoryLine(uint32_t at, const char* part) const {
    return "board " + boardName() + ": a start-up with the caller's reset record stopped at level " +
           std::to_string(at) + " of 20: out of memory for its " + part + " (status " +
           std::to_string(vorlan_driver::statusCodes::kOutOfMemory) + ")\n";
  }
  std::string recordStartupStopLine(uint32_t at, int64_t code) const {
    return "board " + boardName() + ": a start-up with the caller's reset record stopped at level " +
           std::to_string(at) + " of 20: status " + std::to_string(code) + "\n";
  }
  // The download request's operation on the owner, with the record's
  // package.
  void downloadPackage(const vorlan_driver_codegen::CustomResetParameters& record, tStatus& status) {
    QuillHelper* owner = device->getHardwareOwner();
    vorlan_driver::SequencerPreparation preparation(
        *owner->getIsolatedControllers(), owner->getIsolatedRegMaps()->getIsoFpgaMap(),
        owner->getIsolatedRegMaps()->getChannelMaps(), owner->getSubroutineRegistrar(),
        device->getDescription().subsystemID);
    preparation.downloadSubroutines(nullptr, record.packageImage, static_cast<uint32_t>(record.packageWordCount),
                                    record.packageIds, record.packageAddresses,
                                    static_cast<uint32_t>(record.packageIdCount), status);
  }
  static long count(const std::vector<std::string>& lines, const std::string& line) {
    long n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
  }
  // Runs `change` once, right after the first copy from user memory that
  // takes in `watched`: the caller's second thread at work between the
  // copy and whatever reads the same memory again.
  void changeAfterItsCopy(const void* watched, std::function<void()> change) {
    auto fired = std::make_shared<bool>(false);
    kalsim::setUserCopyHook([=](kalsim::UserCopy direction, const void* user, uint64_t size) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(watched);
      const uintptr_t first = reinterpret_cast<uintptr_t>(user);
      if (*fired || direction != kalsim::UserCopy::kIn || at < first || at - first >= size) return;
      *fired = true;
      change();
    });
  }

  // A link fault that stays: the isolated side's window is never ready
  // again from where a write, past `words` committed words of local RAM,
  // first gives the CPU back.
  void failWindowAfter(uint64_t words) {
    const simboard::SequencerLocalRam& ram = board.nisoFpga().isolatedSide().localRam();
    const uint64_t before = ram.commits();
    auto failed = std::make_shared<bool>(false);
    kalsim::setSleepHook([this, &ram, before, failed, words](int32_t) {
      if (*failed || ram.commits() - before < words) return;
      *failed = true;
      board.nisoFpga().setNeverReady(24, true);
    });
  }

  CallersMemory memory;
};

// Each part of the record, wrong in a way the driver itself sees: the step
// that uses the part stops the start-up at its level with its code, the
// board keeps the levels below, and the line is the record's own, naming
// the part. The package's ids are each looked up where a step first
// issues them; the shutdown's first issue is the teardown's (below).
struct PartCase {
  const char* name;
  void (*spoil)(CallersMemory& memory, vorlan_driver_codegen::CustomResetParameters& record);
  uint32_t level;
  const char* part;
  int64_t code;
};

constexpr const char* kNiso = "non-isolated FPGA image";
constexpr const char* kIso = "isolated FPGA image";
constexpr const char* kCpld = "CPLD image";
constexpr const char* kLimits = "limits record";
constexpr const char* kPackage = "subroutine package";
// What the sequencer runs on, all of it the caller's.
constexpr const char* kSequencerParts = "non-isolated FPGA image, isolated FPGA image and subroutine package";
// The isolated FPGA, and the CPLDs behind its interface, reached through
// the non-isolated FPGA's link.
constexpr const char* kIsolatedFpgaParts = "non-isolated FPGA image and isolated FPGA image";
constexpr const char* kCpldParts = "non-isolated FPGA image, isolated FPGA image and CPLD image";

const PartCase kPartCases[] = {
    {"NisoImageOneByteShort", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.nisoFpgaImageSize -= 1;
     }, 3, kNiso, kWrongSize},
    {"NisoImageOneByteLong", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.nisoFpgaImageSize += 1;
     }, 3, kNiso, kWrongSize},
    {"NisoImageUnreadableNearItsEnd", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.niso.data() + kNisoImage - 3, 1);
     }, 3, kNiso, kUnreadable},
    {"IsoImageOneByteLong", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.isoFpgaImageSize += 1;
     }, 5, kIso, kWrongSize},
    {"IsoImageUnreadableInTheMiddle", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.iso.data() + kIsoImage / 2, 8);
     }, 5, kIso, kUnreadable},
    {"CpldImageOfSixBytes", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.cpldImageSize = 6;
     }, 8, kCpld, kNotWords},
    {"CpldImageNotWholeWords", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.cpldImageSize -= 1;
     }, 8, kCpld, kNotWords},
    {"CpldImageLargerThanAnyCpld", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.cpldImageSize = vorlan_driver::AutoFirmware::kLargestCpldImage + 4;
     }, 8, kCpld, kWrongSize},
    {"CpldImageUnreadableAtItsStart", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.cpld.data(), 1);
     }, 8, kCpld, kUnreadable},
    {"PackageWordCountBeyond32Bits", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.packageWordCount = uint64_t{1} << 33;
     }, 0, kPackage, -52003},
    {"PackageLongerThanTheLocalRam", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.packageWordCount = vorlan_driver::kLocalRamWords + 1;
     }, 12, kPackage, -52005},
    {"PackageTableLongerThanTheLocalRam", [](CallersMemory&, vorlan_driver_codegen::CustomResetParameters& r) {
       r.packageIdCount = vorlan_driver::kLocalRamWords + 1;
     }, 12, kPackage, -52005},
    {"PackageImageUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.packageImage.data() + 100, 8);
     }, 12, kPackage, kUnreadable},
    {"PackageIdsUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.ids.data() + package::kEntryCount - 1, 4);
     }, 12, kPackage, kUnreadable},
    {"PackageAddressesUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.addresses.data() + 70, 4);
     }, 12, kPackage, kUnreadable},
    {"PackageWithoutAChannelsStartUp", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       removeId(m, ids::kLark.channelStartup[17]);
     }, 13, kPackage, kUnknownSubroutine},
    {"PackageWithoutAnErrorResponse", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       removeId(m, ids::kLark.errorResponse[1]);
     }, 15, kPackage, kUnknownSubroutine},
    {"LimitsUnreadable", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       kalsim::markUserRangeBad(m.limits + 40, 4);
     }, 16, kLimits, kUnreadable},
    {"PackageWithoutTheAlarmResponse", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       removeId(m, ids::kLark.alarmResponse);
     }, 19, kPackage, kUnknownSubroutine},
    {"PackageWithoutTheFinalStartUp", [](CallersMemory& m, vorlan_driver_codegen::CustomResetParameters&) {
       removeId(m, ids::kLark.finishStartup);
     }, 19, kPackage, kUnknownSubroutine},
};

class RecordPart : public ResetRecordTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(RecordPart, StopsInTheStepThatUsesItWithTheRecordsLine) {
  const PartCase& c = GetParam();
  if (c.level >= kTopLevel) GTEST_SKIP() << "start-up stops before level " << c.level;
  startDevice();
  ASSERT_EQ(level(), kTopLevel);
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  ASSERT_EQ(resetWith(&record), kFullStartCode) << "the whole record as it is starts the board";
  c.spoil(memory, record);
  kalsim::clearPrintedLines();
  EXPECT_EQ(resetWith(&record), c.code);
  kalsim::clearBadUserRanges();
  EXPECT_EQ(level(), c.level) << "the levels below the part's step are kept";
  EXPECT_EQ(device->getHardwareOwner() != nullptr, c.level != 0);
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{recordStopLine(c.level, c.part, c.code)});
  // The board itself is sound: without the record it climbs, and the
  // teardown found the shutdown it runs.
  EXPECT_EQ(resetWith(nullptr), kFullStartCode);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordPart, ::testing::ValuesIn(kPartCases),
                         [](const ::testing::TestParamInfo<PartCase>& info) { return info.param.name; });

// In each step that uses a record part and whose hardware can refuse it, a
// caller's bad part and a real fault of the board read alike: the start-up
// stops there, and the line says the part was in use, blaming neither side.
// The same fault without a record is the board's own line. Each of these
// steps runs on the non-isolated FPGA's image, its own or its link's: with
// only that image the caller's, the line names it, wherever the step
// stands.
struct InUseCase {
  const char* name;
  // A board switch (simboard::BoardSwitches) with the good record, or the
  // caller's bad part on a sound board.
  const char* boardSwitch;
  void (*spoil)(CallersMemory& memory, simboard::QuillBoard& board);
  uint32_t level;
  const char* part;
  int64_t code;
};

const InUseCase kInUseCases[] = {
    {"NisoImageTheFpgaDoesNotTake", nullptr,
     [](CallersMemory& m, simboard::QuillBoard&) { m.niso = CallersMemory::image(kNisoImage, 1); }, 3, kNiso,
     kLoadTimeout},
    {"NisoLoaderNeverDone", "NisoLoaderNeverDone", nullptr, 3, kNiso, kLoadTimeout},
    {"NisoLoaderNeverReady", "NisoLoaderNeverReady", nullptr, 3, kNiso, kLoadTimeout},
    {"NisoFpgaSignatureWrong", "NisoFpgaSignatureWrong", nullptr, 4, kNiso, kNisoSignature},
    {"LinkModeStuck", "LinkModeStuck", nullptr, 5, kNiso, kIsolatedSideDown},
    {"IsoImageOfTheRightSizeWithWrongBytes", nullptr,
     [](CallersMemory& m, simboard::QuillBoard&) { m.iso = CallersMemory::image(kIsoImage, 0); }, 5,
     kIsolatedFpgaParts, kIsolatedSideDown},
    {"IsoImageWithOneBitFlipped", nullptr,
     [](CallersMemory& m, simboard::QuillBoard&) { m.iso[kIsoImage / 3] ^= 0x10; }, 5, kIsolatedFpgaParts,
     kIsolatedSideDown},
    {"IsoLoaderNeverReady", "IsoLoaderNeverReady", nullptr, 5, kIsolatedFpgaParts, kIsolatedSideDown},
    {"CpldImageOfGarbage", nullptr,
     [](CallersMemory& m, simboard::QuillBoard&) {
       for (size_t i = 0; i < m.cpld.size(); ++i) m.cpld[i] = static_cast<uint8_t>(i * 37 + 11);
     },
     8, kCpldParts, kCpldPushFailed},
    {"CpldFifoStuck", "CpldFifoStuck", nullptr, 8, kCpldParts, kCpldPushFailed},
    {"CpldInterfaceNeverReady", "CpldInterfaceNeverReady", nullptr, 9, kCpldParts, kCpldInterfaceNotReady},
    {"IsoSignatureWrong", "IsoSignatureWrong", nullptr, 9, kIsolatedFpgaParts, kIsoSignature},
    {"PackageCodeNeverAcknowledged", nullptr,
     [](CallersMemory& m, simboard::QuillBoard& b) {
       const uint32_t nowhere = package::kLastAddress + 100;
       b.nisoFpga().isolatedSide().interruptGenerator().setHangsAt(nowhere, true);
       m.addresses[indexOf(m.ids, ids::kLark.channelStartup[3])] = nowhere;
     },
     13, kSequencerParts, kChannelStartupNotAcknowledged},
    {"ChannelStartupNeverAcknowledged", "ChannelStartupNeverAcknowledged", nullptr, 13, kSequencerParts,
     kChannelStartupNotAcknowledged},
    {"FinalStartupNeverAcknowledged", "FinalStartupNeverAcknowledged", nullptr, 19, kSequencerParts,
     kFinalStartupNotAcknowledged},
};

class PartInUse : public ResetRecordTest, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(PartInUse, AStopThereBlamesNeitherSide) {
  const InUseCase& c = GetParam();
  if (c.level >= kTopLevel) GTEST_SKIP() << "start-up stops before level " << c.level;
  startDevice();
  ASSERT_EQ(level(), kTopLevel);
  if (c.boardSwitch != nullptr) {
    const simboard::BoardSwitches::Switch* s = simboard::BoardSwitches::find(c.boardSwitch);
    ASSERT_NE(s, nullptr);
    s->flip(board);
  } else {
    c.spoil(memory, board);
  }
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  kalsim::clearPrintedLines();
  EXPECT_EQ(resetWith(&record), c.code);
  EXPECT_EQ(level(), c.level);
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{partInUseLine(c.level, c.part, c.code)});
  kalsim::clearPrintedLines();
  if (c.boardSwitch != nullptr) {
    // Only the non-isolated image the caller's: the step ran on it too.
    const vorlan_driver_codegen::CustomResetParameters niso = memory.only(vorlan_driver::RecordParts::kNisoImage);
    EXPECT_EQ(resetWith(&niso), c.code);
    EXPECT_EQ(level(), c.level);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{partInUseLine(c.level, kNiso, c.code)});
    kalsim::clearPrintedLines();
    // A reset without a record on the same faulty board: the board's own
    // line, every time.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(resetWith(nullptr), c.code);
    EXPECT_EQ(level(), c.level);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>(2, boardStopLine(c.level, c.code)));
  } else {
    EXPECT_EQ(resetWith(nullptr), kFullStartCode) << "the board itself is sound";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PartInUse, ::testing::ValuesIn(kInUseCases),
                         [](const ::testing::TestParamInfo<InUseCase>& info) { return info.param.name; });

// A board fault in a step that takes nothing of the record: the stop of a
// start-up with a record, never the board's own line nor its bound, which
// a reset without a record keeps.
TEST_F(ResetRecordTest, ABoardFaultBeyondTheRecordsStepsIsAStartUpWithARecordsStop) {
  if (kTopLevel < 8) GTEST_SKIP() << "start-up does not reach level 8";
  startDevice();
  board.nisoFpga().supply().setDcBusNeverUp(true);
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  kalsim::clearPrintedLines();
  EXPECT_EQ(resetWith(&record), kDcBusDown);
  EXPECT_EQ(level(), 7u);
  EXPECT_EQ(resetWith(nullptr), kDcBusDown);
  EXPECT_EQ(kalsim::printedLines(),
            (std::vector<std::string>{recordStartupStopLine(7, kDcBusDown), boardStopLine(7, kDcBusDown)}));
}

// A record that does not read, or whose counts the setup cannot take, is
// all the start-up refuses before its first step.
TEST_F(ResetRecordTest, AnUnreadableRecordIsTheRecordsStopAtLevel0) {
  startDevice();
  alignas(8) uint8_t unreadable[96] = {};
  kalsim::markUserRangeBad(unreadable, sizeof unreadable);
  KernelSession* session = open();
  kalsim::clearPrintedLines();
  EXPECT_EQ(reset(session, vorlan_shared::SetupLevel::kFull, unreadable), kUnreadable);
  close(session);
  EXPECT_EQ(level(), 0u);
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{recordStopLine(0, "fields", kUnreadable)});
}

// The caller's memory is read once: what a step judges is the copy it then
// uses. A second thread of the caller changes a part right after the
// step's copy of it: nothing of the change reaches the board, and the
// start-up climbs as on the part it copied.
TEST_F(ResetRecordTest, APartChangedAfterItsCopyNeverReachesTheBoard) {
  startDevice();
  struct Case {
    const char* what;
    const void* (*watched)(CallersMemory& m);
    void (*change)(CallersMemory& m);
  };
  const Case cases[] = {
      {"an error-response address of 2^20",
       [](CallersMemory& m) -> const void* { return &m.addresses[indexOf(m.ids, ids::kLark.errorResponse[0])]; },
       [](CallersMemory& m) { m.addresses[indexOf(m.ids, ids::kLark.errorResponse[0])] = 1u << 20; }},
      {"the error response's id removed",
       [](CallersMemory& m) -> const void* { return &m.ids[indexOf(m.ids, ids::kLark.errorResponse[0])]; },
       [](CallersMemory& m) { removeId(m, ids::kLark.errorResponse[0]); }},
      {"the alarm response's id removed",
       [](CallersMemory& m) -> const void* { return &m.ids[indexOf(m.ids, ids::kLark.alarmResponse)]; },
       [](CallersMemory& m) { removeId(m, ids::kLark.alarmResponse); }},
      {"a channel's start-up id removed",
       [](CallersMemory& m) -> const void* { return &m.ids[indexOf(m.ids, ids::kLark.channelStartup[5])]; },
       [](CallersMemory& m) { removeId(m, ids::kLark.channelStartup[5]); }},
      {"the non-isolated image spoiled",
       [](CallersMemory& m) -> const void* { return m.niso.data(); },
       [](CallersMemory& m) { m.niso = CallersMemory::image(kNisoImage, 1); }},
      {"the isolated image spoiled",
       [](CallersMemory& m) -> const void* { return m.iso.data() + kIsoImage - 1; },
       [](CallersMemory& m) { m.iso[kIsoImage - 1] ^= 0x01; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallersMemory fresh;
    memory = fresh;
    const size_t errorResponse = indexOf(memory.ids, ids::kLark.errorResponse[0]);
    const uint32_t address = memory.addresses[errorResponse];
    vorlan_driver_codegen::CustomResetParameters record = memory.everything();
    changeAfterItsCopy(c.watched(memory), [&] { c.change(memory); });
    kalsim::clearPrintedLines();
    EXPECT_EQ(resetWith(&record), kFullStartCode);
    kalsim::setUserCopyHook(nullptr);
    EXPECT_EQ(level(), kTopLevel);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{});
    if (kTopLevel >= 16) {
      EXPECT_EQ(board.nisoFpga().isolatedSide().interruptGenerator().vector(0).address, address)
          << "the error response the copy held";
    }
  }
}

// The shutdown's id, taken away after the copy: the next reset's teardown
// still finds it in the registrar's table and runs it.
TEST_F(ResetRecordTest, AShutdownIdRemovedAfterTheCopyStillShutsDownAtTheNextReset) {
  if (kTopLevel < 13) GTEST_SKIP() << "start-up does not reach level 13";
  startDevice();
  const uint32_t shutdownAddress = memory.addresses[indexOf(memory.ids, ids::kLark.shutdown)];
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  changeAfterItsCopy(&memory.ids[indexOf(memory.ids, ids::kLark.shutdown)],
                     [&] { removeId(memory, ids::kLark.shutdown); });
  EXPECT_EQ(resetWith(&record), kFullStartCode);
  kalsim::setUserCopyHook(nullptr);
  simboard::InterruptGenerator& generator = board.nisoFpga().isolatedSide().interruptGenerator();
  generator.clearRuns();
  EXPECT_EQ(resetWith(nullptr), kFullStartCode);
  long shutdowns = 0;
  for (const simboard::InterruptGenerator::Run& run : generator.runs()) {
    shutdowns += run.address == shutdownAddress ? 1 : 0;
  }
  EXPECT_EQ(shutdowns, 1) << "the teardown ran the shutdown of the package it installed";
}

// A package without the board's shutdown climbs as any other: no step of
// the start-up issues it. The teardown that would is the next reset's (or
// the removal's): it goes on without it, and says why no shutdown ran.
TEST_F(ResetRecordTest, APackageWithoutTheShutdownClimbsAndItsTeardownSaysSo) {
  if (kTopLevel < 13) GTEST_SKIP() << "start-up does not reach level 13";
  startDevice();
  removeId(memory, ids::kLark.shutdown);
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  kalsim::clearPrintedLines();
  EXPECT_EQ(resetWith(&record), kFullStartCode);
  EXPECT_EQ(level(), kTopLevel);
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{});
  simboard::InterruptGenerator& generator = board.nisoFpga().isolatedSide().interruptGenerator();
  generator.clearRuns();
  EXPECT_EQ(resetWith(nullptr), kFullStartCode) << "the teardown went on, and the start-up after it";
  EXPECT_EQ(level(), kTopLevel);
  EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{shutdownWithoutIdLine()});
  const uint32_t shutdownAddress = package::kAddresses[indexOf(memory.ids, 0x12345678u)];
  for (const simboard::InterruptGenerator::Run& run : generator.runs()) {
    EXPECT_NE(run.address, shutdownAddress) << "no shutdown was issued";
  }
}

// A teardown whose shutdown the board does not acknowledge goes on as
// well. The shutdown runs the package's code on the isolated FPGA's
// sequencer, reached through the non-isolated FPGA's link: with any of
// those the caller's, the line names them and blames neither side, on a
// bound of its own; only an owner of built-in parts writes the board's
// line. The CPLD image and the limits are not what the shutdown runs on.
TEST_F(ResetRecordTest, AShutdownNotAcknowledgedNamesTheCallersPartsInUseAndTheTeardownGoesOn) {
  if (kTopLevel < 13) GTEST_SKIP() << "start-up does not reach level 13";
  startDevice();
  simboard::InterruptGenerator& generator = board.nisoFpga().isolatedSide().interruptGenerator();
  const uint32_t shutdownAddress = memory.addresses[indexOf(memory.ids, ids::kLark.shutdown)];
  using vorlan_driver::RecordParts;
  const vorlan_driver_codegen::CustomResetParameters all = memory.everything();
  const vorlan_driver_codegen::CustomResetParameters niso = memory.only(RecordParts::kNisoImage);
  const vorlan_driver_codegen::CustomResetParameters iso = memory.only(RecordParts::kIsoImage);
  const vorlan_driver_codegen::CustomResetParameters package = memory.only(RecordParts::kPackage);
  const vorlan_driver_codegen::CustomResetParameters cpldAndLimits =
      memory.only(RecordParts::kCpldImage | RecordParts::kLimits);
  const vorlan_driver_codegen::CustomResetParameters isoAndPackage =
      memory.only(RecordParts::kIsoImage | RecordParts::kPackage);
  struct Case {
    const char* installed;
    const vorlan_driver_codegen::CustomResetParameters* record;
    std::string line;
  };
  const Case cases[] = {
      {"no record", nullptr, shutdownNotAcknowledgedLine()},
      {"the CPLD image and the limits", &cpldAndLimits, shutdownNotAcknowledgedLine()},
      {"the non-isolated image", &niso, shutdownNotAcknowledgedWithCallersLine(kNiso)},
      {"the isolated image", &iso, shutdownNotAcknowledgedWithCallersLine(kIso)},
      {"the package", &package, shutdownNotAcknowledgedWithCallersLine(kPackage)},
      {"the isolated image and the package", &isoAndPackage,
       shutdownNotAcknowledgedWithCallersLine("isolated FPGA image and subroutine package")},
      {"the whole record", &all, shutdownNotAcknowledgedWithCallersLine(kSequencerParts)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    ASSERT_EQ(resetWith(c.record), kFullStartCode);
    generator.setHangsAt(shutdownAddress, true);
    kalsim::clearPrintedLines();
    EXPECT_EQ(resetWith(nullptr), kFullStartCode);
    generator.setHangsAt(shutdownAddress, false);
    EXPECT_EQ(level(), kTopLevel);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{c.line});
  }
  // Each kind on its own bound, counted under its own whole name as the
  // board goes.
  const uint64_t start = kalsim::virtualNanoseconds();
  for (int i = 0; i < static_cast<int>(tLineBound::kBurst) + 2; ++i) {
    kalsim::setVirtualClock(start);
    ASSERT_EQ(resetWith(&iso), kFullStartCode);
    generator.setHangsAt(shutdownAddress, true);
    kalsim::setVirtualClock(start);
    ASSERT_EQ(resetWith(nullptr), kFullStartCode);
    generator.setHangsAt(shutdownAddress, false);
  }
  kalsim::clearPrintedLines();
  const std::string name = boardName();
  removeDevice();
  const std::vector<std::string> lines = kalsim::printedLines();
  bool counted = false;
  for (const std::string& line : lines) {
    counted = counted || (line.rfind("board " + name + ": ", 0) == 0 &&
                          line.find(" teardown shutdown not acknowledged with a caller's part in use lines "
                                    "suppressed\n") != std::string::npos);
  }
  EXPECT_TRUE(counted) << "the neutral line's own bound counted what it dropped";
}

// The strobe that follows an acknowledged shutdown, and the wait until the
// board has taken it, run no code of the package: they are the isolated
// FPGA's, reached through the non-isolated FPGA's link. A strobe the board
// does not take (channel 0's bit 0 still set) names the caller's FPGA
// images the board holds and blames neither side, on a bound of its own;
// with neither image the caller's it is the board's own line, on its own
// bound. The teardown goes on either way.
TEST_F(ResetRecordTest, AShutdownStrobeNotTakenNamesTheCallersImagesInUse) {
  if (kTopLevel < 16) GTEST_SKIP() << "start-up does not reach level 16";
  startDevice();
  simboard::InterruptGenerator& generator = board.nisoFpga().isolatedSide().interruptGenerator();
  using vorlan_driver::RecordParts;
  const vorlan_driver_codegen::CustomResetParameters niso = memory.only(RecordParts::kNisoImage);
  const vorlan_driver_codegen::CustomResetParameters iso = memory.only(RecordParts::kIsoImage);
  const vorlan_driver_codegen::CustomResetParameters package = memory.only(RecordParts::kPackage);
  const vorlan_driver_codegen::CustomResetParameters cpldAndLimits =
      memory.only(RecordParts::kCpldImage | RecordParts::kLimits);
  const vorlan_driver_codegen::CustomResetParameters all = memory.everything();
  const std::string code = std::to_string(kFinalStartupNotAcknowledged);
  const std::string boardLine =
      "board " + boardName() + ": the board did not take the teardown's shutdown strobe (status " + code + ")\n";
  auto inUseLine = [&](const std::string& parts) {
    return "board " + boardName() + ": the teardown's shutdown strobe was not taken with the caller's " + parts +
           " in use (status " + code + ")\n";
  };
  // An error response on channel 0 that outlasts the strobe's wait.
  auto keepBitZeroSet = [&] {
    generator.setRunNanoseconds(3000000000ull);
    generator.generateWritten(0, 0);
    generator.setRunNanoseconds(simboard::InterruptGenerator::kDefaultRunNanoseconds);
  };
  struct Case {
    const char* installed;
    const vorlan_driver_codegen::CustomResetParameters* record;
    std::string line;
  };
  const Case cases[] = {
      {"no record", nullptr, boardLine},
      {"the package", &package, boardLine},
      {"the CPLD image and the limits", &cpldAndLimits, boardLine},
      {"the non-isolated image", &niso, inUseLine(kNiso)},
      {"the isolated image", &iso, inUseLine(kIso)},
      {"the whole record", &all, inUseLine(kIsolatedFpgaParts)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    ASSERT_EQ(resetWith(c.record), kFullStartCode);
    keepBitZeroSet();
    generator.clearRuns();
    kalsim::clearPrintedLines();
    EXPECT_EQ(resetWith(nullptr), kFullStartCode);
    EXPECT_EQ(level(), kTopLevel);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{c.line});
    ASSERT_FALSE(generator.runs().empty());
    EXPECT_EQ(generator.runs()[0].address, package::kAddresses[indexOf(memory.ids, ids::kLark.shutdown)])
        << "the shutdown itself ran, and was acknowledged";
  }
  // Each kind on its own bound, counted under its own whole name as the
  // board goes.
  const uint64_t start = kalsim::virtualNanoseconds();
  for (int i = 0; i < static_cast<int>(tLineBound::kBurst) + 2; ++i) {
    kalsim::setVirtualClock(start);
    ASSERT_EQ(resetWith(&iso), kFullStartCode);
    keepBitZeroSet();
    kalsim::setVirtualClock(start);
    ASSERT_EQ(resetWith(nullptr), kFullStartCode);
  }
  for (int i = 0; i < static_cast<int>(tLineBound::kBurst) + 2; ++i) {
    keepBitZeroSet();
    kalsim::setVirtualClock(start);
    ASSERT_EQ(resetWith(nullptr), kFullStartCode);
  }
  kalsim::clearPrintedLines();
  const std::string name = boardName();
  removeDevice();
  for (const char* bound : {" teardown shutdown strobe not taken lines suppressed\n",
                            " teardown shutdown strobe not taken with a caller's part in use lines suppressed\n"}) {
    bool counted = false;
    for (const std::string& written : kalsim::printedLines()) {
      counted = counted || (written.rfind("board " + name + ": ", 0) == 0 && written.find(bound) != std::string::npos);
    }
    EXPECT_TRUE(counted) << "its own bound counted what it dropped:" << bound;
  }
}

// The start-up's package write goes word by word across the non-isolated
// FPGA's link, through its access window, and runs none of the package: a
// window that stops taking accesses part-way stops the start-up at level 12
// with the window's code, and the line names the caller's non-isolated
// image in use, whatever else of the record the board holds. Without that
// image it is the stop of a start-up with a record, and without a record
// the board's own line.
TEST_F(ResetRecordTest, APackageWriteTheLinkFailsNamesTheNonIsolatedImageInUse) {
  if (kTopLevel < 13) GTEST_SKIP() << "start-up does not reach level 13";
  startDevice();
  constexpr int64_t kWindowNotReady = fromWord(0xBFFA4680u);
  // The window stops being ready where the write first gives the CPU back,
  // well into the image.
  auto failWindowPartWay = [&] { failWindowAfter(100); };
  using vorlan_driver::RecordParts;
  const vorlan_driver_codegen::CustomResetParameters niso = memory.only(RecordParts::kNisoImage);
  const vorlan_driver_codegen::CustomResetParameters nisoAndPackage =
      memory.only(RecordParts::kNisoImage | RecordParts::kPackage);
  const vorlan_driver_codegen::CustomResetParameters all = memory.everything();
  const vorlan_driver_codegen::CustomResetParameters package = memory.only(RecordParts::kPackage);
  const vorlan_driver_codegen::CustomResetParameters iso = memory.only(RecordParts::kIsoImage);
  struct Case {
    const char* record;
    const vorlan_driver_codegen::CustomResetParameters* parameters;
    std::string line;
  };
  const Case cases[] = {
      {"the non-isolated image", &niso, partInUseLine(12, kNiso, kWindowNotReady)},
      {"the non-isolated image and the package", &nisoAndPackage, partInUseLine(12, kNiso, kWindowNotReady)},
      {"the whole record", &all, partInUseLine(12, kNiso, kWindowNotReady)},
      {"the package", &package, recordStartupStopLine(12, kWindowNotReady)},
      {"the isolated image", &iso, recordStartupStopLine(12, kWindowNotReady)},
      {"no record", nullptr, boardStopLine(12, kWindowNotReady)},
  };
  // The window stays down past the write: the registers the board runs from
  // could not be parked, and their own line says so first.
  const std::string unparked = "board " + boardName() +
                               ": could not park vectors 0-4, 0x171 and the alarm macro (0x5C), which may still point "
                               "into a failed subroutine package's image until a board reset or a package that "
                               "installs (status " + std::to_string(kWindowNotReady) + ")\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(resetWith(nullptr), kFullStartCode);
    failWindowPartWay();
    kalsim::clearPrintedLines();
    EXPECT_EQ(resetWith(c.parameters), kWindowNotReady);
    kalsim::setSleepHook(nullptr);
    board.nisoFpga().setNeverReady(24, false);
    EXPECT_EQ(level(), 12u);
    EXPECT_EQ(kalsim::printedLines(), (std::vector<std::string>{unparked, c.line}));
  }
  EXPECT_EQ(resetWith(nullptr), kFullStartCode) << "the board itself is sound";
}

// A download whose image write fails part-way leaves the RAM neither the
// old package nor the new one: the registrar's table is withdrawn, as a
// reset record's package written part-way leaves none, so the teardown
// runs no word at the old table's shutdown address and writes no line.
TEST_F(ResetRecordTest, APackageWrittenPartWayLeavesNoTableByEitherRoad) {
  if (kTopLevel < 20) GTEST_SKIP() << "start-up does not reach level 20";
  startDevice();
  simboard::InterruptGenerator& generator = board.nisoFpga().isolatedSide().interruptGenerator();
  const simboard::SequencerLocalRam& ram = board.nisoFpga().isolatedSide().localRam();
  const uint32_t shutdownAddress = package::kAddresses[indexOf(memory.ids, ids::kLark.shutdown)];
  // The caller's words differ from the built-in image's everywhere, and
  // reach past the shutdown by more than the words the write takes
  // between two yields.
  memory.packageImage.resize(package::kImageWords + 2048);
  for (size_t i = 0; i < memory.packageImage.size(); ++i) memory.packageImage[i] = 0x0400000000000000ull | i;
  const vorlan_driver_codegen::CustomResetParameters record = memory.only(vorlan_driver::RecordParts::kPackage);
  // The isolated side's window fails once the caller's word has reached
  // the shutdown's address, where the write gives the CPU back.
  auto failWindowPastTheShutdown = [&] { failWindowAfter(shutdownAddress + 1); };
  struct Road {
    const char* name;
    std::function<void()> install;
  };
  const Road roads[] = {
      {"a download",
       [&] {
         failWindowPastTheShutdown();
         tStatus downloaded;
         downloadPackage(record, downloaded);
         EXPECT_TRUE(downloaded.isFatal());
       }},
      {"a reset record",
       [&] {
         failWindowPastTheShutdown();
         EXPECT_NE(resetWith(&record), kFullStartCode);
         EXPECT_EQ(level(), 12u);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_EQ(resetWith(nullptr), kFullStartCode);
    road.install();
    kalsim::setSleepHook(nullptr);
    board.nisoFpga().setNeverReady(24, false);
    EXPECT_EQ(ram.word(shutdownAddress), memory.packageImage[shutdownAddress]) << "the caller's word is there";
    EXPECT_EQ(device->getHardwareOwner()->getSubroutineRegistrar().getTable(),
              vorlan_driver::SubroutineRegistrar::Table::kNone);
    // Whatever runs there now never ends.
    generator.setHangsAt(shutdownAddress, true);
    generator.clearRuns();
    kalsim::clearPrintedLines();
    EXPECT_EQ(resetWith(nullptr), kFullStartCode);
    generator.setHangsAt(shutdownAddress, false);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{});
    for (const simboard::InterruptGenerator::Run& run : generator.runs()) {
      EXPECT_NE(run.address, shutdownAddress) << "no shutdown was run over the caller's words";
    }
  }
}

// A package whose write the link fails part-way and stays down past the
// request's return, by either road (the download request, a reset record's
// start-up at level 13): the package answers the window's code and is not
// listed, and the registers the board runs from, read from the board, could
// not be parked: none was pointed at the end word, and the board's line
// names every one of them and what restores them. A reset then does.
TEST_F(ResetRecordTest, ALinkThatStaysDownNamesTheRegistersAFailedPackageLeavesByEitherRoad) {
  if (kTopLevel < 20) GTEST_SKIP() << "start-up does not reach level 20";
  startDevice();
  simboard::IsolatedRegisterSpace& side = board.nisoFpga().isolatedSide();
  constexpr int64_t kWindowNotReady = fromWord(0xBFFA4680u);
  const uint32_t parked = vorlan_driver::kNoTableAddress;
  memory.packageImage.resize(package::kImageWords + 2048);
  for (size_t i = 0; i < memory.packageImage.size(); ++i) memory.packageImage[i] = 0xA5A5000000000000ull | i;
  const vorlan_driver_codegen::CustomResetParameters record = memory.only(vorlan_driver::RecordParts::kPackage);
  auto registersNow = [&] {
    std::vector<uint32_t> r;
    for (uint32_t type = 0; type <= 4; ++type) r.push_back(side.interruptGenerator().vector(type).address);
    r.push_back(side.writeView(0x171));
    r.push_back(side.writeView(0x05C));
    return r;
  };
  // The window stops being ready where the write first gives the CPU back,
  // well into the image, and stays so.
  auto failWindowPartWay = [&] { failWindowAfter(100); };
  const std::string unparked = "board " + boardName() +
                               ": could not park vectors 0-4, 0x171 and the alarm macro (0x5C), which may still point "
                               "into a failed subroutine package's image until a board reset or a package that "
                               "installs (status " + std::to_string(kWindowNotReady) + ")\n";
  struct Road {
    const char* name;
    std::function<int64_t()> install;
    std::vector<std::string> lines;
    // Nothing between the snapshot and the failure loads them; a reset's
    // teardown runs the shutdown, which does.
    bool untouchedBefore;
  };
  const Road roads[] = {
      {"the download request",
       [&] {
         KernelSession* session = open();
         tStatus status;
         device->harrow_downloadSubroutines(tEventDescriptor(session), record.packageImage,
                                            static_cast<uint32_t>(record.packageWordCount), record.packageIds,
                                            record.packageAddresses, static_cast<uint32_t>(record.packageIdCount),
                                            status);
         close(session);
         return status.getCode();
       },
       {unparked},
       true},
      {"a reset record", [&] { return resetWith(&record); },
       {unparked, recordStartupStopLine(12, kWindowNotReady)}, false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_EQ(resetWith(nullptr), kFullStartCode);
    const std::vector<uint32_t> old = registersNow();
    failWindowPartWay();
    kalsim::clearPrintedLines();
    EXPECT_EQ(road.install(), kWindowNotReady);
    kalsim::setSleepHook(nullptr);
    board.nisoFpga().setNeverReady(24, false);
    EXPECT_EQ(device->getHardwareOwner()->getSubroutineRegistrar().getTable(),
              vorlan_driver::SubroutineRegistrar::Table::kNone)
        << "nothing listed";
    if (road.untouchedBefore) {
      EXPECT_EQ(registersNow(), old) << "none could be moved";
    }
    for (const uint32_t address : registersNow()) EXPECT_NE(address, parked);
    EXPECT_EQ(kalsim::printedLines(), road.lines);
    ASSERT_EQ(resetWith(nullptr), kFullStartCode) << "a reset restores them";
    EXPECT_EQ(side.interruptGenerator().vector(0).address,
              package::kAddresses[indexOf(memory.ids, ids::kLark.errorResponse[0])]);
  }
}

// A member's resets with a package that lacks the shutdown, paced: each
// teardown's line is bounded for the board on its own and counted, the
// count written as the board goes, and the board's own shutdown line still
// has its whole burst.
TEST_F(ResetRecordTest, TheShutdownLinesAreBoundedEachOnItsOwn) {
  if (kTopLevel < 13) GTEST_SKIP() << "start-up does not reach level 13";
  startDevice();
  const std::string name = boardName();
  removeId(memory, ids::kLark.shutdown);
  vorlan_driver_codegen::CustomResetParameters record = memory.everything();
  constexpr int kResets = 25;
  kalsim::clearPrintedLines();
  // Every teardown inside one interval of the bound, however long a
  // start-up takes on the virtual clock.
  const uint64_t start = kalsim::virtualNanoseconds();
  for (int i = 0; i < kResets; ++i) {
    kalsim::setVirtualClock(start);
    ASSERT_EQ(resetWith(&record), kFullStartCode);
  }
  // The last of them, without the record: the built-in package, whose
  // shutdown the board then does not acknowledge.
  kalsim::setVirtualClock(start);
  ASSERT_EQ(resetWith(nullptr), kFullStartCode);
  simboard::InterruptGenerator& generator = board.nisoFpga().isolatedSide().interruptGenerator();
  generator.setHangsAt(package::kAddresses[indexOf(memory.ids, 0x12345678u)], true);
  kalsim::setVirtualClock(start);
  EXPECT_EQ(resetWith(nullptr), kFullStartCode);
  generator.setHangsAt(package::kAddresses[indexOf(memory.ids, 0x12345678u)], false);
  const std::vector<std::string> beforeRemoval = kalsim::printedLines();
  EXPECT_EQ(count(beforeRemoval, shutdownWithoutIdLine()), static_cast<long>(tLineBound::kBurst));
  EXPECT_EQ(count(beforeRemoval, shutdownNotAcknowledgedLine()), 1) << "the board's line kept its burst";
  removeDevice();
  const std::vector<std::string> lines = kalsim::printedLines();
  EXPECT_EQ(lines.back(), "board " + name + ": " + std::to_string(kResets - tLineBound::kBurst) +
                              " teardown shutdown without its id lines suppressed\n")
      << "the first reset tore down the built-in package: every later one, and the one without the record";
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
  // An image whose copy fails: a stop that costs the clock no load's
  // time-out, so that the member outruns the bound.
  vorlan_driver_codegen::CustomResetParameters bad{};
  bad.nisoFpgaImage = reinterpret_cast<uintptr_t>(memory.niso.data());
  bad.nisoFpgaImageSize = memory.niso.size();
  constexpr int kBoardResets = 12;
  constexpr int kRecordResetsEach = 20;
  kalsim::clearPrintedLines();
  for (int i = 0; i < kBoardResets; ++i) {
    for (int r = 0; r < kRecordResetsEach; ++r) {
      // The record's own copy, then the step's.
      kalsim::failUserCopy(2, kUserCopyFault);
      ASSERT_EQ(resetWith(&bad), kUnreadable);
    }
    kalsim::failUserCopy(0);
    EXPECT_EQ(resetWith(nullptr), kDcBusDown);
  }
  removeDevice();
  const std::vector<std::string> lines = kalsim::printedLines();
  EXPECT_EQ(count(lines, boardStopLine(7, kDcBusDown)), kBoardResets) << "the board's every stop";
  EXPECT_EQ(count(lines, boardStopLine(3, kUnreadable)), 0) << "a record's stop read as the board's";
  const long written = count(lines, recordStopLine(3, kNiso, kUnreadable));
  EXPECT_GE(written, static_cast<long>(tLineBound::kBurst));
  long counted = 0;
  const std::string prefix = "board " + name + ": ";
  const std::string tail = " start-up stop by a reset record lines suppressed\n";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0 && line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      counted += std::stol(line.substr(prefix.size()));
    }
  }
  EXPECT_GT(counted, 0);
  EXPECT_EQ(written + counted, kBoardResets * kRecordResetsEach) << "every record stop written or counted";
}

// One package, two roads in: a reset record's package is installed as the
// download request installs one, with no test of its content. Each road's
// status, level and what the board and the registrar then hold are the
// other's.
TEST_F(ResetRecordTest, APackageGivesTheSameAnswerByBothRoads) {
  if (kTopLevel < 20) GTEST_SKIP() << "start-up does not reach level 20";
  startDevice();
  struct Case {
    const char* name;
    void (*change)(CallersMemory& m);
    // The first error response's address in the interrupt generator.
    uint32_t vectorAddress;
  };
  const Case cases[] = {
      {"the first error response at 2^20",
       [](CallersMemory& m) { m.addresses[indexOf(m.ids, ids::kLark.errorResponse[0])] = 1u << 20; }, 1u << 20},
      {"an id at the local RAM's end and one beyond it",
       [](CallersMemory& m) {
         m.addresses[5] = static_cast<uint32_t>(vorlan_driver::kLocalRamWords);
         m.addresses[6] = 0xFFFFFFFFu;
       },
       package::kAddresses[indexOf(std::vector<uint32_t>(package::kIds, package::kIds + package::kEntryCount),
                                   ids::kLark.errorResponse[0])]},
      {"an id given twice, the second beyond the image",
       [](CallersMemory& m) {
         m.ids.push_back(m.ids[3]);
         m.addresses.push_back(static_cast<uint32_t>(package::kImageWords + 7));
       },
       package::kAddresses[indexOf(std::vector<uint32_t>(package::kIds, package::kIds + package::kEntryCount),
                                   ids::kLark.errorResponse[0])]},
  };
  struct Answer {
    int64_t code;
    uint32_t level;
    uint32_t vectors[2];
    std::vector<uint32_t> ids;
    std::vector<uint32_t> addresses;
  };
  simboard::InterruptGenerator& generator = board.nisoFpga().isolatedSide().interruptGenerator();
  auto answer = [&](int64_t code) {
    Answer a{code, level(), {generator.vector(0).address, generator.vector(1).address}, {}, {}};
    vorlan_driver::nKIVAPAL000::tVector<uint32_t> tableIds;
    vorlan_driver::nKIVAPAL000::tVector<uint32_t> tableAddresses;
    tStatus status;
    device->getHardwareOwner()->getSubroutineRegistrar().getSubroutines(tableIds, tableAddresses, status);
    for (uint64_t i = 0; i < tableIds.count(); ++i) a.ids.push_back(tableIds[i]);
    for (uint64_t i = 0; i < tableAddresses.count(); ++i) a.addresses.push_back(tableAddresses[i]);
    return a;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallersMemory fresh;
    memory = fresh;
    c.change(memory);
    const vorlan_driver_codegen::CustomResetParameters record = memory.only(vorlan_driver::RecordParts::kPackage);
    kalsim::clearPrintedLines();
    const int64_t byRecordCode = resetWith(&record);
    const Answer byRecord = answer(byRecordCode);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{});

    ASSERT_EQ(resetWith(nullptr), kFullStartCode);
    tStatus downloaded;
    downloadPackage(record, downloaded);
    const Answer byDownload = answer(downloaded.getCode());

    EXPECT_EQ(byRecord.code, 0);
    EXPECT_EQ(byRecord.level, 20u);
    EXPECT_EQ(byRecord.vectors[0], c.vectorAddress);
    EXPECT_EQ(byDownload.code, byRecord.code);
    EXPECT_EQ(byDownload.level, byRecord.level);
    EXPECT_EQ(byDownload.vectors[0], byRecord.vectors[0]);
    EXPECT_EQ(byDownload.vectors[1], byRecord.vectors[1]);
    EXPECT_EQ(byDownload.ids, byRecord.ids);
    EXPECT_EQ(byDownload.addresses, byRecord.addresses);
    EXPECT_EQ(byRecord.ids, memory.ids) << "the table as given";
    EXPECT_EQ(byRecord.addresses, memory.addresses);
  }
}

// The kernel without memory for the copy of a part: the line says so, and
// blames neither the caller nor the board.
TEST_F(ResetRecordTest, NoMemoryForAPartsCopyIsSaidSo) {
  startDevice();
  using vorlan_driver::RecordParts;
  struct Case {
    RecordParts::Part part;
    uint32_t level;
  };
  const Case cases[] = {{RecordParts::kNisoImage, 3}, {RecordParts::kLimits, 16}};
  for (const Case& c : cases) {
    if (c.level >= kTopLevel) continue;
    SCOPED_TRACE(RecordParts::nameOf(c.part));
    const vorlan_driver_codegen::CustomResetParameters record = memory.only(c.part);
    // The limits' buffer is the driver's last allocation before their copy,
    // counted on a reset like the failing one: each tears down the owner
    // the record made.
    uint32_t limitsBuffer = 0;
    if (c.part == RecordParts::kLimits) {
      ASSERT_EQ(resetWith(&record), kFullStartCode);
      uint64_t first = 0;
      changeAfterItsCopy(memory.limits, [&] {
        limitsBuffer = static_cast<uint32_t>(kalsim::allocationCallsOnThisThread() - first);
      });
      first = kalsim::allocationCallsOnThisThread();
      ASSERT_EQ(resetWith(&record), kFullStartCode);
      kalsim::setUserCopyHook(nullptr);
      ASSERT_NE(limitsBuffer, 0u);
    }
    kalsim::clearPrintedLines();
    if (c.part == RecordParts::kNisoImage) kalsim::refuseAllocationsAboveOnThisThread(kNisoImage - 1);
    if (c.part == RecordParts::kLimits) kalsim::failAllocationOnThisThread(limitsBuffer);
    const int64_t code = resetWith(&record);
    kalsim::refuseAllocationsAboveOnThisThread(0);
    kalsim::failAllocationOnThisThread(0);
    EXPECT_EQ(code, vorlan_driver::statusCodes::kOutOfMemory);
    EXPECT_EQ(level(), c.level);
    EXPECT_EQ(kalsim::printedLines(), std::vector<std::string>{outOfMemoryLine(c.level, RecordParts::nameOf(c.part))});
    EXPECT_EQ(resetWith(&record), kFullStartCode) << "the record itself is sound";
  }
}

}  // namespace
}  // namespace quilltest
