/*
 * Writes the sensor's settings, waits, then sets bit 23 in a separate write. Readings are polled
 * later from the non-isolated map through poller_, which calls back readVrefTemperature until the
 * valid bit shows.
 */
#include "controllers/TemperatureSensorController.h"

#include "framework/armki/tMapStep.h"
#include "platform/time/tTimeWasterSpin.h"

namespace vorlan_driver {

void TemperatureSensorController::configure(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  auto& config = iso_->VrefTempSensorConfigReg;
  {
    // The step ends with this block, so the map's lock is not held during the spin below.
    arm::tMapStep step(config.getLock(), status);
    config.setBits16to17(kSensorMode).setBits8to15(kFilterSetting).setBits0to7(kFilterSetting).setBit18(true);
    config.flush(status);
  }
  if (status.isFatal()) return;
  nKIVAPAL000::tTimeout<nKIVAPAL000::tTimeWasterSpin, nKIVAPAL000::tTimebasePrecise> settle;
  settle.setTimeout(kSettleMicroseconds);
  settle.start();
  settle.waitForTimeout();
  config.writeBit23(true, status);
}

uint32_t TemperatureSensorController::readTemperature(nKIVAPALS100::tStatus& status) {
  auto& reg = niso_->VrefTemperatureReg;
  // An earlier failure skips the poll and gives the last value held: 0x8123 comes back as 0x0123.
  if (status.isFatal()) return reg.getRegister() & ~kValidBit;
  poller_.poll(*this, &TemperatureSensorController::readVrefTemperature, kValidBit, kValidBit,
               kValidTimeoutMicroseconds, true, decltype(poller_)::kMaskedValueEquals, status);
  return reg.getRegister() & ~kValidBit;
}

}  // namespace vorlan_driver
