// The routing requests: each passes the gate, holds the calling session's
// routing session, describes the caller's buffers and forwards to it. A
// session whose cleanup already released its routing session is answered
// -52020, as one whose resources were withdrawn.
#include "device/KernelSession.h"
#include "device/QuillDevice.h"
#include "device/RoutingSessionHold.h"
#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/memory/tUserBuffer.h"
#include "platform/status/statusCodes.h"
#include "requests/RequestRecords.h"
#include "requests/tRequestGate.h"
#include "routing/RoutingSession.h"

namespace vorlan_driver {

namespace {

using nKIVAPAL000::tEventDescriptor;
using nKIVAPAL000::tUserBuffer;
using kivark::APALUserBufferWrapper;

// The calling session past the gate; null when the gate refused.
meridansharedsource::KernelSession* sessionPast(const requests::tRequestGate& gate,
                                                const tEventDescriptor& descriptor) {
  // After a refusal the descriptor's session is not even read, and the hold is built from null.
  return gate.passed() ? static_cast<meridansharedsource::KernelSession*>(descriptor.getSession()) : nullptr;
}

// The held routing session; null (with -52020 when nothing else failed)
// when there is none.
kivark::KernelRoutingSession* routingOf(const meridansharedsource::RoutingSessionHold& held,
                                        nKIVAPALS100::tStatus& status) {
  // The code is set only over a status without an error, so a request the gate refused keeps the
  // gate's own error.
  if (held.get() == nullptr && status.isNotFatal()) vorlanSetCode(status, statusCodes::kResourceNotAvailable);
  return held.get();
}

// A zero-filled kernel copy of `count` records of user memory; null with the
// status failed, or for a count of 0.
template <typename T>
T* copyIn(const tEventDescriptor& descriptor, uint64_t pointer, uint32_t count, nKIVAPALS100::tStatus& status) {
  // A count of 0 is no error: the caller goes on with a null pointer and a count of 0.
  if (count == 0 || status.isFatal()) return nullptr;
  // The trailing parentheses zero the array, so that a read that stops short leaves zeros and not
  // old kernel memory.
  T* items = kivNew(status) T[count]();
  if (items == nullptr) return nullptr;
  // The count is widened before the multiplication: 0x40000000 four-byte items are 0x100000000
  // bytes, which 32 bits would cut to 0.
  tUserBuffer user(&descriptor, pointer, uint64_t(count) * sizeof(T));
  // A failed read still returns the array, with the error in the status, so the caller must free
  // it in either case.
  APALUserBufferWrapper(&user).readFromBuffer(0, items, uint64_t(count) * sizeof(T), status);
  return items;
}

}  // namespace

// The hold, made after the gate and gone before it, keeps the routing
// session alive for the whole request, whatever the session's other
// requests do meanwhile.
#define VORLAN_ROUTING_GATE(request)                                                       \
  requests::tRequestGate gate(*this, descriptor, requests::request::kSetupLevel, status); \
  const meridansharedsource::RoutingSessionHold held(sessionPast(gate, descriptor));     \
  kivark::KernelRoutingSession* routing = routingOf(held, status)

void QuillDevice::routing_queryVersion(const tEventDescriptor& descriptor, uint32_t* version,
                                       nKIVAPALS100::tStatus& status) {
  // The macro declares gate, held and routing in this scope and picks up descriptor and status by
  // name, so a request method must use those parameter names and can expand it only once per
  // scope.
  VORLAN_ROUTING_GATE(routing_queryVersion);
  // On a refusal *version is left untouched, so it means something only with a good status.
  if (routing != nullptr) *version = routing->queryVersion();
}

// Copies both input arrays into the kernel, so the calculation works on memory that user mode
// cannot change meanwhile, while the routes go out through a wrapper over the caller's own buffer.
// It returns 0 when it stops early, so the status has to be read first.
uint32_t QuillDevice::routing_calculateRoute(const tEventDescriptor& descriptor, uint64_t owner, uint64_t seedsPointer,
                                             uint32_t seedCount, uint64_t destinationsPointer,
                                             uint32_t destinationCount, uint32_t flags, uint64_t routesPointer,
                                             uint32_t routeCapacity, uint32_t* routeCount,
                                             nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_calculateRoute);
  // The counts size the kernel copies below: they meet the topography's
  // bound first.
  if (routing == nullptr || !routing->admitsCalculation(seedCount, destinationCount, status)) return 0;
  auto* seeds = copyIn<kivark::RouteCalculationSeedBase>(descriptor, seedsPointer, seedCount, status);
  // If the seeds could not be copied, the status already holds the error and copyIn returns null
  // at once, without allocating.
  uint32_t* destinations = copyIn<uint32_t>(descriptor, destinationsPointer, destinationCount, status);
  uint32_t unreachable = 0;
  if (status.isNotFatal()) {
    // This only describes the caller's result buffer. With a capacity of 0 it is zero bytes long.
    tUserBuffer results(&descriptor, routesPointer, uint64_t(routeCapacity) * sizeof(kivark::RoutePossibilityBase));
    *routeCount = routeCapacity;
    // *routeCount goes in holding the capacity, which has to match the size of the results buffer
    // above.
    unreachable = routing->calculateRoute(owner, seeds, seedCount, destinations, destinationCount, flags,
                                          APALUserBufferWrapper(&results), *routeCount, status);
  }
  // Both arrays are freed outside the status test, so a failed copy does not leak them. Deleting
  // null, after a count of 0 or a failed allocation, does nothing.
  delete[] seeds;
  delete[] destinations;
  return unreachable;
}

