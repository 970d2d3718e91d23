// PCI side of the stand-in: simulated functions with a configuration space,
// bridges for the bus enumeration, MSI, DMA masks, interrupt reservation,
// deferred calls and kernel mappings of physical ranges.
//
// Deferred calls are queued, never run inside scheduleDPC: a real layer runs
// them after the interrupt routine has returned, and running them inline
// would nest them inside whatever lock the routine holds.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"
#include "kal/src/kalPciState.h"
#include "kal/src/kalState.h"

namespace kalsim {

// Reaches the private state of a function from the layer's entry points.
struct PciAccess {
  static PciFunction* fromHandle(void* handle) { return static_cast<PciFunction*>(handle); }
  static PciFunction* fromRecord(void* record) {
    // The constructor of PciFunction stores its own address as functionHandle, and this cast turns
    // it back. A record is therefore usable only while its function exists.
    return fromHandle(reinterpret_cast<void*>(static_cast<vorlan_driver::nKIVAPAL000::tKalPCIRecord*>(record)->functionHandle));
  }
  static bool& failReads(PciFunction& f) { return f.failReads_; }
  static bool& failWrites(PciFunction& f) { return f.failWrites_; }
  static uint32_t& configWrites(PciFunction& f) { return f.configWrites_; }
  static std::array<uint8_t, 256>& config(PciFunction& f) { return f.config_; }
  static PciFunctionSetup& setup(PciFunction& f) { return f.setup_; }
  static bool refuse64(PciFunction& f) { return f.refuse64_; }
  static bool refuse32(PciFunction& f) { return f.refuse32_; }
  // Refused masks join the list too, while mask_ keeps the last one that was accepted.
  static void recordMask(PciFunction& f, uint64_t mask, bool accepted) {
    f.masks_.push_back(mask);
    if (accepted) f.mask_ = mask;
  }
  static uint32_t& msiRequests(PciFunction& f) { return f.msiRequests_; }
};

namespace {

constexpr int32_t kConfigFailure = -51202;
constexpr uint8_t kStatusRegister = 0x06;
constexpr uint16_t kStatusCapabilityList = 1u << 4;
constexpr uint8_t kCapabilityPointer = 0x34;
constexpr uint8_t kPowerManagementID = 0x01;
constexpr uint8_t kExpressID = 0x10;

// Guards the lists, queue and plain counters below, and is the mutex both condition variables wait
// with. It is not recursive and is released before an interrupt routine, a deferred call or a
// bridge callback runs, since those may call back into functions that take it.
std::mutex gPciMutex;
// Held by pointer so that a function keeps its address when the vector grows; handles, records and
// the references from addPciFunction depend on that.
std::vector<std::unique_ptr<PciFunction>> gFunctions;
std::vector<PciBridge> gBridges;
uint32_t gEnumerations = 0;

// The pair pointer is the reservation's identity, matched on relinquish and before each call;
// callback is a copy taken at reservation, and it is the copy that gets called. Several
// reservations may share one interrupt number.
struct Reservation {
  uint32_t interrupt;
  const nKIVKAL_tInterruptCallback* pair;
  nKIVKAL_tInterruptCallback callback;
  std::string component;
  uint32_t flags;
};
std::vector<Reservation> gReservations;
// When nonzero, nKIVKAL1400_reserveInterrupt returns this code before it looks at its arguments.
int32_t gReserveResult = 0;
uint32_t gRelinquishCalls = 0;
thread_local bool tInInterrupt = false;

// The two flags are independent: a call scheduled while its routine runs is both queued and
// running, and gets another turn once the routine returns.
struct Dpc {
  void (*routine)(void*);
  void* argument;
  bool queued;
  bool running;
};
// Deferred calls never run concurrently with themselves: a runner skips a
// call that is running elsewhere (that runner picks it up again), and
// destroyDPC waits until a running one has returned.
std::condition_variable gDpcIdle;
// A line's routines run one after another, and one line's raise at a time;
// relinquish waits for its own routine while it runs.
std::mutex gInterruptLine;
// Pairs whose routine is executing now, entered and removed under gPciMutex around the call.
std::vector<const nKIVKAL_tInterruptCallback*> gRunningHandlers;
std::condition_variable gHandlerIdle;
std::deque<Dpc*> gDpcQueue;
std::atomic<uint64_t> gLiveDpcs{0};

// Atomic because nKIVKAL230_mapPhysicalToKernel counts it down before taking gPciMutex.
std::atomic<uint32_t> gFailMappingNth{0};
std::vector<KernelMapping> gMappings;

// Physical ranges that map onto memory someone else owns (a simulated
// board's BAR): mapping them hands out that memory, unmapping frees nothing.
struct PhysicalRange {
  uint64_t physical;
  uint64_t length;
  void* address;
};
std::vector<PhysicalRange> gPhysicalRanges;
// Holds one entry per borrowed mapping, so an address mapped twice is listed twice and each unmap
// takes out one.
std::vector<void*> gBorrowedMappings;

}  // namespace

// Stores the low byte first, as configuration space is little-endian: 0x1234 at offset 2 puts 0x34
// in byte 2 and 0x12 in byte 3. The masks wrap offsets into the 256 bytes.
void PciFunction::setConfigWord(uint32_t offset, uint16_t value) {
  config_[offset & 0xFF] = static_cast<uint8_t>(value);
  config_[(offset + 1) & 0xFF] = static_cast<uint8_t>(value >> 8);
}

// Clears both the status word, which holds the capability-list bit, and the pointer, so a reader
// that checks either one finds no list. The capability bytes themselves stay in place.
void PciFunction::removeCapabilityList() {
  setConfigWord(kStatusRegister, 0);
  config_[kCapabilityPointer] = 0;
}

// Walks to the last capability and links it back to the first. With power management followed by
// Express, the Express entry's next byte changes from 0 to the first offset; a lone entry ends up
// pointing at itself. An absent list stays as it is.
void PciFunction::makeCapabilityListCyclic() {
  uint8_t offset = config_[kCapabilityPointer];
  const uint8_t first = offset;
  // The guard ends the walk when the list is already cyclic and no next byte of 0 turns up.
  for (int guard = 0; offset != 0 && guard < 64; ++guard) {
    const uint8_t next = config_[offset + 1];
    if (next == 0) {
      config_[offset + 1] = first;
      return;
    }
    offset = next;
  }
}

// Fills two views of the same setup: the record handed to the driver and the configuration bytes
// it reads. The capability list is built by hand, each entry being an ID byte followed by the
// offset of the next, with 0 ending the list.
PciFunction::PciFunction(const PciFunctionSetup& setup) : setup_(setup), record_() {
  record_.functionHandle = reinterpret_cast<uint64_t>(this);
  record_.bus = setup.bus;
  record_.device = setup.device;
  record_.function = setup.function;
  record_.vendorID = setup.vendorID;
  record_.deviceID = setup.deviceID;
  record_.subsystemVendorID = setup.subsystemVendorID;
  record_.subsystemID = setup.subsystemID;
  record_.revision = setup.revision;
  record_.hasLineInterrupt = setup.hasLineInterrupt ? 1 : 0;
  record_.interrupt = setup.hasLineInterrupt ? setup.lineInterrupt : 0;
  for (uint32_t i = 0; i < 6; ++i) {
    record_.resources[i].start = setup.resources[i].start;
    record_.resources[i].length = setup.resources[i].length;
    record_.resources[i].flags = setup.resources[i].flags;
  }
  setConfigWord(0x00, setup.vendorID);
  setConfigWord(0x02, setup.deviceID);
  setConfigWord(kStatusRegister, kStatusCapabilityList);
  config_[0x08] = static_cast<uint8_t>(setup.revision);
  setConfigWord(0x2C, setup.subsystemVendorID);
  setConfigWord(0x2E, setup.subsystemID);
  config_[kCapabilityPointer] = kFirstCapabilityOffset;
  config_[kFirstCapabilityOffset] = kPowerManagementID;
  config_[kFirstCapabilityOffset + 1] = setup.pciExpress ? kExpressCapabilityOffset : 0;
  if (setup.pciExpress) {
    config_[kExpressCapabilityOffset] = kExpressID;
    config_[kExpressCapabilityOffset + 1] = 0;
    // Offsets 12 and 18 within the Express capability are the standard places of Link Capabilities
    // and Link Status. One word is stored for each, so of the link capabilities only the low 16
    // bits are kept.
    setConfigWord(kExpressCapabilityOffset + 12, setup.linkCapabilities);
    setConfigWord(kExpressCapabilityOffset + 18, setup.linkStatus);
  }
}

// The returned reference stays valid until resetPciFunctions clears the list.
PciFunction& addPciFunction(const PciFunctionSetup& setup) {
  HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(gPciMutex);
  gFunctions.emplace_back(new PciFunction(setup));
  return *gFunctions.back();
}

void addPciBridge(const PciBridge& bridge) {
  HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(gPciMutex);
  gBridges.push_back(bridge);
}

uint32_t busEnumerations() {
  std::lock_guard<std::mutex> lock(gPciMutex);
  return gEnumerations;
}

void setReserveInterruptResult(int32_t code) {
  std::lock_guard<std::mutex> lock(gPciMutex);
  gReserveResult = code;
}

std::vector<ReservedInterrupt> reservedInterrupts() {
  std::lock_guard<std::mutex> lock(gPciMutex);
  std::vector<ReservedInterrupt> out;
  for (const Reservation& r : gReservations) out.push_back({r.interrupt, r.component, r.flags});
  return out;
}

uint32_t relinquishCalls() {
  std::lock_guard<std::mutex> lock(gPciMutex);
  return gRelinquishCalls;
}

// True only on the thread raiseInterrupt starts, and there only while the line's routines run; the
// deferred calls that follow on the same thread see false.
bool inInterruptContext() { return tInInterrupt; }

uint32_t pendingDPCs() {
  std::lock_guard<std::mutex> lock(gPciMutex);
  return static_cast<uint32_t>(gDpcQueue.size());
}

// Runs queued calls on the calling thread until none is left that it may take, including those
// scheduled meanwhile, and returns how many it ran. A call running on another thread is passed
// over and stays queued for that runner.
uint32_t runPendingDPCs() {
  uint32_t ran = 0;
  for (;;) {
    Dpc* dpc = nullptr;
    {
      std::lock_guard<std::mutex> lock(gPciMutex);
      auto next = std::find_if(gDpcQueue.begin(), gDpcQueue.end(), [](const Dpc* d) { return !d->running; });
      if (next == gDpcQueue.end()) return ran;
      dpc = *next;
      gDpcQueue.erase(next);
      // Cleared before the routine starts, so that a routine which schedules its own call again is
      // queued anew instead of being ignored.
      dpc->queued = false;
      dpc->running = true;
    }
    dpc->routine(dpc->argument);
    {
      std::lock_guard<std::mutex> lock(gPciMutex);
      // The last touch of dpc: once the lock is released, a waiting nKIVKAL100_destroyDPC may
      // delete it. The notification below uses only the shared condition variable.
      dpc->running = false;
    }
    gDpcIdle.notify_all();
    ++ran;
  }
}

uint64_t liveDPCs() { return gLiveDpcs.load(); }

// Returns -1 when nothing is reserved on the line, 1 when at least one routine claimed the
// interrupt and 0 when none did. The call blocks until the routines and the deferred calls run
// after them are done.
int32_t raiseInterrupt(uint32_t interrupt) {
  // The layer's own allocations; the routines run on a thread of their own.
  HostAllocations hostAllocations;
  // The routines on the line when it is raised, in the order they were
  // reserved; each is looked up again just before its turn, so one
  // relinquished meanwhile is not called after its owner was told it is gone.
  std::vector<const nKIVKAL_tInterruptCallback*> line;
  {
    std::lock_guard<std::mutex> lock(gPciMutex);
    for (const Reservation& r : gReservations) {
      if (r.interrupt == interrupt) line.push_back(r.pair);
    }
    if (line.empty()) return -1;
  }
  // Written by the new thread and read after join, which orders the two, so it needs no lock.
  bool claimed = false;
  std::thread run([&] {
    {
      std::lock_guard<std::mutex> serial(gInterruptLine);
      tInInterrupt = true;
      for (const nKIVKAL_tInterruptCallback* pair : line) {
        nKIVKAL_tInterruptCallback callback{nullptr, nullptr};
        {
          std::lock_guard<std::mutex> lock(gPciMutex);
          auto still = std::find_if(gReservations.begin(), gReservations.end(), [&](const Reservation& r) {
            return r.interrupt == interrupt && r.pair == pair;
          });
          // Lookup and entry into gRunningHandlers share one hold of the lock. A relinquish thus
          // comes either before, and the routine is skipped, or after, and it waits for the
          // routine to end.
          if (still == gReservations.end()) continue;
          callback = still->callback;
          // The scope opened in raiseInterrupt covers the calling thread only, as the depth is per
          // thread. This one covers just the list's growth, so allocations made by the routine
          // itself still count as the driver's.
          HostAllocations runningList;
          gRunningHandlers.push_back(pair);
        }
        // A shared line: every routine is asked, each answering whether the
        // interrupt was its own board's.
        claimed = callback.function(callback.context) != 0 || claimed;
        {
          std::lock_guard<std::mutex> lock(gPciMutex);
          gRunningHandlers.erase(std::find(gRunningHandlers.begin(), gRunningHandlers.end(), pair));
        }
        gHandlerIdle.notify_all();
      }
      tInInterrupt = false;
    }
    // Runs after gInterruptLine is released, so a deferred call may raise an interrupt itself
    // without blocking on the line this thread would still hold.
    runPendingDPCs();
  });
  run.join();
  return claimed ? 1 : 0;
}

void failKernelMapping(uint32_t nth) { gFailMappingNth = nth; }

uint64_t liveKernelMappings() {
  std::lock_guard<std::mutex> lock(gPciMutex);
  return gMappings.size();
}

std::vector<KernelMapping> kernelMappings() {
  std::lock_guard<std::mutex> lock(gPciMutex);
  return gMappings;
}

// The memory stays the caller's and must outlive the mappings made from it. Where ranges overlap,
// the first one added that holds the whole request is used.
void mapPhysicalRangeTo(uint64_t physical, uint64_t length, void* address) {
  HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(gPciMutex);
  gPhysicalRanges.push_back({physical, length, address});
}

namespace detail {

// Destroys the functions, so their handles, records and references must no longer be in use.
// gLiveDpcs is left alone, because the objects it counts live on.
void resetPciFunctions() {
  std::lock_guard<std::mutex> lock(gPciMutex);
  gFunctions.clear();
  gBridges.clear();
  gEnumerations = 0;
  gReservations.clear();
  gReserveResult = 0;
  gRelinquishCalls = 0;
  // DPC objects belong to their creators; only the queue is dropped.
  for (Dpc* dpc : gDpcQueue) dpc->queued = false;
  gDpcQueue.clear();
  gFailMappingNth = 0;
  for (const KernelMapping& m : gMappings) {
    // Borrowed addresses point into someone else's memory, possibly into its middle, and must not
    // reach free; the others came from calloc.
    if (std::find(gBorrowedMappings.begin(), gBorrowedMappings.end(), m.address) == gBorrowedMappings.end()) {
      std::free(m.address);
    }
  }
  gMappings.clear();
  gPhysicalRanges.clear();
  gBorrowedMappings.clear();
}

void resetPci() {
  resetPciFunctions();
  resetPublication();
  resetSockets();
  resetUserMemMaps();
}

}  // namespace detail
}  // namespace kalsim

