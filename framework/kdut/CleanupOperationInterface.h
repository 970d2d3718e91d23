// Work a session leaves behind on the hardware, undone when it goes away.
#pragma once

#include <stdint.h>

#include "platform/status/tStatus.h"

namespace kdut {

// Where an undo runs in a session's cleanup, first to last: what a session
// must undo on a channel is a matter of the channel's state, not of the
// order its threads set it up in (CleanupOperationComposite). Kept in the
// order the hardware needs; a new kind of undo takes its place here.
enum class CleanupStage : uint32_t {
  // The session's DMA waits on a channel end with the released code.
  kChannelWaits,
  // A to-device channel's command stream stops feeding the sequencer.
  kCommandStream,
  // The DMA engine and its stream circuit stop walking the chains.
  kDmaStream,
  // The stream circuit's FIFO is reset once nothing fills or drains it.
  kFifo,
  // The chains are emptied and the buffers unpinned: no engine walks them.
  kBuffers,
  // A measure unit or a sequence engine of the channel is reset.
  kUnitsAndEngines,
  // Device-wide state that its request set up only while the session held
  // every channel (the error-response pair): restored while it still does.
  kWhileHoldingAllChannels,
  // The channels go back to the device: nothing of the session's is left
  // on them.
  kReservation,
  // Everything else, last added first: the session's own operation (its
  // routing session, which needs no channel) and the hardware owner's
  // sessions.
  kUnstaged,
};

class CleanupOperationInterface {
 public:
  virtual ~CleanupOperationInterface() {}
  virtual void cleanup(nKIVAPALS100::tStatus& status) = 0;
  virtual CleanupStage cleanupStage() const { return CleanupStage::kUnstaged; }
};

}  // namespace kdut
