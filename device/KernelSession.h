// What one open of a device interface carries: the platform session, whether
// a reset has invalidated it since, the channels it holds, the work to undo
// when it goes away and, when the device was set up far enough, a routing
// session of its own.
//
// Any number of the session's requests may be inside at once, and one of
// them may be a kdut_cleanup. So who frees what the session owns, and when:
// - the reservation, the cleanup list and the invalidation are members and
//   go with the session, which only its close deletes, once no request of
//   it is in flight;
// - the cleanup list is run and emptied in one step under its own lock
//   (CleanupOperationComposite::cleanupAndClear): an operation another
//   request adds meanwhile is either run or kept for the close;
// - the channels: a request holds the ones it checked until it is done with
//   them, and kdut_cleanup releases them only once no request holds them
//   (ResourceReservation), so no request acts on a channel, or registers an
//   undo for it, after another session reserved it;
// - the routing session is given up by the session's own cleanup operation
//   (a kdut_cleanup, a teardown, the close), which may run while other
//   requests of the session use it. A request reaches it only through a
//   RoutingSessionHold; whoever lets go of it last, the cleanup when nobody
//   holds it or else the last holder, deletes it. Once given up, no hold is
//   handed out again.
#pragma once

#include <stdint.h>

#include "framework/kdut/CleanupOperationInterface.h"
#include "framework/kdut/CleanupOperationSession.h"
#include "framework/kdut/CleanupOperationSessionInterface.h"
#include "framework/kdut/InvalidatableSessionInterface.h"
#include "framework/kdut/ResetInvalidatableSession.h"
#include "framework/kdut/ResourceReservation.h"
#include "framework/kdut/ResourceReservationInterface.h"
#include "platform/device/tSession.h"
#include "platform/synchronization/tMutex.h"
#include "routing/RoutingResourcesManager.h"

namespace meridansharedsource {

class KernelSession : public vorlan_driver::nKIVAPAL000::tSession,
                      public kdut::InvalidatableSessionInterface,
                      public kdut::CleanupOperationSessionInterface,
                      public kdut::ResourceReservationInterface,
                      public kdut::CleanupOperationInterface {
 public:
  // The routing manager may be null: the session then has no routing session.
  KernelSession(vorlan_driver::nKIVAPAL000::tDeviceInterface* interface, const uint32_t* resetCounter,
                int32_t reservationCode, kdut::ResourceReservationManager* reservationManager,
                kivark::RoutingResourcesManager* routingManager, uint64_t cleanupCapacity,
                nKIVAPALS100::tStatus& status);
  ~KernelSession() override;

  bool isValid() const override { return invalidation_.isValid(); }
  // Final: a request's gate checks it directly (AutoIOGate).
  void checkValid(nKIVAPALS100::tStatus& status) const final { invalidation_.checkValid(status); }
  uint32_t revalidate() override { return invalidation_.revalidate(); }

  kdut::CleanupOperationComposite& getCleanupOperationComposite() override {
    return cleanupList_.getCleanupOperationComposite();
  }

  void reserve(kdut::CleanupOperationComposite& composite, uint64_t mask, nKIVAPALS100::tStatus& status) override {
    reservation_.reserve(composite, mask, status);
  }
  void release(kdut::CleanupOperationComposite& composite, nKIVAPALS100::tStatus& status) override {
    reservation_.release(composite, status);
  }
  void checkReserved(uint64_t mask, nKIVAPALS100::tStatus& status) override {
    reservation_.checkReserved(mask, status);
  }
  // What a request checked of its hold on channels stays true until it lets
  // go (see ResourceReservation): a request that uses the channels it
  // checked holds them from the check to its last use.
  bool holdReserved(uint64_t mask, nKIVAPALS100::tStatus& status) { return reservation_.hold(mask, status); }
  void letGoOfReserved() { reservation_.letGo(); }
  // The kdut_cleanup request: every operation is run and the list emptied,
  // once no other request of the session still uses the channels it holds.
  void runCleanupOperations(nKIVAPALS100::tStatus& status);

  // The session's first cleanup operation, unstaged, so it runs after every
  // other (CleanupOperationComposite): gives up the routing session
  // (deleted now, or by its last holder).
  void cleanup(nKIVAPALS100::tStatus& status) override;

  void reserveResources(uint64_t mask, nKIVAPALS100::tStatus& status) {
    reserve(getCleanupOperationComposite(), mask, status);
  }
  void releaseResources(nKIVAPALS100::tStatus& status) { release(getCleanupOperationComposite(), status); }
  // The routing session for one request, which lets go of it with
  // letGoOfRoutingSession (RoutingSessionHold does both); null when the
  // session has none, or gave it up.
  kivark::KernelRoutingSession* holdRoutingSession();
  void letGoOfRoutingSession(kivark::KernelRoutingSession* routing);
  // A look only: nothing keeps the answer alive.
  kivark::KernelRoutingSession* getRoutingSession() const { return routingSession_; }
  uint64_t getHeldMask() { return reservation_.getHeldMask(); }

 private:
  kdut::ResetInvalidatableSession invalidation_;
  kdut::ResourceReservation reservation_;
  // Guards the routing session's pointer and holds; made before the cleanup
  // list, whose last run at the session's end gives the routing session up.
  vorlan_driver::nKIVAPAL000::tMutex routingLock_;
  kdut::CleanupOperationSession cleanupList_;
  kivark::KernelRoutingSession* routingSession_;
  // Given up while requests held it: the last of them deletes it.
  kivark::KernelRoutingSession* retiredRoutingSession_;
  uint32_t routingHolds_;
  // Whether construction succeeded; a session that failed half-built has
  // locks that were never made and holds nothing.
  bool complete_;
};

}  // namespace meridansharedsource
