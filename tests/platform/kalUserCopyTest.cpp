#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"

namespace {

// A copy in from a caller's memory that fails leaves zeros where it wrote,
// as the kernel's copy_from_user does, never what the kernel's buffer held
// before: a driver that read its record after a failed copy would see the
// same thing here as in a kernel. Bytes and words alike.
TEST(KalUserCopy, AFailedCopyInLeavesZerosAndAGoodOneTheCallersBytes) {
  kalsim::reset();
  const uint8_t caller[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    const char* name;
    size_t size;  // what the copy writes of the kernel's 16 bytes
    int32_t (*copy)(void* destination, const void* source);
  };
  const Case cases[] = {
      {"16 bytes", 16, [](void* d, const void* s) { return nKIVKAL100_replicateInboundIOControlBuffer(d, s, 16); }},
      {"a 32-bit word", 4,
       [](void* d, const void* s) {
         return nKIVKAL100_replicateInboundIOControlWord32(static_cast<uint32_t*>(d), s);
       }},
      {"a 64-bit word", 8,
       [](void* d, const void* s) {
         return nKIVKAL100_replicateInboundIOControlWord64(static_cast<uint64_t*>(d), s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(8) uint8_t kernel[16];
    std::memset(kernel, 0xFF, sizeof(kernel));
    kalsim::markUserRangeBad(caller, sizeof(caller));
    EXPECT_NE(c.copy(kernel, caller), 0);
    kalsim::clearBadUserRanges();
    // What the copy would have written is zero; the rest is the kernel's
    // own and untouched.
    for (size_t i = 0; i < sizeof(kernel); ++i) EXPECT_EQ(kernel[i], i < c.size ? 0 : 0xFF) << "byte " << i;

    EXPECT_EQ(c.copy(kernel, caller), 0);
    for (size_t i = 0; i < sizeof(kernel); ++i) EXPECT_EQ(kernel[i], i < c.size ? caller[i] : 0xFF) << "byte " << i;
  }
  kalsim::reset();
}

}  // namespace