using kalsim::PciAccess;
using kalsim::PciFunction;

extern "C" {

int32_t nKIVKAL1_getDeviceNUMANode(void* pciRecord) {
  return PciAccess::setup(*PciAccess::fromRecord(pciRecord)).numaNode;
}

// On success the record's interrupt is replaced by the MSI vector, so the number to reserve must
// be read from the record after this call. Refused requests are counted too, and leave the record
// unchanged.
int32_t nKIVKAL230_pciRequestMSI(void* pciRecord, uint32_t vectors) {
  PciFunction& function = *PciAccess::fromRecord(pciRecord);
  ++PciAccess::msiRequests(function);
  const kalsim::PciFunctionSetup& setup = PciAccess::setup(function);
  if (!setup.grantMSI || vectors != 1) return -51300;
  static_cast<vorlan_driver::nKIVAPAL000::tKalPCIRecord*>(pciRecord)->interrupt = setup.msiVector;
  return 0;
}

namespace {

// Shared by both read widths. The highest offset is 255 for one byte and 254 for two; on failure
// value is left untouched.
int32_t configRead(void* handle, uint32_t offset, void* value, uint32_t size) {
  PciFunction& function = *PciAccess::fromHandle(handle);
  // Written so that an offset near the top of 32 bits cannot wrap past the check.
  if (PciAccess::failReads(function) || offset > 256 - size) return kalsim::kConfigFailure;
  std::memcpy(value, PciAccess::config(function).data() + offset, size);
  return 0;
}

}  // namespace

int32_t nKIVKAL100_pciConfigRead8(void* pciFunction, uint32_t offset, uint8_t* value) {
  return configRead(pciFunction, offset, value, 1);
}

int32_t nKIVKAL100_pciConfigRead16(void* pciFunction, uint32_t offset, uint16_t* value) {
  return configRead(pciFunction, offset, value, 2);
}

int32_t nKIVKAL100_pciConfigWrite16(void* pciFunction, uint32_t offset, uint16_t value) {
  PciFunction& function = *PciAccess::fromHandle(pciFunction);
  // Failing reads fail writes as well, and neither case is counted in configWrites.
  if (PciAccess::failWrites(function) || PciAccess::failReads(function) || offset > 256 - 2) {
    return kalsim::kConfigFailure;
  }
  ++PciAccess::configWrites(function);
  // The identifier words are read-only, as on the hardware.
  if (offset < 4) return 0;
  function.setConfigWord(offset, value);
  return 0;
}

int32_t nKIVKAL220_pciSetDMAMask(void* pciFunction, uint64_t mask) {
  // The record of masks asked for is the stand-in's, not the driver's.
  kalsim::HostAllocations hostAllocations;
  PciFunction& function = *PciAccess::fromHandle(pciFunction);
  // A mask of exactly 0xFFFFFFFF is still a 32-bit one; anything larger, such as a 40-bit mask, is
  // subject to the 64-bit refusal.
  const bool wide = mask > 0xFFFFFFFFull;
  const bool refused = wide ? PciAccess::refuse64(function) : PciAccess::refuse32(function);
  PciAccess::recordMask(function, mask, !refused);
  if (!refused) kalsim::detail::noteDeviceDmaMask(mask);
  return refused ? kalsim::kConfigFailure : 0;
}

int32_t nKIVKAL240_getPCIDomain(void* pciFunction) {
  return PciAccess::setup(*PciAccess::fromHandle(pciFunction)).domain;
}

// The callback receives (context, bridge record); a nonzero answer ends the walk.
int32_t nKIVKAL100_enumeratePCIBuses(nKIVKAL_tBridgeCallback callback, void* context, uint32_t) {
  kalsim::HostAllocations hostAllocations;
  std::vector<kalsim::PciBridge> bridges;
  {
    std::lock_guard<std::mutex> lock(kalsim::gPciMutex);
    ++kalsim::gEnumerations;
    // The walk uses a copy, so the callback runs without gPciMutex and may call back into the
    // layer.
    bridges = kalsim::gBridges;
  }
  for (const kalsim::PciBridge& bridge : bridges) {
    vorlan_driver::nKIVAPAL000::tKalBridgeRecord record{};
    record.bus = bridge.bus;
    record.device = bridge.device;
    record.function = bridge.function;
    record.secondaryBus = bridge.secondaryBus;
    record.subordinateBus = bridge.subordinateBus;
    record.domain = bridge.domain;
    if (callback(context, &record) != 0) break;
  }
  return 0;
}

int32_t nKIVKAL1400_reserveInterrupt(uint32_t interrupt, nKIVKAL_tInterruptCallback* callback,
                                     const char* component, uint32_t flags) {
  kalsim::HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(kalsim::gPciMutex);
  if (kalsim::gReserveResult != 0) return kalsim::gReserveResult;
  if (callback == nullptr || callback->function == nullptr) return -51009;
  // A null component is stored as an empty string, since building a std::string from null is not
  // allowed.
  kalsim::gReservations.push_back({interrupt, callback, *callback, component != nullptr ? component : "", flags});
  return 0;
}

// Removes the reservation first, so that no later lookup finds it, then waits for a call already
// under way. A routine must not relinquish its own pair: it would wait for itself. The call is
// counted even if nothing matched.
void nKIVKAL100_relinquishInterrupt(uint32_t interrupt, nKIVKAL_tInterruptCallback* callback) {
  kalsim::detail::noteRelease(kalsim::Release::kInterrupt);
  std::unique_lock<std::mutex> lock(kalsim::gPciMutex);
  ++kalsim::gRelinquishCalls;
  auto& list = kalsim::gReservations;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const kalsim::Reservation& r) { return r.interrupt == interrupt && r.pair == callback; }),
             list.end());
  // Like synchronising the line: a routine already running finishes first.
  kalsim::gHandlerIdle.wait(lock, [&] {
    auto& running = kalsim::gRunningHandlers;
    return std::find(running.begin(), running.end(), callback) == running.end();
  });
}

