#include "platform/debug/tLineBound.h"

#include "kal/include/nKIVKAL.h"
#include "platform/debug/kivsdbg.h"

namespace vorlan_driver {
namespace nKIVAPAL000 {

static_assert(tLineBound::kBurst <= 0xFFFF, "the burst fits the state word's count");

uint32_t tLineBound::intervalTicks() {
  const uint32_t tick = nKIVKAL100_getTimerInterval();
  if (tick == 0) return kIntervalMicroseconds;
  return (kIntervalMicroseconds + tick - 1) / tick;
}

bool tLineBound::admit(const char* board) {
  const uint32_t now = static_cast<uint32_t>(nKIVKAL110_getTimerCount());
  const uint32_t interval = intervalTicks();
  uint64_t seen = __atomic_load_n(&state_, __ATOMIC_RELAXED);
  for (;;) {
    const uint32_t begin = static_cast<uint32_t>(seen);
    const uint64_t written = (seen >> kWrittenShift) & kWrittenMask;
    uint64_t next;
    if ((seen & kStarted) == 0 || now - begin >= interval) {
      next = kStarted | (uint64_t{1} << kWrittenShift) | now;
    } else if (written < kBurst) {
      next = seen + (uint64_t{1} << kWrittenShift);
    } else {
      __atomic_add_fetch(&dropped_, 1, __ATOMIC_RELAXED);
      return false;
    }
    if (__atomic_compare_exchange_n(&state_, &seen, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) break;
  }
  const uint64_t dropped = __atomic_exchange_n(&dropped_, uint64_t{0}, __ATOMIC_RELAXED);
  if (dropped != 0) {
    kivsdbg_printf("board %s: %llu %s lines suppressed\n", board != nullptr ? board : "?",
                   static_cast<unsigned long long>(dropped), kind_);
  }
  return true;
}

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
