/*
 * Gives the controller either a kernel copy of the caller's limits record or null for the built-in
 * limits. The buffer is allocated in both cases, so a failed allocation also stops a load of the
 * built-in limits.
 */
#include "device/startup/AnalogLimitsLoader.h"

#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/memory/tUserBuffer.h"

namespace vorlan_driver {

void AnalogLimitsLoader::load(const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t userRecord,
                              XAdcLimitsController& limits, nKIVAPALS100::tStatus& status, bool* copyFailed) {
  // An error on entry leaves copyFailed unwritten, so the caller must give it a value beforehand.
  if (status.isFatal()) return;
  uint8_t* record = kivNew(status) uint8_t[XAdcLimitsController::kRecordSize]();
  if (record != nullptr && userRecord != 0) {
    const nKIVAPAL000::tUserBuffer user(descriptor, userRecord, XAdcLimitsController::kRecordSize);
    user.copyFromUser(0, record, XAdcLimitsController::kRecordSize, status);
  }
  // Up to here every failure was the copy's, its buffer's included.
  if (copyFailed != nullptr) *copyFailed = userRecord != 0 && status.isFatal();
  if (record == nullptr) return;
  limits.configureWindowLimits(userRecord != 0 ? record : nullptr, status);
  delete[] record;
}

}  // namespace vorlan_driver
