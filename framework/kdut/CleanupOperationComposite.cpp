/*
 * Keeps a list of cleanup operations under one lock and runs them by stage, newest first within a
 * stage. A run leaves the list as it is unless the caller also asks for clearing.
 */
#include "framework/kdut/CleanupOperationComposite.h"

namespace kdut {

using vorlan_driver::nKIVAPAL000::tAutoLock;
using vorlan_driver::nKIVAPAL000::tMutex;

CleanupOperationComposite::CleanupOperationComposite(uint64_t initialCapacity, nKIVAPALS100::tStatus& status)
    : mutex_(status), operations_(initialCapacity, status) {}

void CleanupOperationComposite::cleanup(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  tAutoLock<tMutex> lock(mutex_);
  // Stage by stage, each last-added-first (see the header).
  for (uint32_t stage = 0; stage <= static_cast<uint32_t>(CleanupStage::kUnstaged); ++stage) {
    // Each stage walks the whole list: A, B and C added with stages 0, 1 and 0 run as C, A, B.
    for (uint64_t i = operations_.count(); i > 0; --i) {
      CleanupOperationInterface* operation = operations_.at(i - 1);
      if (static_cast<uint32_t>(operation->cleanupStage()) != stage) continue;
      // A fresh status lets this operation run although an earlier one failed.
      nKIVAPALS100::tStatus own;
      operation->cleanup(own);
      status.merge(own);
    }
  }
}

void CleanupOperationComposite::cleanupAndClear(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  tAutoLock<tMutex> lock(mutex_);
  // Takes the lock a second time on this thread, so the mutex must allow nesting.
  cleanup(status);
  // Reached even when an operation failed, so a later run does not repeat it.
  operations_.clear();
}

void CleanupOperationComposite::add(CleanupOperationInterface* operation, nKIVAPALS100::tStatus& status) {
  tAutoLock<tMutex> lock(mutex_);
  if (status.isNotFatal() && operations_.contains(operation)) return;
  operations_.add(operation, status);
}

void CleanupOperationComposite::remove(CleanupOperationInterface* operation, nKIVAPALS100::tStatus& status) {
  tAutoLock<tMutex> lock(mutex_);
  operations_.remove(operation, status);
}

void CleanupOperationComposite::clear() {
  tAutoLock<tMutex> lock(mutex_);
  operations_.clear();
}

bool CleanupOperationComposite::contains(const CleanupOperationInterface* operation) {
  tAutoLock<tMutex> lock(mutex_);
  return operations_.contains(operation);
}

}  // namespace kdut
