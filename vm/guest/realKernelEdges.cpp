// The edges only a real kernel has, one table of cases a group: signals
// sent to a process inside each kind of request that makes its caller wait
// (a DMA wait, a reset, a reset behind another session's, a subroutine
// download, a flash write); processes that exit or are killed with a DMA
// list of their pinned pages while the board's engine runs; a handle shared
// with a forked child; mmap of the register window, which the driver
// refuses; user buffers that are unmapped, read-only or file-backed where
// the driver pins or copies them; what pinned buffers charge to their
// user (against the pinning process's RLIMIT_MEMLOCK, shown as its VmPin),
// shared by the children a fork makes and the image an exec loads, and
// which way they are pinned; what a user's opens make, charged to its
// memory cgroup; how much of the kernel's log a member's failing resets
// may take, and that a member's own wrong records never hide the board's
// failure; answers that cannot reach their caller; a removal the board's
// file outlives, after an engine that never stopped; and a file opened
// while the board's add device runs, the add then failing. Each case ends
// with every session closed, and then the layer's counts of what the driver
// holds must be what they were before it and the kernel's log must hold no
// warning. The program fails on any answer the table does not expect.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "device/CustomResetParameters.h"
#include "device/firmware/builtInFirmwareImages.h"
#include "device/firmware/firmwareStatusCodes.h"
#include "framework/kdut/kdutStatusCodes.h"
#include "kal/include/tIOControlEnvelope.h"
#include "platform/status/statusCodes.h"
#include "tests/support/boardSwitchOutcomes.h"
#include "tools/run/Verdict.h"
#include "vm/guest/AddOpener.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestLoad.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"

namespace {

using namespace vorlanguest;
using vorlan_driver::nKIVAPAL000::tIOControlEnvelope;
using vorlanrun::Verdict;
using Clock = std::chrono::steady_clock;

constexpr unsigned kBoundSeconds = 2400;
constexpr uint32_t kFromDevice = 4;
constexpr uint32_t kToDevice = 5;
// Instrument channels 0, 2 and 3, which the DMA channels need reserved.
constexpr uint64_t kStreamChannels = 0xD;
// A DMA wait's own time-out, far longer than any signal takes to end it.
constexpr uint32_t kLongWait = 120000;
constexpr uint32_t kNeverCount = 0xFFFFFFF0u;
constexpr int32_t kWaitInterrupted = -52025;
// A killed process ends at once where its wait takes signals; a reset's
// waits are bounded by the driver's own time-outs, which the debug kernel
// stretches.
constexpr long kAtOnceMs = 10000;
constexpr long kDriverBoundMs = 300000;
// The longest a child may take to reach its request (a reset's start-up in
// the debug kernel takes a minute and more).
constexpr long kStartMs = 300000;

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

long since(Clock::time_point began) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
}

void sleepMs(long ms) { usleep(static_cast<useconds_t>(ms * 1000)); }

// ---- what every case shares

struct tContext {
  std::string node;
  KernelLog log;
};

std::string complaints(const std::vector<std::string>& messages) {
  std::string found;
  for (const std::string& message : messages) {
    if (isKernelComplaint(message)) found += (found.empty() ? "" : " | ") + message;
  }
  return found;
}

std::string complaints(KernelLog& log) { return complaints(log.take()); }

bool reserve(const GuestSession& on) {
  GuestExchange e("kdut_reserveResources");
  e.put<uint64_t>(0, kStreamChannels);
  return on.send(e).served();
}

tSent addTransfer(const GuestSession& on, uint32_t channel, const void* buffer, uint64_t size, uint32_t repeat = 1) {
  const bool toDevice = channel == kToDevice;
  GuestExchange e(toDevice ? "tarnTools_addTransferToDevice" : "tarnTools_addTransferFromDevice");
  e.put<uint32_t>(0, channel);
  e.put<uint64_t>(8, address(buffer));
  e.put<uint64_t>(16, size);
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
  return look.valid() && look.send(e).served() ? e.get<uint32_t>(0) : 0;
}


// One round of each request of the load's mix: what the device makes on
// first use and keeps until its next reset or removal is made before a
// count.
void warmUp(const std::string& node) {
  GuestLoad* load = GuestLoad::makeShared();
  GuestSession session(node);
  for (uint32_t round = 0; round < 6 && load != nullptr && session.valid(); ++round) load->sendRound(session, round);
  GuestExchange check("vorlan_checkHardwareState");
  session.send(check);
  if (load != nullptr) ::munmap(load, sizeof *load);
}

// Every board's main node: a case on two boards leaves both as it found them.
void warmUpEveryBoard() {
  for (const std::string& name : listFolder("/dev/vorlan")) {
    if (name.rfind(kMainInterface, 0) == 0) warmUp("/dev/vorlan/" + name);
  }
}

// ---- child processes

// What a child saw, in memory shared with the parent.
struct tChildAnswer {
  std::atomic<int> stage{0};  // 1: about to send the request that waits; 2: it returned
  // The session open and the request's needs made; it waits for go.
  std::atomic<bool> prepared{false};
  std::atomic<bool> go{true};
  tSent sent{};
  uint8_t outbound[16]{};
  int closed = -1;
  long tookMs = 0;
};

