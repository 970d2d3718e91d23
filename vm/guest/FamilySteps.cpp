#include "vm/guest/FamilySteps.h"

#include <algorithm>
#include <cstring>

#include "vm/guest/GuestKernel.h"

namespace vorlanguest {

namespace {

constexpr uint64_t kReserved = 0xD;  // instrument channels 0, 2 and 3
constexpr uint32_t kSignatureRegister = 0xC0000000u;
constexpr uint32_t kSerialNumberField = 12;
constexpr uint32_t kToDevice = 5;    // instrument channel 2's commands
constexpr uint32_t kFromDevice = 4;  // and its data
// How long a DMA wait may take while the board's host process runs the
// engine beside the guest (milliseconds).
constexpr uint32_t kDmaWait = 20000;

void none(UserMemory&, GuestExchange&) {}

void serialNumberField(UserMemory& m, GuestExchange& e) {
  e.putName(0, m.manufacturing);
  e.put<uint32_t>(16, kSerialNumberField);
}
void serialNumberRaw(UserMemory& m, GuestExchange& e) {
  serialNumberField(m, e);
  e.put<uint64_t>(32, 1);
  e.put<uint64_t>(40, address(&m.serialNumber));
  e.put<uint64_t>(48, sizeof m.serialNumber);
}
using WindowBuffer = std::array<uint8_t, 16> UserMemory::*;
template <WindowBuffer Buffer>
void flashWindowInto(UserMemory& m, GuestExchange& e) {
  e.putName(0, m.flashWindow);
  e.put<uint64_t>(24, (m.*Buffer).size());
  e.put<uint64_t>(32, address((m.*Buffer).data()));
}
template <WindowBuffer Buffer>
std::string tookFlashWindow(UserMemory& m, const GuestExchange&) {
  return hexBytes((m.*Buffer).data(), (m.*Buffer).size());
}
template <uint64_t Owner>
void calculateRoute(UserMemory& m, GuestExchange& e) {
  e.put<uint64_t>(0, Owner);
  e.put<uint64_t>(8, address(&m.seed));
  e.put<uint32_t>(16, 1);
  e.put<uint64_t>(24, address(&m.destination));
  e.put<uint32_t>(32, 1);
  e.put<uint64_t>(40, address(&m.route));
  e.put<uint32_t>(48, 1);
}
std::string tookRoute(UserMemory& m, const GuestExchange&) { return hexBytes(&m.route, sizeof m.route); }
void reserveRoute(UserMemory& m, GuestExchange& e) {
  e.put<uint32_t>(0, m.route.routeId);
  e.put<uint64_t>(8, address(m.conflicts.data()));
  e.put<uint32_t>(16, static_cast<uint32_t>(m.conflicts.size()));
}
void routeId(UserMemory& m, GuestExchange& e) { e.put<uint32_t>(0, m.route.routeId); }
void channelsMask8(UserMemory&, GuestExchange& e) { e.put<uint64_t>(0, 0x8); }
void measureUnit3(UserMemory&, GuestExchange& e) { e.put<uint32_t>(0, 3); }
void latch9(UserMemory&, GuestExchange& e) {
  e.put<uint64_t>(0, 0x8);
  e.put<uint16_t>(8, 9);
}
template <uint32_t Channel>
void dmaChannel(UserMemory&, GuestExchange& e) {
  e.put<uint32_t>(0, Channel);
}
template <uint32_t Transfers>
void toDevice(UserMemory& m, GuestExchange& e) {
  e.put<uint32_t>(0, kToDevice);
  e.put<uint64_t>(8, address(m.toDevice.data()));
  e.put<uint64_t>(16, m.toDevice.size());
  e.put<uint32_t>(24, Transfers);
}
template <uint32_t Bytes>
void waitForBytes(UserMemory&, GuestExchange& e) {
  e.put<uint32_t>(0, Bytes == 0 ? kFromDevice : kToDevice);
  e.put<uint32_t>(16, Bytes == 0 ? 256 : Bytes);
  e.put<uint32_t>(20, kDmaWait);
}
template <uint32_t Mode>
void coolingMode(UserMemory&, GuestExchange& e) {
  e.put<uint32_t>(0, Mode);
}

const Step kLevel20Steps[] = {
    {Act::kRequest, Slot::kMain, "vorlan_getSetupLevel", none, nullptr},
    {Act::kRequest, Slot::kMain, "kdut_reserveResources", [](UserMemory&, GuestExchange& e) { e.put<uint64_t>(0, kReserved); },
     nullptr},
    // Registers by name and windows.
    {Act::kRequest, Slot::kMain, "arm_read",
     [](UserMemory& m, GuestExchange& e) {
       e.putName(0, m.tarn);
       e.put<uint32_t>(16, kSignatureRegister);
     },
     nullptr},
    {Act::kRequest, Slot::kMain, "arm_getRegisterFormat",
     [](UserMemory& m, GuestExchange& e) {
       e.putName(0, m.tarn);
       e.put<uint32_t>(16, kSignatureRegister);
       e.put<uint32_t>(20, static_cast<uint32_t>(m.formatTypes.size()));
       e.put<uint64_t>(24, address(m.formatTypes.data()));
       e.put<uint64_t>(32, address(m.formatMasks.data()));
     },
     [](UserMemory& m, const GuestExchange&) {
       return hexBytes(m.formatTypes.data(), sizeof m.formatTypes) + hexBytes(m.formatMasks.data(), sizeof m.formatMasks);
     }},
    {Act::kRequest, Slot::kMain, "arm_getNumberOfRegistrations", none, nullptr},
    {Act::kRequest, Slot::kMain, "arm_getSizeOfRegistrationList", none, nullptr},
    {Act::kRequest, Slot::kMain, "deviceWindow_getNumberOfRegistrations", none, nullptr},
    {Act::kRequest, Slot::kMain, "deviceWindow_getSizeInBytes",
     [](UserMemory& m, GuestExchange& e) { e.putName(0, m.flashWindow); }, nullptr},
    {Act::kRequest, Slot::kMain, "deviceWindow_get", flashWindowInto<&UserMemory::windowCopy>,
     tookFlashWindow<&UserMemory::windowCopy>},
    {Act::kRequest, Slot::kMain, "deviceWindow_read", flashWindowInto<&UserMemory::windowRead>,
     tookFlashWindow<&UserMemory::windowRead>},
    // Storage maps: the serial number read, written back unchanged, the
    // record refreshed and checked.
    {Act::kRequest, Slot::kMain, "storageMap_getNumberOfRegistrations", none, nullptr},
    {Act::kRequest, Slot::kMain, "storageMap_getElementCount", serialNumberField, nullptr},
    {Act::kRequest, Slot::kMain, "storageMap_getElementSize", serialNumberField, nullptr},
    {Act::kRequest, Slot::kMain, "storageMap_getRaw", serialNumberRaw,
     [](UserMemory& m, const GuestExchange&) { return hexBytes(&m.serialNumber, sizeof m.serialNumber); }},
    {Act::kRequest, Slot::kMain, "storageMap_setRaw", serialNumberRaw, nullptr},
    {Act::kRequest, Slot::kMain, "storageMap_refresh",
     [](UserMemory& m, GuestExchange& e) { e.putName(0, m.manufacturing); }, nullptr},
    {Act::kRequest, Slot::kMain, "storageMap_isChecksumValid",
     [](UserMemory& m, GuestExchange& e) { e.putName(0, m.manufacturing); }, nullptr},
    // The sequencer: its table listed, downloaded again over an image of
    // the caller's, listed back, a subroutine run.
    {Act::kRequest, Slot::kMain, "harrow_getNumSubroutines", none,
     [](UserMemory& m, const GuestExchange& e) {
       m.subroutines = std::min(e.get<uint32_t>(0), UserMemory::kSubroutineCapacity);
       return std::string();
     }},
    {Act::kRequest, Slot::kMain, "harrow_getSubroutines",
     [](UserMemory& m, GuestExchange& e) {
       e.put<uint64_t>(0, address(m.ids.data()));
       e.put<uint64_t>(8, address(m.addresses.data()));
       e.put<uint32_t>(16, m.subroutines);
     },
     [](UserMemory& m, const GuestExchange&) {
       m.imageWords = 0;
       for (uint32_t i = 0; i < m.subroutines; ++i) m.imageWords = std::max(m.imageWords, m.addresses[i] + 1);
       m.imageWords = std::min(m.imageWords, UserMemory::kImageCapacity);
       for (uint32_t w = 0; w < m.imageWords; ++w) m.image[w] = 0xFEED000000000000ull | w;
       m.downloadAddresses = m.addresses;
       return hexBytes(m.ids.data(), m.subroutines * 4) + hexBytes(m.addresses.data(), m.subroutines * 4);
     }},
    {Act::kRequest, Slot::kMain, "harrow_downloadSubroutines",
     [](UserMemory& m, GuestExchange& e) {
       e.put<uint64_t>(0, address(m.image.data()));
       e.put<uint32_t>(8, m.imageWords);
       e.put<uint64_t>(16, address(m.ids.data()));
       e.put<uint64_t>(24, address(m.downloadAddresses.data()));
       e.put<uint32_t>(32, m.subroutines);
     },
     nullptr},
    {Act::kRequest, Slot::kMain, "harrow_getSubroutines",
     [](UserMemory& m, GuestExchange& e) {
       e.put<uint64_t>(0, address(m.listedIds.data()));
       e.put<uint64_t>(8, address(m.listedAddresses.data()));
       e.put<uint32_t>(16, m.subroutines);
     },
     [](UserMemory& m, const GuestExchange&) {
       return hexBytes(m.listedIds.data(), m.subroutines * 4) + hexBytes(m.listedAddresses.data(), m.subroutines * 4);
     }},
    {Act::kRequest, Slot::kMain, "harrow_executeSubroutine",
     [](UserMemory& m, GuestExchange& e) {
       e.put<uint64_t>(0, 0x5);
       e.put<uint32_t>(8, m.ids[0]);
       e.put<uint32_t>(12, 100000);
     },
     nullptr},
    {Act::kRequest, Slot::kMain, "harrow_isSequenceEngineRunning",
     [](UserMemory&, GuestExchange& e) { e.put<uint64_t>(0, 0x1); }, nullptr},
    // Measure units and events.
    {Act::kRequest, Slot::kMain, "measureUnit_arm", measureUnit3, nullptr},
    {Act::kRequest, Slot::kMain, "measureUnit_reset", measureUnit3, nullptr},
    {Act::kRequest, Slot::kMain, "triggersAndEvents_checkEventLatch", latch9, nullptr},
    {Act::kRequest, Slot::kMain, "triggersAndEvents_clearEventLatch", latch9, nullptr},
    {Act::kRequest, Slot::kMain, "triggersAndEvents_clearAllEventLatches", channelsMask8, nullptr},
    {Act::kRequest, Slot::kMain, "vorlan_checkMeasureCompleteEventLatch", channelsMask8, nullptr},
    {Act::kRequest, Slot::kMain, "basalt_getAlarmRaised", channelsMask8, nullptr},
    {Act::kRequest, Slot::kMain, "basalt_clearAlarm", channelsMask8, nullptr},
    {Act::kRequest, Slot::kMain, "hwCondition_checkBoardAndChannelBasedHardwareErrors", channelsMask8, nullptr},
    {Act::kRequest, Slot::kMain, "vorlan_getHardwareErrors",
     [](UserMemory& m, GuestExchange& e) {
       e.put<uint64_t>(0, address(m.errorsA.data()));
       e.put<uint64_t>(8, address(m.errorsB.data()));
     },
     [](UserMemory& m, const GuestExchange&) {
       return hexBytes(m.errorsA.data(), sizeof m.errorsA) + hexBytes(m.errorsB.data(), sizeof m.errorsB);
     }},
    {Act::kRequest, Slot::kMain, "hwCondition_clearChannelBasedHardwareErrors", channelsMask8, nullptr},
    // DMA with the board's engine running: a buffer streamed to the device
    // four times and waited for, stopped and cleared; one buffer from the
    // device, waited for; one more list left for the close to release.
    {Act::kRequest, Slot::kMain, "tarnTools_addTransferToDevice", toDevice<4>, nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_startDMA",
     [](UserMemory&, GuestExchange& e) {
       e.put<uint32_t>(0, kToDevice);
       e.put<uint8_t>(4, 1);
     },
     nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_waitUntilBytesTransferred", waitForBytes<400>,
     [](UserMemory&, const GuestExchange& e) { return std::string(e.get<uint8_t>(0) ? "timed out" : ""); }},
    {Act::kRequest, Slot::kMain, "tarnTools_getTransferCount", dmaChannel<kToDevice>, nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_stopDMA", dmaChannel<kToDevice>, nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_clearTransfers", dmaChannel<kToDevice>, nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_addTransferFromDevice",
     [](UserMemory& m, GuestExchange& e) {
       e.put<uint32_t>(0, kFromDevice);
       e.put<uint64_t>(8, address(m.fromDevice.data()));
       e.put<uint64_t>(16, m.fromDevice.size());
     },
     nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_startDMA", dmaChannel<kFromDevice>, nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_waitUntilBytesTransferred", waitForBytes<0>,
     [](UserMemory&, const GuestExchange& e) { return std::string(e.get<uint8_t>(0) ? "timed out" : ""); }},
    {Act::kRequest, Slot::kMain, "tarnTools_getTransferCount", dmaChannel<kFromDevice>,
     [](UserMemory& m, const GuestExchange&) { return hexBytes(m.fromDevice.data(), m.fromDevice.size()); }},
    {Act::kRequest, Slot::kMain, "tarnTools_stopDMA", dmaChannel<kFromDevice>, nullptr},
    {Act::kRequest, Slot::kMain, "tarnTools_addTransferToDevice", toDevice<1>, nullptr},
    // Routing: the session listens; a route calculated, reserved,
    // programmed, walked and given back; a second one left programmed for
    // the reset to withdraw.
    {Act::kListen, Slot::kMain, "listen", none, nullptr},
    {Act::kRequest, Slot::kMain, "routing_queryVersion", none, nullptr},
    {Act::kRequest, Slot::kMain, "routing_calculateRoute", calculateRoute<0x0A>, tookRoute},
    {Act::kRequest, Slot::kMain, "routing_reserveRoute", reserveRoute, nullptr},
    {Act::kRequest, Slot::kMain, "routing_programRoute", routeId, nullptr},
    {Act::kRequest, Slot::kMain, "routing_getRouteTerminalPath",
     [](UserMemory& m, GuestExchange& e) {
       e.put<uint32_t>(0, m.route.routeId);
       e.put<uint64_t>(8, address(m.path.data()));
       e.put<uint32_t>(16, static_cast<uint32_t>(m.path.size()));
     },
     [](UserMemory& m, const GuestExchange& e) {
       return hexBytes(m.path.data(), std::min<uint32_t>(e.get<uint32_t>(0), 16) * 4);
     }},
    {Act::kRequest, Slot::kMain, "routing_unprogramRoute", routeId, nullptr},
    {Act::kRequest, Slot::kMain, "routing_unreserveRoute", routeId, nullptr},
    {Act::kRequest, Slot::kMain, "routing_destroyRoute", routeId, nullptr},
    {Act::kRequest, Slot::kMain, "routing_calculateRoute", calculateRoute<0x0B>, tookRoute},
    {Act::kRequest, Slot::kMain, "routing_reserveRoute", reserveRoute, nullptr},
    {Act::kRequest, Slot::kMain, "routing_programRoute", routeId, nullptr},
    // Cooling through both interfaces.
    {Act::kRequest, Slot::kMain, "voltarisPXICooling_getCoolingMode", none, nullptr},
    {Act::kRequest, Slot::kMain, "pxiCooling_setCoolingMode", coolingMode<17>, nullptr},
    {Act::kRequest, Slot::kMain, "pxiCooling_getRequestedCoolingMode", none, nullptr},
    {Act::kRequest, Slot::kCooling, "pxiCooling_setCoolingMode", coolingMode<18>, nullptr},
    {Act::kRequest, Slot::kCooling, "pxiCooling_getRequestedCoolingMode", none, nullptr},
    {Act::kRequest, Slot::kMain, "voltarisPXICooling_overrideCoolingMode", coolingMode<20>, nullptr},
    {Act::kRequest, Slot::kMain, "voltarisPXICooling_getCoolingMode", none, nullptr},
};

}  // namespace

const Step* FamilySteps::begin() { return kLevel20Steps; }
const Step* FamilySteps::end() { return kLevel20Steps + sizeof kLevel20Steps / sizeof kLevel20Steps[0]; }

void FamilySteps::noInput(UserMemory& m, GuestExchange& e) { none(m, e); }

std::string FamilySteps::familyOf(const Step& step) {
  const std::string name = step.request;
  return name.substr(0, name.find('_'));
}

// The board's routing graph (tools/topographygen.py): two fixed terminals,
// the variant's inputs, as many channel event sources, then the PXI trigger
// lines. The route runs from the second source to the second line, as the
// life-cycle sweep's on the first variant (terminals 51 and 99). The
// variant is told by the board's subsystem identity.
void FamilySteps::routeEnds(UserMemory& m) {
  const std::string subsystem = readFile(std::string(kBoardFolder) + "/properties/pciSubsystemID");
  uint32_t id = 0;
  std::memcpy(&id, subsystem.data(), std::min<size_t>(subsystem.size(), sizeof id));
  const uint32_t inputs = id == 0x7A11 || id == 0x7A12 ? 96 : 48;
  m.seed.terminalId = 2 + inputs + 1;
  m.destination = 2 + 2 * inputs + 1;
}

}  // namespace vorlanguest
