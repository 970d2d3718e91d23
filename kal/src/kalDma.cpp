// DMA memory of the stand-in: page lists, scatter-gather lists and the fake
// IOMMU behind their bus addresses (kal/include/kalDma.h).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "kal/include/kalDma.h"
#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "kal/include/nKIVKAL.h"
#include "kal/src/kalState.h"

namespace kalsim {
namespace {

// Simulates DMA memory in ordinary process memory: page lists hold host pages, scatter-gather
// lists map a range of them, and a table of bus runs leads a bus address back to the host bytes. A
// map call records the runs and cuts the range into segments, which the list's owner then walks;
// translate looks the same addresses up again. Unmapping removes the runs, so their addresses stop
// translating. One mutex guards the lists, the run table and the counters, while the failure
// countdowns are atomics, as several are tested before it is taken.
struct PageList {
  uint8_t* host;  // page-aligned
  uint64_t pages;
  uint32_t flags;
  bool allocated;  // else a user buffer
  bool kernelView = false;
  uint32_t mappings = 0;  // scatter-gather lists mapping it now
  // A user buffer: pinned (and charged) by its first mapping, writable when
  // that mapping was for the device to write.
  bool pinned = false;
  bool writable = false;
  uint32_t chargedUser = 0;  // whom the pin was charged to
};

struct Segment {
  uint64_t bus;
  uint64_t size;
};

struct Sgl {
  PciFunction* function = nullptr;
  uint64_t capacityPages = 0;
  // Null while nothing is mapped. Destroying the page list unmaps every list that points at it
  // first, so this never outlives its target.
  PageList* mapped = nullptr;
  std::vector<Segment> segments;
  std::vector<uint64_t> busRuns;  // starts of this mapping's IOMMU runs
  size_t position = 0;
};

// One stretch of bus addresses backed by contiguous host memory; its bus start is the key in
// gRuns.
struct BusRun {
  uint64_t length;
  uint8_t* host;
};

// Not recursive: unmapLocked, takeBusPages and addSegments expect the caller to hold it, and no
// hook may be called under it.
std::mutex gMutex;
std::atomic<uint32_t> gFailAllocation{0};
std::atomic<uint32_t> gFailPinning{0};
std::atomic<uint32_t> gFailKernelView{0};
std::atomic<uint32_t> gFailSGL{0};
std::atomic<uint32_t> gFailMap{0};
std::atomic<bool> gRefuseMaps{false};
int32_t gFailMapCode = -51202;
bool gFragment = false;
uint64_t gMaxSegment = kDefaultMaxSegmentSize;
std::atomic<uint64_t> gDeviceMask{~0ull};
std::atomic<Translator> gTranslator{nullptr};
std::atomic<void*> gTranslatorContext{nullptr};

uint64_t gLivePageLists = 0;
uint64_t gLiveSGLs = 0;
uint64_t gLiveKernelViews = 0;
uint64_t gPinnedUserPages = 0;
uint64_t gWritablePinnedUserPages = 0;
uint64_t gMemlockLimitPages = ~0ull;
// Pages charged to each user while its lists stay pinned.
std::map<uint32_t, uint64_t> gChargedPages;
// Set per thread, so requests on different threads can be charged to different users at the same
// time.
thread_local uint32_t tCallingUser = 0;
uint64_t gPrepares = 0;
uint64_t gCompletes = 0;
uint64_t gDestroyedWhileMapped = 0;
std::function<void()> gPrepareHook;
uint32_t gLastFlags = 0;
int32_t gLastNode = -1;
uint64_t gNextLow = kLowBusBase;
uint64_t gNextHigh = kHighBusBase;
std::map<uint64_t, BusRun> gRuns;
std::set<Sgl*> gSgls;

// Bus pages for `pages` pages, below 4 GiB when asked; the low range wraps
// when it runs out, far enough behind that old runs are long gone.
uint64_t takeBusPages(uint64_t pages, bool low) {
  const uint64_t bytes = pages * kDmaPageSize;
  if (!low) {
    const uint64_t bus = gNextHigh;
    gNextHigh += bytes;
    return bus;
  }
  // The low range must end at or below 4 GiB, so a request that would cross it starts over at the
  // base instead of being split.
  if (gNextLow + bytes > 0x100000000ull) gNextLow = kLowBusBase;
  const uint64_t bus = gNextLow;
  gNextLow += bytes;
  return bus;
}

// Works on a list that has no mapping too, which lets unmap, remap and destroy all call it freely.
// The page list must still be alive, as its mapping count is lowered here.
void unmapLocked(Sgl& sgl) {
  for (uint64_t start : sgl.busRuns) gRuns.erase(start);
  sgl.busRuns.clear();
  sgl.segments.clear();
  sgl.position = 0;
  if (sgl.mapped != nullptr) --sgl.mapped->mappings;
  sgl.mapped = nullptr;
}

// Appends [bus, bus + size) as segments no longer than the limit; pieces
// after the first start on a page boundary.
void addSegments(Sgl& sgl, uint64_t bus, uint64_t size) {
  // Rounded down to whole pages. setMaxSegmentSize keeps the limit at one page or more; a limit of
  // zero would make the loop below run forever.
  const uint64_t limit = gMaxSegment & ~(kDmaPageSize - 1);
  while (size != 0) {
    uint64_t piece = size < limit ? size : limit;
    const uint64_t inPage = bus & (kDmaPageSize - 1);
    // Shortens a first piece that starts inside a page so that it ends on a boundary. With
    // 4096-byte pages, a limit of 8192 and 10000 bytes starting 256 into a page, the pieces are
    // 7936 and 2064.
    if (piece < size && inPage != 0) piece -= inPage;
    sgl.segments.push_back({bus, piece});
    bus += piece;
    size -= piece;
  }
}

bool userRangeIsBad(const void* start, uint64_t size) {
  return detail::userRangeCode(start, size) != 0;
}

}  // namespace

void failPageListAllocation(uint32_t nth) { gFailAllocation = nth; }
void failUserPinning(uint32_t nth) { gFailPinning = nth; }
void failKernelViewOfPageList(uint32_t nth) { gFailKernelView = nth; }
void failSGLCreation(uint32_t nth) { gFailSGL = nth; }
void failSGLMap(uint32_t nth, int32_t code) {
  std::lock_guard<std::mutex> lock(gMutex);
  // The code is set before the countdown is armed, and tSGL_map reads both under the same lock, so
  // a failure that fires reports the matching code.
  gFailMapCode = code;
  gFailMap = nth;
}
void refuseSGLMaps(bool refuse) { gRefuseMaps = refuse; }
// Applies to later mappings only; segments already made keep their shape.
void fragmentUserBuffers(bool fragment) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFragment = fragment;
}
void onPrepareForDMA(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPrepareHook = std::move(hook);
}
// Checked when a buffer is first mapped. Lowering it releases nothing that is already pinned.
void setMemlockLimitPages(uint64_t pages) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMemlockLimitPages = pages;
}
void setCallingUser(uint32_t user) { tCallingUser = user; }
uint64_t pagesChargedTo(uint32_t user) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Looks up with find, because operator[] would add an entry for a user who holds nothing.
  const auto charged = gChargedPages.find(user);
  return charged == gChargedPages.end() ? 0 : charged->second;
}

