#include "framework/kdut/LongWork.h"

#include "platform/time/tTimeWasterSleep.h"

namespace kdut {

LongWork::LongWork(const RequestWaitRelease* release, uint64_t unitsBetweenYields)
    : release_(release), unitsBetweenYields_(unitsBetweenYields != 0 ? unitsBetweenYields : 1), sinceYield_(0) {}

bool LongWork::mayBegin(nKIVAPALS100::tStatus& status) const {
  if (status.isFatal()) return false;
  return release_ == nullptr || !release_->isReleased(status);
}

bool LongWork::mayGoOn(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return false;
  if (sinceYield_ < unitsBetweenYields_) {
    ++sinceYield_;
    return true;
  }
  // A sleep of no length: the thread gives the CPU back and goes on.
  vorlan_driver::nKIVAPAL000::tTimeWasterSleep::pass(0);
  sinceYield_ = 1;
  return mayBegin(status);
}

}  // namespace kdut
