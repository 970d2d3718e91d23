#include "framework/kdut/RequestWaitRelease.h"

#include "kal/include/nKIVKAL.h"
#include "platform/status/statusCodes.h"
#include "platform/time/timeUnits.h"

namespace kdut {

namespace {

using vorlan_driver::nKIVAPAL000::convertTime;
namespace timeUnit = vorlan_driver::nKIVAPAL000::timeUnit;

// The longest piece, so that one never outlasts what a signed 32-bit count
// of microseconds holds; a timed wait is cut to the same.
constexpr uint64_t kLongestPieceMilliseconds = 2147483;

}  // namespace

RequestWaitRelease::RequestWaitRelease(nKIVAPALS100::tStatus& status)
    : released_(false, status), code_(0), usable_(status.isNotFatal()) {
  // The event is made signalled; nothing is released yet.
  if (usable_) released_.reset();
}

void RequestWaitRelease::release(int32_t code) {
  if (!usable_) return;
  int32_t none = 0;
  __atomic_compare_exchange_n(&code_, &none, code, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  released_.signal();
}

void RequestWaitRelease::resume() {
  if (!usable_) return;
  released_.reset();
  __atomic_store_n(&code_, 0, __ATOMIC_SEQ_CST);
}

bool RequestWaitRelease::isReleased(nKIVAPALS100::tStatus& status) const {
  const int32_t code = __atomic_load_n(&code_, __ATOMIC_SEQ_CST);
  if (code == 0) return false;
  if (status.isNotFatal()) vorlanSetCode(status, code);
  return true;
}

bool RequestWaitRelease::pass(uint64_t remainingNanoseconds, nKIVAPALS100::tStatus& status) {
  uint64_t milliseconds = convertTime(remainingNanoseconds, timeUnit::kNanoseconds, timeUnit::kMilliseconds);
  if (milliseconds > kLongestPieceMilliseconds) milliseconds = kLongestPieceMilliseconds;
  nKIVAPALS100::tStatus waited;
  if (usable_) {
    // A time-out of 0 only looks whether the release has come.
    released_.wait(true, static_cast<uint32_t>(milliseconds), waited);
  } else {
    vorlanSetCode(waited, vorlan_driver::statusCodes::kTimeout);
  }
  if (waited.getCode() == vorlan_driver::statusCodes::kTimeout) {
    // Below a millisecond, or without an event: the plain sleep's pieces.
    if (milliseconds == 0 || !usable_) nKIVKAL250_sleepTimeout(static_cast<int32_t>(milliseconds * 1000u));
    return true;
  }
  if (waited.isFatal()) {
    status.merge(waited);
    return false;
  }
  // Released; a resume that came since lets the sleep go on.
  const int32_t code = __atomic_load_n(&code_, __ATOMIC_SEQ_CST);
  if (code == 0) return true;
  vorlanSetCode(status, code);
  return false;
}

}  // namespace kdut
