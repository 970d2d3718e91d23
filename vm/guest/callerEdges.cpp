// The edges of what a caller lays out itself (a 32-bit process lays them
// out again, edges32): user buffers that are unmapped, read-only or
// file-backed where the driver pins or copies them; answers that cannot
// reach their caller; and mmap of the register window, which the driver
// refuses.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kal/include/tIOControlEnvelope.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"

namespace {

using namespace vorlanguest;
using vorlan_driver::nKIVAPAL000::tIOControlEnvelope;

const size_t kPage = pageSize();

// ---- user buffers the driver pins or copies

enum class tBuffer { kUnmapped, kNeverMapped, kKernelAddress, kReadOnly, kTmpfs, kTruncatedFile };
enum class tUse { kPinFromDevice, kPinToDevice, kEnvelope, kInboundRecord, kOutboundRecord, kMethodWrites };
enum class tAnswer { kServed, kRefused };

constexpr size_t kBufferPages = 2;

// A buffer's descriptor when the buffer is no mapping of this program's.
constexpr int kNotOurs = -2;

struct tUserBuffer {
  uint8_t* at = nullptr;
  int fd = -1;  // the file behind a file-backed buffer
  size_t size = kBufferPages * kPage;
  tUserBuffer() = default;
  tUserBuffer(const tUserBuffer&) = delete;
  tUserBuffer& operator=(const tUserBuffer&) = delete;
  ~tUserBuffer() {
    if (at != nullptr && fd != kNotOurs) ::munmap(at, size);
    if (fd >= 0) ::close(fd);
  }
};

// A buffer of the kind, the content written first where it can be.
bool makeBuffer(tBuffer kind, tUserBuffer& buffer, const std::vector<uint8_t>& content) {
  switch (kind) {
    case tBuffer::kUnmapped: {
      void* at = ::mmap(nullptr, buffer.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) return false;
      std::memset(at, 0, buffer.size);
      ::munmap(at, buffer.size);
      buffer.at = static_cast<uint8_t*>(at);
      buffer.fd = kNotOurs;
      return unmappedAt(buffer.at, buffer.size);
    }
    case tBuffer::kNeverMapped:
      buffer.at = freeRange(buffer.size);
      buffer.fd = kNotOurs;
      return buffer.at != nullptr && unmappedAt(buffer.at, buffer.size);
    case tBuffer::kKernelAddress:
      buffer.at = reinterpret_cast<uint8_t*>(0xFFFFFFFF81000000ull);
      buffer.fd = kNotOurs;
      return true;
    case tBuffer::kReadOnly: {
      void* at = ::mmap(nullptr, buffer.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) return false;
      buffer.at = static_cast<uint8_t*>(at);
      std::memset(buffer.at, 0, buffer.size);
      std::memcpy(buffer.at, content.data(), content.size());
      return ::mprotect(at, buffer.size, PROT_READ) == 0;
    }
    case tBuffer::kTmpfs:
    case tBuffer::kTruncatedFile: {
      buffer.fd = memfd_create("vorlan-edges", MFD_CLOEXEC);
      if (buffer.fd < 0 || ftruncate(buffer.fd, static_cast<off_t>(buffer.size)) != 0) return false;
      void* at = ::mmap(nullptr, buffer.size, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.fd, 0);
      if (at == MAP_FAILED) return false;
      buffer.at = static_cast<uint8_t*>(at);
      std::memset(buffer.at, 0, buffer.size);
      std::memcpy(buffer.at, content.data(), content.size());
      // Truncated after it was mapped (and touched): the pages are gone,
      // a touch is a SIGBUS.
      return kind == tBuffer::kTmpfs || ftruncate(buffer.fd, 0) == 0;
    }
  }
  return false;
}

const char* bufferName(tBuffer kind) {
  switch (kind) {
    case tBuffer::kUnmapped: return "unmapped";
    case tBuffer::kNeverMapped: return "never mapped";
    case tBuffer::kKernelAddress: return "kernel address";
    case tBuffer::kReadOnly: return "read-only";
    case tBuffer::kTmpfs: return "tmpfs shared";
    case tBuffer::kTruncatedFile: return "truncated file";
  }
  return "?";
}

// What the buffer holds first for the use: for the envelope, one that
// names the exchange's records.
std::vector<uint8_t> contentFor(tUse use, GuestExchange& e) {
  if (use != tUse::kEnvelope) return std::vector<uint8_t>();
  vorlan_driver::nKIVAPAL000::tIOControlEnvelope envelope{};
  envelope.inboundPointer = address(e.inbound.data());
  envelope.outboundPointer = address(e.outbound.data());
  envelope.inboundSize = static_cast<uint32_t>(e.inbound.size());
  envelope.outboundSize = static_cast<uint32_t>(e.outbound.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(&envelope);
  return std::vector<uint8_t>(bytes, bytes + sizeof envelope);
}

// The request with the buffer where the use puts it (e is the request the
// envelope and record uses send); what came back.
tSent useBuffer(const GuestSession& on, tUse use, uint8_t* buffer, GuestExchange& e) {
  switch (use) {
    case tUse::kPinFromDevice:
      return addTransfer(on, kFromDevice, buffer, kBufferPages * kPage);
    case tUse::kPinToDevice:
      return addTransfer(on, kToDevice, buffer, kBufferPages * kPage);
    case tUse::kEnvelope: {
      tSent sent{};
      const int answer = on.control(e.row->code, address(buffer));
      sent.result = answer == 0 ? 0 : -1;
      sent.error = -answer;
      sent.status = e.status();
      return sent;
    }
    case tUse::kInboundRecord:
    case tUse::kOutboundRecord: {
      return on.send(e, use == tUse::kInboundRecord ? buffer : nullptr,
                     use == tUse::kOutboundRecord ? buffer : nullptr);
    }
    case tUse::kMethodWrites: {
      GuestExchange e("deviceWindow_read");
      static const std::string kFlashWindow = "flashWindow";
      e.putName(0, kFlashWindow);
      e.put<uint64_t>(24, 16);
      e.put<uint64_t>(32, address(buffer));
      return on.send(e);
    }
  }
  return tSent{};
}

const char* useName(tUse use) {
  switch (use) {
    case tUse::kPinFromDevice: return "pinned from device";
    case tUse::kPinToDevice: return "pinned to device";
    case tUse::kEnvelope: return "as the envelope";
    case tUse::kInboundRecord: return "as the inbound record";
    case tUse::kOutboundRecord: return "as the outbound record";
    case tUse::kMethodWrites: return "written by the request";
  }
  return "?";
}

// The documented refusals: EFAULT for records or an envelope the layer
// cannot copy, or the driver's status for user memory it cannot describe
// (pin) or reach (copy by the request itself).
constexpr int32_t kUserMemoryNotDescribable = -52001;
constexpr int32_t kInvalidArgument = -52005;

bool isRefusal(const tSent& sent) {
  if (sent.result != 0) return sent.error == EFAULT;
  return sent.status == kUserMemoryNotDescribable || sent.status == kInvalidArgument;
}

struct tBufferRow {
  tBuffer kind;
  // Per use, in the order of tUse.
  tAnswer answers[6];
};

constexpr tAnswer S = tAnswer::kServed;
constexpr tAnswer R = tAnswer::kRefused;
const tBufferRow kBufferRows[] = {
    {tBuffer::kUnmapped, {R, R, R, R, R, R}},
    {tBuffer::kNeverMapped, {R, R, R, R, R, R}},
    {tBuffer::kKernelAddress, {R, R, R, R, R, R}},
    // Read where only read: the device reads it, the driver copies from it.
    {tBuffer::kReadOnly, {R, S, R, S, R, R}},
    {tBuffer::kTmpfs, {S, S, S, S, S, S}},
    {tBuffer::kTruncatedFile, {R, R, R, R, R, R}},
};
constexpr tUse kUses[] = {tUse::kPinFromDevice, tUse::kPinToDevice,    tUse::kEnvelope,
                          tUse::kInboundRecord, tUse::kOutboundRecord, tUse::kMethodWrites};

bool bufferRow(tEdgeContext& context, const tBufferRow& row, std::string& detail) {
  GuestSession session(context.node);
  if (!session.valid() || !reserve(session)) {
    detail = "no session with the stream channels";
    return false;
  }
  bool ok = true;
  for (size_t i = 0; i < sizeof kUses / sizeof kUses[0]; ++i) {
    GuestExchange level("vorlan_getSetupLevel");
    tUserBuffer buffer;
    if (!makeBuffer(row.kind, buffer, contentFor(kUses[i], level))) {
      detail += std::string(useName(kUses[i])) + ": no such buffer; ";
      ok = false;
      continue;
    }
    const tSent sent = useBuffer(session, kUses[i], buffer.at, level);
    const bool expected = row.answers[i] == tAnswer::kServed ? sent.served() : isRefusal(sent);
    ok = ok && expected;
    detail += std::string(expected ? "" : "UNEXPECTED ") + useName(kUses[i]) + ": " + sent.describe() + "; ";
    if (kUses[i] == tUse::kPinFromDevice) onChannel(session, "tarnTools_clearTransfers", kFromDevice);
    if (kUses[i] == tUse::kPinToDevice) onChannel(session, "tarnTools_clearTransfers", kToDevice);
  }
  const int closed = session.close();
  detail += "close " + std::to_string(closed);
  return ok && closed == 0;
}

// ---- answers that cannot reach their caller

// Where a request is told to put its answer: its outbound record at an
// address the caller cannot be written at, or its envelope with the
// bytes-returned word on a read-only page.
enum class tAnswerAt { kNull, kUnmapped, kKernel, kNonCanonical, kProtNone, kReadOnly, kReadOnlyAnswerWord };

struct tAnswerRow {
  tAnswerAt at;
  const char* name;
};

const tAnswerRow kAnswerRows[] = {
    {tAnswerAt::kNull, "outbound record null"},
    {tAnswerAt::kUnmapped, "outbound record unmapped"},
    {tAnswerAt::kKernel, "outbound record at a kernel address"},
    {tAnswerAt::kNonCanonical, "outbound record at a non-canonical address"},
    {tAnswerAt::kProtNone, "outbound record PROT_NONE"},
    {tAnswerAt::kReadOnly, "outbound record read-only"},
    {tAnswerAt::kReadOnlyAnswerWord, "bytes-returned word read-only"},
};

constexpr uint32_t kUntouchedWord = 0xDEADBEEFu;

// Two pages: the envelope in the first, the second where the row puts the
// answer. Unmapped at the end.
struct tAnswerPages {
  uint8_t* at = nullptr;
  ~tAnswerPages() {
    if (at != nullptr) ::munmap(at, 2 * kPage);
  }
};

// The request of the exchange, its answer put where the row says: the
// ioctl's return and errno, and the caller's bytes-returned word after it.
tSent sendAnsweredAt(const GuestSession& on, GuestExchange& e, tAnswerAt at, std::string& detail) {
  tSent sent{};
  sent.result = 0;
  tAnswerPages pages;
  void* mapped = ::mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    detail += "no pages; ";
    sent.result = 1;
    return sent;
  }
  pages.at = static_cast<uint8_t*>(mapped);
  uint8_t* second = pages.at + kPage;
  uint64_t outbound = address(e.outbound.data());
  switch (at) {
    case tAnswerAt::kNull: outbound = 0; break;
    case tAnswerAt::kUnmapped: outbound = address(second); break;
    case tAnswerAt::kKernel: outbound = 0xFFFFFFFF81000000ull; break;
    case tAnswerAt::kNonCanonical: outbound = 0x00F0000000000000ull; break;
    case tAnswerAt::kProtNone:
    case tAnswerAt::kReadOnly: outbound = address(second); break;
    case tAnswerAt::kReadOnlyAnswerWord: break;
  }
  // The answer word at the second page's start where the row makes that
  // page read-only, else all of the envelope in the first.
  const size_t envelopeOffset =
      at == tAnswerAt::kReadOnlyAnswerWord ? kPage - offsetof(tIOControlEnvelope, bytesReturned) : 0;
  auto* envelope = reinterpret_cast<tIOControlEnvelope*>(pages.at + envelopeOffset);
  envelope->inboundPointer = address(e.inbound.data());
  envelope->outboundPointer = outbound;
  envelope->inboundSize = static_cast<uint32_t>(e.inbound.size());
  envelope->outboundSize = static_cast<uint32_t>(e.outbound.size());
  envelope->bytesReturned = kUntouchedWord;
  int protect = 0;
  if (at == tAnswerAt::kUnmapped) protect = ::munmap(second, kPage);
  if (at == tAnswerAt::kProtNone) protect = ::mprotect(second, kPage, PROT_NONE);
  if (at == tAnswerAt::kReadOnly || at == tAnswerAt::kReadOnlyAnswerWord) {
    protect = ::mprotect(second, kPage, PROT_READ);
  }
  if (protect != 0) {
    detail += "pages not set up; ";
    sent.result = 1;
    return sent;
  }
  sent.result = ::ioctl(on.fd(), static_cast<unsigned long>(e.row->code), envelope);
  sent.error = sent.result == 0 ? 0 : errno;
  sent.bytesReturned = envelope->bytesReturned;
  return sent;
}

bool refusedUnrun(const tSent& sent) {
  return sent.result == -1 && sent.error == EFAULT && sent.bytesReturned == kUntouchedWord;
}

std::string answerText(const tSent& sent) {
  const std::string error = sent.result != 0 ? std::string(" (") + std::strerror(sent.error) + ")" : "";
  const std::string count =
      sent.bytesReturned == kUntouchedWord ? std::string("untouched") : std::to_string(sent.bytesReturned);
  return "ioctl " + std::to_string(sent.result) + error + ", count " + count;
}

// A reservation and a DMA list whose answers cannot be written: each refused
// with EFAULT before it ran, the caller's count untouched, the channels
// still free for another session and nothing pinned or made.
bool answerRow(tEdgeContext& context, const tAnswerRow& row, std::string& detail) {
  GuestSession holder(context.node);
  GuestSession other(context.node);
  if (!holder.valid() || !other.valid()) {
    detail = "no sessions";
    return false;
  }
  GuestExchange reservation("kdut_reserveResources");
  reservation.put<uint64_t>(0, kStreamChannels);
  const tSent refused = sendAnsweredAt(holder, reservation, row.at, detail);
  GuestExchange cleanup("kdut_cleanup");
  const bool otherReserved = reserve(other);
  const bool otherCleaned = other.send(cleanup).served();
  detail += "reservation: " + answerText(refused) + (otherReserved ? ", channels free" : ", CHANNELS HELD") + "; ";
  bool ok = refusedUnrun(refused) && otherReserved && otherCleaned;

  // A list of three pages from the device, on channels held for real.
  if (!reserve(holder)) {
    detail += "no reservation for the list";
    return false;
  }
  void* buffer = ::mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buffer == MAP_FAILED) {
    detail += "no buffer";
    return false;
  }
  std::memset(buffer, 0, 3 * kPage);
  GuestExchange add("tarnTools_addTransferFromDevice");
  add.put<uint32_t>(0, kFromDevice);
  add.put<uint64_t>(8, address(buffer));
  add.put<uint64_t>(16, 3 * kPage);
  const std::map<std::string, long> before = heldCounts();
  const tSent addRefused = sendAnsweredAt(holder, add, row.at, detail);
  const std::string change = heldChange(before);
  detail += "list: " + answerText(addRefused) + (change.empty() ? ", nothing made" : ", MADE " + change);
  ok = ok && refusedUnrun(addRefused) && change.empty();
  onChannel(holder, "tarnTools_clearTransfers", kFromDevice);
  ::munmap(buffer, 3 * kPage);
  const int closed = holder.close() | other.close();
  return ok && closed == 0;
}

