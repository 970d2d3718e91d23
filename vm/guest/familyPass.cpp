// The request-family pass of the life-cycle sweep (tests/e2e), in the
// virtual machine: with the modules loaded and the board added, a session
// on each interface, a request of every family at level 20 (registers by
// name and windows, storage maps, the sequencer's download, list and run,
// measure units and events, DMA to and from the device with the board's
// engine running in the board's host process, routes calculated, reserved,
// programmed and given back, cooling through both interfaces), a reset
// below 20 and one back to 20, each from a session of its own, the byte
// streams and maps the driver refuses, and the sessions closed. Every
// request must be served, but the reset below 20, which reports where it
// stopped. Each step's values are printed as the sweep notes them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/driver/tNotifierCreationRecord.h"
#include "routing/routing-resources/RouteConflict.h"
#include "routing/topography/RouteCalculationSeedBase.h"
#include "routing/topography/RoutePossibilityBase.h"
#include "tools/run/Verdict.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestNetlink.h"
#include "vm/guest/GuestSession.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;

constexpr int32_t kSetupStopped = -52010;
constexpr uint32_t kResetLevel = 6;

// The caller's memory the requests point at.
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
  vorlan_driver::nKIVAPAL000::tNotifierCreationRecord notifier{0x1111, 0, 0x80000000u};
  // A channel event source onto a PXI trigger line: terminals of the
  // variant's graph, set by routeEnds().
  kivark::RouteCalculationSeedBase seed{0, 0, 0, {}};
  uint32_t destination = 0;
  kivark::RoutePossibilityBase route{};
  std::array<kivark::RouteConflict, 4> conflicts{};
  std::array<uint32_t, 16> path{};
  uint32_t resetLevel = 20;

  UserMemory() {
    for (size_t i = 0; i < toDevice.size(); ++i) toDevice[i] = static_cast<uint8_t>(i * 5 + 1);
  }
};

enum class Slot { kMain, kCooling };
enum class Act { kRequest, kListen };

struct Step {
  Act act;
  Slot on;
  const char* request;
  void (*fill)(UserMemory&, GuestExchange&);
  std::string (*took)(UserMemory&, const GuestExchange&);
};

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

// The board's routing graph (tools/topographygen.py): two fixed terminals,
// the variant's inputs, as many channel event sources, then the PXI trigger
// lines. The route runs from the second source to the second line, as the
// life-cycle sweep's on the first variant (terminals 51 and 99). The
// variant is told by the board's subsystem identity.
void routeEnds(UserMemory& m) {
  const std::string subsystem = readFile(std::string(kBoardFolder) + "/properties/pciSubsystemID");
  uint32_t id = 0;
  std::memcpy(&id, subsystem.data(), std::min<size_t>(subsystem.size(), sizeof id));
  const uint32_t inputs = id == 0x7A11 || id == 0x7A12 ? 96 : 48;
  m.seed.terminalId = 2 + inputs + 1;
  m.destination = 2 + 2 * inputs + 1;
}

// One request: served (or answering `expected`), its values printed.
bool request(Verdict& verdict, UserMemory& memory, const GuestSession& on, const char* name,
             void (*fill)(UserMemory&, GuestExchange&), std::string (*took)(UserMemory&, const GuestExchange&) = nullptr,
             int32_t expected = 0) {
  GuestExchange e(name);
  fill(memory, e);
  const tSent sent = on.send(e);
  std::string detail = std::string(name) + ": ";
  bool ok;
  if (expected != 0) {
    ok = sent.result == 0 && sent.status == expected;
    detail += "status " + std::to_string(sent.status) + (ok ? " as expected" : ", not " + std::to_string(expected));
  } else if (sent.served()) {
    std::string values = e.values();
    if (took != nullptr) values += " " + took(memory, e);
    ok = values.find("timed out") == std::string::npos;
    detail += std::to_string(sent.bytesReturned) + " bytes back [" + values + "]";
  } else {
    ok = false;
    detail += sent.describe();
  }
  return verdict.step("request", ok, detail);
}

// The driver serves no byte stream and no map: each is refused with an
// error, and a refused map leaves nothing mapped.
void refusedStreams(Verdict& verdict, const GuestSession& on) {
  uint8_t buffer[16] = {};
  errno = 0;
  const ssize_t read = ::read(on.fd(), buffer, sizeof buffer);
  const int readError = errno;
  verdict.step("read", read < 0, "refused: " + std::to_string(read) + " (" + std::strerror(readError) + ")");
  errno = 0;
  const ssize_t written = ::write(on.fd(), buffer, sizeof buffer);
  const int writeError = errno;
  verdict.step("write", written < 0, "refused: " + std::to_string(written) + " (" + std::strerror(writeError) + ")");
  void* mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, on.fd(), 3 * 4096);
  const int mapError = errno;
  verdict.step("mmap", mapped == MAP_FAILED, std::string("word 3 refused: ") + std::strerror(mapError));
  if (mapped != MAP_FAILED) ::munmap(mapped, 4096);
}

}  // namespace

int main() {
  Verdict verdict;
  UserMemory memory;
  const std::string mainNode = nodeOf("smu_vorlan");
  const std::string coolingNode = nodeOf("nPXICOOLING_17_2_pxiCooling");
  if (!verdict.step("nodes", !mainNode.empty() && !coolingNode.empty(), mainNode + " " + coolingNode)) {
    return verdict.finish("");
  }
  GuestNetlink socket;
  memory.notifier.port = socket.port();
  routeEnds(memory);
  {
    GuestSession main(mainNode);
    GuestSession cooling(coolingNode);
    verdict.step("open", main.valid() && cooling.valid(), "a session on each interface");
    if (main.valid() && cooling.valid()) {
      for (const Step& step : kLevel20Steps) {
        const GuestSession& on = step.on == Slot::kMain ? main : cooling;
        if (step.act == Act::kListen) {
          const int listened =
              on.control(vorlan_driver::nKIVAPAL000::kIOControlCreateNotifier, address(&memory.notifier));
          verdict.step("listen", socket.valid() && listened == 0,
                       "notifier on netlink port " + std::to_string(socket.port()) + ": " + std::to_string(listened) +
                           (socket.valid() ? "" : std::string(", no socket: ") + std::strerror(socket.error())));
          continue;
        }
        request(verdict, memory, on, step.request, step.fill, step.took);
      }
      refusedStreams(verdict, main);
    }
    // Below 20 and back, each reset from a session of its own; the sessions
    // from before stay open through both.
    for (uint32_t level : {kResetLevel, 20u}) {
      GuestSession resetting(mainNode);
      if (!verdict.step("open", resetting.valid(), "a session for the reset to " + std::to_string(level))) continue;
      memory.resetLevel = level;
      request(
          verdict, memory, resetting, "kdut_reset",
          [](UserMemory& m, GuestExchange& e) { e.put<uint32_t>(0, m.resetLevel); }, nullptr,
          level == kResetLevel ? kSetupStopped : 0);
    }
    GuestSession after(mainNode);
    if (verdict.step("open", after.valid(), "a session after the resets")) {
      request(verdict, memory, after, "vorlan_getSetupLevel", none);
      request(verdict, memory, after, "routing_queryVersion", none);
    }
    verdict.step("close", after.close() == 0 && cooling.close() == 0 && main.close() == 0, "every session");
  }
  // The routing notifier's session closed: its close message came.
  const int messages = socket.receive(2000);
  verdict.step("notifier", messages >= 1, std::to_string(messages) + " message(s) on the kernel socket");
  return verdict.finish("every request family answered through ioctl in the guest's kernel");
}