void QuillDevice::routing_destroyRoute(const tEventDescriptor& descriptor, uint32_t routeId,
                                       nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_destroyRoute);
  // destroyRoute takes no status, so the caller learns only of errors from the gate or the missing
  // routing session. Unreserving and unprogramming a route work the same way.
  if (routing != nullptr) routing->destroyRoute(routeId);
}

void QuillDevice::routing_reserveRoute(const tEventDescriptor& descriptor, uint32_t routeId,
                                       uint64_t conflictsPointer, uint32_t conflictCapacity,
                                       uint32_t* conflictCount, nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_reserveRoute);
  if (routing == nullptr) return;
  // Capacity and size are set from the same argument, and only once the routing session is held;
  // an earlier return leaves *conflictCount as the caller passed it.
  tUserBuffer conflicts(&descriptor, conflictsPointer, uint64_t(conflictCapacity) * sizeof(kivark::RouteConflict));
  *conflictCount = conflictCapacity;
  routing->reserveRoute(routeId, APALUserBufferWrapper(&conflicts), *conflictCount, status);
}

void QuillDevice::routing_programRoute(const tEventDescriptor& descriptor, uint32_t routeId,
                                       nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_programRoute);
  // Unlike unprogramRoute, this gets the status, so a failure while programming can reach the
  // caller.
  if (routing != nullptr) routing->programRoute(routeId, status);
}

void QuillDevice::routing_unreserveRoute(const tEventDescriptor& descriptor, uint32_t routeId,
                                         nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_unreserveRoute);
  if (routing != nullptr) routing->unreserveRoute(routeId);
}

void QuillDevice::routing_unprogramRoute(const tEventDescriptor& descriptor, uint32_t routeId,
                                         nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_unprogramRoute);
  if (routing != nullptr) routing->unprogramRoute(routeId);
}

void QuillDevice::routing_getRouteTerminalPath(const tEventDescriptor& descriptor, uint32_t routeId,
                                               uint64_t terminalsPointer, uint32_t terminalCapacity,
                                               uint32_t* terminalCount, nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_getRouteTerminalPath);
  if (routing == nullptr) return;
  // The capacity counts terminals, not bytes: a capacity of 8 describes a buffer of 32 bytes.
  tUserBuffer path(&descriptor, terminalsPointer, uint64_t(terminalCapacity) * sizeof(uint32_t));
  *terminalCount = terminalCapacity;
  routing->getRouteTerminalPath(routeId, APALUserBufferWrapper(&path), *terminalCount, status);
}

void QuillDevice::routing_getTopographyName(const tEventDescriptor& descriptor, uint64_t nameBuffer,
                                            uint32_t bufferSize, nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_getTopographyName);
  if (routing == nullptr) return;
  // Here the size is already in bytes and is used unscaled, and no length is handed back.
  tUserBuffer name(&descriptor, nameBuffer, bufferSize);
  routing->getTopographyName(APALUserBufferWrapper(&name), status);
}

void QuillDevice::routing_resetTerminal(const tEventDescriptor& descriptor, uint32_t terminalId, uint32_t mode,
                                        nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_resetTerminal);
  // Terminal and mode are passed on unchecked, so judging them is left to the routing session.
  if (routing != nullptr) routing->resetTerminal(terminalId, mode, status);
}

uint32_t QuillDevice::routing_calculateResetTerminal(const tEventDescriptor& descriptor, uint64_t owner,
                                                     uint32_t terminalId, uint32_t mode,
                                                     nKIVAPALS100::tStatus& status) {
  VORLAN_ROUTING_GATE(routing_calculateResetTerminal);
  // A request that gets no routing session returns 0 with the error in the status.
  return routing != nullptr ? routing->calculateResetTerminal(owner, terminalId, mode, status) : 0;
}

#undef VORLAN_ROUTING_GATE

}  // namespace vorlan_driver
