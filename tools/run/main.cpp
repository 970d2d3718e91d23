// The main job: the driver end to end over the stand-in kernel layer and the
// simulated board, through the driver record as the real layer drives it.
// It prints one screen a newcomer can read: each step, what it answered in
// words, and one line saying whether the run succeeded.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/QuillDevice.h"
#include "device/QuillHelper.h"
#include "device/SetupLevel.h"
#include "kal/host/tHostHarness.h"
#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "platform/driver/kalStatus.h"
#include "platform/status/statusCodes.h"
#include "requests/RequestRecords.h"
#include "requests/RequestTable.h"
#include "simboard/QuillBoard.h"
#include "tools/run/PropertyText.h"
#include "tools/run/Verdict.h"

namespace {

namespace codes = vorlan_driver::statusCodes;
using vorlanrun::PropertyText;
using vorlanrun::Verdict;

// One row of the table below: a driver status code and the words printed for it. The code is 64
// bits wide, as the lookup compares it with a full driver status.
struct tStatusName {
  int64_t code;
  const char* name;
};
// Codes missing here still print, as a bare number from driverStatusName, so a new status needs a
// row only to get words. Zero is the one success entry.
const tStatusName kStatusNames[] = {
    {0, "success"},
    {codes::kOutOfMemory, "out of memory"},
    {codes::kUserMemoryNotDescribable, "user memory not describable"},
    {codes::kNotSupported, "not supported"},
    {codes::kValueOutOfRange, "value out of range"},
    {codes::kInvalidArgument, "invalid argument"},
    {codes::kNotFound, "not found"},
    {codes::kTimeout, "time-out"},
    {codes::kKernelLayerFailure, "kernel layer failure"},
    {codes::kSessionClosing, "session closing"},
    {codes::kSetupStopped, "setup stopped"},
    {codes::kNoLinkMemory, "no link memory"},
    {codes::kInvalidCapabilityPointer, "invalid capability pointer"},
    {codes::kBufferTooSmall, "buffer too small"},
    {codes::kResourceNotAvailable, "resource not available"},
    {codes::kIONotAccepted, "I/O not accepted"},
    {codes::kWaitInterrupted, "wait interrupted"},
};

// Scans the table from the top and takes the first match, so a code listed twice would keep its
// earlier name. The result is never empty for an unlisted code: 12345 without a row gives "driver
// status 12345".
std::string driverStatusName(int64_t code) {
  for (const tStatusName& entry : kStatusNames) {
    if (entry.code == code) return entry.name;
  }
  return "driver status " + std::to_string(code);
}

// A driver status as "<code> (<name>)".
std::string describeDriverStatus(int64_t code) { return std::to_string(code) + " (" + driverStatusName(code) + ")"; }

// What the layer sees is its own code; the name is the driver's.
std::string describeLayerStatus(int32_t code) {
  // Zero and every positive layer code count as success, so 3 prints "3 (success)". Only negative
  // codes are translated to a driver status for their name, while the number printed stays the
  // layer's.
  if (code >= 0) return std::to_string(code) + " (success)";
  return std::to_string(code) + " (" + driverStatusName(vorlan_driver::nKIVAPAL000::fromKalStatus(code)) + ")";
}

// The value as published, in words.
std::string describeValue(const kalsim::RegisteredProperty& property) {
  // The value is taken as raw bytes of the registered size, so it needs no terminator and zero
  // bytes inside it survive into the string.
  const char* bytes = static_cast<const char*>(property.value);
  return PropertyText::describe(property.name, std::string(bytes, static_cast<size_t>(property.size)));
}

// The names a dispatcher publishes.
template <typename Dispatcher>
std::vector<std::string> publishedNames(Dispatcher& dispatcher) {
  // The slot width comes from the dispatcher's own type, so buffer size and stepping follow each
  // kind of dispatcher.
  constexpr uint64_t kSlot = Dispatcher::kNameSlotSize;
  const uint64_t count = dispatcher.getNumberOfRegistrations();
  // Room for count slots plus one byte: with no registrations the vector still has an element and
  // data() points at real storage. Zero filling makes a slot that is not written read as an empty
  // name.
  std::vector<char> slots(count * kSlot + 1, '\0');
  nKIVAPALS100::tStatus status;
  dispatcher.getRegistrationNames(slots.data(), status);
  std::vector<std::string> names;
  for (uint64_t i = 0; i < count; ++i) {
    const char* slot = slots.data() + i * kSlot;
    // The length is bounded by the slot, so a name that fills its slot with no terminator does not
    // run on into the next one.
    names.emplace_back(slot, strnlen(slot, kSlot));
  }
  return names;
}

// A request's line: what came back when the layer and the request's own
// status say it was served, both statuses in words when not.
void requestStep(Verdict& verdict, const std::string& what, int32_t result, int32_t recordStatus, uint32_t bytes,
                 const std::string& answer) {
  // Both answers are needed. The callers zero their output records, so a request the layer refused
  // can leave a record status of 0, which alone would look like success.
  const bool served = result >= 0 && recordStatus >= 0;
  const std::string detail =
      served ? what + ": " + answer + " (" + std::to_string(bytes) + " bytes back)"
             : what + ": layer " + describeLayerStatus(result) + ", status " + describeDriverStatus(recordStatus);
  verdict.step("request", served, detail);
}

void printUsage() {
  std::printf(
      "usage: vorlan_run [--debug]\n"
      "Loads the driver over the stand-in kernel layer, adds the simulated board, opens a session, reads\n"
      "the setup level and the bridge signature through requests, then removes the board and unloads.\n"
      "  --debug   also print the driver's debug lines (to standard error) as they are written\n");
}

}  // namespace

