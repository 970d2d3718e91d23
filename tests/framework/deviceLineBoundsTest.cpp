// The bounds on the lines a member's resets can repeat, per line and per
// board, over two boards of the simulated kind: one board flooded with
// failing resets and refused records leaves the other board's stop lines
// whole, bounds its own lines to a burst an interval, counts the rest in
// lines that name it, and still writes the lines no member can repeat.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/firmware/builtInFirmwareImages.h"
#include "platform/debug/tLineBound.h"
#include "simboard/FirmwareImageFormat.h"
#include "tests/framework/QuillDeviceFixture.h"

namespace quilltest {
namespace {

using vorlan_driver::nKIVAPAL000::tLineBound;
using vorlan_driver::nKIVAPAL000::tPCIDevice;

constexpr int64_t kRevisionTooOld = vorlan_driver::statusCodes::fromWord(0xBFFA902Cu);
constexpr uint64_t kIntervalNanoseconds = uint64_t{tLineBound::kIntervalMicroseconds} * 1000u;

// One more board beside the fixture's, at its own PCI address.
struct OtherBoard {
  simboard::QuillBoard sim;
  vorlan_driver::nKIVAPAL000::tPCIDescription description{};
  QuillDevice* device = nullptr;

  void start(uint16_t slot) {
    const uint64_t physical = reinterpret_cast<uintptr_t>(sim.bar0());
    kalsim::mapPhysicalRangeTo(physical, simboard::SimBoard::kBar0Size, sim.bar0());
    kalsim::PciFunctionSetup setup;
    setup.bus = 0;
    setup.device = slot;
    setup.lineInterrupt = 12;
    setup.msiVector = 41;
    setup.resources[0] = kalsim::PciResource{physical, simboard::SimBoard::kBar0Size, 1u << 1};
    description = pcitest::describe(kalsim::addPciFunction(setup));
    tStatus status;
    device = static_cast<QuillDevice*>(vorlan_driver::createDevice(description, status));
    ASSERT_EQ(status.getCode(), 0);
    device->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady,
                           vorlan_driver::nKIVAPAL000::kSuspendReasonAddDevice, false, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  void stop() {
    if (device == nullptr) return;
    tStatus status;
    device->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateNotPresent,
                           vorlan_driver::nKIVAPAL000::kSuspendReasonRemove, false, status);
    delete device;
    device = nullptr;
  }
  int64_t reset(uint32_t level, const void* record = nullptr) {
    tStatus open;
    auto* session = device->openSession(tEventDescriptor(), device->getDeviceInterfaces()[0], open);
    tStatus status;
    device->reset(tEventDescriptor(session), level, reinterpret_cast<uintptr_t>(record), status);
    const tEventDescriptor descriptor(session);
    device->cancelSessionIO(descriptor);
    device->closeSession(descriptor, session);
    return status.getCode();
  }
};

class DeviceLineBoundsTest : public QuillDeviceTest {
 protected:
  void TearDown() override {
    flooder.stop();
    QuillDeviceTest::TearDown();
  }

  static std::string address(const vorlan_driver::nKIVAPAL000::tPCIDescription& d) {
    char text[24];
    std::snprintf(text, sizeof text, "0000:%02x:%02x.%x", d.bus, d.deviceNumber, d.functionNumber);
    return text;
  }
  // The printed lines that begin with the board's name and hold `words`.
  static long count(const std::vector<std::string>& lines, const std::string& board, const std::string& words) {
    long n = 0;
    for (const std::string& line : lines) {
      n += line.rfind("board " + board + ": ", 0) == 0 && line.find(words) != std::string::npos ? 1 : 0;
    }
    return n;
  }
  // The sum of the counts of the board's "<n> <kind> lines suppressed" lines
  // (the kind whole, as a reader of the counts matches it).
  static long suppressed(const std::vector<std::string>& lines, const std::string& board, const std::string& kind) {
    long n = 0;
    const std::string prefix = "board " + board + ": ";
    const std::string tail = " " + kind + " lines suppressed\n";
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) != 0) continue;
      char* end = nullptr;
      const long dropped = std::strtol(line.c_str() + prefix.size(), &end, 10);
      if (end != nullptr && tail == end) n += dropped;
    }
    return n;
  }

  OtherBoard flooder;
};

