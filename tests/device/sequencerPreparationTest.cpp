// The sequencer's preparation at start-up (levels 13 to 16 and the final
// step of 20), the shutdown subroutine of teardown and the subroutine and
// command-word requests, over the simulated board's local RAM and interrupt
// generator: exact writes for the short steps, counts for the package.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controllers/localRAMController/localRamLayout.h"
#include "controllers/subroutine/CustomSubroutinePackage.h"
#include "controllers/subroutine/DefaultSubroutinePackage.h"
#include "device/startup/SequencerPreparation.h"
#include "kal/include/kalStandIn.h"
#include "tests/device/preparedBoard.h"

namespace preparedtest {
namespace {

namespace codes = vorlan_driver::statusCodes;
using vorlan_driver::SequencerPreparation;

constexpr uint64_t kEndWord = 0x0C0D103200010000ull;

class Preparation : public PreparedBoard, public ::testing::WithParamInterface<uint32_t> {
 protected:
  explicit Preparation(uint32_t subsystem = kWrenSubsystem)
      : PreparedBoard(subsystem),
        preparation(*controllers, *iso, channelPointers.data(), *registrar, subsystem) {}

  // Levels 13 and 14 as start-up runs them, the package's traffic counted.
  void prepareThroughLevel14() {
    countOnly();
    tStatus status;
    vorlan_driver::DefaultSubroutinePackage package;
    preparation.installSubroutinePackage(package, status);
    preparation.writeChannelRegionEndWords(status);
    preparation.runChannelStartupSubroutines(status);
    ASSERT_EQ(status.getCode(), 0);
    block.setLogPolicy(simboard::LogPolicy::kFull);
    ram().setLogPolicy(simboard::LogPolicy::kFull);
    interrupts().clearRuns();
    takeWrites();
  }

  // A link fault of one access: armed, the window fails the next check,
  // which finds it, reports it once and leaves the window sound again.
  void armOneAccessFault(int64_t code) {
    faultArmed = true;
    block.setErrorBit(kIsoWindow, true);
    checker.setCode(code);
  }
  void clearTheFaultAfterItsCheck() {
    checker.afterCheck = [this] {
      if (!faultArmed) return;
      faultArmed = false;
      block.setErrorBit(kIsoWindow, false);
      checker.setCode(0);
    };
  }

