// Subroutine packages: the built-in one generated at build time, packages
// copied from user memory, and the factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controllers/sequencer/commandWordLayouts.h"
#include "controllers/subroutine/CustomSubroutinePackage.h"
#include "controllers/subroutine/DefaultSubroutinePackage.h"
#include "controllers/subroutine/SubroutinePackageFactory.h"
#include "controllers/subroutine/SubroutineRegisters.h"
#include "controllers/subroutine/builtInSubroutinePackage.h"
#include "controllers/subroutine/subroutineIds.h"
#include "kal/include/kalStandIn.h"
#include "platform/status/statusCodes.h"

namespace {

using nKIVAPALS100::tStatus;
using vorlan_driver::nKIVAPAL000::tVector;
namespace pkg = vorlan_driver::builtInSubroutinePackage;
namespace codes = vorlan_driver::statusCodes;
namespace ids = vorlan_driver::subroutineIds;

// Copies the counted elements into a std::vector, so that EXPECT_EQ can compare two vectors by
// value and print both on a mismatch. A count of 0 gives an empty vector.
template <typename T>
std::vector<T> contents(const tVector<T>& v) {
  return std::vector<T>(v.data(), v.data() + v.count());
}

// The factory takes user addresses as 64-bit integers. In these tests the "user memory" is
// ordinary memory of the test process, so a plain cast is enough.
uint64_t pointer(const void* p) { return reinterpret_cast<uint64_t>(p); }

// The constructor resets the simulated kernel before a test body runs. The destructor clears the
// bad user ranges even when an ASSERT leaves the body early, so a marked range cannot reach the
// next test.
class SubroutinePackage : public ::testing::Test {
 protected:
  SubroutinePackage() { kalsim::reset(); }
  ~SubroutinePackage() override { kalsim::clearBadUserRanges(); }
};

TEST_F(SubroutinePackage, TheBuiltInImageDecompressesToItsExactSizeAndEveryWordIsACommandWord) {
  // The sizes are pinned as literals, so a regenerated package with another size fails here first.
  // 2703 words of 8 bytes are 21624 bytes, packed into 6011.
  EXPECT_EQ(pkg::kCompressedBytes, 6011u);
  EXPECT_EQ(pkg::kImageWords, 2703u);
  vorlan_driver::DefaultSubroutinePackage package;
  tStatus status;
  tVector<uint64_t> image;
  package.getImage(image, status);
  // These two are ASSERTs because the rest of the test reads the image; with a failed or short
  // image the later mismatches would say nothing.
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_EQ(image.count(), 2703u);
  // Collected over the whole image and compared with an exact set, so an opcode that disappears
  // fails the test just as a new one does.
  std::set<uint32_t> opcodes;
  for (uint64_t i = 0; i < image.count(); ++i) {
    EXPECT_TRUE(vorlan_driver::commandWord::fitsSomeLayout(image[i])) << "word " << i;
    opcodes.insert(vorlan_driver::commandWord::opcodeOf(image[i]));
  }
  EXPECT_EQ(opcodes, (std::set<uint32_t>{1, 2, 3, 4, 6, 7, 9, 11}));

  // A longer vector is cut to the image, a shorter one grown; the image is
  // the same every time.
  tVector<uint64_t> longer;
  // 3000 words are 297 more than the image has, so getImage has to shrink this vector. The empty
  // vector above covers growing.
  longer.resize(3000, status);
  package.getImage(longer, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(contents(longer), contents(image));
}

// Ids and addresses are parallel tables: entry i of one belongs to entry i of the other, which is
// why both must have 172 entries.
TEST_F(SubroutinePackage, TheBuiltInTableAscendsFromZeroAndHoldsEveryIdTheDriverRuns) {
  vorlan_driver::DefaultSubroutinePackage package;
  tStatus status;
  tVector<uint32_t> idTable;
  tVector<uint32_t> addresses;
  package.getSubroutineIds(idTable, status);
  package.getAddresses(addresses, status);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_EQ(idTable.count(), 172u);
  ASSERT_EQ(addresses.count(), 172u);
  EXPECT_EQ(idTable[0], 0x24EA160Bu);
  EXPECT_EQ(addresses[0], 0u);
  // The last subroutine starts at word 2675 of 2703, which leaves it 28 words. With the ascent
  // checked below, all start addresses lie inside the image.
  EXPECT_EQ(addresses[171], 2675u);
  // The ascent is strict, so no two subroutines share a start address. The loop begins at 1
  // because each step compares an entry with the one before it.
  for (uint32_t i = 1; i < 172; ++i) EXPECT_LT(addresses[i - 1], addresses[i]) << "entry " << i;

  const std::vector<uint32_t> table = contents(idTable);
  // One id is common to both variants; the loop adds five single ids and the channel start-up ids
  // of each. With 24 channels that is 1 + 2 * (5 + 24) = 59, the size checked below.
  std::vector<uint32_t> wanted{ids::kSequenceEngineReset};
  for (const ids::VariantIds* v : {&ids::kWren, &ids::kLark}) {
    wanted.insert(wanted.end(), {v->errorResponse[0], v->errorResponse[1], v->alarmResponse, v->finishStartup,
                                 v->shutdown});
    wanted.insert(wanted.end(), std::begin(v->channelStartup), std::end(v->channelStartup));
  }
  EXPECT_EQ(wanted.size(), 59u);
  // A count of exactly 1 catches both a missing id (0) and an ambiguous one (2 or more).
  for (uint32_t id : wanted) EXPECT_EQ(std::count(table.begin(), table.end(), id), 1) << std::hex << id;
  EXPECT_EQ(std::set<uint32_t>(table.begin(), table.end()).size(), 172u) << "fillers do not repeat an id";
}

TEST_F(SubroutinePackage, ABlockThatDoesNotFillTheImageIsRefusedAndLeavesNoPartialImage) {
  // The compressed block is copied so that the test can pass a length of its own choosing along
  // with the bytes.
  std::vector<uint8_t> block(pkg::kCompressedImage, pkg::kCompressedImage + pkg::kCompressedBytes);
  tVector<uint64_t> image;
  tStatus status;
  // Asking for one word more than the block holds.
  vorlan_driver::DefaultSubroutinePackage::decompress(block.data(), block.size(), pkg::kImageWords + 1, image, status);
  // The expected word count must match what the block yields: 2704 wanted against 2703 held is an
  // error, not a short success.
  EXPECT_EQ(status.getCode(), codes::kInvalidArgument);
  EXPECT_EQ(image.count(), 0u);
  // A truncated block.
  tStatus truncated;
  // The same vector is used again but with a new status, so the code checked next can only come
  // from this call.
  vorlan_driver::DefaultSubroutinePackage::decompress(block.data(), block.size() - 100, pkg::kImageWords, image,
                                                      truncated);
  EXPECT_EQ(truncated.getCode(), codes::kInvalidArgument);
  EXPECT_EQ(image.count(), 0u);
}

TEST_F(SubroutinePackage, ACustomPackageHoldsCopiesOfTheUserArrays) {
  const std::vector<uint64_t> words{0x0400000000000001ull, 0x0800000000000000ull, 0x1C00000000000002ull};
  // The id 7 appears twice and the addresses do not ascend. The built-in table has neither
  // property, so this shows that a custom package keeps the arrays as given, without sorting or
  // dropping entries.
  const std::vector<uint32_t> idTable{7, 9, 7};
  const std::vector<uint32_t> addresses{2, 0, 1};
  tStatus status;
  vorlan_driver::SubroutinePackageFactory factory;
  // The factory returns a raw pointer that the caller owns; the unique_ptr deletes it when the
  // test ends.
  std::unique_ptr<vorlan_driver::SubroutinePackageInterface> package(factory.createCustomPackage(
      nullptr, pointer(words.data()), 3, pointer(idTable.data()), pointer(addresses.data()), 3, status));
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_NE(package, nullptr);
  tVector<uint64_t> image;
  tVector<uint32_t> gotIds;
  tVector<uint32_t> gotAddresses;
  package->getImage(image, status);
  package->getSubroutineIds(gotIds, status);
  package->getAddresses(gotAddresses, status);
  // One status runs through all three getters, so a failure in any of them would still show here.
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(contents(image), words);
  EXPECT_EQ(contents(gotIds), idTable);
  EXPECT_EQ(contents(gotAddresses), addresses);
}

// Image, ids, addresses are copied in that order; a failed copy stops the
// later ones and its code is the package's.
TEST_F(SubroutinePackage, ACustomPackageWhoseCopyFailsStopsBeforeAnyLaterCopy) {
  const std::vector<uint64_t> words{0x0400000000000001ull, 0x0800000000000000ull};
  const std::vector<uint32_t> idTable{7, 9};
  const std::vector<uint32_t> addresses{0, 1};
  struct Case {
    const char* name;
    const void* bad;
    // The number of copies tried, with the failing one included. When the ids are bad, the image
    // copy succeeds and the ids copy fails, which makes 2.
    uint64_t copies;
  };
  for (const Case& c : {Case{"image", words.data(), 1}, Case{"ids", idTable.data(), 2},
                        Case{"addresses", addresses.data(), 3}}) {
    SCOPED_TRACE(c.name);
    // The copy counter has to start from zero for each case; otherwise the expected 1, 2 and 3
    // would add up across the loop.
    kalsim::reset();
    // Four bad bytes at the start of an array are enough to fail its whole copy, though the image
    // has 16 bytes and the other two arrays 8 each.
    kalsim::markUserRangeBad(c.bad, 4);
    tStatus status;
    vorlan_driver::SubroutinePackageFactory factory;
    std::unique_ptr<vorlan_driver::SubroutinePackageInterface> package(factory.createCustomPackage(
        nullptr, pointer(words.data()), 2, pointer(idTable.data()), pointer(addresses.data()), 2, status));
    // A failed copy shows in the status and not in the pointer, so a caller must check the status
    // before using the package and still has to delete it.
    EXPECT_NE(package, nullptr) << "returned for the caller to delete";
    EXPECT_EQ(status.getCode(), codes::kInvalidArgument);
    EXPECT_EQ(kalsim::userCopies(), c.copies);
    kalsim::clearBadUserRanges();
  }
}

TEST_F(SubroutinePackage, TheFactoryReportsAnAllocationFailure) {
  vorlan_driver::SubroutinePackageFactory factory;
  tStatus status;
  // The argument says which of the coming allocations on this thread fails: 1 is the next one.
  // Passing 0 switches the failure off again.
  kalsim::failAllocationOnThisThread(1);
  EXPECT_EQ(factory.createDefaultPackage(status), nullptr);
  EXPECT_EQ(status.getCode(), codes::kOutOfMemory);
  kalsim::failAllocationOnThisThread(0);

  // A getter that cannot allocate leaves the caller's vector as it was.
  vorlan_driver::DefaultSubroutinePackage package;
  tStatus getter;
  tVector<uint32_t> table;
  // The element goes in before the failure is armed, because pushBack may need to allocate as
  // well.
  table.pushBack(5, getter);
  kalsim::failAllocationOnThisThread(1);
  package.getSubroutineIds(table, getter);
  kalsim::failAllocationOnThisThread(0);
  EXPECT_EQ(getter.getCode(), codes::kOutOfMemory);
  // The old element survives only if the getter obtains its room before it touches the caller's
  // contents.
  EXPECT_EQ(contents(table), std::vector<uint32_t>{5});
}

// The registers a failed package could not be moved off, as the board's
// line names them: the vectors alone as one item; beside another register
// each run of vectors an item of its own, so that one "and" ends the list;
// and every list short enough for the line.
TEST(SubroutineRegisters, NamesEachSetAsOneList) {
  using vorlan_driver::SubroutineRegisters;
  struct Case {
    // A bit mask in which bit n, for n from 0 to 4, stands for vector n; the named constants add
    // the other registers.
    uint32_t registers;
    const char* text;
  };
  // The same vectors read differently in company. Bits 1 and 3 alone give "vectors 1 and 3", but
  // with the alarm macro they become "vector 1, vector 3 and ...". Neighbouring bits join into a
  // run: 0, 1 and 3 beside 0x171 give "vectors 0-1", then "vector 3".
  const Case cases[] = {
      {SubroutineRegisters::kEvery, "vectors 0-4, 0x171 and the alarm macro (0x5C)"},
      {1u << 0, "vector 0"},
      {1u << 1 | 1u << 3, "vectors 1 and 3"},
      {1u << 0 | 1u << 2 | 1u << 4, "vectors 0, 2 and 4"},
      {SubroutineRegisters::kVectors, "vectors 0-4"},
      {1u << 4 | SubroutineRegisters::kAlarmMacro, "vector 4 and the alarm macro (0x5C)"},
      {SubroutineRegisters::kVectorAddress | SubroutineRegisters::kAlarmMacro,
       "0x171 and the alarm macro (0x5C)"},
      {SubroutineRegisters::kVectorAddress, "0x171"},
      {1u << 2 | 1u << 3 | 1u << 4 | SubroutineRegisters::kAlarmMacro, "vectors 2-4 and the alarm macro (0x5C)"},
      {1u << 1 | 1u << 3 | SubroutineRegisters::kAlarmMacro, "vector 1, vector 3 and the alarm macro (0x5C)"},
      {1u << 0 | 1u << 1 | 1u << 3 | SubroutineRegisters::kVectorAddress,
       "vectors 0-1, vector 3 and 0x171"},
      {1u << 0 | 1u << 2 | 1u << 4 | SubroutineRegisters::kVectorAddress | SubroutineRegisters::kAlarmMacro,
       "vector 0, vector 2, vector 4, 0x171 and the alarm macro (0x5C)"},
      {0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registers);
    // The buffer is left uninitialised and std::string reads up to the terminator, so describe
    // must write one even for the mask 0, whose text is empty.
    char text[SubroutineRegisters::kTextSize];
    SubroutineRegisters::describe(c.registers, text);
    EXPECT_EQ(std::string(text), c.text);
  }
}

}  // namespace
