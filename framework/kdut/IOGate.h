// The gate one request passes: an I/O reference on the device for its
// session. The checks that follow it are the caller's (AutoIOGate runs its
// sentries in order once the reference is taken).
#pragma once

#include "platform/device/tDeviceCore.h"
#include "platform/device/tSession.h"
#include "platform/status/tStatus.h"

namespace kdut {

class IOGate {
 public:
  IOGate(vorlan_driver::nKIVAPAL000::tDeviceCore* device, vorlan_driver::nKIVAPAL000::tSession* session)
      : device_(device), session_(session), entered_(false) {}
  ~IOGate() { leave(); }
  IOGate(const IOGate&) = delete;
  IOGate& operator=(const IOGate&) = delete;

  // Waits while the device suspends I/O. The reference stays taken whatever
  // the later checks say; the destructor gives it back. Inline, as is the
  // giving back: every request passes here.
  void enter(nKIVAPALS100::tStatus& status) {
    if (status.isFatal()) return;
    entered_ = device_->acquireIOReference(session_, status, vorlan_driver::nKIVAPAL000::tDeviceCore::kWaitForever);
  }

  bool isEntered() const { return entered_; }

 private:
  void leave() {
    if (entered_) device_->releaseIOReference(session_);
    entered_ = false;
  }

  vorlan_driver::nKIVAPAL000::tDeviceCore* device_;
  vorlan_driver::nKIVAPAL000::tSession* session_;
  bool entered_;
};

}  // namespace kdut