  SequencerPreparation preparation;
  bool faultArmed = false;
};

class EachVariant : public Preparation {
 protected:
  EachVariant() : Preparation(GetParam()) {}
  bool lark() const { return GetParam() == kLarkSubsystem; }
};

INSTANTIATE_TEST_SUITE_P(Variants, EachVariant, ::testing::Values(kWrenSubsystem, kLarkSubsystem),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == kWrenSubsystem ? "Wren" : "Lark";
                         });

// Level 13: the image word for word from 0 and its table, then one end word
// per region, each with both halves and the address written even though
// the halves' shadows already hold them.
TEST_F(Preparation, Level13InstallsThePackageAndClosesEveryRegion) {
  countOnly();
  tStatus status;
  vorlan_driver::DefaultSubroutinePackage package;
  preparation.installSubroutinePackage(package, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(ram().registerWrites(), 3 * 2703u);
  EXPECT_EQ(ram().imageWords(), 2703u);
  vorlan_driver::nKIVAPAL000::tVector<uint64_t> image;
  package.getImage(image, status);
  for (uint32_t i = 0; i < 2703; ++i) ASSERT_EQ(ram().word(i), image[i]) << "word " << i;
  EXPECT_EQ(preparation.getNumSubroutines(status), 172u);
  EXPECT_EQ(addressOf(0x24EA160Bu), 0u);

  ram().setLogPolicy(simboard::LogPolicy::kFull);
  block.setLogPolicy(simboard::LogPolicy::kFull);
  takeWrites();
  preparation.writeChannelRegionEndWords(status);
  ASSERT_EQ(status.getCode(), 0);
  std::vector<Write> expected;
  for (uint32_t c = 0; c < kChannels; ++c) {
    const uint32_t end = 0x8000 + 1365 * c + 1364;
    expected.push_back({kIsoWindow, 0x52, static_cast<uint32_t>(kEndWord >> 32)});
    expected.push_back({kIsoWindow, 0x53, static_cast<uint32_t>(kEndWord)});
    expected.push_back({kIsoWindow, 0x50, end});
  }
  EXPECT_EQ(takeWrites(), expected);
  EXPECT_EQ(ram().word(0x8554), kEndWord);
  EXPECT_EQ(ram().word(0xFFF7), kEndWord);
  EXPECT_EQ(ram().word(0x8553), 0u);
}

// Level 14: all 24 issued, then each acknowledged in channel order; a
// channel that never acknowledges stops the climb with 0xBFFA469A after
// every channel was issued.
TEST_P(EachVariant, Level14IssuesEveryChannelsStartupBeforeWaitingForAny) {
  countOnly();
  tStatus installed;
  vorlan_driver::DefaultSubroutinePackage package;
  preparation.installSubroutinePackage(package, installed);
  ASSERT_EQ(installed.getCode(), 0);
  block.setLogPolicy(simboard::LogPolicy::kFull);
  takeWrites();

  for (const int32_t never : {-1, 7}) {
    SCOPED_TRACE(never);
    if (never >= 0) interrupts().setNeverAcknowledges(static_cast<uint32_t>(never), true);
    interrupts().clearRuns();
    tStatus status;
    preparation.runChannelStartupSubroutines(status);
    EXPECT_EQ(status.getCode(), never < 0 ? 0 : code(0xBFFA469Au));
    std::vector<Write> expected;
    for (uint32_t c = 0; c < kChannels; ++c) {
      const std::vector<Write> issue = issueWrites(c, addressOf(ids().channelStartup[c]));
      expected.insert(expected.end(), issue.begin(), issue.end());
    }
    EXPECT_EQ(takeWrites(), expected) << "the waits only read";
    ASSERT_EQ(interrupts().runs().size(), kChannels);
    for (uint32_t c = 0; c < kChannels; ++c) {
      EXPECT_EQ(interrupts().runs()[c].channel, c);
      EXPECT_TRUE(interrupts().runs()[c].inImage);
    }
    if (never >= 0) interrupts().setNeverAcknowledges(static_cast<uint32_t>(never), false);
  }
}

// Levels 15 and 16: each channel's data-RAM stretch (channel 0's value is
// the fresh shadow's, so it is not written), then the board's default
// error-response pair.
TEST_P(EachVariant, Levels15And16WriteDataRamAddressesAndTheDefaultResponses) {
  prepareThroughLevel14();
  tStatus status;
  preparation.assignSequencerDataRamAddresses(status);
  ASSERT_EQ(status.getCode(), 0);
  std::vector<Write> expected;
  for (uint32_t c = 1; c < kChannels; ++c) expected.push_back({c, channelAddress(c, 0x5C), 1364 * c});
  EXPECT_EQ(takeWrites(), expected);
  preparation.assignSequencerDataRamAddresses(status);
  EXPECT_EQ(takeWrites(), std::vector<Write>{}) << "unchanged values are not written again";

  preparation.configureDefaultResponses(status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(takeWrites(), (std::vector<Write>{{kIsoWindow, 0x171, addressOf(ids().errorResponse[0])},
                                              {kIsoWindow, 0x170, 0x170},
                                              {kIsoWindow, 0x171, addressOf(ids().errorResponse[1])},
                                              {kIsoWindow, 0x170, 0x161}}));
  EXPECT_TRUE(interrupts().runs().empty()) << "the board runs its responses itself";
}

// Level 20's last step: the final subroutine on channel 0, then bits 10 and
// 12 of the miscellaneous configuration for the variant, each with its
// strobe; teardown's shutdown then strobes bit 25 over the kept bits.
TEST_P(EachVariant, FinishThenShutdownOnChannelZero) {
  prepareThroughLevel14();
  tStatus status;
  preparation.runFinishStartupSubroutine(status);
  preparation.configureAfterStartup(status);
  ASSERT_EQ(status.getCode(), 0);
  std::vector<Write> expected = issueWrites(0, addressOf(ids().finishStartup));
  expected.push_back({kIsoWindow, 0x0E, lark() ? 0xC00u : 0x800u});
  expected.push_back({kIsoWindow, 0x0E, lark() ? 0x3400u : 0x2000u});
  EXPECT_EQ(takeWrites(), expected);
  ASSERT_EQ(interrupts().runs().size(), 1u);
  EXPECT_EQ(interrupts().runs()[0].channel, 0u);

  preparation.runShutdownSubroutine(status);
  preparation.strobeShutdown(status);
  ASSERT_EQ(status.getCode(), 0);
  expected = issueWrites(0, addressOf(ids().shutdown));
  expected.push_back({kIsoWindow, 0x0E, lark() ? 0x02001400u : 0x02000000u});
  EXPECT_EQ(takeWrites(), expected);
}

// A final or shutdown subroutine that is not acknowledged: 0xBFFA468C and
// no configuration write, nor the shutdown's strobe. An acknowledged
// shutdown whose strobe the board does not take (bit 0 of channel 0 stays
// set) has written its strobe, and the strobe's wait reports the same code.
TEST_F(Preparation, UnacknowledgedFinishAndShutdownGive468C) {
  prepareThroughLevel14();
  interrupts().setNeverAcknowledges(0, true);
  tStatus finish;
  preparation.runFinishStartupSubroutine(finish);
  preparation.configureAfterStartup(finish);
  EXPECT_EQ(finish.getCode(), code(0xBFFA468Cu));
  EXPECT_EQ(valuesAt(takeWrites(), kIsoWindow, 0x0E), std::vector<uint32_t>{});
  tStatus shutdown;
  preparation.runShutdownSubroutine(shutdown);
  preparation.strobeShutdown(shutdown);
  EXPECT_EQ(shutdown.getCode(), code(0xBFFA468Cu));
  EXPECT_EQ(valuesAt(takeWrites(), kIsoWindow, 0x0E), std::vector<uint32_t>{});
  interrupts().setNeverAcknowledges(0, false);

  // Channel 0 busy with an error response (bit 0) for longer than the wait.
  tStatus responses;
  preparation.configureDefaultResponses(responses);
  interrupts().setRunNanoseconds(3000000000ull);
  channelPointers[0]->GenerateInterrupt.writeCommandType(0, responses, true);
  interrupts().setRunNanoseconds(simboard::InterruptGenerator::kDefaultRunNanoseconds);
  ASSERT_EQ(responses.getCode(), 0);
  takeWrites();
  tStatus late;
  preparation.runShutdownSubroutine(late);
  EXPECT_EQ(late.getCode(), 0) << "the shutdown subroutine itself was acknowledged";
  preparation.strobeShutdown(late);
  EXPECT_EQ(late.getCode(), code(0xBFFA468Cu));
  EXPECT_EQ(valuesAt(takeWrites(), kIsoWindow, 0x0E), std::vector<uint32_t>{0x02000000u});
}

// The request: channels in ascending order, each acknowledged before the
// next; an empty mask does nothing; a channel off the board is refused
// before anything runs; a missing acknowledgement stops the walk.
TEST_F(Preparation, ExecuteSubroutineWalksTheMaskUpwards) {
  prepareThroughLevel14();
  const uint32_t id = ids().finishStartup;
  const uint32_t address = addressOf(id);
  struct Case {
    const char* name;
    uint64_t mask;
    int32_t neverAcknowledges;
    int64_t code;
    std::vector<uint32_t> issued;
  };
  const Case cases[] = {
      {"empty", 0, -1, 0, {}},
      {"two", 0x0A, -1, 0, {1, 3}},
      {"off the board", (1ull << 24) | 1, -1, code(0xBFFA4303u), {}},
      {"bit 63", 1ull << 63, -1, code(0xBFFA4303u), {}},
      {"stuck middle", 0x2A, 3, code(0xBFFA4692u), {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.neverAcknowledges >= 0) interrupts().setNeverAcknowledges(c.neverAcknowledges, true);
    tStatus status;
    preparation.executeSubroutine(c.mask, id, 1000000, 4, status);
    EXPECT_EQ(status.getCode(), c.code);
    std::vector<Write> expected;
    for (uint32_t channel : c.issued) {
      const std::vector<Write> issue = issueWrites(channel, address);
      expected.insert(expected.end(), issue.begin(), issue.end());
    }
    EXPECT_EQ(takeWrites(), expected);
    if (c.neverAcknowledges >= 0) interrupts().setNeverAcknowledges(c.neverAcknowledges, false);
  }
}

// Command words end directly before the region's end word and the channel
// starts at the first of them (type 3, not awaited). More than a region
// holds is refused before anything is allocated, copied or written.
TEST_F(Preparation, CommandWordsFillTheRegionsEndAndStartThere) {
  prepareThroughLevel14();
  const uint32_t channel = 5;
  const uint32_t start = 0x8000 + 1365 * channel;
  const uint32_t end = start + 1364;
  const std::vector<uint64_t> three{0x0400000000000001ull, 0x1D0DFF0200000002ull, 0x2C00000000000003ull};
  std::vector<uint64_t> full(1365);
  for (uint32_t i = 0; i < full.size(); ++i) full[i] = 0x0400000000000000ull | i;
  struct Case {
    uint32_t count;
    int64_t code;
    uint32_t first;
  };
  for (const Case& c : {Case{0, 0, end}, Case{3, 0, end - 3}, Case{1364, 0, start},
                        Case{1365, code(0xBFFA4323u), 0}, Case{0xFFFFFFFFu, code(0xBFFA4323u), 0}}) {
    SCOPED_TRACE(c.count);
    const uint64_t copies = kalsim::userCopies();
    const uint64_t allocations = kalsim::liveDriverAllocations();
    tStatus status;
    const uint64_t* words = c.count == 3 ? three.data() : full.data();
    preparation.putInLocalRamCommandFifoAndExecute(nullptr, channel, pointer(words), c.count, status);
    EXPECT_EQ(status.getCode(), c.code);
    EXPECT_EQ(kalsim::liveDriverAllocations(), allocations);
    const std::vector<Write> writes = takeWrites();
    if (c.code != 0) {
      EXPECT_EQ(writes, std::vector<Write>{});
      EXPECT_EQ(kalsim::userCopies(), copies);
      continue;
    }
    EXPECT_EQ(kalsim::userCopies() - copies, c.count == 0 ? 0u : 1u);
    for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(ram().word(c.first + i), words[i]) << i;
    EXPECT_EQ(ram().word(end), kEndWord) << "the end word stays";
    ASSERT_EQ(writes.size(), 3u * c.count + 3);
    if (c.count == 3) {
      for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[3 * i], (Write{kIsoWindow, 0x52, static_cast<uint32_t>(three[i] >> 32)}));
        EXPECT_EQ(writes[3 * i + 1], (Write{kIsoWindow, 0x53, static_cast<uint32_t>(three[i])}));
        EXPECT_EQ(writes[3 * i + 2], (Write{kIsoWindow, 0x50, c.first + i}));
      }
    }
    EXPECT_EQ(std::vector<Write>(writes.end() - 3, writes.end()),
              (std::vector<Write>{{kIsoWindow, 0x171, c.first},
                                  {kIsoWindow, 0x170, 0x113},
                                  {channel, channelAddress(channel, 0x3B), 3}}));
  }

  // A caller's range the layer refuses to copy: nothing written or issued.
  kalsim::markUserRangeBad(three.data(), 8);
  tStatus refused;
  preparation.putInLocalRamCommandFifoAndExecute(nullptr, channel, pointer(three.data()), 3, refused);
  kalsim::clearBadUserRanges();
  EXPECT_EQ(refused.getCode(), codes::kInvalidArgument);
  EXPECT_EQ(takeWrites(), std::vector<Write>{});
  tStatus offBoard;
  preparation.putInLocalRamCommandFifoAndExecute(nullptr, 24, pointer(three.data()), 3, offBoard);
  EXPECT_EQ(offBoard.getCode(), code(0xBFFA4303u));
  EXPECT_EQ(takeWrites(), std::vector<Write>{});
}

// A downloaded package replaces the image and the table, and everything
// the board runs by itself follows it: the error-response pair and the
// alarm macro (written even where its shadow already holds the address).
TEST_F(Preparation, ADownloadMovesTheBoardsOwnSubroutinesAndListsBack) {
  prepareThroughLevel14();
  const std::vector<uint64_t> image{0x0400000000000000ull, 0x0400000000000001ull, 0x0400000000000002ull,
                                    0x0400000000000003ull};
  const std::vector<uint32_t> idTable{0x11111111u, ids().alarmResponse, ids().errorResponse[1],
                                      ids().errorResponse[0]};
  const std::vector<uint32_t> addresses{0, 1, 2, 3};
  tStatus status;
  preparation.downloadSubroutines(nullptr, pointer(image.data()), 4, pointer(idTable.data()),
                                  pointer(addresses.data()), 4, status);
  ASSERT_EQ(status.getCode(), 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ram().word(i), image[i]);
  EXPECT_EQ(ram().word(0x8554), kEndWord) << "the regions stay";
  const std::vector<Write> writes = takeWrites();
  EXPECT_EQ(std::vector<Write>(writes.begin() + 12, writes.end()),
            (std::vector<Write>{{kIsoWindow, 0x171, 3},
                                {kIsoWindow, 0x170, 0x170},
                                {kIsoWindow, 0x171, 2},
                                {kIsoWindow, 0x170, 0x161},
                                {kIsoWindow, 0x05C, 1}}));
  EXPECT_EQ(preparation.getNumSubroutines(status), 4u);

  std::vector<uint32_t> gotIds(4, 0xEEEEEEEEu);
  std::vector<uint32_t> gotAddresses(4, 0xEEEEEEEEu);
  preparation.getSubroutines(nullptr, pointer(gotIds.data()), pointer(gotAddresses.data()), 4, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(gotIds, idTable);
  EXPECT_EQ(gotAddresses, addresses);

  // The same package again: the macro goes out although it did not move.
  preparation.downloadSubroutines(nullptr, pointer(image.data()), 4, pointer(idTable.data()),
                                  pointer(addresses.data()), 4, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(valuesAt(takeWrites(), kIsoWindow, 0x05C), std::vector<uint32_t>{1});

  // Listing refusals copy nothing.
  std::vector<uint32_t> untouched(5, 0xEEEEEEEEu);
  tStatus wrongCount;
  preparation.getSubroutines(nullptr, pointer(untouched.data()), pointer(untouched.data()), 5, wrongCount);
  EXPECT_EQ(wrongCount.getCode(), code(0xBFFA4312u));
  tStatus noIds;
  preparation.getSubroutines(nullptr, 0, pointer(untouched.data()), 4, noIds);
  EXPECT_EQ(noIds.getCode(), code(0xBFFA4311u));
  tStatus noAddresses;
  preparation.getSubroutines(nullptr, pointer(untouched.data()), 0, 4, noAddresses);
  EXPECT_EQ(noAddresses.getCode(), code(0xBFFA4311u));
  EXPECT_EQ(untouched, std::vector<uint32_t>(5, 0xEEEEEEEEu));
}

// A package without some of the board's own subroutines (the type-0 or
// type-1 error response, the alarm response): each register whose id the
// package has follows it on its own, and each whose id it lacks leaves the
// new image's words for the last region's end word, written again, where
// the image stops short of that word. Where the image covers it, that
// register stays where it was and the board's line names it and its word.
// The package stays installed and the answer is the lookup's, read here
// from the board itself.
TEST_F(Preparation, ADownloadWithoutSomeOfTheBoardsSubroutinesMovesEachItHasAndParksTheOthers) {
  prepareThroughLevel14();
  tStatus configured;
  preparation.configureDefaultResponses(configured);
  controllers->reloadAlarmMacro(configured);
  ASSERT_EQ(configured.getCode(), 0);
  const uint32_t parked = vorlan_driver::kNoTableAddress;
  const std::string board = "0000:00:03.0";
  vorlan_driver::nKIVAPAL000::tLineBound unmovedLine("failed package registers unmoved");
  vorlan_driver::nKIVAPAL000::tLineBound keptLine("downloaded package registers kept");
  SequencerPreparation reporting(*controllers, *iso, channelPointers.data(), *registrar, subsystem, &unmovedLine,
                                 board.c_str(), &keptLine);
  // Each id at its own word: 0x30 and up for the error responses and the
  // alarm response, in that order.
  const uint32_t own[3] = {ids().errorResponse[0], ids().errorResponse[1], ids().alarmResponse};
  const uint32_t at[3] = {0x30, 0x31, 0x32};
  const uint32_t kStays = 0xFFFFFFFFu;
  struct Case {
    const char* name;
    bool has[3];
    uint32_t words;
    // What vectors 0 and 1 and the macro hold after it: the new address,
    // the end word, or kStays for where it was.
    uint32_t expected[3];
    // The kept register's line, after "board <board>: " and up to its
    // word, which is `before[stays]`.
    const char* line;
    uint32_t stays;
  };
  const Case cases[] = {
      {"no type-0 error response", {false, true, true}, 0x40, {parked, at[1], at[2]}, nullptr, 0},
      {"no type-1 error response", {true, false, true}, 0x40, {at[0], parked, at[2]}, nullptr, 0},
      {"no alarm response", {true, true, false}, 0x40, {at[0], at[1], parked}, nullptr, 0},
      {"neither error response", {false, false, true}, 0x40, {parked, parked, at[2]}, nullptr, 0},
      {"no type-0 error response, an image over the end word too", {false, true, true}, 0x10000,
       {kStays, at[1], at[2]},
       "a downloaded subroutine package without the type-0 error response covers the parking word 65527: vector 0 "
       "stays on word ",
       0},
      {"no alarm response, an image over the end word too", {true, true, false}, 0x10000, {at[0], at[1], kStays},
       "a downloaded subroutine package without the alarm response covers the parking word 65527: the alarm macro "
       "(0x5C) stays on word ",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the built-in package with every register on its addresses.
    countOnly();
    tStatus reinstalled;
    vorlan_driver::DefaultSubroutinePackage builtIn;
    preparation.installSubroutinePackage(builtIn, reinstalled);
    preparation.writeChannelRegionEndWords(reinstalled);
    preparation.configureDefaultResponses(reinstalled);
    controllers->reloadAlarmMacro(reinstalled);
    ASSERT_EQ(reinstalled.getCode(), 0);
    const uint32_t before[3] = {interrupts().vector(0).address, interrupts().vector(1).address,
                                side().writeView(0x05C)};

    std::vector<uint64_t> image(c.words);
    for (uint32_t i = 0; i < c.words; ++i) image[i] = 0x0400000000000000ull | i;
    std::vector<uint32_t> idTable{0x11111111u};
    std::vector<uint32_t> addresses{0};
    for (uint32_t i = 0; i < 3; ++i) {
      if (!c.has[i]) continue;
      idTable.push_back(own[i]);
      addresses.push_back(at[i]);
    }
    kalsim::clearPrintedLines();
    tStatus status;
    reporting.downloadSubroutines(nullptr, pointer(image.data()), c.words, pointer(idTable.data()),
                                  pointer(addresses.data()), static_cast<uint32_t>(idTable.size()), status);
    EXPECT_EQ(status.getCode(), code(0xBFFA4309u));
    tStatus listed;
    EXPECT_EQ(preparation.getNumSubroutines(listed), idTable.size()) << "installed";
    EXPECT_EQ(ram().word(0), image[0]);
    const uint32_t now[3] = {interrupts().vector(0).address, interrupts().vector(1).address, side().writeView(0x05C)};
    const char* const names[3] = {"vector 0", "vector 1", "the alarm macro"};
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(now[i], c.expected[i] == kStays ? before[i] : c.expected[i]) << names[i];
    }
    if (c.words <= parked) {
      EXPECT_EQ(ram().word(parked), kEndWord) << "the end word, written again";
    }
    std::vector<std::string> lines;
    if (c.line != nullptr) {
      lines.push_back("board " + board + ": " + c.line + std::to_string(before[c.stays]) +
                      ", over its image, until a package with it installs or a board reset\n");
    }
    EXPECT_EQ(kalsim::printedLines(), lines);
  }
  const std::vector<uint64_t> image{0x0400000000000000ull, 0x0400000000000001ull};
  const std::vector<uint32_t> addresses{0, 1};
  const std::vector<uint32_t> idTable{ids().errorResponse[0], ids().errorResponse[1]};

  // A copy the layer refuses installs nothing.
  takeWrites();
  kalsim::markUserRangeBad(idTable.data(), 4);
  tStatus refused;
  preparation.downloadSubroutines(nullptr, pointer(image.data()), 2, pointer(idTable.data()),
                                  pointer(addresses.data()), 2, refused);
  kalsim::clearBadUserRanges();
  EXPECT_EQ(refused.getCode(), codes::kInvalidArgument);
  EXPECT_EQ(takeWrites(), std::vector<Write>{});
}

// The alarm response wherever the new table puts it, past the local RAM's
// last word included: the macro register follows it there, as the vector
// registers follow the error responses.
TEST_F(Preparation, ADownloadMovesTheAlarmMacroWhereverTheTablePutsIt) {
  prepareThroughLevel14();
  const std::vector<uint64_t> image{0x0400000000000000ull, 0x0400000000000001ull};
  const std::vector<uint32_t> idTable{ids().errorResponse[0], ids().errorResponse[1], ids().alarmResponse};
  const std::vector<uint32_t> addresses{0, 1, 0x10000};
  tStatus status;
  preparation.downloadSubroutines(nullptr, pointer(image.data()), 2, pointer(idTable.data()),
                                  pointer(addresses.data()), 3, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(valuesAt(takeWrites(), kIsoWindow, 0x05C), std::vector<uint32_t>{0x10000});
}

// A downloaded table is installed as the caller gave it (no test of its
// content), from the driver's one copy: a change the caller makes after
// the copy never reaches the board.
TEST_F(Preparation, ADownloadInstallsItsCopyOfTheTable) {
  prepareThroughLevel14();
  const std::vector<uint64_t> image{0x0400000000000000ull, 0x0400000000000001ull};
  const std::vector<uint32_t> idTable{ids().errorResponse[0], ids().errorResponse[1], ids().alarmResponse};
  // The caller's second thread writes 2^20 right after the copy: the copy
  // is what the board gets.
  std::vector<uint32_t> addresses{2, 3, 0};
  kalsim::setUserCopyHook([&](kalsim::UserCopy direction, const void* user, uint64_t) {
    if (direction == kalsim::UserCopy::kIn && user == addresses.data()) addresses[0] = 1u << 20;
  });
  tStatus changed;
  preparation.downloadSubroutines(nullptr, pointer(image.data()), 2, pointer(idTable.data()),
                                  pointer(addresses.data()), 3, changed);
  kalsim::setUserCopyHook(nullptr);
  EXPECT_EQ(changed.getCode(), 0);
  EXPECT_EQ(valuesAt(takeWrites(), kIsoWindow, 0x171), (std::vector<uint32_t>{2, 3}));
}

// A package whose write the link fails part-way withdraws the table, and
// every register that holds a subroutine address follows it away from the
// RAM, by either road (the download request, start-up's installation): the
// vectors of the five command types the driver uses, the address register
// they are loaded from and the alarm macro all point at the last region's
// end word, written again, so the board's own runs (an error response, an
// alarm) find no word of the half-written image. Wherever the write fails,
// its first, a middle or its last word, the write's fault is what the
// caller gets. A write the link lets through to its end moves them with the
// new table instead.
TEST_F(Preparation, APackageWrittenPartWayLeavesNoRegisterPointingIntoItByEitherRoad) {
  constexpr uint32_t kWords = 3000;
  constexpr int64_t kLinkFault = code(0xBFFA4688u);
  std::vector<uint64_t> image(kWords);
  for (uint32_t i = 0; i < kWords; ++i) image[i] = 0xA5A5000000000000ull | i;
  const std::vector<uint32_t> idTable{ids().errorResponse[0], ids().errorResponse[1], ids().alarmResponse};
  const std::vector<uint32_t> addresses{0x9C0, 0x5F6, 0x63C};
  const uint32_t parked = vorlan_driver::kNoTableAddress;
  ASSERT_GE(parked, kWords);

  // The window raises its error bit from the failing word's first register
  // on; the check that finds it reports the fault once, and the window is
  // sound again for whatever follows.
  // The word whose commit arms the fault for the next one; none while -1.
  int64_t armAfter = -1;
  auto arm = [&] { armOneAccessFault(kLinkFault); };
  clearTheFaultAfterItsCheck();
  side().observeWrites([&](uint32_t address, uint32_t value) {
    if (address == simboard::SequencerLocalRam::kWriteAddress && static_cast<int64_t>(value) == armAfter) arm();
  });

  struct Road {
    const char* name;
    bool download;
  };
  const Road roads[] = {{"download", true}, {"start-up", false}};
  struct Case {
    const char* name;
    uint32_t failAt;  // kWords: the write never fails
  };
  const Case cases[] = {
      {"at its first word", 0}, {"at a middle word", kWords / 2}, {"at its last word", kWords - 1},
      {"after the image", kWords}};
  for (const Road& road : roads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ", failing " + c.name);
      // The built-in package as start-up leaves it, every vector loaded
      // from its table: the error responses, an engine reset, a region's
      // run and a channel's start-up; the macro on the alarm response.
      armAfter = -1;
      countOnly();
      tStatus before;
      vorlan_driver::DefaultSubroutinePackage builtIn;
      preparation.installSubroutinePackage(builtIn, before);
      preparation.configureDefaultResponses(before);
      controllers->reloadAlarmMacro(before);
      controllers->interruptGenerator.issueSubroutine(0, 0x24EA160Bu, 2, before);
      controllers->interruptGenerator.issueAddress(0, vorlan_driver::getLocalRamChannelRegion(0).start, before);
      controllers->interruptGenerator.issueSubroutine(0, ids().channelStartup[0], 4, before);
      ASSERT_EQ(before.getCode(), 0);
      ASSERT_LT(interrupts().vector(0).address, kWords) << "the old responses lie where the new image goes";

      if (c.failAt == 0) arm();
      if (c.failAt > 0 && c.failAt < kWords) armAfter = c.failAt - 1;
      tStatus status;
      if (road.download) {
        preparation.downloadSubroutines(nullptr, pointer(image.data()), kWords, pointer(idTable.data()),
                                        pointer(addresses.data()), 3, status);
      } else {
        tStatus copied;
        vorlan_driver::CustomSubroutinePackage package(nullptr, pointer(image.data()), kWords,
                                                       pointer(idTable.data()), pointer(addresses.data()), 3, copied);
        ASSERT_EQ(copied.getCode(), 0);
        preparation.installSubroutinePackage(package, status);
      }
      EXPECT_FALSE(faultArmed) << "the fault struck";
      armAfter = -1;
      faultArmed = false;
      block.setErrorBit(kIsoWindow, false);
      checker.setCode(0);
      tStatus listed;
      if (c.failAt < kWords) {
        EXPECT_EQ(status.getCode(), kLinkFault);
        if (c.failAt > 0) {
          EXPECT_EQ(ram().word(c.failAt - 1), image[c.failAt - 1]) << "written up to the fault";
        }
        EXPECT_EQ(preparation.getNumSubroutines(listed), 0u) << "withdrawn";
        for (uint32_t type = 0; type <= 4; ++type) {
          EXPECT_EQ(interrupts().vector(type).address, parked) << "vector " << type;
        }
        EXPECT_EQ(side().writeView(0x171), parked) << "the vectors' address register";
        EXPECT_EQ(side().writeView(0x05C), parked) << "the alarm macro";
        EXPECT_EQ(ram().word(parked), kEndWord);
      } else {
        EXPECT_EQ(status.getCode(), 0);
        EXPECT_EQ(preparation.getNumSubroutines(listed), 3u);
        if (road.download) {
          EXPECT_EQ(interrupts().vector(0).address, addresses[0]);
          EXPECT_EQ(interrupts().vector(1).address, addresses[1]);
          EXPECT_EQ(side().writeView(0x05C), addresses[2]);
        } else {
          EXPECT_NE(interrupts().vector(0).address, parked) << "start-up moves them at its later levels";
        }
      }
    }
  }
}

// A package that fails, by either road (the download request; start-up's
// level 13, the package and its regions' end words), leaves its answer, the
// list of subroutines and the registers the board runs from agreeing: the
// table withdrawn and every register that holds a subroutine address on the
// last region's end word, read here from the board itself. The parking moves
// each register it can, one the link refuses leaving the others moved; it
// points none at a word it could not write; and what it could not move the
// board's line names, with what restores it. A fault right after the whole
// image withdraws the package as one part-way does.
TEST_F(Preparation, AFailedPackageLeavesItsAnswerListAndRegistersAgreeingByEitherRoad) {
  constexpr int64_t kLinkFault = code(0xBFFA4688u);
  constexpr int64_t kGeneralFault = code(0xBFFA468Bu);
  constexpr int64_t kWindowNotReady = code(0xBFFA4680u);
  const uint32_t parked = vorlan_driver::kNoTableAddress;
  const std::string board = "0000:00:03.0";
  constexpr uint32_t kRegisters = 7;
  const char* const names[kRegisters] = {"vector 0", "vector 1", "vector 2", "vector 3", "vector 4", "0x171", "0x5C"};
  // The registers as the board holds them: the vectors of types 0-4 as the
  // interrupt configuration's strobe latched them, their address register
  // and the alarm macro.
  auto registersNow = [&] {
    std::vector<uint32_t> r;
    for (uint32_t type = 0; type <= 4; ++type) r.push_back(interrupts().vector(type).address);
    r.push_back(side().writeView(0x171));
    r.push_back(side().writeView(0x05C));
    return r;
  };

  // A write the side takes, after which the window fails its next access.
  struct Trigger {
    uint32_t address;
    uint32_t value;
  };
  struct Case {
    const char* name;
    uint32_t words;
    Trigger first;
    // The first fault lasts until the call returns: the window is never
    // ready again. Otherwise it fails one access, with `code`.
    bool lasting;
    int64_t code;
    // A second one-access fault, once the first has struck; none when its
    // address is 0.
    Trigger second;
    // The registers found on the end word, bit r for names[r]; the others
    // keep what they held, and the line names them.
    uint32_t moved;
    const char* unmovedText;
    // The status the line gives, the parking's own; the caller's code
    // where it is 0.
    int64_t parkingCode;
  };
  constexpr uint32_t kEvery = (1u << kRegisters) - 1;
  constexpr uint32_t kCommit = simboard::SequencerLocalRam::kWriteAddress;
  constexpr uint32_t kHigh = simboard::SequencerLocalRam::kCommandHigh;
  const char* const everyRegister = "vectors 0-4, 0x171 and the alarm macro (0x5C)";
  const Case cases[] = {
      {"a link fault from the last word that lasts until the call returns", 3000, {kCommit, 3000 - 2}, true,
       kWindowNotReady, {0, 0}, 0, everyRegister, 0},
      {"a 65,536-word image failing at its last word, then the end word's rewrite", 0x10000, {kCommit, 0xFFFF - 1},
       false, kLinkFault, {kHigh, static_cast<uint32_t>(kEndWord >> 32)}, 0, everyRegister, 0},
      {"a vector the link refuses in the parking", 3000, {kCommit, 1499}, false, kLinkFault, {0x171, parked},
       kEvery & ~1u, "vector 0", 0},
      {"a fault on the first access after the whole image", 3000, {kCommit, 3000 - 1}, false, kGeneralFault, {0, 0},
       kEvery, nullptr, 0},
      {"another fault part-way, then a vector the link refuses in the parking", 3000, {kCommit, 1499}, false,
       kGeneralFault, {0x171, parked}, kEvery & ~1u, "vector 0", kLinkFault},
  };

  // The fault strikes from the failing access's first poll on; a one-access
  // fault is reported once by the check that finds it, and the window is
  // sound again for whatever follows.
  const Case* current = nullptr;
  int stage = 0;
  auto armOnce = [&](int64_t faultCode) { armOneAccessFault(faultCode); };
  clearTheFaultAfterItsCheck();
  side().observeWrites([&](uint32_t address, uint32_t value) {
    if (current == nullptr) return;
    if (stage == 0 && address == current->first.address && value == current->first.value) {
      stage = 1;
      if (current->lasting) {
        block.setNeverReady(kIsoWindow, true);
      } else {
        armOnce(current->code);
      }
      return;
    }
    if (stage == 1 && current->second.address != 0 && address == current->second.address &&
        value == current->second.value) {
      stage = 2;
      armOnce(kLinkFault);
    }
  });

  vorlan_driver::nKIVAPAL000::tLineBound line("failed package registers unmoved");
  SequencerPreparation reporting(*controllers, *iso, channelPointers.data(), *registrar, subsystem, &line,
                                 board.c_str());
  const bool roads[] = {true, false};
  for (const bool download : roads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(download ? "download, " : "start-up, ") + c.name);
      std::vector<uint64_t> image(c.words);
      for (uint32_t i = 0; i < c.words; ++i) image[i] = 0xA5A5000000000000ull | i;
      const std::vector<uint32_t> idTable{ids().errorResponse[0], ids().errorResponse[1], ids().alarmResponse};
      const std::vector<uint32_t> addresses{0x9C0, 0x5F6, 0x63C};
      // The built-in package as start-up leaves it, every register loaded
      // from its table, each on a word the new image overwrites.
      current = nullptr;
      countOnly();
      tStatus before;
      vorlan_driver::DefaultSubroutinePackage builtIn;
      preparation.installSubroutinePackage(builtIn, before);
      preparation.writeChannelRegionEndWords(before);
      preparation.configureDefaultResponses(before);
      controllers->reloadAlarmMacro(before);
      controllers->interruptGenerator.issueSubroutine(0, 0x24EA160Bu, 2, before);
      controllers->interruptGenerator.issueAddress(0, 0, before);
      controllers->interruptGenerator.issueSubroutine(0, ids().channelStartup[0], 4, before);
      ASSERT_EQ(before.getCode(), 0);
      const std::vector<uint32_t> old = registersNow();
      for (uint32_t r = 0; r < kRegisters; ++r) ASSERT_LT(old[r], 3000u) << names[r] << " lies where the image goes";

      stage = 0;
      current = &c;
      kalsim::clearPrintedLines();
      tStatus status;
      if (download) {
        reporting.downloadSubroutines(nullptr, pointer(image.data()), c.words, pointer(idTable.data()),
                                      pointer(addresses.data()), 3, status);
      } else {
        tStatus copied;
        vorlan_driver::CustomSubroutinePackage package(nullptr, pointer(image.data()), c.words,
                                                       pointer(idTable.data()), pointer(addresses.data()), 3, copied);
        ASSERT_EQ(copied.getCode(), 0);
        reporting.installSubroutinePackage(package, status);
        reporting.writeChannelRegionEndWords(status);
      }
      current = nullptr;
      EXPECT_EQ(stage, c.second.address != 0 ? 2 : 1) << "every fault struck";
      block.setNeverReady(kIsoWindow, false);
      block.setErrorBit(kIsoWindow, false);
      checker.setCode(0);
      faultArmed = false;

      EXPECT_EQ(status.getCode(), c.code);
      tStatus listed;
      EXPECT_EQ(preparation.getNumSubroutines(listed), 0u) << "nothing listed";
      const std::vector<uint32_t> now = registersNow();
      for (uint32_t r = 0; r < kRegisters; ++r) {
        if ((c.moved >> r & 1) != 0) {
          EXPECT_EQ(now[r], parked) << names[r];
        } else {
          EXPECT_EQ(now[r], old[r]) << names[r] << " left where it was";
        }
      }
      if (c.moved != 0) {
        EXPECT_EQ(ram().word(parked), kEndWord) << "no register on a word the driver could not write";
      } else if (c.words > parked) {
        EXPECT_EQ(ram().word(parked), image[parked]) << "the end word's rewrite failed";
      }
      std::vector<std::string> lines;
      if (c.unmovedText != nullptr) {
        lines.push_back("board " + board + ": could not park " + c.unmovedText +
                        ", which may still point into a failed subroutine package's image until a board reset or a "
                        "package that installs (status " +
                        std::to_string(c.parkingCode != 0 ? c.parkingCode : c.code) + ")\n");
      }
      EXPECT_EQ(kalsim::printedLines(), lines);
    }
  }
  side().observeWrites(nullptr);
  checker.afterCheck = nullptr;
}

// A whole image whose table the kernel has no memory to copy: the package
// is withdrawn and every register parked on the end word, by either road,
// as after a write that failed part-way.
TEST_F(Preparation, AWholeImageWithoutMemoryForItsTableIsWithdrawnAndParkedByEitherRoad) {
  constexpr uint32_t kWords = 3000;
  const uint32_t parked = vorlan_driver::kNoTableAddress;
  std::vector<uint64_t> image(kWords, 0xA5A5000000000000ull);
  // Each table longer than any the registrar held, so that its copy needs
  // memory of its own: the same allocations, one by one, whatever its
  // length.
  uint32_t entries = 172;
  struct Table {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> addresses;
  };
  auto longerTable = [&] {
    entries += 100;
    Table t{{ids().errorResponse[0], ids().errorResponse[1], ids().alarmResponse}, {0x9C0, 0x5F6, 0x63C}};
    for (uint32_t i = 3; i < entries; ++i) {
      t.ids.push_back(0x7E000000u + i);
      t.addresses.push_back(i);
    }
    return t;
  };
  auto builtInAsStartupLeavesIt = [&] {
    tStatus status;
    vorlan_driver::DefaultSubroutinePackage builtIn;
    preparation.installSubroutinePackage(builtIn, status);
    preparation.configureDefaultResponses(status);
    controllers->reloadAlarmMacro(status);
    ASSERT_EQ(status.getCode(), 0);
    ASSERT_NE(interrupts().vector(0).address, parked);
  };
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "start-up");
    countOnly();
    auto install = [&](const Table& t, tStatus& status) {
      const uint32_t count = static_cast<uint32_t>(t.ids.size());
      if (download) {
        preparation.downloadSubroutines(nullptr, pointer(image.data()), kWords, pointer(t.ids.data()),
                                        pointer(t.addresses.data()), count, status);
        return;
      }
      tStatus copied;
      vorlan_driver::CustomSubroutinePackage package(nullptr, pointer(image.data()), kWords, pointer(t.ids.data()),
                                                     pointer(t.addresses.data()), count, copied);
      ASSERT_EQ(copied.getCode(), 0);
      preparation.installSubroutinePackage(package, status);
      preparation.writeChannelRegionEndWords(status);
    };
    // The copy of the table's addresses is the road's last allocation.
    builtInAsStartupLeavesIt();
    const Table counting = longerTable();
    tStatus counted;
    const uint64_t first = kalsim::allocationCallsOnThisThread();
    install(counting, counted);
    ASSERT_EQ(counted.getCode(), 0);
    const uint64_t total = kalsim::allocationCallsOnThisThread() - first;

