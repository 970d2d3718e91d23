// Holds a controller's mutex for one operation. A controller whose mutex
// could not be made refuses every operation with -52000 rather than run
// unlocked; an operation on a failed status takes nothing.
#pragma once

#include "platform/synchronization/tStepLock.h"

namespace vorlan_driver {

using ControllerGuard = nKIVAPAL000::tStepLock;

}  // namespace vorlan_driver
