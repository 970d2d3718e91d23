// The pace of work whose length a request's caller chose and that is no
// wait: a run of local-RAM words as long as the RAM, a chain of up to 2^20
// DMA link entries. Each unit is quick, and none sleeps, so nothing the
// device's suspension of I/O releases ever reaches it; yet a reset or a
// removal drains every request in flight before it goes on, holding the
// device mutex and with it every other session's close.
//
// So the work asks the release the suspension releases once it holds what
// it works on, before its first unit: work that has not begun when I/O is
// suspended (work that queued for a lock behind other work included)
// touches nothing. After every so many units it gives the CPU back and
// asks again: begun work ends there, with the release's code, and leaves
// what it touched as a failure part way would, for the reset to clear. A
// drain so waits for one step of one piece of work at most.
//
// Without a release the work only gives the CPU back.
#pragma once

#include <stdint.h>

#include "framework/kdut/RequestWaitRelease.h"
#include "platform/status/tStatus.h"

namespace kdut {

class LongWork {
 public:
  // The release is not owned and must outlive the work; null for work
  // nothing ends early. unitsBetweenYields is at least 1.
  LongWork(const RequestWaitRelease* release, uint64_t unitsBetweenYields);
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // Before the first unit, under whatever lock the work holds: false, with
  // the release's code in the status, once the device has suspended I/O.
  bool mayBegin(nKIVAPALS100::tStatus& status) const;
  // Before every unit. Once unitsBetweenYields units have begun since the
  // last yield, gives the CPU back and then answers as mayBegin does; the
  // work ends there when it answers false.
  bool mayGoOn(nKIVAPALS100::tStatus& status);

 private:
  const RequestWaitRelease* release_;
  uint64_t unitsBetweenYields_;
  // Units begun since the last yield.
  uint64_t sinceYield_;
};

}  // namespace kdut