// Exit codes: 0 for --help, 2 for an unknown argument, otherwise whatever the verdict's finish
// returns.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--debug") == 0) {
      // Arguments are handled before the driver is loaded, so the echo is already on when load
      // writes its first line.
      kalsim::setEcho(true);
    } else {
      printUsage();
      // The first argument other than --debug ends the program here, before anything is loaded.
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }

  kalsim::tHostHarness host;
  // The board's register window is handed to the host below, so the board has to stay alive until
  // the device is removed; as a local of main it does.
  simboard::QuillBoard board;
  Verdict verdict;
  std::printf("vorlan_driver end to end, over the stand-in kernel layer and a simulated board\n");

  const int32_t loaded = host.load();
  // step hands back whether the step passed. With no loaded driver there is nothing to add or
  // remove, so the run ends here without the later steps.
  if (!verdict.step("load", loaded >= 0,
                    "entry returned " + describeLayerStatus(loaded) + ", driver \"" + host.record().name + "\"")) {
    return verdict.finish("");
  }

  const int32_t added = host.addSimulatedBoard(board.bar0(), simboard::SimBoard::kBar0Size);
  // The word is turned back into a base class pointer first and then cast down, so the compiler
  // can adjust the address if the base is not at the start of QuillDevice. A direct
  // reinterpret_cast would skip that. The word is read only after a successful add.
  const auto* device = added >= 0 ? static_cast<const vorlan_driver::QuillDevice*>(
                                        reinterpret_cast<vorlan_driver::nKIVAPAL000::tDevice*>(host.deviceWord()))
                                  : nullptr;
  if (device == nullptr) {
    verdict.step("add device", false, "returned " + describeLayerStatus(added));
  } else {
    // A look inside, for the reader: the layer itself cannot see the level.
    const auto& tracker = device->getSetupTracker();
    const int64_t setupCode = tracker.getSetupStatus().getCode();
    const uint32_t reached = tracker.getCurrentLevel();
    std::string detail = "setup level " + std::to_string(reached) + " of " + std::to_string(tracker.getTargetLevel());
    // Start-up stops at the first level whose subsystem is not built yet;
    // that is the expected end of a healthy start until every level is.
    const char* missing = vorlan_driver::QuillHelper::missingSubsystemOf(reached + 1);
    // Both halves are required: the status must say that a subsystem is not built and the helper
    // must name one, since that name is put into the text below.
    const bool stoppedAtUnbuilt =
        setupCode == vorlan_driver::QuillHelper::kSubsystemNotBuilt && missing != nullptr;
    if (stoppedAtUnbuilt) {
      detail += "; stops before level " + std::to_string(reached + 1) + ": " + missing + " is not built";
    } else if (setupCode != 0) {
      detail += "; setup status " + describeDriverStatus(setupCode);
    }
    // Two outcomes pass: the expected stop, or the full target with status 0. A status of 0 at
    // level 3 of a target of 5 fails.
    verdict.step("add device", stoppedAtUnbuilt || (reached == tracker.getTargetLevel() && setupCode == 0), detail);

    std::vector<std::string> interfaces;
    for (const auto& interface : kalsim::registeredInterfaces()) interfaces.push_back("\"" + interface.name + "\"");
    Verdict::printWrapped("interfaces", interfaces);
    std::vector<std::string> properties;
    for (const auto& property : kalsim::registeredProperties()) {
      properties.push_back(property.name + " " + describeValue(property));
    }
    Verdict::printWrapped("properties", properties);
    vorlan_driver::QuillHelper* owner = device->getHardwareOwner();
    // Without a hardware owner there are no dispatchers to ask, so the three lists are left out
    // and no step fails for it.
    if (owner != nullptr) {
      Verdict::printWrapped("register maps", publishedNames(owner->getRegisterDispatcher()));
      Verdict::printWrapped("device windows", publishedNames(owner->getDeviceWindowDispatcher()));
      Verdict::printWrapped("storage maps", publishedNames(owner->getStorageMapDispatcher()));
    }
  }

  if (device != nullptr) {
    void* session = nullptr;
    const int32_t opened = host.open(vorlan_driver::requests::kMainInterface, &session);
    // The step is judged by the session pointer, as the requests below need it; the layer's code
    // only appears in the text.
    if (verdict.step("open", session != nullptr, "a session on \"smu_vorlan\": " + describeLayerStatus(opened))) {
      // Two requests through the envelope, laid out as the driver's own records.
      namespace records = vorlan_driver::requests;
      records::vorlan_getSetupLevel::In levelIn{};
      records::vorlan_getSetupLevel::Out levelOut{};
      uint32_t bytesReturned = 0;
      const int32_t levelResult = host.request(session, records::vorlan_getSetupLevel::kCode, &levelIn,
                                               sizeof levelIn, &levelOut, sizeof levelOut, &bytesReturned);
      requestStep(verdict, "vorlan_getSetupLevel", levelResult, levelOut.status, bytesReturned,
                  "setup level " + std::to_string(levelOut.setupLevel));

      const std::string tarn = "Tarn_Ver23.3.0f121";
      records::arm_read::In readIn{};
      records::arm_read::Out readOut{};
      readIn.namePointer = reinterpret_cast<uintptr_t>(tarn.data());
      // The record carries the address and length of the text, 18 characters here without the
      // terminator, so the string must live until the request returns.
      readIn.nameLength = tarn.size();
      readIn.registerId = 0xC0000000u;  // register 0x0, whole, from its read side
      // Cleared again so that a request that leaves the count alone does not show the one from the
      // request before.
      bytesReturned = 0;
      const int32_t readResult = host.request(session, records::arm_read::kCode, &readIn, sizeof readIn, &readOut,
                                              sizeof readOut, &bytesReturned);
      requestStep(verdict, "arm_read \"" + tarn + "\" " + PropertyText::asHex(readIn.registerId), readResult, readOut.status,
                  bytesReturned, "bridge signature " + PropertyText::asHex(readOut.value));
      // The session is closed after its last request and before the device under it is removed.
      host.close(session);
      verdict.step("close", true, "the session");
    }
  }

  // Keyed to the add's result and not to the device pointer, so a board that was added is removed
  // even if its device word was zero.
  if (added >= 0) {
    host.removeDevice();
    host.deleteDevice();
    // Counted only after both removal and deletion, so whatever is still registered was left
    // behind by them.
    const size_t interfacesLeft = kalsim::registeredInterfaces().size();
    const size_t propertiesLeft = kalsim::registeredProperties().size();
    verdict.step("remove", interfacesLeft == 0 && propertiesLeft == 0,
                 std::to_string(interfacesLeft) + " interfaces and " + std::to_string(propertiesLeft) +
                     " properties left registered");
  }
  host.unload();
  // Taken after unload, when the driver has had its last chance to release things. The three kinds
  // are added up: one mutex and two mappings give 3 and fail the step.
  const uint64_t leftOver = kalsim::liveMutexes() + kalsim::liveSpinLocks() + kalsim::liveKernelMappings();
  verdict.step("unload", leftOver == 0,
               std::to_string(leftOver) + " kernel mutexes, spinlocks and mappings left over");

  // Counted last, so lines written during removal and unload are included.
  const size_t debugLines = kalsim::printedLines().size();
  std::printf("the driver wrote %zu debug line%s (tools/run.sh --debug shows them)\n", debugLines,
              debugLines == 1 ? "" : "s");
  // The recorded steps decide the exit code; a failure after load does not cut the run short but
  // is still counted here.
  return verdict.finish("the driver loaded, set up the board, answered its requests and unloaded cleanly");
}
