// The sequencer's local RAM over the simulated board, the download of a
// package into it and the registrar's table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "controllers/subroutine/CustomSubroutinePackage.h"
#include "controllers/subroutine/DefaultSubroutinePackage.h"
#include "controllers/subroutine/SubroutineDownload.h"
#include "framework/kdut/RequestWaitRelease.h"
#include "kal/include/kalStandIn.h"
#include "tests/controllers/sequencerBoard.h"

namespace sequencertest {
namespace {

namespace codes = vorlan_driver::statusCodes;
using vorlan_driver::nKIVAPAL000::tVector;

// Returns the caller's own vector, so a test can list its words inline in the call it makes. The
// vector has to outlive that call.
tVector<uint64_t>& fill(tVector<uint64_t>& v, const std::vector<uint64_t>& words) {
  tStatus status;
  v.assign(words.data(), words.size(), status);
  return v;
}

// The custom package takes its image and tables as 64-bit integer addresses, so nothing ties it to
// the buffers: keep them alive as locals for as long as the package is in use.
uint64_t pointer(const void* p) { return reinterpret_cast<uint64_t>(p); }

using LocalRam = SequencerBoard;

// Two words from 0x1234 make six window writes: high half, low half, then address, per word. The
// address comes last because both halves must already be in place for the word it names, and it is
// sent for each word (0x1234, then 0x1235), so no auto-increment is relied on.
TEST_F(LocalRam, AWordIsWrittenHighLowAddressEveryTimeAndReadsBack) {
  tVector<uint64_t> words;
  tStatus status;
  // Equal high halves still write the high register twice.
  localRam->write(fill(words, {0x1111111122222222ull, 0x1111111133333333ull}), 0x1234, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(takeWrites(), (std::vector<Write>{{kIsoWindow, 0x52, 0x11111111u},
                                              {kIsoWindow, 0x53, 0x22222222u},
                                              {kIsoWindow, 0x50, 0x1234u},
                                              {kIsoWindow, 0x52, 0x11111111u},
                                              {kIsoWindow, 0x53, 0x33333333u},
                                              {kIsoWindow, 0x50, 0x1235u}}));
  EXPECT_EQ(ram().word(0x1234), 0x1111111122222222ull);
  EXPECT_EQ(ram().word(0x1235), 0x1111111133333333ull);

  // A two-word read from 0xFFFE ends exactly on the last address, 0xFFFF, and must be accepted.
  // The first word was never set and reads as zero.
  ram().setWord(0xFFFF, 0xABCDEF0012345678ull);
  tVector<uint64_t> back;
  back.resize(2, status);
  localRam->read(back, 0xFFFE, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(back[0], 0u);
  EXPECT_EQ(back[1], 0xABCDEF0012345678ull);
}

// The rule is start + count <= 0x10000. 0xFFFF + 1 just fits; 0xFFFF + 2 and 1 + 0x10000 both give
// 0x10001 and are refused. The sum must be formed in more than 16 bits, since 0xFFFF + 2 would
// otherwise wrap to 1 and pass. An empty run succeeds and writes nothing.
TEST_F(LocalRam, RunsPastTheEndAreRefusedWithNothingWritten) {
  struct Case {
    uint16_t start;
    uint64_t count;
    int64_t code;
  };
  for (const Case& c : {Case{0xFFFF, 1, 0}, Case{0xFFFF, 2, codes::kInvalidArgument}, Case{0, 0, 0},
                        Case{1, 0x10000, codes::kInvalidArgument}}) {
    SCOPED_TRACE(c.start);
    tVector<uint64_t> words;
    tStatus status;
    words.resize(c.count, status);
    localRam->write(words, c.start, status);
    EXPECT_EQ(status.getCode(), c.code);
    // An accepted word costs three register writes, and a refused run none at all: the range is
    // checked before the first word, not word by word.
    EXPECT_EQ(ram().registerWrites(), c.code == 0 ? 3 * c.count : 0u);
    ram().setLogPolicy(simboard::LogPolicy::kFull);
    takeWrites();
    // A new RAM starts its write counter at zero. The check above compares the total and not a
    // difference, so without this the first case's three writes would count against the second.
    ram() = simboard::SequencerLocalRam();
  }
}

// A run as long as its caller likes gives the CPU back between words, also
// when every window access finds the window ready at once and never polls.
TEST_F(LocalRam, ALongRunGivesTheCpuBackBetweenWords) {
  countOnly();
  // The extra word puts the fourth yield boundary between two words. With exactly four groups only
  // three boundaries would have a word after them, and a run that yields only between words could
  // sleep three times.
  constexpr uint64_t kWords = 4 * tLocalRAMController::kWordsBetweenYields + 1;
  tVector<uint64_t> words;
  tStatus status;
  words.resize(kWords, status);
  kalsim::clearSleepCalls();
  localRam->write(words, 0, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_GE(kalsim::sleepCount(), 4u) << "written";
  kalsim::clearSleepCalls();
  localRam->read(words, 0, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_GE(kalsim::sleepCount(), 4u) << "read";
}

// A run's length is its caller's and a reset or a removal drains every
// request in flight: the release the device's suspension of I/O releases
// ends a run that had not begun (one that waited for the RAM included)
// before its first word, and one that had at its next yield, with the
// release's code. A read's entries from there on hold the halves' shadows.
TEST_F(LocalRam, ASuspensionOfIoEndsARunBeforeItsFirstWordOrAtItsNextYield) {
  countOnly();
  // Converted to a signed 32-bit value this is -1074097799, the form a status code takes; left
  // unsigned it would widen to a positive number and not match.
  constexpr int32_t kReleased = static_cast<int32_t>(0xBFFA9179u);
  constexpr uint64_t kStep = tLocalRAMController::kWordsBetweenYields;
  constexpr uint64_t kWords = 4 * kStep;
  tStatus made;
  kdut::RequestWaitRelease release(made);
  // Works on the same four registers as the board's own controller, so its words land in the same
  // simulated RAM, but it is also given the release that can end a run early.
  tLocalRAMController paced(iso->SeqLocalCommandHighReg, iso->SeqLocalCommandLowReg, iso->SeqLocalRamWriteAddressReg,
                            iso->SeqLocalRamReadAddressReg, 0x10000, made, &release);
  ASSERT_EQ(made.getCode(), 0);
  const struct {
    const char* what;
    bool read;
    bool atFirstYield;  // else released before the run
    uint64_t words;     // committed or loaded
  } cases[] = {
      {"a write that had not begun", false, false, 0},
      {"a write at its first yield", false, true, kStep},
      {"a read that had not begun", true, false, 0},
      {"a read at its first yield", true, true, kStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // RAM and vector get different patterns (0x5A5A and 0xA5A5 on top, the index below), so each
    // word shows where it came from. The loop includes kWords itself and so also seeds the address
    // just past a full run.
    for (uint64_t w = 0; w <= kWords; ++w) ram().setWord(static_cast<uint32_t>(w), 0x5A5A000000000000ull | w);
    tVector<uint64_t> words;
    tStatus status;
    words.resize(kWords, status);
    for (uint64_t w = 0; w < kWords; ++w) words[w] = 0xA5A5000000000000ull | w;
    // The RAM's counters run on from case to case, so only the difference from here belongs to
    // this one.
    const uint64_t before = c.read ? ram().loads() : ram().commits();
    if (c.atFirstYield) {
      // The run sleeps when it yields, so the hook releases it from inside its first yield, after
      // exactly kStep words. The other cases release before the run starts and expect no words.
      kalsim::setSleepHook([&](int32_t) { release.release(kReleased); });
    } else {
      release.release(kReleased);
    }
    if (c.read) {
      paced.read(words, 0, status);
    } else {
      paced.write(words, 0, status);
    }
    // Take the hook out before anything else can sleep, then resume: a release left standing would
    // end the next case's run before its first word.
    kalsim::setSleepHook(nullptr);
    release.resume();
    EXPECT_EQ(status.getCode(), kReleased);
    EXPECT_EQ((c.read ? ram().loads() : ram().commits()) - before, c.words);
    if (c.read) {
      if (c.words != 0) {
        EXPECT_EQ(words[c.words - 1], 0x5A5A000000000000ull | (c.words - 1));
      }
      // Entries not loaded are filled from the two command halves as they stand now, high half on
      // top. The widening to 64 bits must come before the shift, as shifting a 32-bit value by 32
      // is undefined.
      const uint64_t shadows = uint64_t{iso->SeqLocalCommandHighReg.getRegister()} << 32 |
                               iso->SeqLocalCommandLowReg.getRegister();
      EXPECT_EQ(words[c.words], shadows) << "past the end of the run";
    } else {
      // The first address not committed must still hold its seeded pattern. For the run that never
      // began this is word 0.
      EXPECT_EQ(ram().word(static_cast<uint32_t>(c.words)), 0x5A5A000000000000ull | c.words)
          << "past the end of the run";
    }
  }
}

// The image has 2703 words at three register writes each, which gives 8109. No register is read
// back during the download, so the comparison with the package's image at the end is what proves
// the contents.
TEST_F(LocalRam, TheBuiltInPackageLandsWordForWordIn8109Writes) {
  countOnly();
  vorlan_driver::DefaultSubroutinePackage package;
  vorlan_driver::SubroutineDownload download(localRam.get());
  tStatus status;
  download.download(package, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(ram().registerWrites(), 8109u);
  EXPECT_EQ(ram().registerReads(), 0u);
  EXPECT_EQ(ram().commits(), 2703u);
  EXPECT_EQ(ram().imageWords(), 2703u);
  EXPECT_TRUE(side().log().empty()) << "bulk traffic is counted, not logged";
  // Across the link: each register write is a ready check, the data and the
  // address at the window.
  EXPECT_EQ(block.writes(), 2 * 8109u);
  EXPECT_EQ(block.reads(), 8109u);
  tVector<uint64_t> image;
  package.getImage(image, status);
  for (uint32_t i = 0; i < 2703; ++i) ASSERT_EQ(ram().word(i), image[i]) << "word " << i;
  // The address right after the image is still zero, so the download did not run one word too far.
  EXPECT_EQ(ram().word(2703), 0u);
}

// 0x10001 words is one more than fits from address 0. The package itself is built without
// complaint; the size is refused by the download, before any window access.
TEST_F(LocalRam, AnOversizePackageIsRefusedWithNothingWritten) {
  countOnly();
  std::vector<uint64_t> words(0x10001, 0x0400000000000000ull);
  const uint32_t none = 0;
  tStatus status;
  vorlan_driver::CustomSubroutinePackage package(nullptr, pointer(words.data()), 0x10001, pointer(&none),
                                                 pointer(&none), 0, status);
  ASSERT_EQ(status.getCode(), 0);
  vorlan_driver::SubroutineDownload download(localRam.get());
  download.download(package, status);
  EXPECT_EQ(status.getCode(), codes::kInvalidArgument);
  EXPECT_EQ(ram().registerWrites(), 0u);
  EXPECT_EQ(block.writes(), 0u) << "not even the window was touched";
}

TEST_F(LocalRam, TheRegistrarResolvesDuplicatesToTheFirstAddressAndRefusesUnknownIds) {
  tStatus status;
  // An unknown id also yields address 0, which is a valid address for a registered subroutine, so
  // only the status tells the two apart.
  EXPECT_EQ(registrar->getNumSubroutines(status), 0u);
  EXPECT_EQ(registrar->getSubroutineAddress(0x24EA160Bu, status), 0u);
  EXPECT_EQ(status.getCode(), code(0xBFFA4309u));

  // Id 0x10 stands at index 0 and index 2, with addresses 100 and 300. Lookup returns 100, yet the
  // count stays 4 and the full listing still holds 300: duplicates are kept in the table and
  // settled by search order.
  const std::vector<uint32_t> idTable{0x10, 0x20, 0x10, 0x30};
  const std::vector<uint32_t> addresses{100, 200, 300, 400};
  const uint64_t word = 0;
  tStatus built;
  vorlan_driver::CustomSubroutinePackage package(nullptr, pointer(&word), 0, pointer(idTable.data()),
                                                 pointer(addresses.data()), 4, built);
  ASSERT_EQ(built.getCode(), 0);
  tStatus registered;
  registrar->registerPackage(package, registered);
  EXPECT_EQ(registered.getCode(), 0);
  EXPECT_EQ(registrar->getNumSubroutines(registered), 4u);
  EXPECT_EQ(registrar->getSubroutineAddress(0x10, registered), 100u);
  EXPECT_EQ(registrar->getSubroutineAddress(0x30, registered), 400u);
  tVector<uint32_t> gotIds;
  tVector<uint32_t> gotAddresses;
  registrar->getSubroutines(gotIds, gotAddresses, registered);
  EXPECT_EQ(registered.getCode(), 0);
  EXPECT_EQ(std::vector<uint32_t>(gotAddresses.data(), gotAddresses.data() + gotAddresses.count()), addresses);
  tStatus missing;
  EXPECT_EQ(registrar->getSubroutineAddress(0x40, missing), 0u);
  EXPECT_EQ(missing.getCode(), code(0xBFFA4309u));

  // An empty package empties the table.
  tStatus emptied;
  vorlan_driver::CustomSubroutinePackage empty(nullptr, 0, 0, 0, 0, 0, emptied);
  // Registering replaces the whole table and does not add to it: 0x10, found a moment ago, is now
  // unknown.
  registrar->registerPackage(empty, emptied);
  EXPECT_EQ(emptied.getCode(), 0);
  EXPECT_EQ(registrar->getNumSubroutines(emptied), 0u);
  registrar->getSubroutineAddress(0x10, emptied);
  EXPECT_EQ(emptied.getCode(), code(0xBFFA4309u));
}

// This is the same id that failed on the unfilled registrar. Here it gives address 0 again, but
// with status 0, so it really is found.
TEST_F(LocalRam, TheBuiltInPackageRegistersItsResetAtZero) {
  vorlan_driver::DefaultSubroutinePackage package;
  tStatus status;
  registrar->registerPackage(package, status);
  EXPECT_EQ(registrar->getNumSubroutines(status), 172u);
  EXPECT_EQ(registrar->getSubroutineAddress(0x24EA160Bu, status), 0u);
  EXPECT_EQ(status.getCode(), 0);
}

// One mutex creation is made to fail. The constructor reports it, and a later call with a fresh
// status reports it again, so the registrar remembers the failure and does not touch its table
// unlocked.
TEST_F(LocalRam, ARegistrarWithoutItsMutexRefusesWork) {
  kalsim::failMutexCreation(1);
  tStatus built;
  vorlan_driver::SubroutineRegistrar lockless(built);
  EXPECT_EQ(built.getCode(), codes::kOutOfMemory);
  tStatus status;
  EXPECT_EQ(lockless.getNumSubroutines(status), 0u);
  EXPECT_EQ(status.getCode(), codes::kOutOfMemory);
}

}  // namespace
}  // namespace sequencertest
