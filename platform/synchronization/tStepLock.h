// Holds a mutex for one step that must not run unlocked: a mutex that could
// not be made refuses the step with -52000 rather than lock nothing, and a
// step on a failed status takes nothing. Controllers hold their own mutex
// this way (ControllerGuard), and changes of a register that take several
// operations hold their map's lock (arm::tMapStep).
#pragma once

#include "platform/status/statusCodes.h"
#include "platform/status/tStatus.h"
#include "platform/synchronization/tMutex.h"

namespace vorlan_driver {
namespace nKIVAPAL000 {

class tStepLock {
 public:
  tStepLock(tMutex& mutex, nKIVAPALS100::tStatus& status) : mutex_(nullptr) {
    if (status.isFatal()) return;
    if (!mutex.isCreated()) {
      vorlanSetCode(status, statusCodes::kOutOfMemory);
      return;
    }
    mutex.acquire();
    mutex_ = &mutex;
  }
  ~tStepLock() {
    if (mutex_ != nullptr) mutex_->release();
  }
  tStepLock(const tStepLock&) = delete;
  tStepLock& operator=(const tStepLock&) = delete;

  // False when the step must not run.
  bool holds() const { return mutex_ != nullptr; }

 private:
  tMutex* mutex_;
};

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
