/*
 * Fetches a package's image into a temporary vector and passes it to the local RAM controller in
 * one write.
 */
#include "controllers/subroutine/SubroutineDownload.h"

namespace vorlan_driver {

bool SubroutineDownload::download(SubroutinePackageInterface& package, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return false;
  nKIVAPAL000::tVector<uint64_t> image;
  package.getImage(image, status);
  return localRam_->write(image, 0, status) != 0;
}

}  // namespace vorlan_driver
