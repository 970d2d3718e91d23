/*
 * Allocates either kind of package and returns it through the common interface; a status that is
 * already fatal yields null with nothing allocated.
 */
#include "controllers/subroutine/SubroutinePackageFactory.h"

#include "controllers/subroutine/CustomSubroutinePackage.h"
#include "controllers/subroutine/DefaultSubroutinePackage.h"
#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/status/statusCodes.h"

namespace vorlan_driver {

SubroutinePackageInterface* SubroutinePackageFactory::createDefaultPackage(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  return kivNew(status) DefaultSubroutinePackage();
}

SubroutinePackageInterface* SubroutinePackageFactory::createCustomPackage(
    const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t imagePointer, uint64_t wordCount, uint64_t idPointer,
    uint64_t addressPointer, uint64_t idCount, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  // The counts are compared as 64-bit values, before the casts to 32 bits below: cut first,
  // 0x100000001 would become 1 and pass as a short array.
  if (wordCount > kLargestCount || idCount > kLargestCount) {
    vorlanSetCode(status, statusCodes::kInvalidArgument);
    return nullptr;
  }
  return kivNew(status)
      CustomSubroutinePackage(descriptor, imagePointer, static_cast<uint32_t>(wordCount), idPointer, addressPointer,
                              static_cast<uint32_t>(idCount), status);
}

}  // namespace vorlan_driver