// Codes the driver does not know, and a known one from a 32-byte envelope
// it cannot read: ENOTTY and EFAULT, as every kernel interface answers them.
bool unknownCodes(tEdgeContext& context, std::string& detail) {
  GuestSession on(context.node);
  if (!on.valid()) {
    detail = "no session";
    return false;
  }
  GuestExchange level("vorlan_getSetupLevel");
  tIOControlEnvelope envelope{};
  envelope.inboundPointer = address(level.inbound.data());
  envelope.outboundPointer = address(level.outbound.data());
  envelope.inboundSize = static_cast<uint32_t>(level.inbound.size());
  envelope.outboundSize = static_cast<uint32_t>(level.outbound.size());
  bool ok = true;
  for (uint32_t code : {0xC0DE0001u, level.row->code ^ 0x40000000u, 0u}) {
    const int answer = on.control(code, address(&envelope));
    detail += std::to_string(code) + ": " + (answer == 0 ? std::string("ok") : std::strerror(-answer)) + "; ";
    ok = ok && answer == -ENOTTY;
  }
  for (uint64_t at : {uint64_t{0}, uint64_t{0xFFFFFFFF81000000ull}, uint64_t{0x00F0000000000000ull}}) {
    const int answer = on.control(level.row->code, at);
    // What the ioctl's argument holds: a 32-bit caller's word keeps the low half.
    detail += "envelope at " + std::to_string(static_cast<unsigned long>(at)) + ": " +
              (answer == 0 ? std::string("ok") : std::strerror(-answer)) + "; ";
    ok = ok && answer == -EFAULT;
  }
  return ok && on.close() == 0;
}