void setMaxSegmentSize(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Raised to one page at least. Other values are kept as given and rounded down in addSegments:
  // 6000 acts as 4096 with 4096-byte pages.
  gMaxSegment = bytes < kDmaPageSize ? kDmaPageSize : bytes;
}

// The second argument is evaluated under the lock, which matters for gRuns.size() as much as for
// the plain counters.
#define KALDMA_READ(name, variable)            \
  uint64_t name() {                            \
    std::lock_guard<std::mutex> lock(gMutex);  \
    return variable;                           \
  }
KALDMA_READ(livePageLists, gLivePageLists)
KALDMA_READ(liveSGLs, gLiveSGLs)
KALDMA_READ(liveKernelViews, gLiveKernelViews)
KALDMA_READ(livePinnedUserPages, gPinnedUserPages)
KALDMA_READ(liveWritablePinnedUserPages, gWritablePinnedUserPages)
KALDMA_READ(liveBusMappings, gRuns.size())
KALDMA_READ(prepareForDMACalls, gPrepares)
KALDMA_READ(completeDMACalls, gCompletes)
KALDMA_READ(pageListsDestroyedWhileMapped, gDestroyedWhileMapped)
#undef KALDMA_READ

uint32_t lastAllocationFlags() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLastFlags;
}
int32_t lastAllocationNode() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLastNode;
}

