// The clamp every user-chosen array index goes through after its check: the
// number itself inside the array, 0 outside it, at every width a request
// carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/quarks/arrayIndexNospec.h"

namespace {

using vorlan_driver::nKIVAPAL000::arrayIndexMaskNospec;
using vorlan_driver::nKIVAPAL000::arrayIndexNospec;

template <typename Index>
void expectClamps(uint64_t size) {
  SCOPED_TRACE(testing::Message() << sizeof(Index) * 8 << "-bit index, size " << size);
  const uint64_t top = std::numeric_limits<Index>::max();
  // Every index near both edges of the array and of the type.
  const uint64_t probes[] = {0, 1, size - 1, size, size + 1, top - 1, top};
  for (uint64_t probe : probes) {
    if (probe > top) continue;
    const Index index = static_cast<Index>(probe);
    const Index expected = probe < size ? index : 0;
    EXPECT_EQ(arrayIndexNospec(index, size), expected) << probe;
  }
}

TEST(ArrayIndexNospec, InsideTheArrayUnchangedOutsideZeroAtEveryWidth) {
  // The sizes of the driver's tables: channels, alarms, maps, engines.
  for (uint64_t size : {uint64_t{1}, uint64_t{2}, uint64_t{4}, uint64_t{8}, uint64_t{64}, uint64_t{255},
                        uint64_t{256}, uint64_t{65535}, uint64_t{0x80000000u}}) {
    expectClamps<uint8_t>(size);
    expectClamps<uint16_t>(size);
    expectClamps<uint32_t>(size);
    expectClamps<uint64_t>(size);
  }
}

TEST(ArrayIndexNospec, EmptyArrayAndNumbersPastTheSignBitGiveZero) {
  for (uint64_t index : {uint64_t{0}, uint64_t{1}, uint64_t{1} << 62, uint64_t{1} << 63, ~uint64_t{0}}) {
    EXPECT_EQ(arrayIndexNospec(index, 0), 0u) << index;
  }
  for (uint64_t index : {uint64_t{1} << 63, (uint64_t{1} << 63) + 3, ~uint64_t{0}}) {
    EXPECT_EQ(arrayIndexNospec(index, 16), 0u) << index;
    EXPECT_EQ(arrayIndexNospec(index, (uint64_t{1} << 62) + 1), 0u) << index;
  }
  // The largest array the mask serves.
  const uint64_t largest = (uint64_t{1} << 63) - 1;
  EXPECT_EQ(arrayIndexNospec(largest - 1, largest), largest - 1);
  EXPECT_EQ(arrayIndexNospec(largest, largest), 0u);
}

TEST(ArrayIndexNospec, MaskIsAllOnesOrNothing) {
  for (uint64_t size = 0; size < 20; ++size) {
    for (uint64_t index = 0; index < 24; ++index) {
      EXPECT_EQ(arrayIndexMaskNospec(index, size), index < size ? ~uint64_t{0} : 0u) << index << " of " << size;
    }
  }
}

}  // namespace
