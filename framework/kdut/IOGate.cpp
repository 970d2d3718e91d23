/*
 * Takes the session's I/O reference on the device and records it in entered_, so leaving returns
 * only a reference that was taken.
 */
#include "framework/kdut/IOGate.h"

namespace kdut {

void IOGate::enter(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  entered_ = device_->acquireIOReference(session_, status, vorlan_driver::nKIVAPAL000::tDeviceCore::kWaitForever);
}

void IOGate::leave() {
  if (entered_) device_->releaseIOReference(session_);
  entered_ = false;
}

}  // namespace kdut
