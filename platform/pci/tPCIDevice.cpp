/*
 * Represents one PCI function to the rest of the driver: its slot path and properties, capability
 * search, BAR mappings, DMA mask and interrupt. Everything works from the device's own copy of the
 * description, which also holds the link values and the interrupt callback. The constructor builds
 * the slot path; the link registers have to be refreshed before the bus properties are built,
 * since those copy the values as they stand. Interrupts travel from the layer through a static
 * trampoline to the handler, with or without a spin lock held, and the reservation is given up
 * before that lock is destroyed.
 */
#include "platform/pci/tPCIDevice.h"

#include "kal/include/nKIVKAL.h"
#include "platform/driver/kalStatus.h"
#include "platform/pci/iPrimaryInterruptHandler.h"
#include "kal/include/tKalBridgeRecord.h"
#include "platform/quarks/kivString.h"
#include "platform/status/statusCodes.h"

namespace vorlan_driver {
namespace nKIVAPAL000 {

namespace {

constexpr uint8_t kStatusRegister = 0x06;
constexpr uint16_t kStatusCapabilityList = 1u << 4;
constexpr uint8_t kCapabilityPointer = 0x34;
// No real function has more capabilities than this; a longer walk is a
// broken or cyclic list.
constexpr uint32_t kMaxCapabilities = 48;
constexpr uint8_t kFallbackProbeOffset = 0x00;
constexpr uint16_t kFallbackProbeValue = 0x5A5A;
constexpr uint8_t kFallbackPointerOffset = 0x0F;
// An offset has to be above this value, so 0x40, the first byte after the 64-byte standard header,
// is the lowest accepted.
constexpr uint8_t kFallbackLowestOffset = 0x3F;
// Both link offsets count from the start of the PCI Express capability, not from the start of
// configuration space.
constexpr uint8_t kLinkCapabilities = 12;
constexpr uint8_t kLinkStatus = 18;

// Four-character codes with the first character in the highest byte; the leading space pads "pci"
// to four.
constexpr uint32_t kBusTypePCI = 0x20706369;      // " pci"
constexpr uint32_t kBusSubTypeExpress = 0x70636965;  // "pcie"

constexpr uint32_t kInterruptFlagShared = 1u << 0;

// The order is shared with kPropertyNames and properties_, so a new entry must go into the same
// place in both. Plain PCI devices publish just the first kPlainPropertyCount entries, which is
// why the link properties stand last.
enum tPropertyIndex : uint32_t {
  kBusType,
  kBusSubType,
  kBusNumber,
  kDeviceNumber,
  kFunctionNumber,
  kVendorID,
  kDeviceID,
  kSubsystemVendorID,
  kSubsystemID,
  kRevision,
  kNumaNode,
  kSlotPath,
  kMaxLinkWidth,
  kLinkWidth,
  kMaxTransferRate,
  kTransferRate,
};

const char* const kPropertyNames[tPCIDevice::kPropertyCount] = {
    "busType",        "busSubType",       "pciBusNumber",         "pciDeviceNumber",
    "pciFunctionNumber", "pciVendorID",   "pciDeviceID",          "pciSubsystemVendorID",
    "pciSubsystemID", "pciRevision",      "numaNode",             "pciSlotPath",
    "pcieMaxLinkWidth", "pcieLinkWidth",  "pcieMaxTransferRate",  "pcieTransferRate",
};

void* functionHandle(const tPCIDescription& description) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(description.pciFunctionHandle));
}

// Packs device and function into one byte, the device in the upper five bits: device 3, function 2
// gives 3 * 8 + 2 = 26, or 0x1A.
uint8_t deviceAndFunction(uint32_t device, uint32_t function) {
  return static_cast<uint8_t>(device * 8 + function % 8);
}

// The walk over the layer's bridges that finds the hops down to one bus.
struct tSlotPathSearch {
  static constexpr uint32_t kMaxHops = 256;

  uint32_t targetBus;
  uint32_t domain;
  uint32_t rootBusIndex;
  uint32_t highestSubordinate;
  uint8_t hops[kMaxHops];
  uint32_t hopCount;
  bool done;

