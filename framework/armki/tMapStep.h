// Holds a register map's lock for one step made of several operations on
// it: fields set in the shadow and then written, flushed or strobed, or a
// refresh and a write decided from what came back; or registers that go out
// together (data and the write that commits it, an address and the read it
// selects), in one map or several. Nothing else reaches the map in between,
// a by-name request included, so a request that only reads cannot change
// what the step writes. The rule and the lock's place in the
// lock order are in regmaps/model/tRegisterMap.h.
//
// A lock that could not be made refuses the step with -52000, as its map
// refuses each operation; a step on a failed status takes nothing.
// `lock`: a map's getLock(), or a register's, which is its map's.
#pragma once

#include "platform/synchronization/tStepLock.h"

namespace arm {

using tMapStep = vorlan_driver::nKIVAPAL000::tStepLock;

}  // namespace arm
