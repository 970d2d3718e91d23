// The request-family pass's steps at level 20, written once for the guest
// programs that send them: the caller's memory the requests point at, and
// one request of every family in the order the pass sends them (registers
// by name and windows, storage maps, the sequencer's download, list and
// run, measure units and events, DMA to and from the device, routes, cooling
// through both interfaces). A step's fill reads what steps before it left in
// the memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/driver/tNotifierCreationRecord.h"
#include "routing/routing-resources/RouteConflict.h"
#include "routing/topography/RouteCalculationSeedBase.h"
#include "routing/topography/RoutePossibilityBase.h"
#include "vm/guest/GuestExchange.h"

namespace vorlanguest {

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

class FamilySteps {
 public:
  static const Step* begin();
  static const Step* end();
  // The family of a step's request: its name before the first '_' (the
  // notifier's "listen" is a family of its own).
  static std::string familyOf(const Step& step);
  // The fill of a request that takes nothing but its status word.
  static void noInput(UserMemory& m, GuestExchange& e);
  // The route's ends for the board's variant, from the board's properties.
  static void routeEnds(UserMemory& m);
};

}  // namespace vorlanguest