// ---- mmap of the register window


// The refusal the driver answers for a map of its window (not supported).
constexpr int kMapRefused = EOPNOTSUPP;

struct tMapAsk {
  const char* what;
  int protection;
  int flags;
  size_t pages;
  size_t offsetPages;
};

const tMapAsk kMapAsks[] = {
    {"read-write shared at 0", PROT_READ | PROT_WRITE, MAP_SHARED, 2, 0},
    {"read-only shared at 0", PROT_READ, MAP_SHARED, 1, 0},
    {"read-write private at page 1", PROT_READ | PROT_WRITE, MAP_PRIVATE, 4, 1},
};

// Every ask refused with the driver's code; half of the range the map
// would have had unmapped (harmless: nothing is there); the session still
// serves, then closes.
bool mapsRefused(tEdgeContext& context, std::string& detail) {
  GuestSession session(context.node);
  if (!session.valid()) return false;
  bool ok = true;
  for (const tMapAsk& ask : kMapAsks) {
    const size_t size = ask.pages * kPage;
    uint8_t* hint = freeRange(size);
    void* mapped = ::mmap(hint, size, ask.protection, ask.flags, session.fd(), ask.offsetPages * kPage);
    const int error = mapped == MAP_FAILED ? errno : 0;
    if (mapped != MAP_FAILED) ::munmap(mapped, size);
    const size_t half = ask.pages > 1 ? ask.pages / 2 * kPage : kPage;
    const int unmapped = ::munmap(hint + size - half, half) == 0 ? 0 : errno;
    const bool empty = unmappedAt(hint, size);
    const bool refused = mapped == MAP_FAILED && error == kMapRefused && unmapped == 0 && empty;
    ok = ok && refused;
    detail += std::string(ask.what) + ": " + (mapped == MAP_FAILED ? std::strerror(error) : "MAPPED") +
              ", munmap of half " + (unmapped == 0 ? "0" : std::strerror(unmapped)) + (empty ? "" : ", range not empty") +
              "; ";
  }
  GuestExchange level("vorlan_getSetupLevel");
  const tSent after = session.send(level);
  const int closed = session.close();
  detail += "then a request " + after.describe() + ", close " + std::to_string(closed);
  return ok && after.served() && closed == 0;
}

