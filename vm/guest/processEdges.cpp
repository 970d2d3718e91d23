// The edges of a process's life only a real kernel has: signals sent to a
// process inside each kind of request that makes its caller wait (a DMA
// wait, a reset, a reset behind another session's, a subroutine download,
// a flash write); processes that exit or are killed with a DMA list of
// their pinned pages while the board's engine runs; and a handle shared
// with a forked child.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vm/guest/ChildProcess.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestLoad.h"
#include "vm/guest/GuestSession.h"

namespace {

using namespace vorlanguest;

constexpr int32_t kWaitInterrupted = -52025;
// A reset's waits are bounded by the driver's own time-outs, which the
// debug kernel stretches.
constexpr long kDriverBoundMs = 300000;

// ---- signals during each kind of wait

// What a waiting request needs made before it, kept in the child.
struct tWaitMemory {
  uint8_t fromDevice[4096];
  uint32_t subroutines = 0;
  uint32_t imageWords = 0;
  std::vector<uint32_t> ids = std::vector<uint32_t>(512);
  std::vector<uint32_t> addresses = std::vector<uint32_t>(512);
  std::vector<uint64_t> image = std::vector<uint64_t>(65536);
  uint32_t serialNumber = 0;
};

const std::string kManufacturing = "Manufacturing_Ver1.0.0d0";

// A kind of wait: what its request needs first (false: it could not be
// made), the request and its fill, and how the kind ends.
struct tWaitKind {
  const char* name;
  bool (*prepare)(const GuestSession&, tWaitMemory&);
  const char* request;
  void (*fill)(GuestExchange&, tWaitMemory&);
  // Sent while another session's reset runs, behind it.
  bool behindReset;
  // A handled SIGINT must end it with the interrupted code (a wait that
  // takes signals); else it may also run to its end.
  bool endsBySignal;
  // How long after a SIGKILL the process may take to end: at once where the
  // wait takes signals, else the driver's own bound on the work.
  long killedWithinMs;
  // Leaves the device other than the start-up made it: a reset follows.
  bool resetAfter;
  // Brings the device to level 20 whatever signal comes: a reset's
  // start-up, even in a process being killed, builds what the device
  // needs (its kernel thread is the device's, not the caller's).
  bool reachesTop;
  // How long after the request fell asleep the signal comes: inside it.
  long settleMs;
  // What must hold after it (null: nothing more than every case's checks).
  bool (*after)(const GuestSession&, std::string&);
};

bool noPreparation(const GuestSession&, tWaitMemory&) { return true; }

bool fromDeviceList(const GuestSession& on, tWaitMemory& m) {
  return reserve(on) && addTransfer(on, kFromDevice, m.fromDevice, sizeof m.fromDevice).served();
}

void neverComingBytes(GuestExchange& e, tWaitMemory&) {
  e.put<uint32_t>(0, kFromDevice);
  e.put<uint32_t>(16, kNeverCount);
  e.put<uint32_t>(20, kLongWait);
}

void toTheTop(GuestExchange& e, tWaitMemory&) { e.put<uint32_t>(0, 20); }

// The sequencer's table as the device has it, and an image that covers it.
bool subroutineImage(const GuestSession& on, tWaitMemory& m) {
  GuestExchange count("harrow_getNumSubroutines");
  if (!on.send(count).served()) return false;
  m.subroutines = std::min<uint32_t>(count.get<uint32_t>(0), static_cast<uint32_t>(m.ids.size()));
  GuestExchange table("harrow_getSubroutines");
  table.put<uint64_t>(0, address(m.ids.data()));
  table.put<uint64_t>(8, address(m.addresses.data()));
  table.put<uint32_t>(16, m.subroutines);
  if (!on.send(table).served()) return false;
  // The whole image the request takes, so the download lasts.
  m.imageWords = static_cast<uint32_t>(m.image.size());
  for (uint32_t w = 0; w < m.imageWords; ++w) m.image[w] = 0xFEED000000000000ull | w;
  return m.subroutines != 0;
}

void download(GuestExchange& e, tWaitMemory& m) {
  e.put<uint64_t>(0, address(m.image.data()));
  e.put<uint32_t>(8, m.imageWords);
  e.put<uint64_t>(16, address(m.ids.data()));
  e.put<uint64_t>(24, address(m.addresses.data()));
  e.put<uint32_t>(32, m.subroutines);
}

// The manufacturing map's serial number written back as it is, so the
// flush has a change to write to the flash.
bool serialNumberStaged(const GuestSession& on, tWaitMemory& m) {
  for (const char* request : {"storageMap_getRaw", "storageMap_setRaw"}) {
    GuestExchange e(request);
    e.putName(0, kManufacturing);
    e.put<uint32_t>(16, 12);
    e.put<uint64_t>(32, 1);
    e.put<uint64_t>(40, address(&m.serialNumber));
    e.put<uint64_t>(48, sizeof m.serialNumber);
    if (!on.send(e).served()) return false;
  }
  return true;
}

// The map read back from the flash is whole.
bool checksumValid(const GuestSession& on, std::string& detail) {
  GuestExchange refresh("storageMap_refresh");
  refresh.putName(0, kManufacturing);
  const tSent refreshed = on.send(refresh);
  GuestExchange check("storageMap_isChecksumValid");
  check.putName(0, kManufacturing);
  const tSent checked = on.send(check);
  const bool valid = checked.served() && check.get<uint8_t>(0) != 0;
  detail += "; the map read back from the flash: refresh " + refreshed.describe() + ", checksum " +
            (valid ? "valid" : "NOT valid: " + checked.describe());
  return refreshed.served() && valid;
}

void forcedFlush(GuestExchange& e, tWaitMemory&) {
  e.putName(0, kManufacturing);
  e.put<uint8_t>(16, 1);
}

const tWaitKind kDmaWait{"DMA wait for bytes that never come", fromDeviceList,
                         "tarnTools_waitUntilBytesTransferred", neverComingBytes, false, true, kAtOnceMs, false, false, 300, nullptr};
const tWaitKind kReset{"reset", noPreparation, "kdut_reset", toTheTop, false, false, kDriverBoundMs, false, true, 300, nullptr};
const tWaitKind kResetBehindReset{"reset behind another session's reset", noPreparation, "kdut_reset", toTheTop,
                                  true, false, kDriverBoundMs, false, true, 300, nullptr};
const tWaitKind kDownload{"subroutine download", subroutineImage, "harrow_downloadSubroutines", download, false,
                          false, kDriverBoundMs, true, false, 10, nullptr};
const tWaitKind kFlashWrite{"flash write", serialNumberStaged, "storageMap_flush", forcedFlush, false, false,
                            kDriverBoundMs, false, false, 30, checksumValid};

// The kernel refuses a task with a fatal signal pending a block of more
// than a page whenever kvmalloc's kmalloc finds memory fragmented and its
// vmalloc's bulk page allocation falls short, which memory's state
// decides: the layer's knob takes that refusal for its next such blocks,
// so that a killed reset meets it wherever it runs (where the blocks came
// from kmalloc, a knob on vmalloc'd blocks alone once took none).
constexpr const char* kDyingRefusals = "/sys/kernel/debug/vorlan_kal/dying_block_refusals";
constexpr long kDyingRefusalsArmed = 1000;

bool dyingBlocksRefused(const GuestSession&, tWaitMemory&) {
  return writeText(kDyingRefusals, std::to_string(kDyingRefusalsArmed));
}

// The blocks the killed reset made after the signal were made all the same.
bool dyingBlocksMade(const GuestSession&, std::string& detail) {
  bool read = false;
  const std::string left = readFile(kDyingRefusals, &read);
  const long refused = kDyingRefusalsArmed - std::atol(left.c_str());
  const bool disarmed = writeText(kDyingRefusals, "0");
  detail += "; " + std::to_string(refused) + " blocks refused to the dying task";
  return read && disarmed && refused > 0;
}

const tWaitKind kResetDyingBlocks{"reset, large blocks refused once killed", dyingBlocksRefused, "kdut_reset", toTheTop,
                                  false, false, kDriverBoundMs, false, true, 300, dyingBlocksMade};

enum class tSignal { kHandledInterrupt, kDefaultInterrupt, kKill };

struct tSignalCase {
  const tWaitKind* wait;
  tSignal signal;
  // Times over: where the outcome hangs on a race inside the kernel.
  uint32_t rounds;
};

const char* signalName(tSignal signal) {
  switch (signal) {
    case tSignal::kHandledInterrupt: return "SIGINT handled";
    case tSignal::kDefaultInterrupt: return "SIGINT unhandled";
    case tSignal::kKill: return "SIGKILL";
  }
  return "?";
}

// The child: a session, what the wait needs, the request that waits, then
// the close; what it saw goes to the answer.
int waitingChild(const tEdgeContext& context, const tWaitKind& wait, bool handled, tChildAnswer& answer) {
  if (handled) handleInterrupt();
  GuestSession own(context.node);
  if (!own.valid()) return 3;
  static tWaitMemory memory;
  if (!wait.prepare(own, memory)) return 4;
  answer.prepared = true;
  while (!answer.go.load()) sleepMs(1);
  GuestExchange e(wait.request);
  wait.fill(e, memory);
  const EdgeClock::time_point began = EdgeClock::now();
  answer.stage = 1;
  answer.sent = own.send(e);
  answer.tookMs = since(began);
  answer.stage = 2;
  if (wait.prepare == fromDeviceList) onChannel(own, "tarnTools_clearTransfers", kFromDevice);
  answer.closed = own.close();
  return 0;
}

// Where a process sleeps in the kernel, as its state and wait channel.
std::string sleepOf(pid_t pid) {
  const std::string channel = readFile("/proc/" + std::to_string(pid) + "/wchan");
  return std::string(1, stateOf(pid)) + (channel.empty() || channel == "0" ? "" : " in " + channel);
}

bool signalCase(tEdgeContext& context, const tSignalCase& c, std::string& detail) {
  const tWaitKind& wait = *c.wait;
  tChildAnswer* answer = sharedAnswer();
  tChildAnswer* ahead = sharedAnswer();
  pid_t aheadPid = -1;
  const bool handled = c.signal == tSignal::kHandledInterrupt;
  // Behind a reset: the child's session is open before the reset ahead
  // begins (an open waits for a reset too), and its request goes after.
  answer->go = !wait.behindReset;
  const pid_t pid = spawn([&] { return waitingChild(context, wait, handled, *answer); });
  if (wait.behindReset) {
    const EdgeClock::time_point began = EdgeClock::now();
    while (!answer->prepared.load() && stateOf(pid) != 'Z' && since(began) < kStartMs) sleepMs(1);
    aheadPid = spawn([&] { return waitingChild(context, kReset, false, *ahead); });
    const bool aheadBegan = inRequest(aheadPid, *ahead);
    answer->go = true;
    if (!aheadBegan) detail = "the reset ahead never began; ";
  }
  const bool inside = inRequest(pid, *answer, wait.settleMs);
  const std::string where = sleepOf(pid);
  const int signal = c.signal == tSignal::kKill ? SIGKILL : SIGINT;
  kill(pid, signal);
  const tEnded ended = reap(pid);
  const tEnded aheadEnded = aheadPid > 0 ? reap(aheadPid) : tEnded{};
  const int32_t status = answer->sent.status;
  const bool recordWritten = status != static_cast<int32_t>(0xA5A5A5A5u);
  bool ok = inside && detail.empty();
  detail += std::string(inside ? "in the request, " + where : "never inside the request") + "; child " + ended.describe() +
           " " + std::to_string(ended.afterMs) + " ms after the signal";
  if (handled) {
    // The request answers whole: served, or its status says the signal
    // ended it (a reset from another session may also invalidate it).
    const bool answered = answer->sent.result == 0 && recordWritten &&
                          (status >= 0 || status == kWaitInterrupted || isRacingStatus(status));
    const bool interrupted = !wait.endsBySignal || status == kWaitInterrupted;
    ok = ok && ended.exited(0) && answered && interrupted && answer->closed == 0;
    detail += ", request " + answer->sent.describe() + " after " + std::to_string(answer->tookMs) + " ms, close " +
              std::to_string(answer->closed);
  } else {
    ok = ok && ended.killedBy(signal) && ended.afterMs < wait.killedWithinMs;
  }
  if (aheadPid > 0) {
    ok = ok && aheadEnded.exited(0) && ahead->closed == 0;
    detail += "; the reset ahead: " + ahead->sent.describe();
  }
  if (wait.reachesTop) {
    const uint32_t level = levelOf(context.node);
    ok = ok && level == 20;
    detail += "; level " + std::to_string(level) + " after it";
  }
  if (wait.after != nullptr) {
    GuestSession fresh(context.node);
    ok = wait.after(fresh, detail) && ok;
  }
  if (wait.resetAfter) {
    GuestSession fresh(context.node);
    const tSent sent = resetTo(fresh, 20);
    ok = ok && sent.served();
    detail += "; reset after it: " + sent.describe();
  }
  munmap(answer, sizeof *answer);
  munmap(ahead, sizeof *ahead);
  return ok;
}

const tSignalCase kSignalCases[] = {
    {&kDmaWait, tSignal::kHandledInterrupt, 1},
    {&kDmaWait, tSignal::kDefaultInterrupt, 1},
    {&kDmaWait, tSignal::kKill, 1},
    {&kReset, tSignal::kHandledInterrupt, 1},
    {&kReset, tSignal::kKill, 1},
    // A killed reset still reaches 20 when the kernel refuses the dying
    // task its large blocks.
    {&kResetDyingBlocks, tSignal::kKill, 1},
    {&kResetBehindReset, tSignal::kHandledInterrupt, 1},
    // The killed reset runs its whole start-up with the signal pending;
    // whether the kernel refused such a caller the start-up's thread hung
    // on a race with kthreadd (three runs in four, before the layer made
    // its threads from a worker).
    {&kResetBehindReset, tSignal::kKill, 2},
    {&kDownload, tSignal::kHandledInterrupt, 1},
    {&kDownload, tSignal::kKill, 1},
    {&kFlashWrite, tSignal::kHandledInterrupt, 1},
    {&kFlashWrite, tSignal::kKill, 1},
};

// ---- exits with pinned pages while the board's engine runs

enum class tExit { kExit, kKilledInWait };

struct tPinnedExitCase {
  const char* name;
  uint32_t channel;
  tExit exit;
};

bool pinnedExitCase(tEdgeContext& context, const tPinnedExitCase& c, std::string& detail) {
  constexpr size_t kBytes = 256 * 1024;
  tChildAnswer* answer = sharedAnswer();
  const pid_t pid = spawn([&]() -> int {
    GuestSession own(context.node);
    void* buffer = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (!own.valid() || buffer == MAP_FAILED || !reserve(own)) return 3;
    std::memset(buffer, 0x5A, kBytes);
    // To the device: repeated, so the engine is still reading the pages
    // when the process goes.
    if (!addTransfer(own, c.channel, buffer, kBytes, 1000).served()) return 4;
    if (!onChannel(own, "tarnTools_startDMA", c.channel).served()) return 5;
    if (c.exit == tExit::kExit) {
      answer->stage = 1;
      return 0;
    }
    GuestExchange wait("tarnTools_waitUntilBytesTransferred");
    wait.put<uint32_t>(0, c.channel);
    wait.put<uint32_t>(16, kNeverCount);
    wait.put<uint32_t>(20, kLongWait);
    answer->stage = 1;
    own.send(wait);
    return 6;
  });
  if (c.exit == tExit::kKilledInWait) {
    const bool asleep = inRequest(pid, *answer);
    kill(pid, SIGKILL);
    const tEnded ended = reap(pid);
    detail = std::string(asleep ? "" : "never asleep in the wait; ") + "child " + ended.describe() + " after " +
             std::to_string(ended.afterMs) + " ms";
    munmap(answer, sizeof *answer);
    return asleep && ended.killedBy(SIGKILL) && ended.afterMs < kAtOnceMs;
  }
  const tEnded ended = reap(pid);
  detail = "child " + ended.describe() + (answer->stage.load() == 1 ? ", its engine started" : ", never started");
  const bool started = answer->stage.load() == 1;
  munmap(answer, sizeof *answer);
  return started && ended.exited(0);
}

const tPinnedExitCase kPinnedExitCases[] = {
    {"exit, from-device list, engine started", kFromDevice, tExit::kExit},
    {"exit, to-device list, engine reading", kToDevice, tExit::kExit},
    {"SIGKILL in a wait, from-device list, engine started", kFromDevice, tExit::kKilledInWait},
    {"SIGKILL in a wait, to-device list, engine reading", kToDevice, tExit::kKilledInWait},
};

// ---- a handle shared with a forked child

constexpr uint32_t kRounds = 60;

bool bothUseTheHandle(tEdgeContext& context, std::string& detail) {
  GuestLoad* load = GuestLoad::makeShared();
  GuestSession shared(context.node);
  if (load == nullptr || !shared.valid()) return false;
  const pid_t pid = spawn([&] {
    for (uint32_t round = 0; round < kRounds; ++round) load->sendRound(shared, round);
    return 0;
  });
  for (uint32_t round = 0; round < kRounds; ++round) load->sendRound(shared, round + 3);
  const tEnded ended = reap(pid);
  const uint32_t bad = load->report("parent and child on one handle");
  const int closed = shared.close();
  detail = std::to_string(load->served()) + " served, " + std::to_string(bad) + " unexpected answers, child " +
           ended.describe() + ", close " + std::to_string(closed);
  return bad == 0 && load->served() == 2 * kRounds && ended.exited(0) && closed == 0;
}

// What the cases of a child on the parent's handle with a DMA wait start
// from: the load the rounds send, and the handle reserved with a list from
// the device on `buffer`. Null, `detail` saying so, when any is missing.
GuestLoad* loadOverFromDeviceList(const GuestSession& shared, uint8_t* buffer, uint64_t size, std::string& detail) {
  GuestLoad* load = GuestLoad::makeShared();
  if (load == nullptr || !shared.valid() || !reserve(shared) ||
      !addTransfer(shared, kFromDevice, buffer, size).served()) {
    detail = "no session with a from-device list";
    return nullptr;
  }
  return load;
}

// The parent's DMA wait runs its own time-out while the child sends on the
// inherited handle and exits: the wait must neither end early nor fail.
bool childExitsDuringParentsWait(tEdgeContext& context, std::string& detail) {
  constexpr uint32_t kOwnTimeout = 3000;
  static uint8_t fromDevice[4096];
  GuestSession shared(context.node);
  GuestLoad* load = loadOverFromDeviceList(shared, fromDevice, sizeof fromDevice, detail);
  if (load == nullptr) return false;
  GuestExchange wait("tarnTools_waitUntilBytesTransferred");
  wait.put<uint32_t>(0, kFromDevice);
  wait.put<uint32_t>(16, kNeverCount);
  wait.put<uint32_t>(20, kOwnTimeout);
  tSent waited{};
  long tookMs = 0;
  std::atomic<bool> begun{false};
  std::thread waiter([&] {
    const EdgeClock::time_point began = EdgeClock::now();
    begun = true;
    waited = shared.send(wait);
    tookMs = since(began);
  });
  while (!begun.load()) sleepMs(1);
  sleepMs(200);
  // Everything the child needs exists before the fork: it allocates only
  // what the rounds do, with no other thread inside the allocator.
  const pid_t pid = spawn([&] {
    for (uint32_t round = 0; round < 12; ++round) load->sendRound(shared, round);
    return 0;
  });
  const tEnded ended = reap(pid);
  waiter.join();
  const bool timedOut = waited.served() && wait.get<uint8_t>(0) != 0;
  GuestExchange level("vorlan_getSetupLevel");
  const bool after = shared.send(level).served();
  onChannel(shared, "tarnTools_clearTransfers", kFromDevice);
  const uint32_t bad = load->report("the child on the inherited handle");
  const int closed = shared.close();
  detail = "child " + ended.describe() + " after " + std::to_string(load->served()) + " served; the wait " +
           waited.describe() + (timedOut ? ", timed out" : ", not timed out") + " after " + std::to_string(tookMs) +
           " ms; a request after it " + (after ? "served" : "refused") + ", close " + std::to_string(closed);
  return ended.exited(0) && bad == 0 && timedOut &&
         tookMs >= static_cast<long>(kOwnTimeout) - 50 && after && closed == 0;
}

// The child sleeps in a DMA wait on the inherited handle and is killed
// while the parent sends on it: the parent's requests are served on.
bool childKilledInWaitOnSharedHandle(tEdgeContext& context, std::string& detail) {
  static uint8_t fromDevice[4096];
  GuestSession shared(context.node);
  GuestLoad* load = loadOverFromDeviceList(shared, fromDevice, sizeof fromDevice, detail);
  if (load == nullptr) return false;
  tChildAnswer* answer = sharedAnswer();
  const pid_t pid = spawn([&] {
    GuestExchange wait("tarnTools_waitUntilBytesTransferred");
    wait.put<uint32_t>(0, kFromDevice);
    wait.put<uint32_t>(16, kNeverCount);
    wait.put<uint32_t>(20, kLongWait);
    answer->stage = 1;
    shared.send(wait);
    return 6;
  });
  const bool asleep = inRequest(pid, *answer);
  for (uint32_t round = 0; round < kRounds / 2; ++round) load->sendRound(shared, round);
  kill(pid, SIGKILL);
  const tEnded ended = reap(pid);
  for (uint32_t round = kRounds / 2; round < kRounds; ++round) load->sendRound(shared, round);
  onChannel(shared, "tarnTools_clearTransfers", kFromDevice);
  const uint32_t bad = load->report("the parent while its child waited and was killed");
  const int closed = shared.close();
  munmap(answer, sizeof *answer);
  detail = std::string(asleep ? "" : "never asleep in the wait; ") + "child " + ended.describe() + " after " +
           std::to_string(ended.afterMs) + " ms; the parent " + std::to_string(load->served()) + " served, " +
           std::to_string(bad) + " unexpected, close " + std::to_string(closed);
  return asleep && ended.killedBy(SIGKILL) && ended.afterMs < kAtOnceMs && bad == 0 && load->served() == kRounds &&
         closed == 0;
}

void processCases(EdgeRun& run) {
  for (const tSignalCase& c : kSignalCases) {
    for (uint32_t round = 0; round < c.rounds; ++round) {
      run.run(std::string("signal: ") + c.wait->name + ", " + signalName(c.signal),
              [&](tEdgeContext& on, std::string& detail) { return signalCase(on, c, detail); });
    }
  }
  for (const tPinnedExitCase& c : kPinnedExitCases) {
    run.run(std::string("pinned: ") + c.name,
            [&](tEdgeContext& on, std::string& detail) { return pinnedExitCase(on, c, detail); });
  }
  run.run("fork: parent and child send on one handle", bothUseTheHandle);
  run.run("fork: the child exits during the parent's wait", childExitsDuringParentsWait);
  run.run("fork: the child killed in a wait on the handle", childKilledInWaitOnSharedHandle);
}

[[maybe_unused]] const bool kRegistered = EdgeRun::addGroup(10, processCases);

}  // namespace