void* nKIVKAL100_createDPC(void (*routine)(void* argument)) {
  kalsim::HostAllocations hostAllocations;
  if (routine == nullptr) return nullptr;
  ++kalsim::gLiveDpcs;
  return new kalsim::Dpc{routine, nullptr, false, false};
}

// Takes the call out of the queue, then waits until its routine has returned before deleting it.
// It must not be called from that routine, which would never see the wait end. Null is ignored.
void nKIVKAL100_destroyDPC(void* dpc) {
  if (dpc == nullptr) return;
  kalsim::detail::noteRelease(kalsim::Release::kDeferredCall);
  {
    std::unique_lock<std::mutex> lock(kalsim::gPciMutex);
    kalsim::Dpc* call = static_cast<kalsim::Dpc*>(dpc);
    auto& queue = kalsim::gDpcQueue;
    queue.erase(std::remove(queue.begin(), queue.end(), call), queue.end());
    kalsim::gDpcIdle.wait(lock, [call] { return !call->running; });
  }
  --kalsim::gLiveDpcs;
  delete static_cast<kalsim::Dpc*>(dpc);
}

void nKIVKAL100_scheduleDPC(void* dpc, void* argument) {
  kalsim::HostAllocations hostAllocations;
  std::lock_guard<std::mutex> lock(kalsim::gPciMutex);
  kalsim::Dpc* call = static_cast<kalsim::Dpc*>(dpc);
  // A call already queued runs once, with the argument it was first given; the later argument is
  // dropped.
  if (call->queued) return;
  call->queued = true;
  call->argument = argument;
  kalsim::gDpcQueue.push_back(call);
}

