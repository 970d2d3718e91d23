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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/driver/tNotifierCreationRecord.h"
#include "tools/run/Verdict.h"
#include "vm/guest/FamilySteps.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestNetlink.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;

constexpr int32_t kSetupStopped = -52010;

// One request: served (or answering `expected`), its values printed.
bool request(Verdict& verdict, UserMemory& memory, const GuestSession& on, const char* name,
             void (*fill)(UserMemory&, RequestRecords&),
             std::string (*took)(UserMemory&, const RequestRecords&) = nullptr, int32_t expected = 0) {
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
  // vm/image/init waited for the board's add; started by hand, it may run.
  const bool added = waitForBoard(kBoardAddMilliseconds);
  const std::string mainNode = nodeOf(kMainInterface);
  const std::string coolingNode = nodeOf(kCoolingInterface);
  if (!verdict.step("nodes", added && !mainNode.empty() && !coolingNode.empty(),
                    std::string("board0 ") + boardStateName(boardState()) + ", " + mainNode + " " + coolingNode)) {
    return verdict.finish("");
  }
  if (!stepAtTopLevel(verdict, mainNode)) return verdict.finish("");
  GuestNetlink socket;
  memory.notifier.port = socket.port();
  FamilySteps::forThisBoard(memory);
  {
    GuestSession main(mainNode);
    GuestSession cooling(coolingNode);
    verdict.step("open", main.valid() && cooling.valid(), "a session on each interface");
    if (main.valid() && cooling.valid()) {
      for (const Step* each = FamilySteps::begin(); each != FamilySteps::end(); ++each) {
        const Step& step = *each;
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
    for (uint32_t level : {testsupport::kResetLevel, 20u}) {
      GuestSession resetting(mainNode);
      if (!verdict.step("open", resetting.valid(), "a session for the reset to " + std::to_string(level))) continue;
      memory.resetLevel = level;
      request(verdict, memory, resetting, "kdut_reset", testsupport::resetToLevel, nullptr,
              level == testsupport::kResetLevel ? kSetupStopped : 0);
    }
    GuestSession after(mainNode);
    if (verdict.step("open", after.valid(), "a session after the resets")) {
      request(verdict, memory, after, "vorlan_getSetupLevel", testsupport::noInput);
      request(verdict, memory, after, "routing_queryVersion", testsupport::noInput);
    }
    verdict.step("close", after.close() == 0 && cooling.close() == 0 && main.close() == 0, "every session");
  }
  // The routing notifier's session closed: its close message came.
  const int messages = socket.receive(2000);
  verdict.step("notifier", messages >= 1, std::to_string(messages) + " message(s) on the kernel socket");
  WorkCount::report(verdict.passed(), "steps");
  return verdict.finish("every request family answered through ioctl in the guest's kernel");
}
