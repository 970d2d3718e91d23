// The request-family steps at level 20, written once for the two callers
// that send them: the user-space life-cycle sweep (tests/e2e), which steps
// the simulated board's DMA engine itself, and the guest programs
// (vm/guest), whose board's engine runs beside them in the board's host
// process. The caller's memory the requests point at, and one request of
// every family in the order they go (registers by name and windows, storage
// maps, the sequencer's download, list and run, measure units and events,
// DMA to and from the device, routes, cooling through both interfaces). A
// step's fill reads what steps before it left in the memory.
//
// What differs between the callers is data: the rows only one kind of
// engine needs name it (levelTwentySteps(engine) leaves out the others'),
// and the memory holds what each caller sets (the notifier's port, the
// route's ends for the board's variant, how long a DMA wait may take).
// Header-only: the guest programs build it with the host's compiler.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/driver/tNotifierCreationRecord.h"
#include "routing/routing-resources/RouteConflict.h"
#include "routing/topography/RouteCalculationSeedBase.h"
#include "routing/topography/RoutePossibilityBase.h"
#include "tests/support/RequestRecords.h"
#include "tests/support/hexBytes.h"

namespace testsupport {

// The caller's memory the requests point at. Sized once, so no step
// allocates (the sweep fails the driver's allocations by count).
struct UserMemory {
  static constexpr uint32_t kSubroutineCapacity = 512;
  static constexpr uint32_t kImageCapacity = 65536;

  std::string tarn = "Tarn_Ver23.3.0f121";
  std::string flashWindow = "flashWindow";
  std::string manufacturing = "Manufacturing_Ver1.0.0d0";
  std::array<uint8_t, 8> formatTypes{};
  std::array<uint64_t, 8> formatMasks{};
  std::array<uint8_t, 16> windowCopy{};
  std::array<uint8_t, 16> windowRead{};
  uint32_t serialNumber = 0;
  uint32_t subroutines = 0;
  uint32_t imageWords = 0;
  std::vector<uint32_t> ids = std::vector<uint32_t>(kSubroutineCapacity);
  std::vector<uint32_t> addresses = std::vector<uint32_t>(kSubroutineCapacity);
  std::vector<uint32_t> downloadAddresses = std::vector<uint32_t>(kSubroutineCapacity);
  std::vector<uint32_t> listedIds = std::vector<uint32_t>(kSubroutineCapacity);
  std::vector<uint32_t> listedAddresses = std::vector<uint32_t>(kSubroutineCapacity);
  std::vector<uint64_t> image = std::vector<uint64_t>(kImageCapacity);
  std::array<uint32_t, 11> errorsA{};
  std::array<uint32_t, 11> errorsB{};
  std::vector<uint8_t> toDevice = std::vector<uint8_t>(100);
  std::vector<uint8_t> fromDevice = std::vector<uint8_t>(256);
  // The port is the caller's: where its notifications go.
  vorlan_driver::nKIVAPAL000::tNotifierCreationRecord notifier{0x1111, 0, 0x80000000u};
  // A channel event source onto a PXI trigger line: terminals of the
  // variant's graph, set by routeEnds().
  kivark::RouteCalculationSeedBase seed{0, 0, 0, {}};
  uint32_t destination = 0;
  kivark::RoutePossibilityBase route{};
  std::array<kivark::RouteConflict, 4> conflicts{};
  std::array<uint32_t, 16> path{};
  // How long a DMA wait may take (milliseconds). None where the caller
  // stepped the engine before the wait: every byte it will move has moved,
  // and a run whose stream a failure stopped would only stall.
  uint32_t dmaWait = 0;
  // What the next resetToLevel asks for.
  uint32_t resetLevel = 20;

  UserMemory() {
    for (size_t i = 0; i < toDevice.size(); ++i) toDevice[i] = static_cast<uint8_t>(i * 5 + 1);
  }
};

enum class Slot { kMain, kCooling };
enum class Act { kRequest, kListen, kRunEngine };
// Who moves the board's DMA engine: the caller, a step at a time (the
// simulated board in the caller's own process moves nothing by itself), or
// the board beside the caller, at its own pace.
enum class Engine { kStepped, kRunning, kEither };

// One step of the life cycle at level 20. `fill` puts the inbound fields;
// `took`, after a success, keeps what later steps need and answers the
// caller's memory the request wrote, as text to compare or print.
struct Step {
  Act act;
  Slot on;
  const char* request;  // the row; for the other acts, what the outcome is called
  void (*fill)(UserMemory&, RequestRecords&);
  std::string (*took)(UserMemory&, const RequestRecords&);
  Engine engine = Engine::kEither;  // the engine the step is for
  uint32_t channel = 0;             // kRunEngine's DMA channel