  // Called once for each bridge record, with the search as context. It returns 0 for every record;
  // after the target bus is found, `done` makes the remaining ones count for nothing.
  static int32_t visit(void* context, const void* record) {
    tSlotPathSearch& search = *static_cast<tSlotPathSearch*>(context);
    const tKalBridgeRecord& bridge = *static_cast<const tKalBridgeRecord*>(record);
    if (search.done || bridge.domain != search.domain) return 0;
    // A bridge at or beyond the highest bus reached so far is taken as the start of another root
    // bus. After a bridge reaching bus 5, one on bus 6 raises the index to 1. The test must
    // precede the update below, or this bridge's own range would hide the step.
    if (search.highestSubordinate != 0 && bridge.bus >= search.highestSubordinate) ++search.rootBusIndex;
    if (bridge.subordinateBus > search.highestSubordinate) search.highestSubordinate = bridge.subordinateBus;
    // A bridge is a hop when the target lies in its range, both ends included. For target 4, a
    // bridge covering 1 to 5 is added, then one with secondary bus 4 is added and ends the search.
    if (bridge.secondaryBus <= search.targetBus && search.targetBus <= bridge.subordinateBus) {
      // A bridge table that never reaches the target stops adding hops
      // once the list is full instead of writing past it.
      if (search.hopCount < kMaxHops) search.hops[search.hopCount++] = deviceAndFunction(bridge.device, bridge.function);
      if (bridge.secondaryBus == search.targetBus) search.done = true;
    }
    return 0;
  }
};

}  // namespace

tPCIDevice::tPCIDevice(const tPCIDescription& description, nKIVAPALS100::tStatus& status)
    : tDevice(status),
      description_(description),
      propertyCount_(0),
      interruptLock_(nullptr),
      savedInterruptState_(0),
      handler_(nullptr),
      slotPath_() {
  // Each property gets its kind now, but its name and value come with buildBusProperties; until
  // then the published list is empty.
  for (uint32_t i = 0; i < kPropertyCount; ++i) {
    const tProperty::tKind kind =
        i == kNumaNode ? tProperty::kKindInt32 : (i == kSlotPath ? tProperty::kKindString : tProperty::kKindUInt32);
    properties_[i] = tProperty("", kind);
    propertyList_[i] = nullptr;
  }
  // The list has one slot more than there are properties, so it ends in null even when all of them
  // are published.
  propertyList_[kPropertyCount] = nullptr;
  // The copied description still carries the builder's value here, so it is replaced before the
  // address of this member is handed out as the layer view.
  description_.device = reinterpret_cast<uintptr_t>(this);
  setLayerView(&description_.device);
  buildSlotPath(status);
}

tPCIDevice::~tPCIDevice() {
  // A reservation that outlived its owner would call into a freed device.
  relinquishInterrupt();
  // The locked trampoline takes this lock, so it may go only after the reservation has been given
  // up.
  if (interruptLock_ != nullptr) nKIVKAL100_destroySpinLock(interruptLock_);
}

// ---- slot path and properties

uint32_t tPCIDevice::getDomain() const {
  // A negative answer from the layer counts as domain 0, which keeps a sign out of the formatted
  // addresses.
  const int32_t domain = nKIVKAL240_getPCIDomain(functionHandle(description_));
  return domain < 0 ? 0 : static_cast<uint32_t>(domain);
}

void tPCIDevice::formatAddress(char (&text)[kAddressTextSize]) const {
  boundedFormat(text, kAddressTextSize, "%04x:%02x:%02x.%x", static_cast<unsigned>(getDomain()),
                static_cast<unsigned>(description_.bus), static_cast<unsigned>(description_.deviceNumber),
                static_cast<unsigned>(description_.functionNumber));
}

// Writes domain, root bus index, the bridge hops from the top down and finally the function
// itself, all in hexadecimal. In domain 0 under root 0, a bridge at device 1, function 0 leading
// to device 0, function 0 gives "0000:00:08:00".
void tPCIDevice::buildSlotPath(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  tSlotPathSearch search;
  search.targetBus = description_.bus;
  search.domain = getDomain();
  search.rootBusIndex = 0;
  search.highestSubordinate = 0;
  search.hopCount = 0;
  search.done = false;
  nKIVKAL100_enumeratePCIBuses(&tSlotPathSearch::visit, &search, 0);
  if (search.hopCount < tSlotPathSearch::kMaxHops) {
    search.hops[search.hopCount++] = deviceAndFunction(description_.deviceNumber, description_.functionNumber);
  }

  // Wide enough for domains beyond 16 bits, which some hosts number.
  char text[24];
  boundedFormat(text, sizeof(text), "%04X:%02X", search.domain, search.rootBusIndex);
  bool grown = slotPath_.append(text);
  // Stops at the first append that fails, and the line after the loop turns that into an
  // out-of-memory status.
  for (uint32_t i = 0; grown && i < search.hopCount; ++i) {
    boundedFormat(text, sizeof(text), ":%02X", search.hops[i]);
    grown = slotPath_.append(text);
  }
  if (!grown) vorlanSetCode(status, statusCodes::kOutOfMemory);
}