// A refused map, then the board removed under the open session, the close,
// and the board back through a rescan.
bool removalAfterRefusedMap(tEdgeContext& context, std::string& detail) {
  const std::string function = carrierFunction();
  GuestSession session(context.node);
  if (function.empty() || !session.valid()) return false;
  void* mapped = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, session.fd(), 0);
  const int error = mapped == MAP_FAILED ? errno : 0;
  const bool removed = writeText(function + "/remove", "1");
  GuestExchange level("vorlan_getSetupLevel");
  const tSent after = session.send(level);
  void* again = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, session.fd(), 0);
  const int againError = again == MAP_FAILED ? errno : 0;
  const int closed = session.close();
  const bool gone = waitFor(kBoardFolder, 5000, false);
  const bool back = writeText("/sys/bus/pci/rescan", "1") && waitForBoard(kBoardAddMilliseconds);
  context.node = nodeOf(kMainInterface);
  const uint32_t levelBack = back ? levelOf(context.node) : 0;
  detail = std::string("mmap ") + (mapped == MAP_FAILED ? std::strerror(error) : "MAPPED") + "; removed " +
           (removed ? "yes" : "no") + "; then a request " + after.describe() + ", mmap " +
           (again == MAP_FAILED ? std::strerror(againError) : "MAPPED") + ", close " + std::to_string(closed) +
           "; board " + (gone ? "gone" : "still there") + ", back " + boardStateName(boardState()) + " at level " +
           std::to_string(levelBack);
  return mapped == MAP_FAILED && error == kMapRefused && removed && after.result != 0 && after.error == ENODEV &&
         again == MAP_FAILED && againError == ENODEV && closed == 0 && gone && levelBack == 20;
}

void layoutCases(EdgeRun& run) {
  for (const tBufferRow& row : kBufferRows) {
    run.run(std::string("buffer: ") + bufferName(row.kind),
            [&](tEdgeContext& on, std::string& detail) { return bufferRow(on, row, detail); });
  }
  for (const tAnswerRow& row : kAnswerRows) {
    run.run(std::string("answer: ") + row.name,
            [&](tEdgeContext& on, std::string& detail) { return answerRow(on, row, detail); });
  }
  run.run("answer: unknown codes and unreadable envelopes", unknownCodes);
}

void mapCases(EdgeRun& run) {
  run.run("mmap: refused, half unmapped, close", mapsRefused);
  run.run("mmap: refused, then removal and close", removalAfterRefusedMap);
}

[[maybe_unused]] const bool kLayoutRegistered = EdgeRun::addGroup(40, layoutCases);
// After the pins' charge, as it removes the board.
[[maybe_unused]] const bool kMapRegistered = EdgeRun::addGroup(80, mapCases);

}  // namespace
