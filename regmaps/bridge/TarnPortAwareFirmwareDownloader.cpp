/*
 * Sets port and selector, then flushes them once; a fatal status on entry, as after a failed load,
 * leaves PortSelectReg untouched.
 */
#include "regmaps/bridge/TarnPortAwareFirmwareDownloader.h"

#include "framework/armki/tMapStep.h"

namespace tarntools {

void TarnPortAwareFirmwareDownloaderImpl::route(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  arm::tMapStep step(busInterface_.PortSelectReg.getLock(), status);
  busInterface_.PortSelectReg.setPort(portNumber_).setSelector(routing_);
  busInterface_.PortSelectReg.flush(status);
}

}  // namespace tarntools
