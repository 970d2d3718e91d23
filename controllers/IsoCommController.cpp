/*
 * Sends the link's configuration strobe unless the status is already fatal.
 */
#include "controllers/IsoCommController.h"

namespace vorlan_driver {

void IsoCommController::strobeConfig(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  config_->writeBit16(true, status, true);
}

}  // namespace vorlan_driver