// Hands out borrowed memory when a registered range holds the whole request, and zeroed memory of
// its own otherwise. A zero length returns null without using up the count towards an induced
// failure.
void* nKIVKAL230_mapPhysicalToKernel(uint64_t physical, uint64_t length, uint32_t cacheMode) {
  kalsim::HostAllocations hostAllocations;
  if (length == 0 || kalsim::detail::countDown(kalsim::gFailMappingNth)) return nullptr;
  std::lock_guard<std::mutex> lock(kalsim::gPciMutex);
  for (const kalsim::PhysicalRange& range : kalsim::gPhysicalRanges) {
    // Compares distances rather than end addresses, so large values cannot wrap. In a range at
    // 0x1000 of length 0x100, a request at 0x1080 fits with length 0x80 but not 0x81.
    if (physical >= range.physical && physical - range.physical < range.length &&
        length <= range.length - (physical - range.physical)) {
      void* address = static_cast<uint8_t*>(range.address) + (physical - range.physical);
      kalsim::gMappings.push_back({physical, length, cacheMode, address});
      kalsim::gBorrowedMappings.push_back(address);
      return address;
    }
  }
  void* address = std::calloc(1, length);
  if (address == nullptr) return nullptr;
  kalsim::gMappings.push_back({physical, length, cacheMode, address});
  return address;
}

// Removes the first mapping with this address and frees its memory unless it was borrowed. An
// address that is not mapped changes nothing.
void nKIVKAL230_unmapPhysicalFromKernel(void* address, uint32_t) {
  std::lock_guard<std::mutex> lock(kalsim::gPciMutex);
  auto& list = kalsim::gMappings;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->address == address) {
      auto& borrowed = kalsim::gBorrowedMappings;
      auto lent = std::find(borrowed.begin(), borrowed.end(), address);
      if (lent != borrowed.end()) {
        borrowed.erase(lent);
      } else {
        std::free(address);
      }
      list.erase(it);
      return;
    }
  }
}

}  // extern "C"