// A member floods one board with resets whose record is refused and resets
// whose start-up stops; meanwhile another member's 12 resets on the other
// board stop, a few hundred milliseconds apart. Every one of the other
// board's lines is written; the flooded board's lines stay within a burst
// each interval for each kind of line, and the rest is counted in lines
// that name that board and kind.
TEST_F(DeviceLineBoundsTest, OneBoardsFloodTakesNoneOfTheOtherBoardsLines) {
  startDevice();
  flooder.start(3);
  board.setOldestCompatibleBoardRevision(7);
  flooder.sim.setOldestCompatibleBoardRevision(7);
  vorlan_driver_codegen::CustomResetParameters refused{};
  refused.packageWordCount = uint64_t{1} << 33;
  constexpr int kOtherResets = 12;
  constexpr int kRefusedEach = 200;
  constexpr int kStopsEach = 5;
  kalsim::clearPrintedLines();
  const uint64_t began = kalsim::virtualNanoseconds();
  long flooded = 0;
  for (int i = 0; i < kOtherResets; ++i) {
    for (int r = 0; r < kRefusedEach; ++r) ASSERT_EQ(flooder.reset(20, &refused), -52003);
    for (int r = 0; r < kStopsEach; ++r) ASSERT_EQ(flooder.reset(15), kRevisionTooOld);
    flooded += kRefusedEach + kStopsEach;
    KernelSession* session = open();
    EXPECT_EQ(reset(session, 15), kRevisionTooOld);
    close(session);
    kalsim::advanceVirtualClock(kIntervalNanoseconds * 6 / 10);
  }
  const uint64_t elapsed = kalsim::virtualNanoseconds() - began;
  // After a quiet interval, one more of each: each is written, after the
  // count of what was dropped since the last one written.
  kalsim::advanceVirtualClock(kIntervalNanoseconds);
  EXPECT_EQ(flooder.reset(20, &refused), -52003);
  EXPECT_EQ(flooder.reset(15), kRevisionTooOld);
  const std::vector<std::string> lines = kalsim::printedLines();
  const std::string other = address(description);
  const std::string flooded_ = address(flooder.description);
  ASSERT_NE(other, flooded_);

  EXPECT_EQ(count(lines, other, "start-up stopped at level 2 of 15"), kOtherResets) << "the other board's every stop";
  EXPECT_EQ(count(lines, other, "suppressed"), 0);

  // Each kind on the flooded board: at most a burst in each interval the
  // flood touched, the rest counted, nothing lost from the count.
  const long intervals = static_cast<long>(elapsed / kIntervalNanoseconds) + 2;
  // A stopped start-up takes the virtual clock on by its own waits, so the
  // flooded board's stops need not outrun their bound; its refused records,
  // which take no step, do.
  const struct {
    const char* kind;
    const char* words;
    long sent;
    bool outrun;
  } kinds[] = {
      {"start-up stop by a reset record",
       "the caller's reset record stopped the start-up at level 0 of 20 in its subroutine package (status -52003)",
       kRefusedEach * kOtherResets, true},
      {"start-up stop", "start-up stopped at level 2 of 15", kStopsEach * kOtherResets, false},
  };
  for (const auto& k : kinds) {
    const long written = count(lines, flooded_, k.words);
    const long dropped = suppressed(lines, flooded_, k.kind);
    EXPECT_GE(written, static_cast<long>(tLineBound::kBurst)) << k.kind;
    EXPECT_LE(written, static_cast<long>(tLineBound::kBurst) * intervals) << k.kind;
    if (k.outrun) {
      EXPECT_GT(dropped, 0) << k.kind << ": the drops are counted, naming the board and the kind";
    }
    EXPECT_EQ(written + dropped, k.sent + 1) << k.kind << ": every line written or counted";
  }
  EXPECT_GT(flooded, 2000);
}

