// The gate a request method builds first and keeps for its whole run: the
// reference it takes spans exactly the method. Once it holds the reference,
// the session's validity is checked, then the setup level, in that order.
// The two sentries are members whose types the compiler knows, so every
// request calls them directly rather than through a list of interfaces.
#pragma once

#include "framework/kdut/IOGate.h"
#include "framework/kdut/InvalidatableSessionIOGateSentry.h"
#include "framework/kdut/SetupLevelIOGateSentry.h"
#include "framework/kdut/SetupTracker.h"

namespace kdut {

template <typename Level, typename Session>
class AutoIOGate {
 public:
  typedef typename Level::type LevelType;

  // Every session the device hands out is a Session, so its validity is
  // found through it.
  AutoIOGate(vorlan_driver::nKIVAPAL000::tDeviceCore* device, vorlan_driver::nKIVAPAL000::tSession* session,
             const SetupTracker<Level>* tracker, LevelType requiredLevel, nKIVAPALS100::tStatus& status)
      : gate_(device, session),
        sessionSentry_(validityOf(session)),
        levelSentry_(tracker, requiredLevel) {
    if (status.isFatal()) return;
    gate_.enter(status);
    if (!gate_.isEntered()) return;
    sessionSentry_.onEnterIOGate(status);
    levelSentry_.onEnterIOGate(status);
  }
  // The gate's own destructor gives the reference back.
  ~AutoIOGate() {}
  AutoIOGate(const AutoIOGate&) = delete;
  AutoIOGate& operator=(const AutoIOGate&) = delete;

  bool isEntered() const { return gate_.isEntered(); }

 private:
  static const Session* validityOf(vorlan_driver::nKIVAPAL000::tSession* session) {
    if (session == nullptr) return nullptr;
    return static_cast<const Session*>(session);
  }

  IOGate gate_;
  InvalidatableSessionIOGateSentry<Session> sessionSentry_;
  SetupLevelIOGateSentry<Level> levelSentry_;
};

}  // namespace kdut
