#include "platform/debug/tLineBound.h"

#include "kal/include/nKIVKAL.h"
#include "platform/debug/kivsdbg.h"

namespace vorlan_driver {
namespace nKIVAPAL000 {

static_assert(tLineBound::kBurst <= 0xFFFF, "the burst fits the state word's count");
static_assert(tLineBound::kIntervalMicroseconds < (uint64_t{1} << 45),
              "an interval of microsecond ticks lies far inside the tick field's half");

uint64_t tLineBound::intervalTicks() {
  const uint32_t tick = nKIVKAL100_getTimerInterval();
  if (tick == 0) return kIntervalMicroseconds;
  return (kIntervalMicroseconds + tick - 1) / tick;
}

bool tLineBound::admit(const char* board) {
  const uint64_t now = nKIVKAL110_getTimerCount() & kTickMask;
  const uint64_t interval = intervalTicks();
  uint64_t seen = __atomic_load_n(&state_, __ATOMIC_RELAXED);
  for (;;) {
    const uint64_t begin = seen & kTickMask;
    const uint64_t written = (seen >> kWrittenShift) & kWrittenMask;
    // A tick read before another caller began this interval lies behind its
    // start: its difference is "negative", the tick field's upper half. It
    // counts in this interval, as it would have had it won the race.
    const uint64_t elapsed = (now - begin) & kTickMask;
    const bool behind = elapsed > kTickMask / 2;
    uint64_t next;
    if ((seen & kStarted) == 0 || (!behind && elapsed >= interval)) {
      next = kStarted | (uint64_t{1} << kWrittenShift) | now;
    } else if (written < kBurst) {
      next = seen + (uint64_t{1} << kWrittenShift);
    } else {
      __atomic_add_fetch(&dropped_, 1, __ATOMIC_RELAXED);
      return false;
    }
    if (__atomic_compare_exchange_n(&state_, &seen, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) break;
  }
  writeDropped(board);
  return true;
}

void tLineBound::release(const char* board) { writeDropped(board); }

void tLineBound::writeDropped(const char* board) {
  // Taken whole by one caller: a count is written once, by the next line
  // admitted or by the release, never by both.
  const uint64_t dropped = __atomic_exchange_n(&dropped_, uint64_t{0}, __ATOMIC_RELAXED);
  if (dropped != 0) {
    kivsdbg_printf("board %s: %llu %s lines suppressed\n", board != nullptr ? board : "?",
                   static_cast<unsigned long long>(dropped), kind_);
  }
}

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
