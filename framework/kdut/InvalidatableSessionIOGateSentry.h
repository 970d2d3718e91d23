// Refuses a request of a session that a reset invalidated. Session is the
// device's own session class: where its checkValid is final, the check is
// a direct call.
#pragma once

#include "framework/kdut/IOGateSentryInterface.h"
#include "framework/kdut/InvalidatableSessionInterface.h"

namespace kdut {

template <typename Session>
class InvalidatableSessionIOGateSentry final : public IOGateSentryInterface {
 public:
  // No session (null) passes always.
  explicit InvalidatableSessionIOGateSentry(const Session* session) : session_(session) {}
  ~InvalidatableSessionIOGateSentry() override {}

  void onEnterIOGate(nKIVAPALS100::tStatus& status) override {
    if (status.isFatal() || session_ == nullptr) return;
    session_->checkValid(status);
  }

 private:
  const Session* session_;
};

}  // namespace kdut