void tPCIDevice::buildBusProperties() {
  // A nonzero negotiated width decides that this is PCI Express. A later refresh of the link
  // values doesn't reach the properties until this method runs again.
  const bool express = description_.pcieLinkWidth != 0;
  for (uint32_t i = 0; i < kPropertyCount; ++i) properties_[i].setName(kPropertyNames[i]);
  properties_[kBusType].setUInt32(kBusTypePCI);
  properties_[kBusSubType].setUInt32(express ? kBusSubTypeExpress : kBusTypePCI);
  properties_[kBusNumber].setUInt32(description_.bus);
  properties_[kDeviceNumber].setUInt32(description_.deviceNumber);
  properties_[kFunctionNumber].setUInt32(description_.functionNumber);
  properties_[kVendorID].setUInt32(description_.vendorID);
  properties_[kDeviceID].setUInt32(description_.deviceID);
  properties_[kSubsystemVendorID].setUInt32(description_.subsystemVendorID);
  properties_[kSubsystemID].setUInt32(description_.subsystemID);
  properties_[kRevision].setUInt32(description_.revision);
  properties_[kNumaNode].setInt32(description_.numaNode);
  properties_[kSlotPath].setString(slotPath_.getText());
  properties_[kMaxLinkWidth].setUInt32(description_.pcieMaxLinkWidth);
  properties_[kLinkWidth].setUInt32(description_.pcieLinkWidth);
  properties_[kMaxTransferRate].setUInt32(description_.pcieMaxLinkSpeed);
  properties_[kTransferRate].setUInt32(description_.pcieLinkSpeed);

  propertyCount_ = express ? kPropertyCount : kPlainPropertyCount;
  // Runs one past the last property to rewrite the terminator, and nulls the link entries on a
  // plain PCI function.
  for (uint32_t i = 0; i <= kPropertyCount; ++i) propertyList_[i] = i < propertyCount_ ? &properties_[i] : nullptr;
}

// ---- configuration space

uint8_t tPCIDevice::findCapability(uint8_t capabilityID, const tPCIDescription& description,
                                   nKIVAPALS100::tStatus& status) {
  // Returns the capability's configuration space offset, or 0 with the reason in the status. It
  // walks the standard list first and, for PCI Express alone, then tries the fallback pointer.
  if (status.isFatal()) return 0;
  void* function = functionHandle(description);
  uint16_t statusRegister = 0;
  if (nKIVKAL100_pciConfigRead16(function, kStatusRegister, &statusRegister) != 0) {
    vorlanSetCode(status, statusCodes::kKernelLayerFailure);
    return 0;
  }
  // The list pointer has meaning only when the status register announces a list; without the bit
  // the walk is skipped.
  if ((statusRegister & kStatusCapabilityList) != 0) {
    uint8_t offset = 0;
    if (nKIVKAL100_pciConfigRead8(function, kCapabilityPointer, &offset) != 0) {
      vorlanSetCode(status, statusCodes::kKernelLayerFailure);
      return 0;
    }
    for (uint32_t visited = 0; offset != 0 && visited < kMaxCapabilities; ++visited) {
      uint16_t entry = 0;
      if (nKIVKAL100_pciConfigRead16(function, offset, &entry) != 0) {
        vorlanSetCode(status, statusCodes::kKernelLayerFailure);
        return 0;
      }
      // The low byte is the identifier and the high byte the next offset: an entry of 0x5005 is
      // capability 0x05, followed by the one at 0x50. A next offset of 0 ends the walk.
      if (static_cast<uint8_t>(entry) == capabilityID) return offset;
      offset = static_cast<uint8_t>(entry >> 8);
    }
  }
  if (capabilityID == kCapabilityIDExpress) {
    // Functions that hide their list may still point at the PCI Express
    // capability from the byte at 0x0F.
    uint8_t pointer = 0;
    // The write has to come before the read, and a failure of either ends the search with a layer
    // failure instead of not found.
    if (nKIVKAL100_pciConfigWrite16(function, kFallbackProbeOffset, kFallbackProbeValue) != 0 ||
        nKIVKAL100_pciConfigRead8(function, kFallbackPointerOffset, &pointer) != 0) {
      vorlanSetCode(status, statusCodes::kKernelLayerFailure);
      return 0;
    }
    // The byte counts 32-bit words: 0x10 gives offset 0x40, which is accepted, while 0x0F gives
    // 0x3C, inside the header, and is refused.
    const uint8_t offset = static_cast<uint8_t>(pointer * 4);
    if (offset > kFallbackLowestOffset) {
      uint8_t identifier = 0;
      if (nKIVKAL100_pciConfigRead8(function, offset, &identifier) != 0) {
        vorlanSetCode(status, statusCodes::kKernelLayerFailure);
        return 0;
      }
      if (identifier == kCapabilityIDExpress) return offset;
    }
  }
  vorlanSetCode(status, statusCodes::kNotFound);
  return 0;
}