// The drops a board's bounds still hold when the board goes are written
// then, each count once, naming the board and the kind: a flood's last
// interval is not lost with the board. The other board's bounds held
// nothing and write nothing.
TEST_F(DeviceLineBoundsTest, TheDropsStillHeldAreWrittenAsTheBoardGoes) {
  startDevice();
  flooder.start(3);
  flooder.sim.setOldestCompatibleBoardRevision(7);
  // Each of the four stop lines of a reset, flooded: the record's own stop
  // (counts its setup cannot take), the board's own (no record), a start-up
  // with a record stopping in a step that uses none of it, and one stopping
  // with the record's non-isolated image in use.
  vorlan_driver_codegen::CustomResetParameters refused{};
  refused.packageWordCount = uint64_t{1} << 33;
  uint8_t limits[92] = {};
  vorlan_driver_codegen::CustomResetParameters limitsOnly{};
  limitsOnly.limits = reinterpret_cast<uintptr_t>(limits);
  std::vector<uint8_t> niso(inlay_QuillNisoFpgaTop_bin_original_size);
  simboard::firmwareImage::fill(niso.data(), 0, static_cast<uint32_t>(niso.size()));
  vorlan_driver_codegen::CustomResetParameters nisoImage{};
  nisoImage.nisoFpgaImage = reinterpret_cast<uintptr_t>(niso.data());
  nisoImage.nisoFpgaImageSize = niso.size();
  constexpr long kRefused = 300;
  constexpr long kStops = 25;
  constexpr long kInUse = 15;
  constexpr int64_t kNisoSignature = vorlan_driver::statusCodes::fromWord(0xBFFA467Cu);
  kalsim::clearPrintedLines();
  for (long r = 0; r < kRefused; ++r) ASSERT_EQ(flooder.reset(20, &refused), -52003);
  for (long r = 0; r < kStops; ++r) ASSERT_EQ(flooder.reset(15), kRevisionTooOld);
  for (long r = 0; r < kStops; ++r) ASSERT_EQ(flooder.reset(15, &limitsOnly), kRevisionTooOld);
  flooder.sim.setOldestCompatibleBoardRevision(8);
  flooder.sim.nisoFpga().setSignature(0x5A3C0E90u);
  for (long r = 0; r < kInUse; ++r) ASSERT_EQ(flooder.reset(15, &nisoImage), kNisoSignature);
  const std::string flooded_ = address(flooder.description);
  EXPECT_EQ(count(kalsim::printedLines(), flooded_, "start-up stop by a reset record lines suppressed"), 0)
      << "no later line wrote the count yet";
  flooder.stop();
  const std::vector<std::string> lines = kalsim::printedLines();
  const struct {
    const char* kind;
    const char* words;
    long sent;
    bool outrun;
  } kinds[] = {
      {"start-up stop by a reset record",
       "the caller's reset record stopped the start-up at level 0 of 20 in its subroutine package (status -52003)",
       kRefused, true},
      {"start-up stop", "start-up stopped at level 2 of 15", kStops, false},
      {"start-up stop with a reset record", "a start-up with the caller's reset record stopped at level 2 of 15:",
       kStops, false},
      {"start-up stop with a reset record part in use",
       "a start-up with the caller's reset record stopped at level 4 of 15 with its non-isolated FPGA image in use",
       kInUse, false},
  };
  for (const auto& k : kinds) {
    // A stopped start-up takes the clock on by its own waits: the stops
    // may span intervals, the refused records do not.
    const long written = count(lines, flooded_, k.words);
    EXPECT_GE(written, static_cast<long>(tLineBound::kBurst)) << k.kind;
    EXPECT_EQ(written + suppressed(lines, flooded_, k.kind), k.sent) << k.kind << ": every line written or counted";
    if (k.outrun) {
      EXPECT_EQ(count(lines, flooded_, std::string(k.kind) + " lines suppressed"), 1) << "its count written once";
    }
  }
  EXPECT_EQ(count(lines, address(description), "suppressed"), 0);
}

// Lines no member's request reaches are written whatever was flooded: the
// stop line of a resumption from sleep, on a board whose reset stop lines
// spent their burst a moment ago.
TEST_F(DeviceLineBoundsTest, TheResumptionsStopLineIsWrittenWhenResetsSpentTheBurst) {
  startDevice();
  board.setOldestCompatibleBoardRevision(7);
  for (int i = 0; i < 30; ++i) {
    KernelSession* session = open();
    EXPECT_EQ(reset(session, 15), kRevisionTooOld);
    close(session);
  }
  kalsim::clearPrintedLines();
  KernelSession* session = open();
  EXPECT_EQ(reset(session, 15), kRevisionTooOld);
  close(session);
  EXPECT_EQ(count(kalsim::printedLines(), address(description), "start-up stopped"), 0) << "the burst is spent";
  tStatus status;
  ASSERT_TRUE(device->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateSleep,
                                     vorlan_driver::nKIVAPAL000::kSuspendReasonRemove, false,
                                     status));
  ASSERT_TRUE(device->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady,
                                     vorlan_driver::nKIVAPAL000::kSuspendReasonRemove, false,
                                     status));
  EXPECT_EQ(count(kalsim::printedLines(), address(description), "start-up stopped at level 2 of 20"), 1)
      << "the resumption's line is not bounded";
}

}  // namespace
}  // namespace quilltest