void* translate(uint64_t bus, uint64_t length) {
  // An installed translator replaces the whole lookup, including the mask and range checks below.
  if (const Translator translator = gTranslator.load(std::memory_order_acquire)) {
    return translator(gTranslatorContext.load(std::memory_order_relaxed), bus, length);
  }
  // Refuses an empty range and one whose end wraps past the top of the address space, so the last
  // byte computed next is meaningful.
  if (length == 0 || bus + length < bus) return nullptr;
  if (bus + length - 1 > gDeviceMask.load()) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  // Finds the first run that starts after the address; the one before it is the only run that can
  // contain it. For a run at 0x1000 of length 0x2000, address 0x1800 gives offset 0x800 and leaves
  // 0x1800 bytes.
  auto run = gRuns.upper_bound(bus);
  if (run == gRuns.begin()) return nullptr;
  --run;
  const uint64_t offset = bus - run->first;
  // The range must lie inside a single run, even if another run follows directly. Subtracting the
  // offset instead of adding the length avoids overflow.
  if (offset >= run->second.length || length > run->second.length - offset) return nullptr;
  return run->second.host + offset;
}

void setTranslator(Translator translator, void* context) {
  // The context goes first and the translator is published with release, so a thread that sees the
  // translator also sees a context at least as new.
  gTranslatorContext.store(context, std::memory_order_relaxed);
  gTranslator.store(translator, std::memory_order_release);
}

uint64_t deviceDmaMask() { return gDeviceMask.load(); }

// The lists stay alive with no mapping, so an unmap or destroy by their owner later still works
// and finds nothing left to remove.
void unmapAllOf(const PciFunction* function) {
  std::lock_guard<std::mutex> lock(gMutex);
  for (Sgl* sgl : gSgls) {
    if (sgl->function == function) unmapLocked(*sgl);
  }
}

namespace detail {
void noteDeviceDmaMask(uint64_t mask) { gDeviceMask = mask; }

void resetDma() {
  std::lock_guard<std::mutex> lock(gMutex);
  gFailAllocation = 0;
  gFailPinning = 0;
  gFailKernelView = 0;
  gFailSGL = 0;
  gFailMap = 0;
  gFailMapCode = -51202;
  gRefuseMaps = false;
  gFragment = false;
  gMaxSegment = kDefaultMaxSegmentSize;
  gMemlockLimitPages = ~0ull;
  // Clears the calling thread's user only, since the variable is thread-local.
  tCallingUser = 0;
  gDeviceMask = ~0ull;
  gPrepares = 0;
  gCompletes = 0;
  gDestroyedWhileMapped = 0;
  gPrepareHook = nullptr;
  gLastFlags = 0;
  gLastNode = -1;
  // Live objects and bus runs stay: they belong to whoever made them, and
  // bus addresses are never handed out twice.
}
}  // namespace detail
}  // namespace kalsim

using kalsim::PageList;
using kalsim::Sgl;

