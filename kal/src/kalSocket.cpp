// Kernel sockets: buffers and ports are counted so a test sees every one
// the driver leaks; a send takes over its buffer only when it succeeds. A
// port opens only on a port id the calling process listens on, and what is
// sent is kept as a listener reads it, with its netlink type.
#include <linux/netlink.h>

#include <cstring>
#include <mutex>
#include <set>

#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"
#include "kal/src/kalPciState.h"
#include "kal/src/kalState.h"

namespace kalsim {
namespace {
std::mutex gMutex;
std::atomic<uint32_t> gFailBufferNth{0};
std::atomic<uint32_t> gFailSendNth{0};
int32_t gSendCode = -51202;
// The two sets own their records, and membership is what makes a handle valid: the calls below
// look a pointer up before they cast or delete it.
std::set<void*> gBuffers;
std::set<void*> gPorts;
std::set<uint32_t> gListening;
std::vector<SocketMessage> gMessages;

struct Buffer {
  uint32_t size;
};

struct Port {
  uint32_t port;
};

static_assert(kSocketTypeBase == NLMSG_MIN_TYPE, "the driver's types go out above netlink's control messages");
}  // namespace

void listenOn(uint32_t port) {
  // The stand-in's record of a test's socket, not the driver's memory.
  HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(gMutex);
  // Port 0 is never entered, so opening it fails as for an id without a listener.
  if (port != 0) gListening.insert(port);
}

uint64_t liveSocketPorts() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gPorts.size();
}

void failSocketBufferCreation(uint32_t nth) { gFailBufferNth = nth; }

// Count and code change together under the lock that a send holds while it reads them, so a
// failing send returns the code set with its count.
void failSocketSend(uint32_t nth, int32_t code) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFailSendNth = nth;
  gSendCode = code;
}

std::vector<SocketMessage> socketMessages() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMessages;
}

// A sent buffer has left the set, so this counts those neither sent nor released.
uint64_t liveSocketBuffers() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gBuffers.size();
}

namespace detail {
// Frees the records still held, so a handle from before the reset must not be used after it.
void resetSockets() {
  std::lock_guard<std::mutex> lock(gMutex);
  gFailBufferNth = 0;
  gFailSendNth = 0;
  gSendCode = -51202;
  for (void* buffer : gBuffers) delete static_cast<Buffer*>(buffer);
  gBuffers.clear();
  for (void* port : gPorts) delete static_cast<Port*>(port);
  gPorts.clear();
  gListening.clear();
  gMessages.clear();
}
}  // namespace detail
}  // namespace kalsim

extern "C" {

int32_t nKIVKAL250_openKernelSocketPort(uint32_t port, void** handle) {
  kalsim::HostAllocations hostAllocations;
  if (handle == nullptr) return -51009;
  *handle = nullptr;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  if (kalsim::gListening.count(port) == 0) return -51009;
  void* opened = new kalsim::Port{port};
  kalsim::gPorts.insert(opened);
  *handle = opened;
  return 0;
}

void nKIVKAL250_closeKernelSocketPort(void* handle) {
  kalsim::HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  // erase returns 0 for a null or unknown handle, and then nothing is freed.
  if (kalsim::gPorts.erase(handle) != 0) delete static_cast<kalsim::Port*>(handle);
}

// The record holds just the size, which limits the later send; the message bytes go straight into
// gMessages.
void* nKIVKAL250_createKernelSocketBuffer(uint32_t size) {
  kalsim::HostAllocations hostAllocations;
  if (kalsim::detail::countDown(kalsim::gFailBufferNth)) return nullptr;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  void* buffer = new kalsim::Buffer{size};
  kalsim::gBuffers.insert(buffer);
  return buffer;
}

int32_t nKIVKAL250_kernelSocketSend(void* buffer, void* port, uint32_t type, const void* message, uint32_t size) {
  kalsim::HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  if (kalsim::gBuffers.count(buffer) == 0 || kalsim::gPorts.count(port) == 0) return -51009;
  // The base is added below and a netlink type has 16 bits: with the base at 16, the highest type
  // let through is 65519, sent as 65535.
  if (type > UINT16_MAX - kalsim::kSocketTypeBase) return -51009;
  // Counted after the handle and type checks, so a call they refuse does not use up the knob, but
  // before the size check. The buffer stays the caller's, to send again or release.
  if (kalsim::detail::countDown(kalsim::gFailSendNth)) return kalsim::gSendCode;
  kalsim::Buffer* record = static_cast<kalsim::Buffer*>(buffer);
  // Both limits hold: a buffer made for 32 bytes refuses 40, and one made for 64 still refuses 49.
  // A null message is refused even with size 0.
  if (message == nullptr || size > record->size || size > 48) return -51009;
  kalsim::SocketMessage sent{static_cast<kalsim::Port*>(port)->port, kalsim::kSocketTypeBase + type, {}};
  std::memcpy(sent.bytes.data(), message, size);
  kalsim::gMessages.push_back(sent);
  // Leaves the set before the delete, so the set never holds a freed pointer.
  kalsim::gBuffers.erase(buffer);
  delete record;
  return 0;
}

void nKIVKAL250_releaseKernelSocketBuffer(void* buffer) {
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  if (kalsim::gBuffers.erase(buffer) != 0) delete static_cast<kalsim::Buffer*>(buffer);
}

}  // extern "C"