tChildAnswer* sharedAnswer() {
  void* memory = ::mmap(nullptr, sizeof(tChildAnswer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) tChildAnswer();
}

pid_t spawn(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return child;
}

char stateOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// Until the child is inside its request: it said it sends it, it sleeps
// in the kernel or runs there, and it is still in it after a moment (so
// the signal comes inside the request's wait or work, not a lock on the way
// to it). The request has not returned when this answers true.
bool inRequest(pid_t pid, const tChildAnswer& answer, long settleMs = 300) {
  const Clock::time_point began = Clock::now();
  while (answer.stage.load() == 0 && since(began) < kStartMs) {
    const char state = stateOf(pid);
    if (state == 'Z' || state == '?') return false;
    sleepMs(1);
  }
  sleepMs(settleMs);
  return answer.stage.load() == 1;
}

struct tEnded {
  int status = 0;
  long afterMs = 0;
  bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool killedBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
  std::string describe() const {
    if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
  }
};

tEnded reap(pid_t pid) {
  tEnded ended;
  const Clock::time_point began = Clock::now();
  waitpid(pid, &ended.status, 0);
  ended.afterMs = since(began);
  return ended;
}

void onInterrupt(int) {}

// SIGINT with a handler (so it ends a wait without ending the process).
void handleInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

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
int waitingChild(const tContext& context, const tWaitKind& wait, bool handled, tChildAnswer& answer) {
  if (handled) handleInterrupt();
  GuestSession own(context.node);
  if (!own.valid()) return 3;
  static tWaitMemory memory;
  if (!wait.prepare(own, memory)) return 4;
  answer.prepared = true;
  while (!answer.go.load()) sleepMs(1);
  GuestExchange e(wait.request);
  wait.fill(e, memory);
  const Clock::time_point began = Clock::now();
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

bool signalCase(tContext& context, const tSignalCase& c, std::string& detail) {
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
    const Clock::time_point began = Clock::now();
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

bool pinnedExitCase(tContext& context, const tPinnedExitCase& c, std::string& detail) {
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

bool bothUseTheHandle(tContext& context, std::string& detail) {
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
bool childExitsDuringParentsWait(tContext& context, std::string& detail) {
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
    const Clock::time_point began = Clock::now();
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
bool childKilledInWaitOnSharedHandle(tContext& context, std::string& detail) {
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

// ---- mmap of the register window

// An address range nothing is mapped at now.
uint8_t* freeRange(size_t size) {
  void* at = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  ::munmap(at, size);
  return static_cast<uint8_t*>(at);
}

bool unmappedAt(uint8_t* at, size_t size) {
  unsigned char residency[16];
  return mincore(at, size, residency) != 0 && errno == ENOMEM;
}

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
bool mapsRefused(tContext& context, std::string& detail) {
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
bool removalAfterRefusedMap(tContext& context, std::string& detail) {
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

// ---- a file opened while the add device runs, the add then failing

// The layer refuses the next add's n-th property registration (debugfs): the
// add then fails with the board's interfaces registered, as when that
// registration's memory cannot be had.
constexpr const char* kRefuseProperty = "/sys/kernel/debug/vorlan_kal/add_refuse_property";
// Tries for an open that lands inside the add's last steps: each a start-up.
constexpr uint32_t kOpenDuringAddTries = 4;

// The properties the add registers: the board's and each interface's.
size_t propertyCount() {
  size_t count = listFolder(std::string(kBoardFolder) + "/properties").size();
  for (const std::string& name : listFolder(kClassFolder)) {
    if (name.rfind("board", 0) != 0) count += listFolder(std::string(kClassFolder) + "/" + name + "/properties").size();
  }
  return count;
}

// The add's last property refused (the widest window after the interfaces'
// registration), and a file opened on the main interface while the state
// says `adding`: no such file may reach the driver, whose failed add deletes
// its device. The open waits for the add's end and is refused as the board
// has no device (ENODEV); a file it handed out would have its close run the
// driver's close on the deleted device. The board then comes back at 20.
bool openDuringFailedAdd(tContext& context, std::string& detail) {
  const std::string function = carrierFunction();
  const size_t properties = propertyCount();
  if (function.empty() || properties == 0) {
    detail = "the carrier or the board's properties are missing";
    return false;
  }
  AddOpen open;
  BoardState ended = BoardState::kGone;
  uint32_t tries = 0;
  while (!open.tried && tries < kOpenDuringAddTries) {
    ++tries;
    if (!writeText(function + "/remove", "1") || !waitFor(kBoardFolder, 5000, false) ||
        !writeText(kRefuseProperty, std::to_string(properties))) {
      detail = "the removal before the failed add or the layer's " + std::string(kRefuseProperty);
      return false;
    }
    AddOpener opener(kMainInterface, 0);
    const bool rescanned = writeText("/sys/bus/pci/rescan", "1") && waitFor(kBoardFolder, kBoardAddMilliseconds);
    ended = rescanned ? waitForBoardAdd(kBoardAddMilliseconds) : BoardState::kGone;
    open = opener.finish();
  }
  // A file handed out is kept across the failure and closed only now.
  const int closed = open.fd >= 0 ? ::close(open.fd) : 0;
  writeText(kRefuseProperty, "0");
  const bool removed = writeText(function + "/remove", "1") && waitFor(kBoardFolder, 5000, false);
  const bool back = writeText("/sys/bus/pci/rescan", "1") && waitForBoard(kBoardAddMilliseconds);
  context.node = nodeOf(kMainInterface);
  const uint32_t levelBack = back ? levelOf(context.node) : 0;
  detail = "property " + std::to_string(properties) + " refused, " + std::to_string(tries) + " tries; the add ended " +
           boardStateName(ended) + "; the open during it: " + open.describe() +
           (open.fd >= 0 ? ", closed " + std::to_string(closed) : "") + "; removed " + (removed ? "yes" : "no") +
           ", back " + boardStateName(boardState()) + " at level " + std::to_string(levelBack);
  return open.tried && ended == BoardState::kFailed && open.fd < 0 && open.error == ENODEV && removed &&
         levelBack == 20;
}

// ---- a removal the board's file outlives, after an engine that never stopped

// The board host's engines, asked to stop or reset, go on for this many
// steps: never, as far as the driver can tell.
constexpr const char* kEnginesNeverStop = "drain 4294967295";

bool hasLine(const std::vector<std::string>& messages, const char* text) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

// The engine's kept memory and its release: a session's engine that never
// shows it stopped closes, and root removes the board while another session
// holds its file, so the delete runs at that session's close. Empty, or
// what went wrong.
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
  const bool started = streaming.valid() && reserve(streaming) &&
                       addTransfer(streaming, kFromDevice, buffer, kBytes, 1000).served() &&
                       onChannel(streaming, "tarnTools_startDMA", kFromDevice).served();
  const int closedStreaming = streaming.close();
  // The process lets go of its buffer; the pins keep its pages.
  ::munmap(buffer, kBytes);
  const bool removed = writeText(function + "/remove", "1");
  const bool gone = waitFor(folder, 5000, false);
  const int closed = holding.close();
  if (neverStop != "ok" || !started || closedStreaming != 0 || !removed || !gone || closed != 0) {
    return "host: " + neverStop + "; engine " + (started ? "started" : "NOT STARTED") + ", closed " +
           std::to_string(closedStreaming) + "; removed " + (removed ? "yes" : "no") + (gone ? "" : ", NOT GONE") +
           ", holding closed " + std::to_string(closed);
  }
  return std::string();
}

// A session's engine is told to stop and reset when the session closes, and
// never shows it stopped: the driver keeps what it may still reach (its
// links and the session's pinned buffer) until the device's delete. Another
// session holds the board's file across the removal, so the delete runs at
// its close, after the carrier let go of the board. The layer must have
// stopped the board's DMA and unmapped what was kept at the removal, while
// the device it was mapped for was there; the delete's unmaps must touch
// nothing of the gone device (the debug kernel's DMA checks and KASAN say
// when they do).
bool removalWithKeptDma(tContext& context, std::string& detail) {
  HostControlLine control;
  const std::string function = carrierFunction();
  if (!control.valid() || function.empty()) {
    detail = "the control line or the carrier is missing";
    return false;
  }
  const std::string removal = keepAndRemove(control, function, kBoardFolder, context.node);
  const std::vector<std::string> messages = context.log.take();
  const bool kept = hasLine(messages, "never showed it stopped");
  const bool released = hasLine(messages, "kept for an engine that never showed it stopped are released");
  const std::string complained = complaints(messages);
  // A fresh board's engines stop when told again.
  const std::string fresh = control.ask("fresh");
  const bool back = writeText("/sys/bus/pci/rescan", "1") && waitForBoard(kBoardAddMilliseconds);
  context.node = nodeOf(kMainInterface);
  const uint32_t levelBack = back ? levelOf(context.node) : 0;
  detail = (removal.empty() ? std::string("engine started, its session closed, the board removed and gone, the "
                                          "holding session closed")
                            : removal) +
           "; " + (kept ? "kept" : "NOTHING KEPT") + ", " +
           (released ? "the kept memory released" : "NOTHING RELEASED") + "; host: " + fresh + "; back " +
           boardStateName(boardState()) + " at level " + std::to_string(levelBack) +
           (complained.empty() ? "" : "; KERNEL " + complained);
  return removal.empty() && kept && released && complained.empty() && fresh == "ok" && levelBack == 20;
}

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

bool bufferRow(tContext& context, const tBufferRow& row, std::string& detail) {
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
bool answerRow(tContext& context, const tAnswerRow& row, std::string& detail) {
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
bool unknownCodes(tContext& context, std::string& detail) {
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

// ---- pinned memory's charge

constexpr int32_t kOutOfMemory = -52000;
constexpr size_t kChargedPages = 16;

// The calling process's /proc status, open from before it gave up root
// (whereupon its own /proc files are no longer its to open).
int gOwnStatus = -1;

// The calling process's VmPin in kB, -1 without the line.
long pinnedKb() {
  if (gOwnStatus < 0) gOwnStatus = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  char text[4096];
  const ssize_t got = gOwnStatus < 0 ? -1 : ::pread(gOwnStatus, text, sizeof text - 1, 0);
  if (got <= 0) return -1;
  text[got] = 0;
  const char* at = std::strstr(text, "VmPin:");
  return at == nullptr ? -1 : std::strtol(at + 6, nullptr, 10);
}

long kbOf(size_t pages) { return static_cast<long>(pages * kPage / 1024); }

// Private pages the process wrote, so that each is its own; null on failure.
uint8_t* ownPages(size_t pages, uint8_t fill) {
  void* at = ::mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  std::memset(at, fill, pages * kPage);
  return static_cast<uint8_t*>(at);
}

// Appends "what VmPin n kB (want m)" to the detail; whether n is m.
bool pinnedIs(long wantKb, const char* what, std::string& detail) {
  const long now = pinnedKb();
  detail += std::string(what) + " VmPin " + std::to_string(now) + " kB" +
            (now == wantKb ? "" : " (want " + std::to_string(wantKb) + ")") + "; ";
  return now == wantKb;
}

// The pages are charged while pinned, whatever became of the buffer: one
// unmapped after its add stays charged until the clear that unpins it, and
// one unmapped before a close another thread makes until that close.
bool chargeFollowsThePin(tContext& context, std::string& detail) {
  GuestSession session(context.node);
  if (!session.valid() || !reserve(session)) {
    detail = "no session with the stream channels";
    return false;
  }
  const long base = pinnedKb();
  bool ok = pinnedIs(0, "before", detail);
  uint8_t* toDevice = ownPages(kChargedPages, 0x5a);
  uint8_t* fromDevice = ownPages(kChargedPages, 0);
  if (toDevice == nullptr || fromDevice == nullptr) return false;
  const tSent added = addTransfer(session, kToDevice, toDevice, kChargedPages * kPage);
  detail += "to the device " + added.describe() + "; ";
  ok = added.served() && pinnedIs(base + kbOf(kChargedPages), "pinned", detail) && ok;
  ::munmap(toDevice, kChargedPages * kPage);
  ok = pinnedIs(base + kbOf(kChargedPages), "unmapped", detail) && ok;
  onChannel(session, "tarnTools_clearTransfers", kToDevice);
  ok = pinnedIs(base, "cleared", detail) && ok;

  const tSent read = addTransfer(session, kFromDevice, fromDevice, kChargedPages * kPage);
  detail += "from the device " + read.describe() + "; ";
  ok = read.served() && pinnedIs(base + kbOf(kChargedPages), "pinned", detail) && ok;
  ::munmap(fromDevice, kChargedPages * kPage);
  int closed = -1;
  std::thread closer([&] { closed = session.close(); });
  closer.join();
  ok = pinnedIs(base, "closed by another thread", detail) && ok;
  detail += "close " + std::to_string(closed);
  return ok && closed == 0;
}

// A caller past its RLIMIT_MEMLOCK is refused with the driver's out-of-memory
// answer and holds nothing pinned; one with CAP_IPC_LOCK is not bounded by
// it. Each row runs in a child, which opens the node as the root it starts
// as and then, as a row says, gives up root for an unprivileged user, which
// cannot raise the limit again.
struct tMemlockRow {
  const char* name;
  size_t limitPages;
  bool dropRoot;
  // The adds of kChargedPages pages each, to the device: their statuses.
  std::vector<int32_t> statuses;
  // VmPin after them, in pages.
  size_t pinnedPages;
};

const tMemlockRow kMemlockRows[] = {
    {"limit 0, unprivileged", 0, true, {kOutOfMemory}, 0},
    {"a page short, unprivileged", kChargedPages - 1, true, {kOutOfMemory}, 0},
    {"room for one buffer, unprivileged", kChargedPages, true, {0, kOutOfMemory}, kChargedPages},
    {"limit 0, root with CAP_IPC_LOCK", 0, false, {0}, kChargedPages},
};

// The child's run of a row: 0 when every answer was the row's.
int memlockChild(const std::string& node, const tMemlockRow& row, int report) {
  std::string detail;
  const auto done = [&](bool ok) {
    const ssize_t written = ::write(report, detail.data(), detail.size());
    (void)written;
    return ok ? 0 : 1;
  };
  GuestSession session(node);
  if (!session.valid() || !reserve(session)) {
    detail = "no session with the stream channels";
    return done(false);
  }
  const rlimit limit{row.limitPages * kPage, row.limitPages * kPage};
  if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
    detail = std::string("setrlimit: ") + strerror(errno);
    return done(false);
  }
  // The child's own status file, opened by the forked copy of the parent's
  // (whose descriptor would read the parent's), while it may.
  if (gOwnStatus >= 0) ::close(gOwnStatus);
  gOwnStatus = -1;
  pinnedKb();
  if (row.dropRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    detail = std::string("dropping root: ") + strerror(errno);
    return done(false);
  }
  bool ok = true;
  std::vector<uint8_t*> buffers;
  for (const int32_t want : row.statuses) {
    uint8_t* buffer = ownPages(kChargedPages, 0x3c);
    if (buffer == nullptr) return done(false);
    buffers.push_back(buffer);
    const tSent sent = addTransfer(session, kToDevice, buffer, kChargedPages * kPage);
    const bool expected = sent.result == 0 && sent.status == want;
    ok = ok && expected;
    detail += std::string(expected ? "" : "UNEXPECTED ") + "add " + sent.describe() + "; ";
  }
  ok = pinnedIs(kbOf(row.pinnedPages), "after", detail) && ok;
  onChannel(session, "tarnTools_clearTransfers", kToDevice);
  ok = pinnedIs(0, "cleared", detail) && ok;
  const int closed = session.close();
  detail += "close " + std::to_string(closed);
  return done(ok && closed == 0);
}

// Runs `body` in a child that reports its detail on a pipe: whether it
// exited 0.
bool inReportingChild(const std::function<int(int report)>& body, std::string& detail) {
  int report[2];
  if (pipe(report) != 0) return false;
  const pid_t pid = spawn([&] {
    ::close(report[0]);
    return body(report[1]);
  });
  ::close(report[1]);
  char text[1024];
  ssize_t got;
  while ((got = ::read(report[0], text, sizeof text)) > 0) detail.append(text, static_cast<size_t>(got));
  ::close(report[0]);
  const tEnded ended = reap(pid);
  if (!detail.empty() && detail.back() != ' ') detail += "; ";
  detail += "child " + ended.describe();
  return ended.exited(0);
}

bool memlockRow(tContext& context, const tMemlockRow& row, std::string& detail) {
  return inReportingChild([&](int report) { return memlockChild(context.node, row, report); }, detail);
}

// The allowance is the user's, whatever process pins: children a fork makes
// on one session, or the image an exec loads with the session's descriptor
// still open, each with a mm of its own under the same RLIMIT_MEMLOCK of
// one buffer, together pin one buffer; every later add is refused, and the
// session's close gives it all back, so that a process of that user pins a
// buffer again. Each case runs in a child that opens the session as root and
// then gives up root (and with it CAP_IPC_LOCK) for an unprivileged user.
constexpr size_t kForkedAdders = 3;
constexpr const char* kExecAddMode = "charge-exec-add";

// Opens a session with the stream channels as root, limits the process to
// one buffer and gives up root; empty, or what failed.
std::string limitedSession(GuestSession& session) {
  if (!session.valid() || !reserve(session)) return "no session with the stream channels";
  const rlimit limit{kChargedPages * kPage, kChargedPages * kPage};
  if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) return std::string("setrlimit: ") + strerror(errno);
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
    return std::string("dropping root: ") + strerror(errno);
  }
  return "";
}

// One add of a buffer as large as the limit; whether it answered `want`.
bool addOneBuffer(const GuestSession& on, int32_t want, const std::string& who, std::string& detail) {
  uint8_t* buffer = ownPages(kChargedPages, 0x6b);
  if (buffer == nullptr) {
    detail += who + ": no buffer; ";
    return false;
  }
  const tSent sent = addTransfer(on, kToDevice, buffer, kChargedPages * kPage);
  const bool expected = sent.result == 0 && sent.status == want;
  detail += (expected ? "" : "UNEXPECTED ") + who + " add " + sent.describe() + "; ";
  return expected;
}

int reportAndEnd(int report, const std::string& detail, bool ok) {
  const ssize_t written = ::write(report, detail.data(), detail.size());
  (void)written;
  return ok ? 0 : 1;
}

// After a case: the user's whole allowance is back (its first row's proof:
// one buffer served, the next refused).
bool allowanceBack(tContext& context, std::string& detail) {
  detail += "; then ";
  return memlockRow(context, kMemlockRows[2], detail);
}

bool forkedChildrenShareTheAllowance(tContext& context, std::string& detail) {
  const bool ran = inReportingChild(
      [&](int report) {
        GuestSession session(context.node);
        std::string text = limitedSession(session);
        if (!text.empty()) return reportAndEnd(report, text, false);
        bool ok = true;
        for (size_t i = 0; i < kForkedAdders; ++i) {
          const std::string who = "child " + std::to_string(i + 1);
          // Each child exits with its buffer on the session's list.
          const pid_t pid = spawn([&] {
            std::string said;
            const bool answered = addOneBuffer(session, i == 0 ? 0 : kOutOfMemory, who, said);
            return reportAndEnd(report, said, answered);
          });
          ok = reap(pid).exited(0) && ok;
        }
        ok = addOneBuffer(session, kOutOfMemory, "parent", text) && ok;
        const int closed = session.close();
        text += "close " + std::to_string(closed) + "; ";
        return reportAndEnd(report, text, ok && closed == 0);
      },
      detail);
  return ran && allowanceBack(context, detail);
}

bool execedImageSharesTheAllowance(tContext& context, std::string& detail) {
  char self[256];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    detail = std::string("readlink /proc/self/exe: ") + strerror(errno);
    return false;
  }
  self[length] = 0;
  const bool ran = inReportingChild(
      [&](int report) {
        // Opened as root: the image's root folder is not the unprivileged
        // user's to walk, its program file is its to execute.
        const int image = ::open(self, O_RDONLY | O_CLOEXEC);
        GuestSession session(context.node);
        std::string text = limitedSession(session);
        if (!text.empty()) return reportAndEnd(report, text, false);
        if (!addOneBuffer(session, 0, "before the exec", text)) return reportAndEnd(report, text, false);
        // The session's descriptor and the report's stay open across the exec.
        if (fcntl(session.fd(), F_SETFD, 0) != 0) return reportAndEnd(report, "F_SETFD failed", false);
        reportAndEnd(report, text, true);
        const std::string fd = std::to_string(session.fd()), to = std::to_string(report);
        char* const argv[] = {self, const_cast<char*>(kExecAddMode), const_cast<char*>(fd.c_str()),
                              const_cast<char*>(to.c_str()), nullptr};
        ::fexecve(image, argv, environ);
        return reportAndEnd(report, std::string("fexecve: ") + strerror(errno), false);
      },
      detail);
  return ran && allowanceBack(context, detail);
}

// The exec'd image of execedImageSharesTheAllowance: its add on the session
// it was handed is refused, and its exit closes the session.
int execedAdd(int fd, int report) {
  GuestSession session(GuestSession::tInherited{fd});
  std::string detail;
  const bool ok = addOneBuffer(session, kOutOfMemory, "after the exec", detail);
  const int closed = session.close();
  detail += "close " + std::to_string(closed) + "; ";
  return reportAndEnd(report, detail, ok && closed == 0);
}

// Which pages of [at, at + pages) have their soft-dirty bit set, as a string
// of 0 and 1; empty when the page map cannot be read.
std::string softDirtyBits(const uint8_t* at, size_t pages) {
  const int map = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (map < 0) return "";
  std::string bits;
  for (size_t i = 0; i < pages; ++i) {
    uint64_t entry = 0;
    const off_t where = static_cast<off_t>((address(at) / kPage + i) * sizeof entry);
    if (::pread(map, &entry, sizeof entry, where) != static_cast<ssize_t>(sizeof entry)) {
      bits.clear();
      break;
    }
    bits += (entry >> 55) & 1 ? '1' : '0';
  }
  ::close(map);
  return bits;
}

// Clears the process's soft-dirty bits, which write-protects its pages.
bool clearSoftDirty() {
  const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (clear < 0) return false;
  const bool cleared = ::write(clear, "4", 1) == 1;
  return ::close(clear) == 0 && cleared;
}

// Whether this kernel keeps soft-dirty bits: a page written after the bits
// were cleared shows its bit. A kernel built without them
// (CONFIG_MEM_SOFT_DIRTY) reads every page clean, whichever way it was
// pinned.
bool kernelKeepsSoftDirty() {
  uint8_t* page = ownPages(1, 0);
  bool keeps = false;
  if (page != nullptr && clearSoftDirty()) {
    *static_cast<volatile uint8_t*>(page) = 1;
    keeps = softDirtyBits(page, 1) == "1";
  }
  if (page != nullptr) ::munmap(page, kPage);
  return keeps;
}

// A buffer only the device reads is pinned read-only, one it writes into
// writable: with the process's soft-dirty bits cleared (which write-protects
// its pages), a writable pin write-faults every page and so marks it dirty
// again, a read-only pin marks none.
bool pinnedWhichWay(tContext& context, std::string& detail) {
  constexpr size_t kPages = 4;
  if (!kernelKeepsSoftDirty()) {
    detail = "not shown: this kernel keeps no soft-dirty bits (CONFIG_MEM_SOFT_DIRTY off)";
    return true;
  }
  GuestSession session(context.node);
  if (!session.valid() || !reserve(session)) {
    detail = "no session with the stream channels";
    return false;
  }
  uint8_t* toDevice = ownPages(kPages, 0x77);
  uint8_t* fromDevice = ownPages(kPages, 0);
  if (toDevice == nullptr || fromDevice == nullptr || !clearSoftDirty()) {
    detail = "no buffers or no clear_refs";
    return false;
  }
  const std::string before = softDirtyBits(toDevice, kPages) + softDirtyBits(fromDevice, kPages);
  const tSent written = addTransfer(session, kToDevice, toDevice, kPages * kPage);
  const tSent read = addTransfer(session, kFromDevice, fromDevice, kPages * kPage);
  const std::string readOnly = softDirtyBits(toDevice, kPages);
  const std::string writable = softDirtyBits(fromDevice, kPages);
  detail = "soft-dirty before " + before + "; to the device " + written.describe() + ", " + readOnly +
           "; from the device " + read.describe() + ", " + writable + "; ";
  const bool ok = before == std::string(2 * kPages, '0') && written.served() && read.served() &&
                  readOnly == std::string(kPages, '0') && writable == std::string(kPages, '1');
  const int closed = session.close();
  ::munmap(toDevice, kPages * kPage);
  ::munmap(fromDevice, kPages * kPage);
  detail += "close " + std::to_string(closed);
  return ok && closed == 0;
}

// ---- kernel memory a user's opens make

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kOpenerGroup = "/sys/fs/cgroup/vorlan-opener";
constexpr size_t kChargedOpens = 1000;

bool writeText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

long long memoryCurrent() {
  bool ok = false;
  const std::string text = readFile(std::string(kOpenerGroup) + "/memory.current", &ok);
  return ok ? std::atoll(text.c_str()) : -1;
}

// A memory cgroup of its own for the opener: cgroup2 mounted (the guest's
// init does not), its memory controller on for the root's children.
bool openerGroup(std::string& detail) {
  struct stat seen;
  if (::stat((std::string(kCgroupRoot) + "/cgroup.controllers").c_str(), &seen) != 0 &&
      ::mount("cgroup2", kCgroupRoot, "cgroup2", 0, nullptr) != 0) {
    detail = std::string("mounting cgroup2: ") + strerror(errno);
    return false;
  }
  if (!writeText(std::string(kCgroupRoot) + "/cgroup.subtree_control", "+memory")) {
    detail = "no memory controller";
    return false;
  }
  if (::mkdir(kOpenerGroup, 0755) != 0 && errno != EEXIST) {
    detail = std::string("mkdir: ") + strerror(errno);
    return false;
  }
  return true;
}

// What an open makes in the opener's task (its file's record, the driver's
// session, its locks) is charged to the opener's memory cgroup, and given
// back at the close: a child in a group of its own opens a thousand
// sessions, and the group's memory.current grows by at least a page an open
// (a session costs about 10 KB) and falls back when they close. Uncharged,
// an open grew it by its struct file alone.
bool opensAreCharged(tContext& context, std::string& detail) {
  // A kernel built without control groups cannot show it; every kernel
  // that has the memory controller must.
  if (readFile("/proc/filesystems").find("\tcgroup2\n") == std::string::npos) {
    detail = "not shown: this kernel has no control groups (CONFIG_CGROUPS off)";
    return true;
  }
  if (!openerGroup(detail)) return false;
  int report[2];
  if (pipe(report) != 0) return false;
  const pid_t pid = spawn([&] {
    ::close(report[0]);
    const rlimit files{kChargedOpens + 64, kChargedOpens + 64};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0 ||
        !writeText(std::string(kOpenerGroup) + "/cgroup.procs", std::to_string(getpid()))) {
      return 2;
    }
    // The first open makes what every later one shares.
    GuestSession first(context.node);
    std::vector<GuestSession*> sessions;
    const long long before = memoryCurrent();
    for (size_t i = 0; i < kChargedOpens; ++i) {
      sessions.push_back(new GuestSession(context.node));
      if (!sessions.back()->valid()) break;
    }
    const long long open = memoryCurrent();
    const size_t opened = sessions.size() - (sessions.back()->valid() ? 0 : 1);
    for (GuestSession* session : sessions) delete session;
    const long long closed = memoryCurrent();
    const long long figures[4] = {before, open, closed, static_cast<long long>(opened)};
    return ::write(report[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures) ? 0 : 3;
  });
  ::close(report[1]);
  long long figures[4] = {-1, -1, -1, 0};
  const bool read = ::read(report[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  ::close(report[0]);
  const tEnded ended = reap(pid);
  ::rmdir(kOpenerGroup);
  const long long before = figures[0], open = figures[1], closed = figures[2];
  const long long opened = figures[3];
  const long long perOpen = opened > 0 ? (open - before) / opened : 0;
  detail = std::to_string(opened) + " opens: memory.current " + std::to_string(before) + " -> " +
           std::to_string(open) + " (" + std::to_string(perOpen) + " bytes an open), " + std::to_string(closed) +
           " after the closes; child " + ended.describe();
  return read && ended.exited(0) && opened == static_cast<long long>(kChargedOpens) && before > 0 &&
         perOpen >= static_cast<long long>(kPage) && closed - before < (open - before) / 4;
}

// ---- the run

// One case: its answer, then what it left behind.
// vorlan.edges=<text> on the kernel's command line runs only the cases whose
// name holds the text (a debug kernel takes long over all of them).
uint32_t casesRun = 0;

// ---- log: what a member's requests can write to the kernel's log
// Any member of the instrument's group can make the driver write a line: a
// reset whose start-up stops says so, and so does one whose record the
// driver refuses or whose record stops it later. The driver bounds each such
// line where it makes it, per line and per board, with the kernel's
// defaults for what a user triggers (ten lines in each five seconds), and
// says how many it dropped before the next line it writes, and at the
// board's removal what it still holds: "board <address>: <n> <kind> lines
// suppressed". The lines no member can repeat at will (an engine that never
// stopped and the memory kept with it, that memory's release as the device
// goes, the add's) are not bounded at all.
constexpr long kLogIntervalMs = 5000;
constexpr long kLogBurst = 10;
constexpr uid_t kMember = 1000;
constexpr uid_t kOtherMember = 1001;
constexpr gid_t kMembersGroup = 1000;
// The other member's resets that stop, spaced so that all of them fit the
// bursts of their intervals (12 in 7.2 s: at most 9 in any 5 s).
constexpr int kOtherStops = 12;
constexpr long kOtherStopSpacingMs = 600;
// The switch that stops a start-up at level 2 at once: the board's
// revision is older than the driver takes.
constexpr const char* kStopSwitch = "BoardRevision7";
constexpr uint32_t kStopSwitchLevel = 2;
constexpr int64_t kRevisionTooOld = vorlan_driver::statusCodes::fromWord(0xBFFA902Cu);
using vorlan_driver::statusCodes::kValueOutOfRange;

// A reset to the top whose record the driver refuses before any step: its
// subroutine package counts more words than the sequencer's 32 bits, so the
// board stays at level 0, at once, with kValueOutOfRange.
tSent refusedReset(const GuestSession& on) {
  vorlan_driver_codegen::CustomResetParameters record{};
  record.packageWordCount = uint64_t{1} << 33;
  GuestExchange e("kdut_reset");
  e.put<uint32_t>(0, 20);
  e.put<uint64_t>(8, address(&record));
  return on.send(e);
}

// Gives up root for `uid` in the members' group; empty, or what failed.
std::string becomeMember(uid_t uid) {
  const gid_t groups[] = {kMembersGroup};
  if (setgroups(1, groups) != 0 || setresgid(kMembersGroup, kMembersGroup, kMembersGroup) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    return std::string("becoming a member: ") + strerror(errno);
  }
  return std::string();
}

// A member with nothing reserved, as uid kMember: opens, sends the refused
// reset and closes, until the parent closes `stop`'s other end. Reports how
// many resets it sent, or what failed.
int floodingMember(const std::string& node, int stop, int report) {
  const std::string why = becomeMember(kMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  long sent = 0;
  for (;;) {
    pollfd ended{stop, POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0) break;
    GuestSession member(node);
    if (!member.valid()) return reportAndEnd(report, std::string("open: ") + strerror(member.openError()), false);
    const tSent answer = refusedReset(member);
    if (answer.result != 0 || answer.status != kValueOutOfRange) {
      return reportAndEnd(report, "reset " + std::to_string(sent + 1) + ": " + answer.describe(), false);
    }
    ++sent;
  }
  return reportAndEnd(report, std::to_string(sent), true);
}

// The other member, as uid kOtherMember: kOtherStops resets to the top,
// each from a session of its own, each stopped by the board's switch.
int otherMembersStops(const std::string& node, int report) {
  const std::string why = becomeMember(kOtherMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  std::string detail;
  int stopped = 0;
  for (int i = 0; i < kOtherStops; ++i) {
    if (i != 0) sleepMs(kOtherStopSpacingMs);
    GuestSession member(node);
    const tSent answer = member.valid() ? resetTo(member, 20) : tSent{-1, member.openError(), 0, 0};
    if (answer.result == 0 && answer.status == kRevisionTooOld) {
      ++stopped;
    } else if (detail.empty()) {
      detail = "reset " + std::to_string(i + 1) + ": " + answer.describe() + "; ";
    }
  }
  return reportAndEnd(report, detail + std::to_string(stopped) + " of " + std::to_string(kOtherStops) + " stopped",
                      stopped == kOtherStops);
}

// The node opened to the members' group for the case, as the package's rule
// makes it, and given back as it was.
class MembersNode {
 public:
  explicit MembersNode(const std::string& node) : node_(node), kept_(::stat(node.c_str(), &was_) == 0) {
    opened_ = kept_ && ::chown(node.c_str(), 0, kMembersGroup) == 0 && ::chmod(node.c_str(), 0660) == 0;
  }
  ~MembersNode() {
    // A node whose board was removed went with it.
    struct stat now {};
    if (!kept_ || ::stat(node_.c_str(), &now) != 0 || now.st_rdev != was_.st_rdev) return;
    if (::chown(node_.c_str(), was_.st_uid, was_.st_gid) != 0 || ::chmod(node_.c_str(), was_.st_mode & 07777) != 0) {
      std::fprintf(stderr, "%s not given back: %s\n", node_.c_str(), strerror(errno));
    }
  }
  bool opened() const { return opened_; }

 private:
  std::string node_;
  struct stat was_{};
  bool kept_;
  bool opened_ = false;
};

// The main interface's node of the board the folder names (its class
// device is the interface's parent), or empty.
std::string mainNodeOf(const std::string& boardFolder) {
  for (const std::string& name : listFolder(kClassFolder)) {
    if (name.rfind(kMainInterface, 0) != 0) continue;
    char target[4096];
    const ssize_t length =
        ::readlink((std::string(kClassFolder) + "/" + name + "/device").c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (lastPart(target) == lastPart(boardFolder)) return "/dev/vorlan/" + name;
  }
  return std::string();
}

// Two boards (tools/vm.sh --boards 2). A member (uid kMember) floods the
// second board with resets whose record is refused, open / reset / close
// in a loop. Meanwhile, on the first board, a session closes over an engine
// that never shows it stopped (its memory kept), root removes the board
// (that memory released), the board comes back through a rescan with its
// host's switch on, so that its add stops at level 2, and another member
// (uid kOtherMember) sends 12 resets that stop there too. Each of those
// lines must be written during the flood; the flooder's own lines must stay
// a burst an interval, each saying the record was refused and the board
// stays at level 0, with the rest counted in lines naming its board; after
// a quiet spell its next line is written, after the count. Both boards end
// at level 20.
bool floodHidesNothingOfTheOtherBoard(tContext& context, std::string& detail) {
  const std::vector<std::string> functions = carrierFunctions();
  if (functions.size() != 2) {
    detail = std::to_string(functions.size()) + " boards: the case needs two (tools/vm.sh --boards 2)";
    return false;
  }
  const std::string otherFunction = functions[0];
  const std::string floodedFunction = functions[1];
  const std::string otherFolder = boardOf(otherFunction);
  const std::string floodedFolder = boardOf(floodedFunction);
  const bool bothAdded = !otherFolder.empty() && !floodedFolder.empty() &&
                         waitForBoard(kBoardAddMilliseconds, otherFolder) &&
                         waitForBoard(kBoardAddMilliseconds, floodedFolder);
  std::string otherNode = mainNodeOf(otherFolder);
  const std::string floodedNode = mainNodeOf(floodedFolder);
  HostControlLine control;
  if (!bothAdded || otherNode.empty() || floodedNode.empty() || !control.valid()) {
    detail = "the boards (" + otherFolder + " " + otherNode + ", " + floodedFolder + " " + floodedNode +
             ") or the first board's control line are missing";
    return false;
  }
  const std::string other = lastPart(otherFunction);
  const std::string flooded = lastPart(floodedFunction);
  bool ok = true;
  {
    const MembersNode otherMembers(otherNode);
    const MembersNode floodedMembers(floodedNode);
    if (!otherMembers.opened() || !floodedMembers.opened()) {
      detail = "the nodes not opened to the group: " + std::string(strerror(errno));
      return false;
    }
    int stop[2];
    int report[2];
    if (pipe(stop) != 0 || pipe(report) != 0) {
      detail = "no pipes";
      return false;
    }
    const Clock::time_point floodBegan = Clock::now();
    const pid_t flooder = spawn([&] {
      ::close(stop[1]);
      ::close(report[0]);
      return floodingMember(floodedNode, stop[0], report[1]);
    });
    ::close(stop[0]);
    ::close(report[1]);
    // The flood has spent its first burst before the other board begins.
    sleepMs(500);

    // The engine's kept memory and its release at the removal first, while
    // the board is at 20; then back through a rescan with the switch on, so
    // that its add stops at level 2 (the add's line, never bounded), and
    // the other member's 12 resets stop there too.
    const std::string kept = keepAndRemove(control, otherFunction, otherFolder, otherNode);
    const std::string fresh = control.ask("fresh");
    const std::string flipped = control.ask(std::string("switch ") + kStopSwitch);
    std::string addedAgain;
    const bool rescanned = writeText("/sys/bus/pci/rescan", "1");
    for (int waited = 0; waited < kBoardAddMilliseconds && addedAgain.empty() && rescanned; waited += 100) {
      addedAgain = boardOf(otherFunction);
      if (addedAgain.empty()) sleepMs(100);
    }
    const BoardState addEnded =
        addedAgain.empty() ? BoardState::kGone : waitForBoardAdd(kBoardAddMilliseconds, addedAgain);
    otherNode = addedAgain.empty() ? std::string() : mainNodeOf(addedAgain);
    const MembersNode againMembers(otherNode);
    std::string stops;
    const bool stopped = addEnded == BoardState::kAdded && againMembers.opened() &&
                         inReportingChild([&](int out) { return otherMembersStops(otherNode, out); }, stops);
    ::close(stop[1]);
    std::string sentText;
    char text[256];
    ssize_t got;
    while ((got = ::read(report[0], text, sizeof text)) > 0) sentText.append(text, static_cast<size_t>(got));
    ::close(report[0]);
    const tEnded floodEnded = reap(flooder);
    const long floodMs = since(floodBegan);
    const long sent = std::atol(sentText.c_str());
    detail += std::string(kept.empty() ? "kept and removed" : kept) + "; host: fresh " + fresh + ", switch " +
              flipped + "; back " + boardStateName(addEnded) + "; the other member: " + stops + "; the flooder: " +
              sentText + ", " + floodEnded.describe() + " after " + std::to_string(floodMs) + " ms; ";
    ok = kept.empty() && fresh == "ok" && flipped == "ok" && stopped && floodEnded.exited(0);

    // A quiet spell, then one more refused record on the flooded board: its
    // line comes, after the count of what was dropped before it.
    sleepMs(kLogIntervalMs + 1000);
    tSent last{};
    {
      GuestSession quiet(floodedNode);
      last = refusedReset(quiet);
    }
    const std::string refusedLine = "vorlan_driver: board " + flooded + ": " + refusedLineText(kValueOutOfRange);
    const std::string otherStop =
        "vorlan_driver: board " + other + ": " + stopLineText(kStopSwitchLevel, kRevisionTooOld);
    const std::string suppressedHead = "vorlan_driver: board " + flooded + ": ";
    long otherStops = 0;
    long refusedLines = 0;
    long suppressed = 0;
    long suppressions = 0;
    long strays = 0;
    bool keptLine = false;
    bool releasedLine = false;
    bool lastIsRefused = false;
    for (const std::string& message : context.log.take()) {
      long dropped = 0;
      char kind[64] = "";
      if (message.rfind(suppressedHead, 0) == 0 &&
          std::sscanf(message.c_str() + suppressedHead.size(), "%ld refused reset record lines %63s", &dropped,
                      kind) == 2 &&
          std::strcmp(kind, "suppressed") == 0) {
        suppressed += dropped;
        ++suppressions;
        lastIsRefused = false;
      } else if (message == refusedLine) {
        ++refusedLines;
        lastIsRefused = true;
      } else if (message == otherStop) {
        ++otherStops;
      } else if (message.find("kept for an engine that never showed it stopped are released") !=
                 std::string::npos) {
        releasedLine = true;
      } else if (message.find("never showed it stopped") != std::string::npos) {
        keptLine = true;
      } else if (message.find("vorlan_driver: board ") != std::string::npos) {
        if (++strays == 1) detail += "a line not expected: " + message + "; ";
      }
    }
    // Every interval the flood touched lets a burst through, and the quiet
    // spell's one after them.
    const long mostLines = kLogBurst * (floodMs / kLogIntervalMs + 2) + 1;
    // The other member's, and the add's after the rescan.
    const long otherStopsWanted = kOtherStops + 1;
    detail += std::to_string(otherStops) + " of " + std::to_string(otherStopsWanted) + " stop lines of " + other +
              (keptLine ? ", the kept-memory line" : ", NO KEPT-MEMORY LINE") +
              (releasedLine ? ", the release line" : ", NO RELEASE LINE") + "; " + flooded + ": " +
              std::to_string(sent) + " refused records, " + std::to_string(refusedLines) +
              " lines written (at most " + std::to_string(mostLines) + "), " + std::to_string(suppressed) +
              " counted suppressed in " + std::to_string(suppressions) + " lines; after a quiet spell: " +
              last.describe() + (lastIsRefused ? ", its line written last" : ", NO line last");
    ok = ok && otherStops == otherStopsWanted && keptLine && releasedLine && strays == 0 && last.result == 0 &&
         last.status == kValueOutOfRange && sent > mostLines && refusedLines >= kLogBurst &&
         refusedLines <= mostLines && suppressions > 0 && refusedLines + suppressed == sent + 1 && lastIsRefused;
  }
  // Both boards back at 20: the other one removed and, fresh, through a
  // rescan (its add), the flooded one through a reset.
  const std::string otherNow = boardOf(otherFunction);
  const bool removedAgain =
      !otherNow.empty() && writeText(otherFunction + "/remove", "1") && waitFor(otherNow, 5000, false);
  const std::string fresh = control.ask("fresh");
  const bool rescanned = writeText("/sys/bus/pci/rescan", "1");
  tSent flooderBack{};
  {
    GuestSession root(floodedNode);
    flooderBack = resetTo(root, 20);
  }
  std::string again;
  for (int waited = 0; waited < kBoardAddMilliseconds && again.empty() && rescanned; waited += 100) {
    again = boardOf(otherFunction);
    if (again.empty()) sleepMs(100);
  }
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  context.node = nodeOf(kMainInterface);
  detail += std::string("; removed again ") + (removedAgain ? "yes" : "no") + ", host: " + fresh + "; " + flooded +
            " reset to 20: " + flooderBack.describe() + "; " + other + " back " +
            (back ? "added" : "NOT ADDED") + " at level " + std::to_string(back ? levelOf(mainNodeOf(again)) : 0);
  return ok && removedAgain && fresh == "ok" && flooderBack.served() && back && levelOf(mainNodeOf(again)) == 20;
}

// ---- log: a member's records beside the board's own fault
// The first board's host switches a real fault on (kFaultSwitch: the
// non-isolated FPGA answers with another design's signature), so that every
// start-up stops at the same level with the same code, and one member (uid
// kOtherMember) sends kRealStops resets to the top, kRealStopSpacingMs
// apart: each stop is the board's, and its line the only record of where
// and why it stopped. Meanwhile another member (uid kMember) sends resets
// whose records are wrong, one field at a time. The driver refuses before
// any step what it can check of a record (each image's size and
// readability, the limits, the package's pointers, counts and table), with
// the refused-record line; what a record still causes later in the
// start-up (an image of the right size that no loader takes) is the
// record's own line, naming the part. Each kind has a bound of its own:
// neither reads as the board's stop or takes its burst.
// The fault stops the start-up right after the non-isolated image's load,
// the step a record's image of the right size stops in: the board's own
// start-up is short (about two seconds under TCG, where one that stops at
// level 7, after the isolated image too, takes six), so that the records
// sent in the gap before a reset share an interval with its stop line,
// and would take its burst were they on its bound.
constexpr const char* kFaultSwitch = "NisoFpgaSignatureWrong";
// The kinds the counts of dropped lines name.
constexpr const char* kStopKind = "start-up stop";
constexpr const char* kRefusedKind = "refused reset record";
constexpr const char* kRecordStopKind = "reset record start-up stop";
constexpr int kRealStops = 12;
constexpr long kRealStopSpacingMs = 900;
// Far more than a burst in each gap the fault's start-ups leave (the
// board's resets run one at a time).
constexpr long kRecordSpacingMs = 30;
// A record that stops the start-up takes one, seconds under TCG: one in
// this many of the member's records, the rest refused at once.
constexpr size_t kRecordStopEvery = 32;
// Refused records until this many in a row went unwritten: the bound then
// holds a count for the board's removal (or the module's unload) to write.
constexpr long kHeldDrops = 3;

// Where a record's pointers point: a buffer as large as the largest image
// that is no image (0x5A bytes), one of zeros, and a range no mapping
// holds.
using Record = vorlan_driver_codegen::CustomResetParameters;
constexpr uint64_t kNisoImageBytes = inlay_QuillNisoFpgaTop_bin_original_size;
constexpr uint64_t kIsoImageBytes = inlay_TheQuillIsoFpga_bin_original_size;
constexpr uint64_t kPackageWords = 64;
constexpr uint64_t kPackageIds = 4;
// More words than the sequencer's local RAM holds.
constexpr uint64_t kLocalRamWords = 65536;
constexpr size_t kZeroBytes = kLocalRamWords * 8;

class tRecordMemory {
 public:
  tRecordMemory() {
    void* image = ::mmap(nullptr, kIsoImageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* zero = ::mmap(nullptr, kZeroBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (image != MAP_FAILED) {
      readable = static_cast<uint8_t*>(image);
      std::memset(readable, 0x5A, kIsoImageBytes);
    }
    if (zero != MAP_FAILED) zeros = static_cast<uint8_t*>(zero);
    unreadable = freeRange(16 * kPage);
  }
  ~tRecordMemory() {
    if (readable != nullptr) ::munmap(readable, kIsoImageBytes);
    if (zeros != nullptr) ::munmap(zeros, kZeroBytes);
  }
  tRecordMemory(const tRecordMemory&) = delete;
  tRecordMemory& operator=(const tRecordMemory&) = delete;
  bool made() const { return readable != nullptr && zeros != nullptr && unreadable != nullptr; }

  uint8_t* readable = nullptr;
  uint8_t* zeros = nullptr;
  uint8_t* unreadable = nullptr;
};

struct tRecordRow {
  const char* name;
  void (*lay)(Record& record, const tRecordMemory& memory);
  // The reset's answer.
  int64_t code;
  // Refused before any step, or stopped at `level` in `part`.
  bool refused;
  uint32_t level;
  const char* part;
};

void packageAt(Record& r, const uint8_t* image, const uint8_t* ids, const uint8_t* addresses) {
  r.packageImage = address(image);
  r.packageWordCount = kPackageWords;
  r.packageIds = address(ids);
  r.packageAddresses = address(addresses);
  r.packageIdCount = kPackageIds;
}

// One field wrong at a time; the rest of the record asks for what the
// driver carries itself.
const tRecordRow kRecordRows[] = {
    {"a non-isolated image of the wrong size",
     [](Record& r, const tRecordMemory& m) {
       r.nisoFpgaImage = address(m.readable);
       r.nisoFpgaImageSize = 4096;
     },
     kdut::codes::kFirmwareWrongSize, true, 0, nullptr},
    {"an isolated image that cannot be read",
     [](Record& r, const tRecordMemory& m) {
       r.isoFpgaImage = address(m.unreadable);
       r.isoFpgaImageSize = kIsoImageBytes;
     },
     vorlan_driver::statusCodes::kUserMemoryNotDescribable, true, 0, nullptr},
    {"a CPLD image not of whole words",
     [](Record& r, const tRecordMemory& m) {
       r.cpldImage = address(m.readable);
       r.cpldImageSize = 4098;
     },
     vorlan_driver::firmwareStatusCodes::kCpldImageNotWords, true, 0, nullptr},
    {"limits that cannot be read", [](Record& r, const tRecordMemory& m) { r.limits = address(m.unreadable); },
     vorlan_driver::statusCodes::kUserMemoryNotDescribable, true, 0, nullptr},
    {"package ids that cannot be read",
     [](Record& r, const tRecordMemory& m) { packageAt(r, m.zeros, m.unreadable, m.zeros); },
     vorlan_driver::statusCodes::kUserMemoryNotDescribable, true, 0, nullptr},
    {"a package's word count past 32 bits",
     [](Record& r, const tRecordMemory& m) {
       packageAt(r, m.zeros, m.zeros, m.zeros);
       r.packageWordCount = uint64_t{1} << 33;
     },
     kValueOutOfRange, true, 0, nullptr},
    {"a package of more words than the sequencer's RAM",
     [](Record& r, const tRecordMemory& m) {
       packageAt(r, m.zeros, m.zeros, m.zeros);
       r.packageWordCount = kLocalRamWords + 1;
     },
     vorlan_driver::statusCodes::kInvalidArgument, true, 0, nullptr},
    {"a package table without the ids the driver runs",
     [](Record& r, const tRecordMemory& m) { packageAt(r, m.zeros, m.zeros, m.zeros); },
     vorlan_driver::statusCodes::fromWord(0xBFFA4309u), true, 0, nullptr},
    {"a non-isolated image of the right size that is not one",
     [](Record& r, const tRecordMemory& m) {
       r.nisoFpgaImage = address(m.readable);
       r.nisoFpgaImageSize = kNisoImageBytes;
     },
     vorlan_driver::statusCodes::fromWord(0xBFFA807Fu), false, 3, "non-isolated FPGA image"},
};
constexpr size_t kRecordRowCount = sizeof kRecordRows / sizeof kRecordRows[0];

// The line a row's record writes, from "the caller's" on.
std::string recordLine(const tRecordRow& row) {
  return row.refused ? refusedLineText(row.code) : recordStopLineText(row.level, row.part, row.code);
}

// What the record-sending member sent, row by row, in memory shared with
// the parent.
struct tRecordsSent {
  long sent[kRecordRowCount];
  long answeredAsRow[kRecordRowCount];
};

tRecordsSent* sharedRecordsSent() {
  void* memory = ::mmap(nullptr, sizeof(tRecordsSent), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) tRecordsSent();
}

// The two members reset one board: a reset leaves the sessions opened
// before it nothing but their close, so the other member's reset between
// this one's open and its request answers that the session was
// invalidated, and that request did nothing and wrote nothing. It is sent
// again from a session of its own, a bounded number of times.
constexpr int kFreshSessionTries = 50;

tSent resetFromFreshSession(const std::string& node, const std::function<tSent(const GuestSession&)>& send) {
  tSent answer{-1, 0, 0, 0};
  for (int tries = 0; tries < kFreshSessionTries; ++tries) {
    GuestSession on(node);
    if (!on.valid()) return tSent{-1, on.openError(), 0, 0};
    answer = send(on);
    if (answer.result != 0 || answer.status != static_cast<int32_t>(kdut::codes::kSessionInvalidated)) break;
  }
  return answer;
}

// One reset to the top with the row's record.
tSent sendRecord(const std::string& node, const tRecordRow& row, const tRecordMemory& memory) {
  return resetFromFreshSession(node, [&row, &memory](const GuestSession& on) {
    Record record{};
    row.lay(record, memory);
    GuestExchange e("kdut_reset");
    e.put<uint32_t>(0, 20);
    e.put<uint64_t>(8, address(&record));
    return on.send(e);
  });
}

// The record-sending member, as uid kMember: the refused rows in turn, one
// record in kRecordStopEvery a row that stops the start-up, kRecordSpacingMs
// apart, until the parent closes `stop`'s other end. Every answer must be
// its row's code.
int recordsMember(const std::string& node, int stop, tRecordsSent& sent, int report) {
  const std::string why = becomeMember(kMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  const tRecordMemory memory;
  if (!memory.made()) return reportAndEnd(report, "no memory for the records", false);
  std::vector<size_t> refusing;
  std::vector<size_t> stopping;
  for (size_t at = 0; at < kRecordRowCount; ++at) (kRecordRows[at].refused ? refusing : stopping).push_back(at);
  std::string wrong;
  for (size_t i = 0;; ++i) {
    pollfd ended{stop, POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0) break;
    const size_t at = i % kRecordStopEvery == kRecordStopEvery - 1 ? stopping[i / kRecordStopEvery % stopping.size()]
                                                                    : refusing[i % refusing.size()];
    const tRecordRow& row = kRecordRows[at];
    const tSent answer = sendRecord(node, row, memory);
    ++sent.sent[at];
    if (answer.result == 0 && answer.status == row.code) {
      ++sent.answeredAsRow[at];
    } else if (wrong.find(row.name) == std::string::npos) {
      wrong += std::string(row.name) + ": " + answer.describe() + "; ";
    }
    sleepMs(kRecordSpacingMs);
  }
  long all = 0;
  long answered = 0;
  for (size_t at = 0; at < kRecordRowCount; ++at) {
    all += sent.sent[at];
    answered += sent.answeredAsRow[at];
  }
  return reportAndEnd(report,
                      wrong + std::to_string(answered) + " of " + std::to_string(all) +
                          " records answered with their rows' codes",
                      answered == all && all > 0);
}

// The member whose resets meet the board's fault, as uid kOtherMember:
// kRealStops resets to the top, each from a session of its own, each
// answered with the fault's code (where it stopped is the line's to say:
// the other member's next record may have torn the board down already).
int realStopsMember(const std::string& node, int64_t code, int report) {
  const std::string why = becomeMember(kOtherMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  std::string detail;
  int stopped = 0;
  int atTheFault = 0;
  for (int i = 0; i < kRealStops; ++i) {
    if (i != 0) sleepMs(kRealStopSpacingMs);
    const tSent answer = resetFromFreshSession(node, [](const GuestSession& member) { return resetTo(member, 20); });
    // A start-up on a busy host may stop at an earlier step (a port's
    // state that did not settle in time): still the board's own stop, and
    // its line the board's, which must be written as well.
    if (answer.result == 0 && answer.status < 0) {
      ++stopped;
      if (answer.status == code) ++atTheFault;
    } else if (detail.empty()) {
      detail = "reset " + std::to_string(i + 1) + ": " + answer.describe() + "; ";
    }
  }
  return reportAndEnd(report,
                      detail + std::to_string(stopped) + " of " + std::to_string(kRealStops) + " stopped, " +
                          std::to_string(atTheFault) + " at the fault",
                      stopped == kRealStops);
}

// One board's lines, sorted by kind.
struct tBoardLines {
  // The board's own stop lines, and those of them at another step than
  // the fault's.
  long realStops = 0;
  long otherStops = 0;
  // By row; rows whose records write the same line count it at the first.
  long byRow[kRecordRowCount] = {};
  // Counts of dropped lines by the kind they name, and how many lines
  // said them.
  std::map<std::string, long> counted;
  std::map<std::string, long> counts;
  long strays = 0;
  std::string firstStray;

  void sort(const std::vector<std::string>& messages, const std::string& board, const std::string& realStop) {
    const std::string head = "vorlan_driver: board " + board + ": ";
    for (const std::string& message : messages) {
      if (message.rfind(head, 0) == 0) sortOne(message, message.substr(head.size()), realStop);
    }
  }

 private:
  void sortOne(const std::string& message, const std::string& rest, const std::string& realStop) {
    if (rest == realStop) {
      ++realStops;
      return;
    }
    // "<n> <kind> lines suppressed"
    static const std::string tail = " lines suppressed";
    char* after = nullptr;
    const long n = std::strtol(rest.c_str(), &after, 10);
    const size_t kindAt = static_cast<size_t>(after - rest.c_str()) + 1;
    if (after != rest.c_str() && *after == ' ' && rest.size() > kindAt + tail.size() &&
        rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0) {
      const std::string kind = rest.substr(kindAt, rest.size() - tail.size() - kindAt);
      counted[kind] += n;
      ++counts[kind];
      return;
    }
    for (size_t at = 0; at < kRecordRowCount; ++at) {
      if (rest == recordLine(kRecordRows[at])) {
        ++byRow[at];
        return;
      }
    }
    if (rest.rfind("start-up stopped at level ", 0) == 0) {
      ++realStops;
      ++otherStops;
      return;
    }
    if (++strays == 1) firstStray = message;
  }
};

// Root's refused records (the first row's) on the board until kHeldDrops
// in a row went unwritten, at most four bursts: how many it sent, or -1
// when one was not answered as refused. The messages read on the way are
// kept.
long holdDrops(tContext& context, const std::string& node, const std::string& board,
               std::vector<std::string>& messages, long& unwritten) {
  const tRecordRow& row = kRecordRows[0];
  const std::string line = "vorlan_driver: board " + board + ": " + recordLine(row);
  const tRecordMemory memory;
  if (!memory.made()) return -1;
  // Only the lines its own records write from here on.
  const std::vector<std::string> before = context.log.take();
  messages.insert(messages.end(), before.begin(), before.end());
  long sent = 0;
  unwritten = 0;
  while (unwritten < kHeldDrops && sent < 4 * kLogBurst) {
    const tSent answer = sendRecord(node, row, memory);
    ++sent;
    if (answer.result != 0 || answer.status != row.code) return -1;
    const std::vector<std::string> now = context.log.take();
    unwritten = std::find(now.begin(), now.end(), line) != now.end() ? 0 : unwritten + 1;
    messages.insert(messages.end(), now.begin(), now.end());
  }
  return sent;
}

// Two boards (tools/vm.sh --boards 2). The first board's host switches
// kFaultSwitch on under the running driver. One member's kRealStops resets
// stop where the fault stops them, and every one of their lines must be
// written; the other member's records, sent beside them, are refused or
// stop the start-up, each with the record's own line, never the board's
// stop line, on bounds of their own: a burst of them an interval, the rest
// counted. Then root sends refused records until kHeldDrops in a row go
// unwritten and removes the board at once: the removal writes the count
// its bound held. Written and counted add up to what was sent, kind by
// kind. The board comes back fresh through a rescan. The second board is
// left holding kHeldDrops unwritten refused records for the modules'
// unload to count: the program prints the line the unload must write, and
// the boot's verdict (vm/image/verdict.sh) looks for it after the program.
bool recordsHideNoneOfTheBoardsStops(tContext& context, std::string& detail) {
  const std::vector<std::string> functions = carrierFunctions();
  if (functions.size() != 2) {
    detail = std::to_string(functions.size()) + " boards: the case needs two (tools/vm.sh --boards 2)";
    return false;
  }
  const std::string function = functions[0];
  const std::string folder = boardOf(function);
  const std::string node = folder.empty() ? std::string() : mainNodeOf(folder);
  HostControlLine control;
  tRecordsSent* sent = sharedRecordsSent();
  if (node.empty() || !control.valid() || sent == nullptr) {
    detail = "the first board (" + folder + " " + node + "), its control line or shared memory is missing";
    return false;
  }
  const testsupport::SwitchOutcome* fault = nullptr;
  for (const testsupport::SwitchOutcome& row : testsupport::kSwitchOutcomes) {
    if (std::strcmp(row.name, kFaultSwitch) == 0) fault = &row;
  }
  if (fault == nullptr) {
    detail = std::string("no switch ") + kFaultSwitch + " in the table";
    return false;
  }
  const std::string board = lastPart(function);
  const std::string realStop = stopLineText(fault->resetLevel, fault->resetCode);
  std::vector<std::string> messages;
  bool ok = true;
  long rootSent = 0;
  long rootUnwritten = 0;
  long stopsMs = 0;
  {
    const MembersNode members(node);
    if (!members.opened()) {
      detail = "the node not opened to the group: " + std::string(strerror(errno));
      return false;
    }
    const std::string flipped = control.ask(std::string("switch ") + kFaultSwitch);
    int stop[2];
    int report[2];
    if (pipe(stop) != 0 || pipe(report) != 0) {
      detail = "no pipes";
      return false;
    }
    const Clock::time_point began = Clock::now();
    const pid_t sender = spawn([&] {
      ::close(stop[1]);
      ::close(report[0]);
      return recordsMember(node, stop[0], *sent, report[1]);
    });
    ::close(stop[0]);
    ::close(report[1]);
    std::string stops;
    const bool stopped =
        inReportingChild([&](int out) { return realStopsMember(node, fault->resetCode, out); }, stops);
    stopsMs = since(began);
    ::close(stop[1]);
    std::string records;
    char text[512];
    ssize_t got;
    while ((got = ::read(report[0], text, sizeof text)) > 0) records.append(text, static_cast<size_t>(got));
    ::close(report[0]);
    const tEnded senderEnded = reap(sender);
    detail += "host: switch " + flipped + "; uid " + std::to_string(kOtherMember) + ": " + stops + " in " +
              std::to_string(stopsMs) + " ms; uid " + std::to_string(kMember) + ": " + records + ", " +
              senderEnded.describe() + "; ";
    ok = flipped == "ok" && stopped && senderEnded.exited(0);
    rootSent = holdDrops(context, node, board, messages, rootUnwritten);
  }
  if (rootSent < 0) detail += "a record of root's NOT ANSWERED as refused; ";
  sent->sent[0] += std::max(rootSent, 0L);
  const std::vector<std::string> beforeRemoval = context.log.take();
  messages.insert(messages.end(), beforeRemoval.begin(), beforeRemoval.end());
  const bool removed = writeText(function + "/remove", "1") && waitFor(folder, 5000, false);
  const std::vector<std::string> atRemoval = context.log.take();

  tBoardLines lines;
  lines.sort(messages, board, realStop);
  lines.sort(atRemoval, board, realStop);
  tBoardLines removal;
  removal.sort(atRemoval, board, realStop);
  long refusedSent = 0;
  long refusedWritten = 0;
  long stoppedSent = 0;
  long stoppedWritten = 0;
  for (size_t at = 0; at < kRecordRowCount; ++at) {
    (kRecordRows[at].refused ? refusedSent : stoppedSent) += sent->sent[at];
    (kRecordRows[at].refused ? refusedWritten : stoppedWritten) += lines.byRow[at];
  }
  const long refusedCounted = lines.counted[kRefusedKind];
  const long stoppedCounted = lines.counted[kRecordStopKind];
  const long realStopsCounted = lines.counted[kStopKind];
  const bool removalCounted = removal.counts[kRefusedKind] == 1;
  const long heldAtRemoval = removal.counted[kRefusedKind];
  detail += std::to_string(lines.realStops) + " of " + std::to_string(kRealStops) + " stop lines written (\"" +
            realStop + "\"), " + std::to_string(realStopsCounted) + " counted suppressed, " +
            std::to_string(lines.otherStops) + " of them at another step; refused records: " + std::to_string(refusedSent) +
            " sent (" + std::to_string(rootSent) + " of them root's, the last " + std::to_string(rootUnwritten) +
            " unwritten), " + std::to_string(refusedWritten) + " lines written, " + std::to_string(refusedCounted) +
            " counted in " + std::to_string(lines.counts[kRefusedKind]) + " lines; records that stopped it: " +
            std::to_string(stoppedSent) + " sent, " + std::to_string(stoppedWritten) + " lines written, " +
            std::to_string(stoppedCounted) + " counted; at the removal: " +
            (removalCounted ? std::to_string(heldAtRemoval) + " counted" : "NO COUNT") +
            (removed ? "" : "; NOT REMOVED");
  if (lines.strays != 0) {
    detail += "; " + std::to_string(lines.strays) + " lines not expected, the first: " + lines.firstStray;
  }
  // Every interval the members' spell touched lets a burst through, and
  // root's burst after it.
  const long mostLines = kLogBurst * (stopsMs / kLogIntervalMs + 3);
  detail += "; at most " + std::to_string(mostLines) + " lines of a kind";
  ok = ok && rootSent > 0 && removed && lines.realStops == kRealStops && realStopsCounted == 0 &&
       lines.strays == 0 && refusedWritten >= kLogBurst && refusedWritten <= mostLines &&
       stoppedWritten <= mostLines &&
       refusedWritten + refusedCounted == refusedSent && stoppedSent > 0 &&
       stoppedWritten + stoppedCounted == stoppedSent && rootUnwritten == kHeldDrops && removalCounted &&
       heldAtRemoval >= kHeldDrops;

  // The second board left holding a count for the unload, then reset to
  // the top (which writes no line) while the first comes back fresh,
  // without the fault, through a rescan.
  const std::string second = lastPart(functions[1]);
  const std::string secondFolder = boardOf(functions[1]);
  const std::string secondNode = secondFolder.empty() ? std::string() : mainNodeOf(secondFolder);
  std::vector<std::string> secondMessages;
  long left = 0;
  const long secondSent = secondNode.empty() ? -1 : holdDrops(context, secondNode, second, secondMessages, left);
  const std::string fresh = control.ask("fresh");
  const bool rescanned = writeText("/sys/bus/pci/rescan", "1");
  tSent secondBack{-1, 0, 0, 0};
  if (!secondNode.empty()) {
    GuestSession root(secondNode);
    secondBack = resetTo(root, 20);
  }
  std::string again;
  for (int waited = 0; waited < kBoardAddMilliseconds && again.empty() && rescanned; waited += 100) {
    again = boardOf(function);
    if (again.empty()) sleepMs(100);
  }
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  const uint32_t levelBack = back ? levelOf(mainNodeOf(again)) : 0;
  context.node = nodeOf(kMainInterface);
  detail += "; host: fresh " + fresh + "; back " + (back ? "added" : "NOT ADDED") + " at level " +
            std::to_string(levelBack) + "; " + second + " left holding " + std::to_string(left) +
            " unwritten of " + std::to_string(secondSent) + " refused records, reset to 20: " + secondBack.describe();
  const bool leftHeld = secondSent > 0 && left == kHeldDrops && secondBack.served();
  if (leftHeld) {
    // vm/image/verdict.sh looks for it in the log after the program ends.
    std::printf("vorlan-guest: the unload must write: vorlan_driver: board %s: %ld %s lines suppressed\n",
                second.c_str(), left, kRefusedKind);
    std::fflush(stdout);
  }
  return ok && fresh == "ok" && levelBack == 20 && leftHeld;
}

// Built 32-bit (edges32), the program runs the groups whose records,
// buffers and addresses the caller lays out itself; the rest is a
// process's life, the same at either width, which the 64-bit program runs.
bool laidOutByCaller(const std::string& name) {
  for (const char* group : {"buffer:", "answer:", "charge:", "mmap:"}) {
    if (name.rfind(group, 0) == 0) return true;
  }
  return false;
}

void runCase(Verdict& verdict, tContext& context, const std::string& name,
             const std::function<bool(tContext&, std::string&)>& body) {
  static const std::string only = kernelWord("vorlan.edges");
  if (!only.empty() && name.find(only) == std::string::npos) return;
#ifdef VORLAN_EDGES_GROUP
  // Built for one group (edgescharge, edgeslog), for a boot with little time
  // to spare.
  if (name.rfind(VORLAN_EDGES_GROUP, 0) != 0) return;
#else
  // The log: group is the layer's alone and waits out its intervals: its
  // own program (edgeslog) runs it once a kernel, not once a variant.
  if (only.empty() && name.rfind("log:", 0) == 0) return;
#endif
  if (only.empty() && sizeof(void*) == 4 && !laidOutByCaller(name)) return;
  ++casesRun;
  warmUpEveryBoard();
  const std::map<std::string, long> before = heldCounts();
  complaints(context.log);
  const Clock::time_point began = Clock::now();
  std::string detail;
  const bool answered = body(context, detail);
  // A reset a signal ended leaves the device below the top: the next case
  // needs it there.
  if (levelOf(context.node) != 20) {
    GuestSession fresh(context.node);
    detail += "; level " + std::to_string(levelOf(context.node)) + " after it";
    const tSent sent = resetTo(fresh, 20);
    detail += ", reset back to 20: " + sent.describe();
  }
  warmUpEveryBoard();
  const std::string change = heldChange(before);
  const std::string complained = complaints(context.log);
  detail += "; " + std::to_string(since(began)) + " ms";
  if (!change.empty()) detail += "; HELD " + change;
  if (!complained.empty()) detail += "; KERNEL " + complained;
  verdict.step(name.c_str(), answered && change.empty() && complained.empty(), detail);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kExecAddMode) == 0) return execedAdd(std::atoi(argv[2]), std::atoi(argv[3]));
  alarm(kBoundSeconds);
  Verdict verdict;
  tContext context;
  // vm/image/init waited for the board's add; started by hand, it may run.
  const bool added = waitForBoard(kBoardAddMilliseconds);
  context.node = nodeOf(kMainInterface);
  if (!verdict.step(
          "find", added && !context.node.empty() && !heldCounts().empty(),
          std::string("board0 ") + boardStateName(boardState()) + ", " + context.node + ", the layer's counts")) {
    return verdict.finish("");
  }
  // On a machine with more boards (edgeslog's), the others' adds end too
  // before the layer's counts are first read.
  for (const std::string& folder : boardFolders()) {
    waitForBoardAdd(kBoardAddMilliseconds, std::string(kClassFolder) + "/" + folder);
  }
  if (!stepAtTopLevel(verdict, context.node)) return verdict.finish("");
  const Clock::time_point began = Clock::now();
  for (const tSignalCase& c : kSignalCases) {
    for (uint32_t round = 0; round < c.rounds; ++round) {
      runCase(verdict, context, std::string("signal: ") + c.wait->name + ", " + signalName(c.signal),
              [&](tContext& on, std::string& detail) { return signalCase(on, c, detail); });
    }
  }
  for (const tPinnedExitCase& c : kPinnedExitCases) {
    runCase(verdict, context, std::string("pinned: ") + c.name,
            [&](tContext& on, std::string& detail) { return pinnedExitCase(on, c, detail); });
  }
  runCase(verdict, context, "fork: parent and child send on one handle", bothUseTheHandle);
  runCase(verdict, context, "fork: the child exits during the parent's wait", childExitsDuringParentsWait);
  runCase(verdict, context, "fork: the child killed in a wait on the handle", childKilledInWaitOnSharedHandle);
  for (const tBufferRow& row : kBufferRows) {
    runCase(verdict, context, std::string("buffer: ") + bufferName(row.kind),
            [&](tContext& on, std::string& detail) { return bufferRow(on, row, detail); });
  }
  for (const tAnswerRow& row : kAnswerRows) {
    runCase(verdict, context, std::string("answer: ") + row.name,
            [&](tContext& on, std::string& detail) { return answerRow(on, row, detail); });
  }
  runCase(verdict, context, "answer: unknown codes and unreadable envelopes", unknownCodes);
  runCase(verdict, context, "charge: pins while pinned, unmapped or not, until the clear or close",
          chargeFollowsThePin);
  for (const tMemlockRow& row : kMemlockRows) {
    runCase(verdict, context, std::string("charge: pins, ") + row.name,
            [&](tContext& on, std::string& detail) { return memlockRow(on, row, detail); });
  }
  runCase(verdict, context, "charge: pins, forked children on one session share their user's allowance",
          forkedChildrenShareTheAllowance);
  runCase(verdict, context, "charge: pins, an exec'd image on the same session shares its user's allowance",
          execedImageSharesTheAllowance);
  runCase(verdict, context, "charge: pins read-only to the device, writable from it", pinnedWhichWay);
  runCase(verdict, context, "charge: a user's opens to its memory cgroup", opensAreCharged);
  runCase(verdict, context, "log: a member's flood of one board hides none of the other board's lines",
          floodHidesNothingOfTheOtherBoard);
  runCase(verdict, context, "log: a member's records beside the board's own fault hide none of its stop lines",
          recordsHideNoneOfTheBoardsStops);
  runCase(verdict, context, "mmap: refused, half unmapped, close", mapsRefused);
  runCase(verdict, context, "mmap: refused, then removal and close", removalAfterRefusedMap);
  runCase(verdict, context, "removal: a session open, what an engine that never stopped may reach kept",
          removalWithKeptDma);
  runCase(verdict, context, "add: a file opened while it runs, the add then failing", openDuringFailedAdd);
  if (casesRun == 0) verdict.step("vorlan.edges", false, "names no case: " + kernelWord("vorlan.edges"));
  std::printf("edges took %ld ms\n", since(began));
  return verdict.finish("every edge answered as documented, nothing held after, no kernel complaint");
}
