// Holds a register map's lock for one step made of several operations on
// it: fields set in the shadow and then written, flushed or strobed, or a
// refresh and a write decided from what came back. Nothing else reaches the
// map in between, a by-name request included, so a request that only reads
// cannot change what the step writes. The rule and the lock's place in the
// lock order are in regmaps/model/tRegisterMap.h.
//
// A lock that could not be made refuses the step with -52000, as its map
// refuses each operation; a step on a failed status takes nothing.
#pragma once

#include "platform/status/statusCodes.h"
#include "platform/status/tStatus.h"
#include "platform/synchronization/tMutex.h"

namespace arm {

class tMapStep {
 public:
  // `lock`: a map's getLock(), or a register's, which is its map's.
  tMapStep(vorlan_driver::nKIVAPAL000::tMutex& lock, nKIVAPALS100::tStatus& status) : lock_(nullptr) {
    if (status.isFatal()) return;
    if (!lock.isCreated()) {
      vorlanSetCode(status, vorlan_driver::statusCodes::kOutOfMemory);
      return;
    }
    lock.acquire();
    lock_ = &lock;
  }
  ~tMapStep() {
    if (lock_ != nullptr) lock_->release();
  }
  tMapStep(const tMapStep&) = delete;
  tMapStep& operator=(const tMapStep&) = delete;

  // False when the step must not run.
  bool holds() const { return lock_ != nullptr; }

 private:
  vorlan_driver::nKIVAPAL000::tMutex* lock_;
};

}  // namespace arm
