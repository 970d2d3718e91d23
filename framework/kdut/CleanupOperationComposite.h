// A session's (or the hardware owner's) cleanup operations. Every
// operation runs, each with a fresh status, and the first error survives.
//
// The order is the state's, not the list's. A session's threads set a
// channel's state up in whatever order they ran, and a racing request may
// withdraw an entry, be refused and put it back at the end; run
// last-added-first, the list would then clear buffers the engine still walks
// (and keeps them pinned in the chain the next owner starts) or give the
// channel back before resetting a unit another session has just armed. So
// the run goes stage by stage (CleanupStage), and within a stage
// last-added-first, which is the order a session whose requests ran one
// after another set up. Per channel the session holds:
//   1. its DMA waits end (kChannelWaits: the channel's wait release, added
//      by a wait);
//   2. the command stream stops (kCommandStream: SequencerStreamController,
//      added by a start and by the restart after a FIFO clear);
//   3. the DMA engine and stream circuit stop (kDmaStream:
//      DMACleanupOperation, added by a start);
//   4. the FIFO is reset (kFifo: StreamCircuitFifoController, added by a
//      start);
//   5. the buffers are released (kBuffers: SGLController, added by an add);
//   6. every measure unit and sequence engine is reset (kUnitsAndEngines:
//      MeasureUnitController by an arm, SequenceEngineController by a
//      start);
//   then, device-wide:
//   7. the error-response pair is restored (kWhileHoldingAllChannels:
//      ErrorResponseSubroutineController, added by a configure, which needs
//      every channel held, so it is undone while they still are);
//   8. the channels go back (kReservation: ResourceReservation, added by a
//      reserve), after every undo of every channel: a channel is never free
//      for another session while anything of this one is left on it;
//   9. the rest, last added first (kUnstaged): the session's own operation,
//      which gives up its routing session (routes need no channel, and the
//      session added it first, so it ran last before stages too), and, in
//      the hardware owner's list, the sessions' lists.
// Between channels nothing depends on the order, so a stage runs over every
// channel before the next.
//
// Each operation is held at most once: running an undo twice undoes no more
// than running it once, and the requests that add one (an arm, a start, a
// configure) may be repeated without end, so a list that took every add
// would grow by an entry a request. The request that undoes the operation
// on its own (a reset, a stop) removes it.
//
// Held at most once, an entry may stand for states that several threads of
// the session set, so the order of the hardware step and the list update
// decides what a close undoes. The rule for every pair: whoever sets a state
// adds the entry after its hardware step (add), whoever undoes it withdraws
// the entry before its hardware step (withdrawAndUndo). Then a state still
// set at the close was set after the last withdrawal, and its entry was
// added after that: the close undoes it, whatever the order in which the
// threads ran. At worst an entry outlives its state, and an undo of what is
// already undone does nothing more.
#pragma once

#include <stdint.h>

#include "framework/kdut/CleanupOperationInterface.h"
#include "framework/kdut/internal/StatusChainedCompositeKernel.h"
#include "platform/synchronization/tMutex.h"

namespace kdut {

class CleanupOperationComposite : public CleanupOperationInterface {
 public:
  static constexpr uint64_t kSessionCapacity = 480;
  static constexpr uint64_t kOwnerCapacity = 24;

  CleanupOperationComposite(uint64_t initialCapacity, nKIVAPALS100::tStatus& status);
  ~CleanupOperationComposite() override {}

  void cleanup(nKIVAPALS100::tStatus& status) override;
  // The run and the emptying as one step under the lock: an operation that
  // another thread adds meanwhile is either run or kept, never dropped
  // unrun.
  void cleanupAndClear(nKIVAPALS100::tStatus& status);
  // An operation already held stays held once.
  virtual void add(CleanupOperationInterface* operation, nKIVAPALS100::tStatus& status);
  virtual void remove(CleanupOperationInterface* operation, nKIVAPALS100::tStatus& status);
  // Withdraws the operation, then runs `undo` with the status. A failed undo
  // leaves the state for the close to undo: the operation is added back. An
  // operation that was not held is reported after the undo ran (-52006).
  template <typename Undo>
  void withdrawAndUndo(CleanupOperationInterface* operation, nKIVAPALS100::tStatus& status, Undo undo) {
    if (status.isFatal()) return;
    nKIVAPALS100::tStatus withdrawal;
    remove(operation, withdrawal);
    undo(status);
    if (status.isNotFatal()) {
      status.merge(withdrawal);
    } else if (withdrawal.isNotFatal()) {
      nKIVAPALS100::tStatus putBack;
      add(operation, putBack);
    }
  }
  virtual void clear();
  virtual bool contains(const CleanupOperationInterface* operation);

 private:
  vorlan_driver::nKIVAPAL000::tMutex mutex_;
  internal::StatusChainedCompositeKernel<CleanupOperationInterface> operations_;
};

}  // namespace kdut
