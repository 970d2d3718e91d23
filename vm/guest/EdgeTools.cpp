/*
 * Wraps single requests on a caller's session, and adds helpers for time, log messages and
 * unmapped addresses. Streaming goes in one order: reserve the channels, add a transfer, then
 * start it by name through onChannel. keepAndRemove runs that order on one session while another
 * holds the board's file, and closes the holder last, after the removal.
 */
#include "vm/guest/EdgeTools.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestLoad.h"

namespace vorlanguest {

namespace {

// The board host's engines, asked to stop or reset, go on for this many
// steps: never, as far as the driver can tell.
constexpr const char* kEnginesNeverStop = "drain 4294967295";

// One round of each request of the load's mix.
void warmUp(const std::string& node) {
  GuestLoad* load = GuestLoad::makeShared();
  GuestSession session(node);
  for (uint32_t round = 0; round < 6 && load != nullptr && session.valid(); ++round) load->sendRound(session, round);
  GuestExchange check("vorlan_checkHardwareState");
  session.send(check);
  // The load is a mapping of its own size, so munmap gives it back, not delete.
  if (load != nullptr) ::munmap(load, sizeof *load);
}

}  // namespace

size_t pageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

long since(EdgeClock::time_point began) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(EdgeClock::now() - began).count());
}

void sleepMs(long ms) { usleep(static_cast<useconds_t>(ms * 1000)); }

std::string complaints(const std::vector<std::string>& messages) {
  std::string found;
  for (const std::string& message : messages) {
    if (isKernelComplaint(message)) found += (found.empty() ? "" : " | ") + message;
  }
  return found;
}

bool hasLine(const std::vector<std::string>& messages, const char* text) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

bool reserve(const GuestSession& on) {
  GuestExchange e("kdut_reserveResources");
  e.put<uint64_t>(0, kStreamChannels);
  return on.send(e).served();
}

tSent addTransfer(const GuestSession& on, uint32_t channel, const void* buffer, uint64_t size, uint32_t repeat) {
  const bool toDevice = channel == kToDevice;
  GuestExchange e(toDevice ? "tarnTools_addTransferToDevice" : "tarnTools_addTransferFromDevice");
  e.put<uint32_t>(0, channel);
  e.put<uint64_t>(8, address(buffer));
  e.put<uint64_t>(16, size);
  // Only the to-device record carries a repeat count; in the other direction the argument is not
  // used.
  if (toDevice) e.put<uint32_t>(24, repeat);
  return on.send(e);
}

tSent onChannel(const GuestSession& on, const char* request, uint32_t channel) {
  GuestExchange e(request);
  e.put<uint32_t>(0, channel);
  return on.send(e);
}

uint32_t levelOf(const std::string& node) {
  GuestSession look(node);
  GuestExchange e("vorlan_getSetupLevel");
  // 0 stands for no session and for a refused request alike, since the record is read only once
  // the request was served.
  return look.valid() && look.send(e).served() ? e.get<uint32_t>(0) : 0;
}

void warmUpEveryBoard() {
  for (const std::string& name : listFolder("/dev/vorlan")) {
    if (name.rfind(kMainInterface, 0) == 0) warmUp("/dev/vorlan/" + name);
  }
}

// Lets the kernel choose a place, then unmaps it and returns the bare address. Nothing holds the
// range afterwards, so a later mmap in the process may land there.
uint8_t* freeRange(size_t size) {
  void* at = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  ::munmap(at, size);
  return static_cast<uint8_t*>(at);
}

// mincore writes one byte for each page, so 16 entries cover at most 16 pages, 65536 bytes where a
// page is 4096. ENOMEM comes as soon as part of the range is unmapped; another error answers
// false.
bool unmappedAt(uint8_t* at, size_t size) {
  unsigned char residency[16];
  return mincore(at, size, residency) != 0 && errno == ENOMEM;
}

std::string keepAndRemove(HostControlLine& control, const std::string& function, const std::string& folder,
                          const std::string& node) {
  constexpr size_t kBytes = 64 * 1024;
  GuestSession holding(node);
  void* buffer = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (!holding.valid() || buffer == MAP_FAILED) {
    if (buffer != MAP_FAILED) ::munmap(buffer, kBytes);
    return "no holding session or buffer";
  }
  const std::string neverStop = control.ask(kEnginesNeverStop);
  GuestSession streaming(node);
  // The chain stops at the first step that fails, so a start is sent only for a reserved channel
  // with a transfer listed.
  const bool started = streaming.valid() && reserve(streaming) &&
                       addTransfer(streaming, kFromDevice, buffer, kBytes, 1000).served() &&
                       onChannel(streaming, "tarnTools_startDMA", kFromDevice).served();
  const int closedStreaming = streaming.close();
  // The process lets go of its buffer; the pins keep its pages.
  ::munmap(buffer, kBytes);
  const bool removed = writeText(function + "/remove", "1");
  const bool gone = waitFor(folder, 5000, false);
  const int closed = holding.close();
  // Judged only here, so that a failed step does not leave the holding session open.
  if (neverStop != "ok" || !started || closedStreaming != 0 || !removed || !gone || closed != 0) {
    return "host: " + neverStop + "; engine " + (started ? "started" : "NOT STARTED") + ", closed " +
           std::to_string(closedStreaming) + "; removed " + (removed ? "yes" : "no") + (gone ? "" : ", NOT GONE") +
           ", holding closed " + std::to_string(closed);
  }
  return std::string();
}

}  // namespace vorlanguest