// Link capabilities and link status share this layout: speed in bits 0-3, width in bits 4-9. A
// value of 0x1043 gives speed 3 and width 4. A failed read stores zeros in both outputs as well as
// setting the status.
void tPCIDevice::readLinkRegister(uint32_t offset, uint8_t* speed, uint8_t* width, nKIVAPALS100::tStatus& status) {
  uint16_t value = 0;
  if (nKIVKAL100_pciConfigRead16(functionHandle(description_), offset, &value) != 0) {
    vorlanSetCode(status, statusCodes::kKernelLayerFailure);
    value = 0;
  }
  *speed = static_cast<uint8_t>(value & 0xF);
  *width = static_cast<uint8_t>((value >> 4) & 0x3F);
}

void tPCIDevice::refreshBusInformation(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // Cleared first so that a function without the capability ends up with zero width, which
  // buildBusProperties takes as plain PCI.
  description_.pcieMaxLinkSpeed = 0;
  description_.pcieMaxLinkWidth = 0;
  description_.pcieLinkSpeed = 0;
  description_.pcieLinkWidth = 0;
  // A function without the capability is plain PCI, not a failure.
  nKIVAPALS100::tStatus searchStatus;
  const uint8_t capability = findCapability(kCapabilityIDExpress, description_, searchStatus);
  if (capability == 0 || searchStatus.isFatal()) return;
  // Offsets past the end of the space are refused by the layer rather
  // than wrapped back into the header.
  const uint32_t base = capability;
  readLinkRegister(base + kLinkCapabilities, &description_.pcieMaxLinkSpeed, &description_.pcieMaxLinkWidth, status);
  readLinkRegister(base + kLinkStatus, &description_.pcieLinkSpeed, &description_.pcieLinkWidth, status);
}

// ---- BARs and DMA

void* tPCIDevice::mapBARToKernel(uint8_t memoryBarIndex, nKIVAPALS100::tStatus& status, uint32_t cacheMode) {
  if (status.isFatal()) return nullptr;
  // The count comes from the description, so the array size is checked as well to keep the index
  // inside memoryBars.
  if (memoryBarIndex >= description_.memoryBarCount || memoryBarIndex >= tPCIDescription::kMaxBars) {
    vorlanSetCode(status, statusCodes::kInvalidArgument);
    return nullptr;
  }
  const tPCIBarRange& bar = description_.memoryBars[memoryBarIndex];
  void* address = nKIVKAL230_mapPhysicalToKernel(bar.start, bar.length, cacheMode == 1 ? 1u : 0u);
  if (address == nullptr) vorlanSetCode(status, statusCodes::kOutOfMemory);
  return address;
}

// The device doesn't remember how an address was mapped; the caller has to pass the cache mode it
// used for mapBARToKernel.
void tPCIDevice::unmapFromKernel(void* address, uint32_t cacheMode) {
  if (address == nullptr) return;
  nKIVKAL230_unmapPhysicalFromKernel(address, cacheMode == 1 ? 1u : 0u);
}

void tPCIDevice::configureDMA(tDMAConfiguration::tDMAType type, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  void* function = functionHandle(description_);
  // A refused 64-bit mask is no error yet: control falls through to the 32-bit mask, and only if
  // that fails too does the status turn fatal.
  if (type == tDMAConfiguration::kDMAType64Bit) {
    if (nKIVKAL220_pciSetDMAMask(function, ~0ull) == 0) {
      dmaConfiguration().record(tDMAConfiguration::kDMAType64Bit, &description_);
      return;
    }
  }
  kivTranslateKalStatus(nKIVKAL220_pciSetDMAMask(function, 0xFFFFFFFFull), status);
  if (status.isFatal()) return;
  // Records what was obtained, not what was asked for: a 64-bit request that fell back is stored
  // as 32-bit, while other types keep their own value.
  dmaConfiguration().record(type == tDMAConfiguration::kDMAType64Bit ? tDMAConfiguration::kDMAType32Bit : type,
                            &description_);
}

