// User and kernel memory share one address space here; copies consult the
// registry of "bad" user ranges so tests can make any copy fail.
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"
#include "kal/src/kalState.h"

namespace kalsim {
namespace {
struct BadRange {
  uintptr_t start;
  uint64_t size;
  int32_t code;
  bool writesOnly;
};
std::mutex gMutex;
std::vector<BadRange> gBad;
uint64_t gCopies = 0;
uint32_t gFailNth = 0;
int32_t gFailCode = 0;
// When set, the only user memory there is: like a kernel, copies from any
// other address fail instead of touching it.
uintptr_t gUserStart = 0;
uint64_t gUserSize = 0;
// Read by every copying thread without the lock: armed only while none copies.
std::atomic<bool> gHooked{false};
std::function<void(UserCopy, const void*, uint64_t)> gHook;

int32_t codeLocked(const void* user, uint64_t size, bool write) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(user);
  if (size != 0 && start == 0) return kUserCopyFault;
  if (gUserSize != 0 && size != 0 && (start < gUserStart || start - gUserStart > gUserSize ||
                                      size > gUserSize - (start - gUserStart))) {
    return kUserCopyFault;
  }
  for (const BadRange& bad : gBad) {
    if (bad.writesOnly && !write) continue;
    if (start < bad.start + bad.size && bad.start < start + size) return bad.code;
  }
  return 0;
}

int32_t check(const void* user, uint64_t size, bool write) {
  std::lock_guard<std::mutex> lock(gMutex);
  ++gCopies;
  if (gFailNth != 0 && --gFailNth == 0) return gFailCode;
  return codeLocked(user, size, write);
}
}  // namespace

void markUserRangeBad(const void* start, uint64_t size, int32_t code) {
  std::lock_guard<std::mutex> lock(gMutex);
  gBad.push_back({reinterpret_cast<uintptr_t>(start), size, code, false});
}
void markUserRangeReadOnly(const void* start, uint64_t size, int32_t code) {
  std::lock_guard<std::mutex> lock(gMutex);
  gBad.push_back({reinterpret_cast<uintptr_t>(start), size, code, true});
}
void clearBadUserRanges() {
  std::lock_guard<std::mutex> lock(gMutex);
  gBad.clear();
}
void confineUserMemoryTo(const void* start, uint64_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  gUserStart = reinterpret_cast<uintptr_t>(start);
  gUserSize = size;
}
void failUserCopy(uint32_t nth, int32_t code) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFailNth = nth;
  gFailCode = code;
}
void setUserCopyHook(std::function<void(UserCopy, const void*, uint64_t)> hook) {
  gHooked = false;
  gHook = std::move(hook);
  gHooked = static_cast<bool>(gHook);
}
uint64_t userCopies() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCopies;
}

namespace detail {
int32_t userRangeCode(const void* start, uint64_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  return codeLocked(start, size, false);
}

void runUserCopyHook(UserCopy direction, const void* user, uint64_t size) {
  if (gHooked.load()) gHook(direction, user, size);
}

void resetUserCopy() {
  setUserCopyHook(nullptr);
  std::lock_guard<std::mutex> lock(gMutex);
  gBad.clear();
  gCopies = 0;
  gFailNth = 0;
  gUserStart = 0;
  gUserSize = 0;
}
}  // namespace detail
}  // namespace kalsim

extern "C" {

int32_t nKIVKAL100_replicateInboundIOControlBuffer(void* kernelDestination, const void* userSource, uint64_t size) {
  const int32_t code = kalsim::check(userSource, size, false);
  // A kernel's copy zeroes what it could not read: a failed copy leaves
  // zeros here too, never what the buffer held before.
  if (size != 0) {
    if (code == 0) {
      std::memcpy(kernelDestination, userSource, size);
    } else {
      std::memset(kernelDestination, 0, size);
    }
  }
  kalsim::detail::runUserCopyHook(kalsim::UserCopy::kIn, userSource, size);
  return code;
}

int32_t nKIVKAL100_replicateOutboundIOControlBuffer(void* userDestination, const void* kernelSource, uint64_t size) {
  const int32_t code = kalsim::check(userDestination, size, true);
  if (code == 0 && size != 0) std::memcpy(userDestination, kernelSource, size);
  kalsim::detail::runUserCopyHook(kalsim::UserCopy::kOut, userDestination, size);
  return code;
}

// The words are copies like the others: counted, failed, hooked alike.
int32_t nKIVKAL100_replicateInboundIOControlWord32(uint32_t* kernelDestination, const void* userSource) {
  return nKIVKAL100_replicateInboundIOControlBuffer(kernelDestination, userSource, sizeof(*kernelDestination));
}

int32_t nKIVKAL100_replicateInboundIOControlWord64(uint64_t* kernelDestination, const void* userSource) {
  return nKIVKAL100_replicateInboundIOControlBuffer(kernelDestination, userSource, sizeof(*kernelDestination));
}

int32_t nKIVKAL100_replicateOutboundIOControlWord32(void* userDestination, uint32_t value) {
  return nKIVKAL100_replicateOutboundIOControlBuffer(userDestination, &value, sizeof(value));
}

int32_t nKIVKAL100_replicateOutboundIOControlWord64(void* userDestination, uint64_t value) {
  return nKIVKAL100_replicateOutboundIOControlBuffer(userDestination, &value, sizeof(value));
}

}  // extern "C"
