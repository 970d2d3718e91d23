// Refuses a request of a session that a reset invalidated. Session is the
// device's own session class: where its checkValid is final, the check is
// a direct call.
#pragma once

#include "platform/status/tStatus.h"

namespace kdut {

template <typename Session>
class InvalidatableSessionIOGateSentry {
 public:
  // No session (null) passes always.
  explicit InvalidatableSessionIOGateSentry(const Session* session) : session_(session) {}

  // Does nothing when the status already holds an error.
  void onEnterIOGate(nKIVAPALS100::tStatus& status) {
    if (status.isFatal() || session_ == nullptr) return;
    session_->checkValid(status);
  }

 private:
  const Session* session_;
};

}  // namespace kdut
