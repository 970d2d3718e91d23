// What the driver may answer for an allocation the fail-nth walk failed,
// and where.
//
// Anywhere: the layer's "no memory", and the driver's own for a resource it
// could not make and a setup that stopped; and for a caller's buffer the
// layer could not describe, since the layer's page list of a user buffer
// answers only null, whatever failed in making it (its record, its page
// array or the kernel's pinning), which the stand-in's allocation knob
// never reaches.
//
// A start-up only, besides: "the kernel layer refused", the driver's
// documented answer when the layer cannot make the interrupt path's
// deferred calls or its work queue's thread, whose records the layer
// allocates. The stand-in's allocation knob never reaches them either.
// A request that answers it for a landed fault is not one of those.
#pragma once

#include <cstdint>

#include "platform/status/statusCodes.h"

namespace vorlanguest {

struct FaultAnswers {
  // The layer's own code for no memory, as a request passes it through.
  static constexpr int32_t kLayerNoMemory = -51352;
  static constexpr int32_t kAllocationCodes[] = {
      kLayerNoMemory,
      static_cast<int32_t>(vorlan_driver::statusCodes::kOutOfMemory),
      static_cast<int32_t>(vorlan_driver::statusCodes::kSetupStopped),
      static_cast<int32_t>(vorlan_driver::statusCodes::kUserMemoryNotDescribable),
  };
  static constexpr int32_t kLayerRefused = static_cast<int32_t>(vorlan_driver::statusCodes::kKernelLayerFailure);

  static bool isAllocationCode(int32_t status) {
    for (int32_t code : kAllocationCodes) {
      if (code == status) return true;
    }
    return false;
  }

  // The code a level-20 request answers after a fault stopped the start-up.
  static bool stopsTheStartUp(int32_t status) { return isAllocationCode(status) || status == kLayerRefused; }
};

}  // namespace vorlanguest