    builtInAsStartupLeavesIt();
    const Table failing = longerTable();
    tStatus status;
    kalsim::failAllocationOnThisThread(static_cast<uint32_t>(total));
    install(failing, status);
    kalsim::failAllocationOnThisThread(0);
    EXPECT_EQ(status.getCode(), vorlan_driver::statusCodes::kOutOfMemory);
    tStatus listed;
    EXPECT_EQ(preparation.getNumSubroutines(listed), 0u);
    for (uint32_t type = 0; type <= 4; ++type) EXPECT_EQ(interrupts().vector(type).address, parked) << type;
    EXPECT_EQ(side().writeView(0x171), parked);
    EXPECT_EQ(side().writeView(0x05C), parked);
    EXPECT_EQ(ram().word(parked), kEndWord);
  }
}

// Start-up's package: the caller's only when all five values are given.
TEST(StartupPackage, TheCallersPackageNeedsAllFiveValues) {
  const std::vector<uint64_t> image{0x0400000000000000ull};
  const std::vector<uint32_t> idTable{7};
  const std::vector<uint32_t> addresses{0};
  struct Case {
    const char* name;
    uint64_t image, words, ids, addresses, count;
    int64_t code;
    uint32_t subroutines;
  };
  const uint64_t i = pointer(image.data());
  const uint64_t d = pointer(idTable.data());
  const uint64_t a = pointer(addresses.data());
  const Case cases[] = {
      {"all given", i, 1, d, a, 1, 0, 1},
      {"no id count", i, 1, d, a, 0, 0, 172},
      {"no image", 0, 1, d, a, 1, 0, 172},
      {"no addresses", i, 1, d, 0, 1, 0, 172},
      {"none", 0, 0, 0, 0, 0, 0, 172},
      // Bounded before anything is allocated, whatever their width.
      {"count past 32 bits", i, 1, d, a, 1ull << 32, vorlan_driver::statusCodes::kInvalidArgument, 0},
      {"words past 32 bits", i, 1ull << 32, d, a, 1, vorlan_driver::statusCodes::kInvalidArgument, 0},
      {"one id more than the RAM's words", i, 1, d, a, vorlan_driver::kLocalRamWords + 1,
       vorlan_driver::statusCodes::kInvalidArgument, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus status;
    std::unique_ptr<vorlan_driver::SubroutinePackageInterface> package(
        SequencerPreparation::createStartupPackage(nullptr, c.image, c.words, c.ids, c.addresses, c.count, status));
    EXPECT_EQ(status.getCode(), c.code);
    if (c.code != 0) {
      EXPECT_EQ(package, nullptr);
      continue;
    }
    ASSERT_NE(package, nullptr);
    vorlan_driver::nKIVAPAL000::tVector<uint32_t> table;
    package->getSubroutineIds(table, status);
    EXPECT_EQ(table.count(), c.subroutines);
  }
}

}  // namespace
}  // namespace preparedtest
