#include "platform/driver/pciIdentity.h"

namespace vorlan_driver {
namespace nKIVAPAL000 {

// The one list (pciIdentities.def) makes the table, the text block and the
// kernel module's ID table.
const tPCIIdentity kSupportedIdentities[kSupportedIdentityCount] = {
#define VORLAN_PCI_IDENTITY(vendor, device, subsystemVendor, subsystem, variant) \
  {vendor, device, subsystemVendor, subsystem},
#include "platform/driver/pciIdentities.def"
#undef VORLAN_PCI_IDENTITY
};

namespace {

// The layer expects it at the start of the driver's writable data: the
// partial link puts this section first (tools/driverObject.ld). The driver
// never reads it except to hand it to tests.
__attribute__((used, aligned(16), section(".data.pciIdentityTable"))) char gPCIIdentityTable[] =
    "nKIVKAL200_beginPCIIDTable\n"
#define VORLAN_PCI_IDENTITY(vendor, device, subsystemVendor, subsystem, variant) \
  #vendor " " #device " " #subsystemVendor " " #subsystem " none none\n"
#include "platform/driver/pciIdentities.def"
#undef VORLAN_PCI_IDENTITY
    "nKIVKAL200_endPCIIDTable\n";

}  // namespace

bool isSupportedIdentity(uint16_t vendorID, uint16_t deviceID, uint16_t subsystemVendorID, uint16_t subsystemID) {
  for (const tPCIIdentity& identity : kSupportedIdentities) {
    if (identity.vendorID == vendorID && identity.deviceID == deviceID &&
        identity.subsystemVendorID == subsystemVendorID && identity.subsystemID == subsystemID) {
      return true;
    }
  }
  return false;
}

namespace {

enum tVariant : bool { Lark = false, Wren = true };

// The variant of each line of the list, in the table's order.
constexpr tVariant kVariants[] = {
#define VORLAN_PCI_IDENTITY(vendor, device, subsystemVendor, subsystem, variant) variant,
#include "platform/driver/pciIdentities.def"
#undef VORLAN_PCI_IDENTITY
};
static_assert(sizeof(kVariants) / sizeof(kVariants[0]) == kSupportedIdentityCount,
              "pciIdentities.def: one line per supported identity");

}  // namespace

bool isWrenSubsystemID(uint32_t subsystemID) {
  for (uint32_t i = 0; i < kSupportedIdentityCount; ++i) {
    if (kVariants[i] == Wren && kSupportedIdentities[i].subsystemID == subsystemID) return true;
  }
  return false;
}

const char* getPCIIdentityTable() { return gPCIIdentityTable; }

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
