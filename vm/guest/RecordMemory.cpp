/*
 * Prepares the memory a request record points to: images, limits, package tables and a few special
 * blocks. The constructor maps each block separately and fills most of them, and made_ turns false
 * if any piece is missing. everything() then describes the complete set as a Record, while
 * addressOf, removeId and unreadablePageAt alter the memory behind it, so a caller can spoil one
 * detail and send the rest intact.
 */
#include "vm/guest/RecordMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "controllers/subroutine/builtInSubroutinePackage.h"
#include "device/firmware/builtInFirmwareImages.h"
#include "simboard/FirmwareImageFormat.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"

namespace vorlanguest {

namespace {

namespace package = vorlan_driver::builtInSubroutinePackage;

constexpr uint64_t kNisoBytes = inlay_QuillNisoFpgaTop_bin_original_size;
constexpr uint64_t kIsoBytes = inlay_TheQuillIsoFpga_bin_original_size;
constexpr uint64_t kCpldBytes = inlay_TheQuillSatelliteCpld_bin_original_size;
// The simulated CPLDs' loader's target (simboard::CpldJtagPort).
constexpr uint32_t kCpldTarget = 2;
constexpr size_t kZeroBytes = RecordMemory::kLocalRamWords * 8;
// removeId writes this over an entry, so it must differ from every id in package::kIds.
constexpr uint32_t kNoSuchId = 0x12345678u;

// The sizes of the blocks, in the order of the members they fill.
constexpr size_t kBlockBytes[] = {kNisoBytes,
                                  kIsoBytes,
                                  kCpldBytes,
                                  RecordMemory::kLimitsBytes,
                                  package::kImageBytes,
                                  package::kEntryCount * 4,
                                  package::kEntryCount * 4,
                                  kIsoBytes,
                                  kZeroBytes};
// The constructor and destructor lists must keep the order of kBlockBytes: a swapped pair would
// map or unmap with the wrong size, and a missing entry would leave a null pointer for the
// constructor to write through.
constexpr size_t kBlocks = sizeof kBlockBytes / sizeof kBlockBytes[0];

// Mappings cover whole pages: with 4096-byte pages a block of 10000 bytes takes three, leaving
// 2288 accessible bytes after its end.
uint8_t* block(size_t bytes) {
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
}

}  // namespace

RecordMemory::RecordMemory() {
  uint8_t** members[kBlocks] = {&niso,
                                &iso,
                                &cpld,
                                &limits,
                                reinterpret_cast<uint8_t**>(&packageImage),
                                reinterpret_cast<uint8_t**>(&ids),
                                reinterpret_cast<uint8_t**>(&addresses),
                                &readable,
                                &zeros};
  made_ = true;
  // Goes on after a failure, so every member ends up null or mapped and the destructor can tell
  // which to unmap.
  for (size_t i = 0; i < kBlocks; ++i) {
    *members[i] = block(kBlockBytes[i]);
    made_ = made_ && *members[i] != nullptr;
  }
  unreadable = freeRange(16 * pageSize());
  made_ = made_ && unreadable != nullptr;
  // The fills below would write through null pointers if a block were missing.
  if (!made_) return;
  simboard::firmwareImage::fill(niso, 0, static_cast<uint32_t>(kNisoBytes));
  simboard::firmwareImage::fill(iso, 1, static_cast<uint32_t>(kIsoBytes));
  simboard::firmwareImage::fill(cpld, kCpldTarget, static_cast<uint32_t>(kCpldBytes));
  // Copies, so later changes do not touch the package's own tables; each table must fit the
  // kEntryCount * 4 bytes mapped for it. limits, packageImage and zeros get no fill and keep the
  // zero bytes of a new anonymous mapping.
  std::memcpy(ids, package::kIds, sizeof package::kIds);
  std::memcpy(addresses, package::kAddresses, sizeof package::kAddresses);
  std::memset(readable, 0x5A, kIsoBytes);
}

// munmap also works on pages that unreadablePageAt has closed. unreadable is not among the blocks
// and is not unmapped here.
RecordMemory::~RecordMemory() {
  uint8_t* blocks[kBlocks] = {niso,
                              iso,
                              cpld,
                              limits,
                              reinterpret_cast<uint8_t*>(packageImage),
                              reinterpret_cast<uint8_t*>(ids),
                              reinterpret_cast<uint8_t*>(addresses),
                              readable,
                              zeros};
  for (size_t i = 0; i < kBlocks; ++i) {
    if (blocks[i] != nullptr) ::munmap(blocks[i], kBlockBytes[i]);
  }
}

// Returned by value, so a caller may change a size or pointer in its copy freely; the addresses
// still lead to this object's blocks, which must outlive the request.
RecordMemory::Record RecordMemory::everything() const {
  Record r{};
  r.nisoFpgaImage = address(niso);
  r.nisoFpgaImageSize = kNisoBytes;
  r.isoFpgaImage = address(iso);
  r.isoFpgaImageSize = kIsoBytes;
  r.cpldImage = address(cpld);
  r.cpldImageSize = kCpldBytes;
  r.limits = address(limits);
  r.packageImage = address(packageImage);
  r.packageWordCount = package::kImageWords;
  r.packageIds = address(ids);
  r.packageAddresses = address(addresses);
  r.packageIdCount = package::kEntryCount;
  return r;
}

// ids and addresses run in parallel, so the index of the id is that of its address. The pointer
// leads into the mapped block, and writing through it changes what the record refers to. Null for
// an id not present, or one removeId has replaced.
uint32_t* RecordMemory::addressOf(uint32_t id) {
  for (uint32_t i = 0; i < package::kEntryCount; ++i) {
    if (ids[i] == id) return &addresses[i];
  }
  return nullptr;
}

// Only the entry's value changes; the number of entries stays the same.
bool RecordMemory::removeId(uint32_t id) {
  for (uint32_t i = 0; i < package::kEntryCount; ++i) {
    if (ids[i] != id) continue;
    ids[i] = kNoSuchId;
    return true;
  }
  return false;
}

// Rounds down to the page start: with 4096-byte pages, an address ending in 0x3234 closes the page
// at 0x3000, bytes before it included. Nothing reopens the page, so this process must not touch it
// afterwards either.
bool RecordMemory::unreadablePageAt(const uint8_t* at) {
  const uintptr_t page = address(at) & ~static_cast<uintptr_t>(pageSize() - 1);
  return ::mprotect(reinterpret_cast<void*>(page), pageSize(), PROT_NONE) == 0;
}

}  // namespace vorlanguest
