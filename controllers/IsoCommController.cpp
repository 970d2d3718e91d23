#include "controllers/IsoCommController.h"

#include "framework/armki/tMapStep.h"

namespace vorlan_driver {

void IsoCommController::strobeConfig(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  arm::tMapStep step(config_->getLock(), status);
  config_->setBit16(true).flush(status, true);
}

}  // namespace vorlan_driver