extern "C" {

void* nKIVKAL220_tPageList_createFromAllocation(uint64_t pages, uint32_t flags) {
  // Node -1 stands for no preference, and lastAllocationNode reports it for plain allocations.
  return nKIVKAL1_tPageList_createFromAllocationNUMA(pages, flags, -1);
}

void* nKIVKAL1_tPageList_createFromAllocationNUMA(uint64_t pages, uint32_t flags, int32_t node) {
  kalsim::HostAllocations hostAllocations;
  // The cap of 1 TiB also keeps the byte count below from overflowing. Bad requests return before
  // the countdown, so they do not use it up.
  if (pages == 0 || pages > (1ull << 40) / kalsim::kDmaPageSize) return nullptr;
  if (kalsim::detail::countDown(kalsim::gFailAllocation)) return nullptr;
  void* host = nullptr;
  if (posix_memalign(&host, kalsim::kDmaPageSize, pages * kalsim::kDmaPageSize) != 0) return nullptr;
  std::memset(host, 0, pages * kalsim::kDmaPageSize);
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  ++kalsim::gLivePageLists;
  kalsim::gLastFlags = flags;
  kalsim::gLastNode = node;
  return new PageList{static_cast<uint8_t*>(host), pages, flags, true};
}

// Only checks and records the range. Pinning and charging wait for the first tSGL_map, so going
// over the memlock limit shows up there as -51352 and not as null here.
void* nKIVKAL220_tPageList_createFromUser(void* pageAlignedAddress, uint64_t pages, uint32_t flags,
                                          uint64_t byteCount, uint64_t offset) {
  kalsim::HostAllocations hostAllocations;
  const uintptr_t start = reinterpret_cast<uintptr_t>(pageAlignedAddress);
  if (start == 0 || (start & (kalsim::kDmaPageSize - 1)) != 0 || pages == 0 || byteCount == 0) return nullptr;
  // The offset must fall in the first page, and the pages given must cover all bytes: with
  // 4096-byte pages, 4096 bytes at offset 100 need two pages.
  if (offset >= kalsim::kDmaPageSize || pages > ~0ull / kalsim::kDmaPageSize ||
      (offset + byteCount + kalsim::kDmaPageSize - 1) / kalsim::kDmaPageSize > pages) {
    return nullptr;
  }
  if (kalsim::userRangeIsBad(static_cast<uint8_t*>(pageAlignedAddress) + offset, byteCount)) return nullptr;
  if (kalsim::detail::countDown(kalsim::gFailPinning)) return nullptr;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  ++kalsim::gLivePageLists;
  return new PageList{static_cast<uint8_t*>(pageAlignedAddress), pages, flags, false};
}

void nKIVKAL220_tPageList_destroy(void* pageList) {
  if (pageList == nullptr) return;
  PageList* list = static_cast<PageList*>(pageList);
  {
    std::lock_guard<std::mutex> lock(kalsim::gMutex);
    --kalsim::gLivePageLists;
    if (list->mappings != 0) {
      // The device loses the pages with the list: its bus runs go too.
      ++kalsim::gDestroyedWhileMapped;
      for (Sgl* sgl : kalsim::gSgls) {
        // Clears each list's pointer to this page list before it is deleted below.
        if (sgl->mapped == list) kalsim::unmapLocked(*sgl);
      }
    }
    if (list->kernelView) --kalsim::gLiveKernelViews;
    if (list->pinned) {
      // To the user who paid, whoever ends the list.
      kalsim::gPinnedUserPages -= list->pages;
      uint64_t& charged = kalsim::gChargedPages[list->chargedUser];
      charged -= list->pages;
      // Entries that drop to zero are erased, so the map holds only users with pages still
      // charged.
      if (charged == 0) kalsim::gChargedPages.erase(list->chargedUser);
    }
    if (list->pinned && list->writable) kalsim::gWritablePinnedUserPages -= list->pages;
  }
  // A user buffer belongs to the caller, so only memory from posix_memalign is freed.
  if (list->allocated) std::free(list->host);
  delete list;
}

void* nKIVKAL220_tPageList_mapToKernel(void* pageList) {
  PageList* list = static_cast<PageList*>(pageList);
  if (list == nullptr || kalsim::detail::countDown(kalsim::gFailKernelView)) return nullptr;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  // Views do not nest: a second call returns the same address and counts once, and a single unmap
  // ends the view.
  if (!list->kernelView) ++kalsim::gLiveKernelViews;
  list->kernelView = true;
  return list->host;
}

void nKIVKAL220_tPageList_unmapFromKernel(void* pageList) {
  PageList* list = static_cast<PageList*>(pageList);
  if (list == nullptr) return;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  if (list->kernelView) --kalsim::gLiveKernelViews;
  list->kernelView = false;
}

void* nKIVKAL220_tSGL_createForPCI(void* pciFunction, uint64_t capacityPages) {
  kalsim::HostAllocations hostAllocations;
  if (capacityPages == 0 || kalsim::detail::countDown(kalsim::gFailSGL)) return nullptr;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  ++kalsim::gLiveSGLs;
  Sgl* sgl = new Sgl();
  sgl->function = static_cast<kalsim::PciFunction*>(pciFunction);
  sgl->capacityPages = capacityPages;
  // Registration lets tPageList_destroy and unmapAllOf find the list when they have to end its
  // mapping.
  kalsim::gSgls.insert(sgl);
  return sgl;
}

void nKIVKAL220_tSGL_destroy(void* sgl) {
  if (sgl == nullptr) return;
  Sgl* list = static_cast<Sgl*>(sgl);
  {
    std::lock_guard<std::mutex> lock(kalsim::gMutex);
    // Unmapping first drops the bus runs and the page list's mapping count, which would otherwise
    // still include a deleted list.
    kalsim::unmapLocked(*list);
    kalsim::gSgls.erase(list);
    --kalsim::gLiveSGLs;
  }
  delete list;
}

int32_t nKIVKAL220_tSGL_map(void* sgl, void* pageList, uint64_t offset, uint64_t size, uint32_t fromDevice) {
  kalsim::HostAllocations hostAllocations;
  using kalsim::kDmaPageSize;
  Sgl* list = static_cast<Sgl*>(sgl);
  PageList* pages = static_cast<PageList*>(pageList);
  if (list == nullptr || pages == nullptr || size == 0 || fromDevice > 1) return -51009;
  const uint64_t bytes = pages->pages * kDmaPageSize;
  if (offset >= bytes || size > bytes - offset) return -51009;
  const uint64_t firstPage = offset / kDmaPageSize;
  // Counts pages touched, not bytes divided by page size: with 4096-byte pages, 200 bytes at
  // offset 4000 touch two pages and need a capacity of two.
  const uint64_t pageCount = (offset % kDmaPageSize + size + kDmaPageSize - 1) / kDmaPageSize;
  if (pageCount > list->capacityPages) return -51009;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  if (kalsim::detail::countDown(kalsim::gFailMap)) return kalsim::gFailMapCode;
  if (kalsim::gRefuseMaps) return -51202;
  if (!pages->allocated && !pages->pinned) {
    // The first mapping pins the buffer, charged first to the calling user:
    // past the limit, with what the user's other lists hold, nothing is
    // pinned.
    const uint32_t user = kalsim::tCallingUser;
    uint64_t& charged = kalsim::gChargedPages[user];
    // The room left is the limit minus what is charged, held at zero if the limit was lowered
    // below that. With a limit of 10 and 4 charged, 6 pages pass and 7 are refused.
    if (pages->pages > kalsim::gMemlockLimitPages - std::min(kalsim::gMemlockLimitPages, charged)) {
      // Removes the empty entry that operator[] has just created for this user.
      if (charged == 0) kalsim::gChargedPages.erase(user);
      return -51352;
    }
    // The charge covers the whole list, even when this mapping uses only part of it, and later
    // mappings of the list add nothing.
    charged += pages->pages;
    pages->chargedUser = user;
    pages->pinned = true;
    pages->writable = fromDevice != 0;
    kalsim::gPinnedUserPages += pages->pages;
    if (pages->writable) kalsim::gWritablePinnedUserPages += pages->pages;
  } else if (!pages->allocated && fromDevice != 0 && !pages->writable) {
    return -51009;
  }
  // Every refusal returns above this point, so a failed call leaves the list's earlier mapping in
  // place.
  kalsim::unmapLocked(*list);
  const uint64_t functionMask = list->function == nullptr ? ~0ull : list->function->dmaMask();
  // A mask of 32 bits or fewer, or bit 2 in the page list's flags, selects addresses below 4 GiB.
  // A zero mask does not count as a limit.
  const bool low = (functionMask != 0 && functionMask <= 0xFFFFFFFFull) || (pages->flags & 2u) != 0;
  uint8_t* const host = pages->host + firstPage * kDmaPageSize;
  const uint64_t inPage = offset % kDmaPageSize;
  if (kalsim::gFragment && !pages->allocated) {
    // One bus page per page with an unmapped page after each.
    for (uint64_t page = 0; page < pageCount; ++page) {
      // Takes two bus pages but records a run for the first only, so an access running past the
      // page fails to translate.
      const uint64_t bus = kalsim::takeBusPages(2, low);
      kalsim::gRuns[bus] = {kDmaPageSize, host + page * kDmaPageSize};
      list->busRuns.push_back(bus);
      const uint64_t from = page == 0 ? inPage : 0;
      // Subtracting one before the remainder and adding it after gives a full page, not zero, when
      // the range ends on a boundary. For 5000 bytes at 256 with 4096-byte pages, the segments are
      // 3840 and 1160.
      const uint64_t end = page + 1 == pageCount ? (inPage + size - 1) % kDmaPageSize + 1 : kDmaPageSize;
      kalsim::addSegments(*list, bus + from, end - from);
    }
  } else {
    const uint64_t bus = kalsim::takeBusPages(pageCount, low);
    // The run covers whole pages from the first one touched, while the segments start at the exact
    // offset.
    kalsim::gRuns[bus] = {pageCount * kDmaPageSize, host};
    list->busRuns.push_back(bus);
    kalsim::addSegments(*list, bus + inPage, size);
  }
  list->mapped = pages;
  ++pages->mappings;
  return 0;
}

void nKIVKAL220_tSGL_unmap(void* sgl) {
  if (sgl == nullptr) return;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  kalsim::unmapLocked(*static_cast<Sgl*>(sgl));
}

void nKIVKAL220_tSGL_prepareForDMA(void* sgl) {
  if (sgl == nullptr) return;
  // Makes writes to the buffer before this call visible ahead of what follows, as a real sync for
  // the device would.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  kalsim::HostAllocations hostAllocations;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(kalsim::gMutex);
    ++kalsim::gPrepares;
    // Copied under the lock and called after it is released, so the hook can call translate or the
    // counters, which take the same mutex.
    hook = kalsim::gPrepareHook;
  }
  if (hook) hook();
}

