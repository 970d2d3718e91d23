// A session's (or the hardware owner's) cleanup operations, run
// last-added-first. Every operation runs, each with a fresh status, and the
// first error survives.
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
