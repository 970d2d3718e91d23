// One request's hold on its session's routing session: while it is held, a
// kdut_cleanup of the same session on another thread gives the routing
// session up but leaves deleting it to the hold (see KernelSession).
// Made after the request's gate and gone before it, so the routing
// resources the routing session reaches outlive it.
#pragma once

#include "device/KernelSession.h"

namespace meridansharedsource {

class RoutingSessionHold {
 public:
  // A null session holds nothing.
  explicit RoutingSessionHold(KernelSession* session)
      : session_(session), routing_(session != nullptr ? session->holdRoutingSession() : nullptr) {}
  ~RoutingSessionHold() {
    if (session_ != nullptr) session_->letGoOfRoutingSession(routing_);
  }
  RoutingSessionHold(const RoutingSessionHold&) = delete;
  RoutingSessionHold& operator=(const RoutingSessionHold&) = delete;

  // Null when the session has no routing session (any more).
  kivark::KernelRoutingSession* get() const { return routing_; }

 private:
  KernelSession* session_;
  kivark::KernelRoutingSession* routing_;
};

}  // namespace meridansharedsource