// The byte count is ignored; nothing is copied because both sides share the host memory.
void nKIVKAL220_tSGL_completeDMA(void* sgl, uint64_t) {
  if (sgl == nullptr) return;
  std::lock_guard<std::mutex> lock(kalsim::gMutex);
  ++kalsim::gCompletes;
}

// The walk belongs to the list's owner: no lock.
void nKIVKAL220_tSGL_iterate(void* sgl) { static_cast<Sgl*>(sgl)->position = 0; }

uint32_t nKIVKAL220_tSGL_numSegments(void* sgl) {
  return static_cast<uint32_t>(static_cast<Sgl*>(sgl)->segments.size());
}

void nKIVKAL220_tSGL_nextSegment(void* sgl) {
  Sgl* list = static_cast<Sgl*>(sgl);
  // Stops one past the last segment, where further calls change nothing.
  if (list->position < list->segments.size()) ++list->position;
}

uint64_t nKIVKAL220_tSGL_getSegmentAddress(void* sgl) {
  const Sgl* list = static_cast<Sgl*>(sgl);
  return list->position < list->segments.size() ? list->segments[list->position].bus : 0;
}

uint64_t nKIVKAL220_tSGL_getSegmentSize(void* sgl) {
  const Sgl* list = static_cast<Sgl*>(sgl);
  // Zero marks the end of the walk without doubt, since addSegments never stores an empty segment.
  return list->position < list->segments.size() ? list->segments[list->position].size : 0;
}

}  // extern "C"