  bool isFor(Engine caller) const { return engine == Engine::kEither || engine == caller; }
};

// The level the reset below 20 asks for: start-up stops there and says so.
constexpr uint32_t kResetLevel = 6;

// The fill of a request that takes nothing but its status word.
inline void noInput(UserMemory&, RequestRecords&) {}
// kdut_reset's fill: to the memory's resetLevel.
inline void resetToLevel(UserMemory& m, RequestRecords& e) { e.put<uint32_t>(0, m.resetLevel); }

// The board's routing graph (tools/topographygen.py): two fixed terminals,
// the variant's inputs, as many channel event sources, then the PXI trigger
// lines. The route runs from the second source to the second line.
constexpr uint32_t kLarkInputs = 48;
constexpr uint32_t kWrenInputs = 96;
inline void routeEnds(UserMemory& m, uint32_t inputs) {
  m.seed.terminalId = 2 + inputs + 1;
  m.destination = 2 + 2 * inputs + 1;
}

namespace levelsteps {

constexpr uint64_t kReserved = 0xD;  // instrument channels 0, 2 and 3
constexpr uint32_t kSignatureRegister = 0xC0000000u;
constexpr uint32_t kSerialNumberField = 12;
constexpr uint32_t kToDevice = 5;    // instrument channel 2's commands
constexpr uint32_t kFromDevice = 4;  // and its data

// The Manufacturing record's serial-number field, and its raw bytes moved
// through the caller's copy of them.
inline void serialNumberField(UserMemory& m, RequestRecords& e) {
  e.putName(0, m.manufacturing);
  e.put<uint32_t>(16, kSerialNumberField);
}
inline void serialNumberRaw(UserMemory& m, RequestRecords& e) {
  serialNumberField(m, e);
  e.put<uint64_t>(32, 1);
  e.putAddress(40, &m.serialNumber);
  e.put<uint64_t>(48, sizeof m.serialNumber);
}
inline void manufacturingRecord(UserMemory& m, RequestRecords& e) { e.putName(0, m.manufacturing); }
inline void tarnSignature(UserMemory& m, RequestRecords& e) {
  e.putName(0, m.tarn);
  e.put<uint32_t>(16, kSignatureRegister);
}
// The flash window's first bytes into one of the caller's buffers.
using WindowBuffer = std::array<uint8_t, 16> UserMemory::*;
template <WindowBuffer Buffer>
void flashWindowInto(UserMemory& m, RequestRecords& e) {
  e.putName(0, m.flashWindow);
  e.put<uint64_t>(24, (m.*Buffer).size());
  e.putAddress(32, (m.*Buffer).data());
}
template <WindowBuffer Buffer>
std::string tookFlashWindow(UserMemory& m, const RequestRecords&) {
  return hexBytes((m.*Buffer).data(), sizeof(m.*Buffer));
}

// The sequencer's table listed into the caller's arrays.
template <std::vector<uint32_t> UserMemory::*Ids, std::vector<uint32_t> UserMemory::*Addresses>
void listSubroutines(UserMemory& m, RequestRecords& e) {
  e.putAddress(0, (m.*Ids).data());
  e.putAddress(8, (m.*Addresses).data());
  e.put<uint32_t>(16, m.subroutines);
}
template <std::vector<uint32_t> UserMemory::*Ids, std::vector<uint32_t> UserMemory::*Addresses>
std::string tookSubroutines(UserMemory& m, const RequestRecords&) {
  return hexBytes((m.*Ids).data(), m.subroutines * sizeof(uint32_t)) +
         hexBytes((m.*Addresses).data(), m.subroutines * sizeof(uint32_t));
}

template <uint32_t Unit>
void measureUnit(UserMemory&, RequestRecords& e) {
  e.put<uint32_t>(0, Unit);
}
inline void channelsMask8(UserMemory&, RequestRecords& e) { e.put<uint64_t>(0, 0x8); }
inline void latch9(UserMemory&, RequestRecords& e) {
  e.put<uint64_t>(0, 0x8);
  e.put<uint16_t>(8, 9);
}

template <uint32_t Channel>
void dmaChannel(UserMemory&, RequestRecords& e) {
  e.put<uint32_t>(0, Channel);
}
template <uint32_t Transfers>
void toDevice(UserMemory& m, RequestRecords& e) {
  e.put<uint32_t>(0, kToDevice);
  e.putAddress(8, m.toDevice.data());
  e.put<uint64_t>(16, m.toDevice.size());
  e.put<uint32_t>(24, Transfers);
}
// The caller's time-out flag goes in set, so a wait that answers without
// writing it shows.
template <uint32_t Channel, uint32_t Bytes>
void waitForBytes(UserMemory& m, RequestRecords& e) {
  e.put<uint32_t>(0, Channel);
  e.put<uint32_t>(16, Bytes);
  e.put<uint32_t>(20, m.dmaWait);
  e.put<uint8_t>(24, 1);
}
inline std::string tookWait(UserMemory&, const RequestRecords& e) {
  return std::string(e.get<uint8_t>(0) != 0 ? "timed out" : "");
}

// One route from the seed to the destination, recorded under the owner.
template <uint64_t Owner>
void calculateRoute(UserMemory& m, RequestRecords& e) {
  e.put<uint64_t>(0, Owner);
  e.putAddress(8, &m.seed);
  e.put<uint32_t>(16, 1);
  e.putAddress(24, &m.destination);
  e.put<uint32_t>(32, 1);
  e.putAddress(40, &m.route);
  e.put<uint32_t>(48, 1);
}
inline std::string tookRoute(UserMemory& m, const RequestRecords&) { return hexBytes(&m.route, sizeof m.route); }
// The route last calculated, with room for every conflict.
inline void reserveRoute(UserMemory& m, RequestRecords& e) {
  e.put<uint32_t>(0, m.route.routeId);
  e.putAddress(8, m.conflicts.data());
  e.put<uint32_t>(16, static_cast<uint32_t>(m.conflicts.size()));
}
inline void routeId(UserMemory& m, RequestRecords& e) { e.put<uint32_t>(0, m.route.routeId); }

template <uint32_t Mode>
void coolingMode(UserMemory&, RequestRecords& e) {
  e.put<uint32_t>(0, Mode);
}

}  // namespace levelsteps

// The steps, in order, that a caller whose board's engine is moved by
// `engine` sends.
inline std::vector<Step> levelTwentySteps(Engine engine) {
  using namespace levelsteps;
  static const Step kSteps[] = {
      // The device and the reservation the channel requests run under.
      {Act::kRequest, Slot::kMain, "vorlan_getSetupLevel", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "kdut_reserveResources",
       [](UserMemory&, RequestRecords& e) { e.put<uint64_t>(0, kReserved); }, nullptr},
      // Registers by name and windows.
      {Act::kRequest, Slot::kMain, "arm_read", tarnSignature, nullptr},
      {Act::kRequest, Slot::kMain, "arm_getRegisterFormat",
       [](UserMemory& m, RequestRecords& e) {
         tarnSignature(m, e);
         e.put<uint32_t>(20, static_cast<uint32_t>(m.formatTypes.size()));
         e.putAddress(24, m.formatTypes.data());
         e.putAddress(32, m.formatMasks.data());
       },
       [](UserMemory& m, const RequestRecords&) {
         return hexBytes(m.formatTypes.data(), sizeof m.formatTypes) +
                hexBytes(m.formatMasks.data(), sizeof m.formatMasks);
       }},
      {Act::kRequest, Slot::kMain, "arm_getNumberOfRegistrations", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "arm_getSizeOfRegistrationList", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "deviceWindow_getNumberOfRegistrations", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "deviceWindow_getSizeInBytes",
       [](UserMemory& m, RequestRecords& e) { e.putName(0, m.flashWindow); }, nullptr},
      {Act::kRequest, Slot::kMain, "deviceWindow_get", flashWindowInto<&UserMemory::windowCopy>,
       tookFlashWindow<&UserMemory::windowCopy>},
      {Act::kRequest, Slot::kMain, "deviceWindow_read", flashWindowInto<&UserMemory::windowRead>,
       tookFlashWindow<&UserMemory::windowRead>},
      // Storage maps: the board's serial number read, written back
      // unchanged, the record refreshed and checked.
      {Act::kRequest, Slot::kMain, "storageMap_getNumberOfRegistrations", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "storageMap_getElementCount", serialNumberField, nullptr},
      {Act::kRequest, Slot::kMain, "storageMap_getElementSize", serialNumberField, nullptr},
      {Act::kRequest, Slot::kMain, "storageMap_getRaw", serialNumberRaw,
       [](UserMemory& m, const RequestRecords&) { return hexBytes(&m.serialNumber, sizeof m.serialNumber); }},
      {Act::kRequest, Slot::kMain, "storageMap_setRaw", serialNumberRaw, nullptr},
      {Act::kRequest, Slot::kMain, "storageMap_refresh", manufacturingRecord, nullptr},
      {Act::kRequest, Slot::kMain, "storageMap_isChecksumValid", manufacturingRecord, nullptr},
      // The sequencer: its table listed, the same table downloaded over an
      // image of the caller's, listed back, a subroutine run.
      {Act::kRequest, Slot::kMain, "harrow_getNumSubroutines", noInput,
       [](UserMemory& m, const RequestRecords& e) {
         m.subroutines = std::min(e.get<uint32_t>(0), UserMemory::kSubroutineCapacity);
         return std::string();
       }},
      {Act::kRequest, Slot::kMain, "harrow_getSubroutines", listSubroutines<&UserMemory::ids, &UserMemory::addresses>,
       [](UserMemory& m, const RequestRecords& e) {
         m.imageWords = 0;
         for (uint32_t i = 0; i < m.subroutines; ++i) m.imageWords = std::max(m.imageWords, m.addresses[i] + 1);
         m.imageWords = std::min(m.imageWords, UserMemory::kImageCapacity);
         for (uint32_t w = 0; w < m.imageWords; ++w) m.image[w] = 0xFEED000000000000ull | w;
         m.downloadAddresses = m.addresses;
         return tookSubroutines<&UserMemory::ids, &UserMemory::addresses>(m, e);
       }},
      {Act::kRequest, Slot::kMain, "harrow_downloadSubroutines",
       [](UserMemory& m, RequestRecords& e) {
         e.putAddress(0, m.image.data());
         e.put<uint32_t>(8, m.imageWords);
         e.putAddress(16, m.ids.data());
         e.putAddress(24, m.downloadAddresses.data());
         e.put<uint32_t>(32, m.subroutines);
       },
       nullptr},
      {Act::kRequest, Slot::kMain, "harrow_getSubroutines",
       listSubroutines<&UserMemory::listedIds, &UserMemory::listedAddresses>,
       tookSubroutines<&UserMemory::listedIds, &UserMemory::listedAddresses>},
      {Act::kRequest, Slot::kMain, "harrow_executeSubroutine",
       [](UserMemory& m, RequestRecords& e) {
         e.put<uint64_t>(0, 0x5);
         e.put<uint32_t>(8, m.ids[0]);
         e.put<uint32_t>(12, 100000);
       },
       nullptr},
      {Act::kRequest, Slot::kMain, "harrow_isSequenceEngineRunning",
       [](UserMemory&, RequestRecords& e) { e.put<uint64_t>(0, 0x1); }, nullptr},
      // Measure units and events.
      {Act::kRequest, Slot::kMain, "measureUnit_arm", measureUnit<3>, nullptr},
      {Act::kRequest, Slot::kMain, "measureUnit_reset", measureUnit<3>, nullptr},
      {Act::kRequest, Slot::kMain, "triggersAndEvents_checkEventLatch", latch9, nullptr},
      {Act::kRequest, Slot::kMain, "triggersAndEvents_clearEventLatch", latch9, nullptr},
      {Act::kRequest, Slot::kMain, "triggersAndEvents_clearAllEventLatches", channelsMask8, nullptr},
      {Act::kRequest, Slot::kMain, "vorlan_checkMeasureCompleteEventLatch", channelsMask8, nullptr},
      {Act::kRequest, Slot::kMain, "basalt_getAlarmRaised", channelsMask8, nullptr},
      {Act::kRequest, Slot::kMain, "basalt_clearAlarm", channelsMask8, nullptr},
      {Act::kRequest, Slot::kMain, "hwCondition_checkBoardAndChannelBasedHardwareErrors", channelsMask8, nullptr},
      {Act::kRequest, Slot::kMain, "vorlan_getHardwareErrors",
       [](UserMemory& m, RequestRecords& e) {
         e.putAddress(0, m.errorsA.data());
         e.putAddress(8, m.errorsB.data());
       },
       [](UserMemory& m, const RequestRecords&) {
         return hexBytes(m.errorsA.data(), sizeof m.errorsA) + hexBytes(m.errorsB.data(), sizeof m.errorsB);
       }},
      {Act::kRequest, Slot::kMain, "hwCondition_clearChannelBasedHardwareErrors", channelsMask8, nullptr},
      // DMA: a buffer streamed to the device four times and waited for,
      // stopped and cleared; one buffer from the device; one more list left
      // for the session's close to release. A stepped engine is run where
      // the stream is started; a running one is waited for.
      {Act::kRequest, Slot::kMain, "tarnTools_addTransferToDevice", toDevice<4>, nullptr},
      {Act::kRequest, Slot::kMain, "tarnTools_startDMA",
       [](UserMemory&, RequestRecords& e) {
         e.put<uint32_t>(0, kToDevice);
         e.put<uint8_t>(4, 1);
       },
       nullptr},
      {Act::kRunEngine, Slot::kMain, "engine", noInput, nullptr, Engine::kStepped, kToDevice},
      {Act::kRequest, Slot::kMain, "tarnTools_waitUntilBytesTransferred", waitForBytes<kToDevice, 400>, tookWait},
      {Act::kRequest, Slot::kMain, "tarnTools_getTransferCount", dmaChannel<kToDevice>, nullptr},
      {Act::kRequest, Slot::kMain, "tarnTools_stopDMA", dmaChannel<kToDevice>, nullptr},
      {Act::kRequest, Slot::kMain, "tarnTools_clearTransfers", dmaChannel<kToDevice>, nullptr},
      {Act::kRequest, Slot::kMain, "tarnTools_addTransferFromDevice",
       [](UserMemory& m, RequestRecords& e) {
         e.put<uint32_t>(0, kFromDevice);
         e.putAddress(8, m.fromDevice.data());
         e.put<uint64_t>(16, m.fromDevice.size());
       },
       nullptr},
      {Act::kRequest, Slot::kMain, "tarnTools_startDMA", dmaChannel<kFromDevice>, nullptr},
      {Act::kRunEngine, Slot::kMain, "engine", noInput, nullptr, Engine::kStepped, kFromDevice},
      {Act::kRequest, Slot::kMain, "tarnTools_waitUntilBytesTransferred", waitForBytes<kFromDevice, 256>, tookWait,
       Engine::kRunning},
      {Act::kRequest, Slot::kMain, "tarnTools_getTransferCount", dmaChannel<kFromDevice>,
       [](UserMemory& m, const RequestRecords&) { return hexBytes(m.fromDevice.data(), m.fromDevice.size()); }},
      {Act::kRequest, Slot::kMain, "tarnTools_stopDMA", dmaChannel<kFromDevice>, nullptr},
      {Act::kRequest, Slot::kMain, "tarnTools_addTransferToDevice", toDevice<1>, nullptr},
      // Routing: the session listens; a route calculated, reserved,
      // programmed, walked and given back; a second one left programmed for
      // the reset to withdraw.
      {Act::kListen, Slot::kMain, "listen", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "routing_queryVersion", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "routing_calculateRoute", calculateRoute<0x0A>, tookRoute},
      {Act::kRequest, Slot::kMain, "routing_reserveRoute", reserveRoute, nullptr},
      {Act::kRequest, Slot::kMain, "routing_programRoute", routeId, nullptr},
      {Act::kRequest, Slot::kMain, "routing_getRouteTerminalPath",
       [](UserMemory& m, RequestRecords& e) {
         e.put<uint32_t>(0, m.route.routeId);
         e.putAddress(8, m.path.data());
         e.put<uint32_t>(16, static_cast<uint32_t>(m.path.size()));
       },
       [](UserMemory& m, const RequestRecords& e) {
         return hexBytes(m.path.data(), std::min<uint32_t>(e.get<uint32_t>(0), 16) * sizeof(uint32_t));
       }},
      {Act::kRequest, Slot::kMain, "routing_unprogramRoute", routeId, nullptr},
      {Act::kRequest, Slot::kMain, "routing_unreserveRoute", routeId, nullptr},
      {Act::kRequest, Slot::kMain, "routing_destroyRoute", routeId, nullptr},
      {Act::kRequest, Slot::kMain, "routing_calculateRoute", calculateRoute<0x0B>, tookRoute},
      {Act::kRequest, Slot::kMain, "routing_reserveRoute", reserveRoute, nullptr},
      {Act::kRequest, Slot::kMain, "routing_programRoute", routeId, nullptr},
      // Cooling through both interfaces.
      {Act::kRequest, Slot::kMain, "voltarisPXICooling_getCoolingMode", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "pxiCooling_setCoolingMode", coolingMode<17>, nullptr},
      {Act::kRequest, Slot::kMain, "pxiCooling_getRequestedCoolingMode", noInput, nullptr},
      {Act::kRequest, Slot::kCooling, "pxiCooling_setCoolingMode", coolingMode<18>, nullptr},
      {Act::kRequest, Slot::kCooling, "pxiCooling_getRequestedCoolingMode", noInput, nullptr},
      {Act::kRequest, Slot::kMain, "voltarisPXICooling_overrideCoolingMode", coolingMode<20>, nullptr},
      {Act::kRequest, Slot::kMain, "voltarisPXICooling_getCoolingMode", noInput, nullptr},
  };
  std::vector<Step> steps;
  for (const Step& step : kSteps) {
    if (step.isFor(engine)) steps.push_back(step);
  }
  return steps;
}

}  // namespace testsupport