// ---- interrupts

int32_t tPCIDevice::primaryTrampoline(void* context) {
  // The context is the device pointer that reserveWith stored in the callback. The result is 1 if
  // the handler claimed the interrupt and 0 otherwise, also when no handler is set.
  tPCIDevice* device = static_cast<tPCIDevice*>(context);
  iPrimaryInterruptHandler* handler = device->handler_;
  return handler != nullptr && handler->handlePrimaryInterrupt() ? 1 : 0;
}

int32_t tPCIDevice::lockedPrimaryTrampoline(void* context) {
  tPCIDevice* device = static_cast<tPCIDevice*>(context);
  const uint64_t saved = nKIVKAL110_acquireSpinLockInterrupt(device->interruptLock_);
  // The state is kept in a local until the lock is held, then stored. Writing the member any
  // earlier could overwrite the state of a holder on another processor.
  device->savedInterruptState_ = saved;
  const int32_t handled = primaryTrampoline(context);
  nKIVKAL110_releaseSpinLockInterrupt(device->interruptLock_, device->savedInterruptState_);
  return handled;
}

void tPCIDevice::reserveWith(int32_t (*trampoline)(void*), iPrimaryInterruptHandler* handler,
                             nKIVAPALS100::tStatus& status, uint32_t flags) {
  // Set before the layer is called, because an interrupt may arrive as soon as the reservation
  // exists and the trampoline needs the handler by then.
  handler_ = handler;
  description_.interruptCallback.function = trampoline;
  description_.interruptCallback.context = this;
  // The shared flag is added whatever the caller passes, so the line may have other users and the
  // handler has to return false for interrupts that aren't its own.
  kivTranslateKalStatus(nKIVKAL1400_reserveInterrupt(description_.interrupt, &description_.interruptCallback,
                                                     reinterpret_cast<const char*>(description_.componentName),
                                                     flags | kInterruptFlagShared),
                        status);
  // Without a reservation there is nothing for relinquishInterrupt to undo.
  if (status.isFatal()) handler_ = nullptr;
}

void tPCIDevice::reserveInterrupt(iPrimaryInterruptHandler* handler, nKIVAPALS100::tStatus& status, uint32_t flags) {
  if (status.isFatal()) return;
  reserveWith(&tPCIDevice::primaryTrampoline, handler, status, flags);
}

void tPCIDevice::relinquishInterrupt() {
  // A non-null handler_ marks a live reservation, so repeated calls, or one without a reservation,
  // do nothing.
  if (handler_ == nullptr) return;
  nKIVKAL100_relinquishInterrupt(description_.interrupt, &description_.interruptCallback);
  // Cleared after the layer call, so that an interrupt arriving before it finishes still finds its
  // handler.
  handler_ = nullptr;
}

void** tPCIDevice::reserveInterruptWithLock(iPrimaryInterruptHandler* handler, nKIVAPALS100::tStatus& status,
                                            uint32_t flags) {
  if (status.isFatal()) return nullptr;
  // The lock must exist before the reservation, since the trampoline acquires it on the first
  // interrupt.
  interruptLock_ = nKIVKAL100_createSpinLock();
  if (interruptLock_ == nullptr) {
    vorlanSetCode(status, statusCodes::kOutOfMemory);
    return nullptr;
  }
  reserveWith(&tPCIDevice::lockedPrimaryTrampoline, handler, status, flags);
  if (status.isFatal()) {
    // A failed reservation leaves no trampoline that could use the lock, so it is destroyed here
    // and the member is nulled to keep the destructor from destroying it again.
    nKIVKAL100_destroySpinLock(interruptLock_);
    interruptLock_ = nullptr;
    return nullptr;
  }
  // Gives the address of the member, not the lock itself. The device keeps ownership, and the
  // pointer leads to null once the interrupt is relinquished with its lock.
  return &interruptLock_;
}

void tPCIDevice::relinquishInterruptWithLock(void** lock) {
  if (lock == nullptr) return;
  // The interrupt goes first, because a trampoline still reachable would acquire a destroyed lock.
  relinquishInterrupt();
  if (interruptLock_ != nullptr) nKIVKAL100_destroySpinLock(interruptLock_);
  interruptLock_ = nullptr;
  savedInterruptState_ = 0;
}

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
