/*
 * Builds a session in steps that share one status, and marks it complete only when the last has
 * succeeded. The routing session's pointer and hold count change under one lock, so giving it up
 * and borrowing it cannot interleave. Whichever path detaches the pointer deletes it after leaving
 * the lock's scope.
 */
#include "device/KernelSession.h"

#include "framework/kdut/kdutStatusCodes.h"
#include "platform/cppRuntime/cppNewDelete.h"
#include "routing/RoutingSession.h"

namespace meridansharedsource {

using vorlan_driver::nKIVAPAL000::tAutoLock;
using vorlan_driver::nKIVAPAL000::tMutex;

KernelSession::KernelSession(vorlan_driver::nKIVAPAL000::tDeviceInterface* interface, const uint32_t* resetCounter,
                             int32_t reservationCode, kdut::ResourceReservationManager* reservationManager,
                             kivark::RoutingResourcesManager* routingManager, uint64_t cleanupCapacity,
                             nKIVAPALS100::tStatus& status)
    : tSession(interface, status),
      invalidation_(resetCounter, static_cast<int32_t>(kdut::codes::kSessionInvalidated)),
      reservation_(reservationCode, reservationManager, status),
      routingLock_(status),
      cleanupList_(cleanupCapacity, &invalidation_, status),
      routingSession_(nullptr),
      retiredRoutingSession_(nullptr),
      routingHolds_(0),
      complete_(false) {
  if (status.isNotFatal() && routingManager != nullptr) {
    kivark::KernelRoutingSession* routing = kivNew(status) kivark::KernelRoutingSession(routingManager, status);
    // A failure here leaves the member null, and deleting is harmless when the allocation itself
    // returned null.
    if (status.isFatal()) {
      delete routing;
    } else {
      routingSession_ = routing;
    }
  }
  if (status.isFatal()) return;
  getCleanupOperationComposite().add(static_cast<kdut::CleanupOperationInterface*>(this), status);
  complete_ = status.isNotFatal();
}

KernelSession::~KernelSession() {
  if (!complete_) return;
  // A valid session's cleanup run below releases its channels. An invalid
  // one's run does not happen, and a teardown ran it only when the session
  // was registered with a hardware owner; whatever is still held now would
  // stay reserved for the life of the device.
  if (!isValid() || !getCleanupOperationComposite().contains(&reservation_)) {
    // A destructor has no caller to report to, so the result goes into a local status and is
    // dropped.
    nKIVAPALS100::tStatus dropped;
    reservation_.releaseAll(dropped);
  }
}

void KernelSession::runCleanupOperations(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // The early return comes before this close, so each close is matched by the reopen below, even
  // when the cleanup run fails.
  reservation_.close();
  getCleanupOperationComposite().cleanupAndClear(status);
  reservation_.reopen();
}

void KernelSession::cleanup(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  kivark::KernelRoutingSession* unheld = nullptr;
  {
    tAutoLock<tMutex> lock(routingLock_);
    if (routingHolds_ == 0) {
      unheld = routingSession_;
    } else {
      retiredRoutingSession_ = routingSession_;
    }
    routingSession_ = nullptr;
  }
  delete unheld;
}

kivark::KernelRoutingSession* KernelSession::holdRoutingSession() {
  tAutoLock<tMutex> lock(routingLock_);
  if (routingSession_ == nullptr) return nullptr;
  ++routingHolds_;
  return routingSession_;
}

void KernelSession::letGoOfRoutingSession(kivark::KernelRoutingSession* routing) {
  // A null hold was never counted, so it must not lower the count.
  if (routing == nullptr) return;
  kivark::KernelRoutingSession* retired = nullptr;
  {
    tAutoLock<tMutex> lock(routingLock_);
    // With two holders at cleanup, the first takes the count from 2 to 1 and deletes nothing; the
    // second reaches 0 and takes the retired pointer. Without a cleanup that pointer is null, and
    // the session stays available.
    if (--routingHolds_ == 0) {
      retired = retiredRoutingSession_;
      retiredRoutingSession_ = nullptr;
    }
  }
  delete retired;
}

}  // namespace meridansharedsource
