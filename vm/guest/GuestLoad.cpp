/*
 * Sends a rotating mix of requests to the driver and sorts the answers into a tally. Each round
 * method builds a GuestExchange, sends it on the caller's session and passes the tSent to record,
 * which only counts a served answer and files the others in rows under a spin lock. report reads
 * those rows afterwards and judges each one by its codes and by the racing flag saved with it.
 */
#include "vm/guest/GuestLoad.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "vm/guest/GuestExchange.h"

namespace vorlanguest {

namespace {

// The cast keeps the bit pattern, whose top bit is set, so the value is negative like the four
// codes below: none of them passes the status >= 0 test of served(), and each one therefore
// reaches the rows.
constexpr int32_t kSessionInvalidated = static_cast<int32_t>(0xBFFA9179u);
constexpr int32_t kSetupStopped = -52010;
constexpr int32_t kRoutingWithdrawn = -52020;
constexpr int32_t kRouteTaken = -52021;
constexpr int32_t kIONotAccepted = -52022;
constexpr uint32_t kToDevice = 5;
constexpr uint32_t kDmaWait = 20000;

const std::string kTarn = "Tarn_Ver23.3.0f121";
const std::string kFlashWindow = "flashWindow";
const std::string kManufacturing = "Manufacturing_Ver1.0.0d0";

}  // namespace

bool isRacingStatus(int32_t status) {
  return status == kSessionInvalidated || status == kSetupStopped || status == kRoutingWithdrawn ||
         status == kRouteTaken || status == kIONotAccepted;
}

// Placement new builds the object inside the mapped pages, so delete must not be called on it.
// Null when the mapping fails.
GuestLoad* GuestLoad::makeShared() {
  void* memory = ::mmap(nullptr, sizeof(GuestLoad), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  return new (memory) GuestLoad();
}

// A served answer touches only the atomic counters and returns before the lock. Any other needs
// the lock, because it searches the rows and may add one.
void GuestLoad::record(const char* request, const tSent& sent) {
  ++answered_;
  if (sent.served()) {
    ++served_;
    return;
  }
  // Part of the row's key: the same refusal seen before and during a reset takes two rows, so
  // report can fail the first and allow the second.
  const uint32_t raced = racing.load() != 0 ? 1 : 0;
  // exchange returns the old value, so only the caller that found 0 leaves the loop. An atomic
  // word in the shared mapping locks between processes as well as threads.
  while (lock_.exchange(1) != 0) {
  }
  Row* found = nullptr;
  for (uint32_t i = 0; i < used_ && found == nullptr; ++i) {
    Row& row = rows_[i];
    if (std::strcmp(row.request, request) == 0 && row.result == sent.result && row.error == sent.error &&
        row.status == sent.status && row.raced == raced) {
      found = &row;
    }
  }
  // With all 64 rows taken, a new kind of answer gets no row and shows only in answered_.
  if (found == nullptr && used_ < kRows) {
    found = &rows_[used_++];
    // Names must stay under 56 characters: a cut one would not match its own row in the strcmp
    // above and would take a new row each time.
    std::snprintf(found->request, sizeof found->request, "%s", request);
    found->result = sent.result;
    found->error = sent.error;
    found->status = sent.status;
    found->raced = raced;
  }
  if (found != nullptr) ++found->count;
  lock_.store(0);
}

// The remainder lets a caller pass a running counter: round 13 gives 1 and sends arm_read, round
// 17 gives 5 and falls to the default.
void GuestLoad::sendRound(const GuestSession& on, uint32_t round) {
  switch (round % 6) {
    case 0: {
      GuestExchange e("vorlan_getSetupLevel");
      record("vorlan_getSetupLevel", on.send(e));
      break;
    }
    case 1: {
      GuestExchange e("arm_read");
      e.putName(0, kTarn);
      e.put<uint32_t>(16, 0xC0000000u);
      record("arm_read", on.send(e));
      break;
    }
    case 2: {
      uint32_t serialNumber = 0;
      GuestExchange e("storageMap_getRaw");
      e.putName(0, kManufacturing);
      e.put<uint32_t>(16, 12);
      e.put<uint64_t>(32, 1);
      // The request carries the address of a local, which must stay in scope until send returns.
      // The value read is not looked at, only how the request was answered.
      e.put<uint64_t>(40, address(&serialNumber));
      e.put<uint64_t>(48, sizeof serialNumber);
      record("storageMap_getRaw", on.send(e));
      break;
    }
    case 3: {
      uint8_t bytes[16];
      GuestExchange e("deviceWindow_read");
      e.putName(0, kFlashWindow);
      e.put<uint64_t>(24, sizeof bytes);
      e.put<uint64_t>(32, address(bytes));
      record("deviceWindow_read", on.send(e));
      break;
    }
    case 4: {
      GuestExchange e("routing_queryVersion");
      record("routing_queryVersion", on.send(e));
      break;
    }
    default: {
      GuestExchange e("voltarisPXICooling_getCoolingMode");
      record("voltarisPXICooling_getCoolingMode", on.send(e));
      break;
    }
  }
}

void GuestLoad::sendCoolingRound(const GuestSession& on) {
  GuestExchange e("pxiCooling_getRequestedCoolingMode");
  record("pxiCooling_getRequestedCoolingMode", on.send(e));
}

// Each step depends on how far the stream got: the wait needs a served start, the stop a served
// add, and the clear is sent regardless. A refused add thus records two answers, a refused start
// four, and a full stream five.
void GuestLoad::streamRound(const GuestSession& on) {
  static uint8_t toDevice[100];
  GuestExchange add("tarnTools_addTransferToDevice");
  add.put<uint32_t>(0, kToDevice);
  add.put<uint64_t>(8, address(toDevice));
  add.put<uint64_t>(16, sizeof toDevice);
  add.put<uint32_t>(24, 1);
  const tSent added = on.send(add);
  record("tarnTools_addTransferToDevice", added);
  if (added.served()) {
    GuestExchange start("tarnTools_startDMA");
    start.put<uint32_t>(0, kToDevice);
    const tSent started = on.send(start);
    record("tarnTools_startDMA", started);
    if (started.served()) {
      GuestExchange wait("tarnTools_waitUntilBytesTransferred");
      wait.put<uint32_t>(0, kToDevice);
      wait.put<uint32_t>(16, sizeof toDevice);
      wait.put<uint32_t>(20, kDmaWait);
      // Not const, since the check below may overwrite the status: -1 fails served() and is no
      // racing status, so with the ioctl's result at 0 report marks a timed-out wait BAD even when
      // it raced.
      tSent waited = on.send(wait);
      // A wait that ran out of time is no answer the stream may give.
      if (waited.served() && wait.get<uint8_t>(0) != 0) waited.status = -1;
      record("tarnTools_waitUntilBytesTransferred", waited);
    }
    // Sent even when the start was refused, because the transfer has been added by then.
    GuestExchange stop("tarnTools_stopDMA");
    stop.put<uint32_t>(0, kToDevice);
    record("tarnTools_stopDMA", on.send(stop));
  }
  GuestExchange clear("tarnTools_clearTransfers");
  clear.put<uint32_t>(0, kToDevice);
  record("tarnTools_clearTransfers", on.send(clear));
}

// Counts rows, not answers: one kind of bad answer seen 500 times adds 1 here and prints x500. It
// takes no lock, so call it once the senders have finished.
uint32_t GuestLoad::report(const char* label) const {
  uint32_t failures = 0;
  std::printf("  %s: %llu requests served\n", label, static_cast<unsigned long long>(served_.load()));
  for (uint32_t i = 0; i < used_; ++i) {
    const Row& row = rows_[i];
    // Raced: refused with an error of the ioctl or a racing status.
    const bool allowed = row.raced != 0 && (row.result != 0 || isRacingStatus(row.status));
    // A status of -52021 passes with raced 1 and is BAD with raced 0. With raced 1 an ioctl error
    // passes whatever its errno.
    if (!allowed) ++failures;
    std::printf("  %s %-40s ioctl %d%s%s, status %d%s x%llu\n", allowed ? "   " : "BAD", row.request, row.result,
                row.result != 0 ? " " : "", row.result != 0 ? std::strerror(row.error) : "", row.status,
                row.raced != 0 ? " (racing)" : "", static_cast<unsigned long long>(row.count.load()));
  }
  return failures;
}

}  // namespace vorlanguest
