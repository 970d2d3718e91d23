// Every allocation the driver's load, the bind, the driver's add device, the
// first request of each family and the close make, failed in turn through
// the kernel's fault injection (a thread's fail-nth), each followed by
// removal and unload, the layer's held counts and kmemleak. Five walks:
//   load        the driver's module loaded with the board carried already,
//               so that its registration offers that board: the layer's
//               knob (debugfs vorlan_kal/load_fail_nth) arms the loading
//               thread from the layer's load on, past the module loader's
//               own allocations (the entry, the registration, the offer).
//               The load fails as out of memory and leaves no board, or
//               succeeds: with the board refused when the fault landed in
//               its offer (the layer says so, and the driver stays loaded,
//               as after a probe that failed), or with the carried board's
//               add device climbing to level 20;
//   bind        the board bound to the carrier with the calling thread's
//               fail-nth n set: the probe's few allocations (the carrier,
//               the layer's board record, its class device). The bind fails
//               with an errno and leaves no board, or succeeds and the add
//               device climbs to level 20;
//   add device  the layer runs the driver's add device (the start-up, its
//               thousands of allocations) on a worker of its own after the
//               bind returned, so the walk arms the layer's knob for the
//               next add (debugfs vorlan_kal/add_fail_nth, the worker's
//               fail-nth), binds, waits for the add to end and reads the
//               knob back. The add fails (the board stays until it is
//               removed, with no interface) only when the fault fired, or
//               the board is added: at level 20, or below it with a
//               level-20 request answering the code that stopped it. A
//               thread opens the main interface's node as soon as it is
//               there while the board's state says `adding` (AddOpener),
//               keeps the file across the add's end and closes it after:
//               the open answers a file only once the add succeeded, and
//               is refused (ENODEV) when the add failed;
//   requests    with the board at level 20 and a session on each interface,
//               the first request of each family (FamilySteps) sent with
//               fail-nth n: served, or refused with a code the driver
//               documents for a failed allocation;
//   close       each session closed with fail-nth n, after those requests
//               were all served, so that the close has everything they left
//               open to give back (resources reserved, a DMA list, a
//               notifier).
// One clean round counts the bind's and the add device's allocations;
// another the requests' and the close's. The close walks in rounds of its
// own: sharing the requests' n, a close armed with a small n found the
// requests' failures had left it nothing to allocate for, and no fault ever
// landed in it. Every round waits for the add device to end before it
// opens a session or removes the board.
// After every n: the board removed, the modules unloaded, nothing held, no
// leak, no complaint in the kernel's log.
//
// kmemleak reports a block once it is older than 5 s and unchanged from one
// scan to the next: two scans after a pause, about half of a round. So a
// round makes one scan, right after its unload: its own blocks' first look
// and the round before's second. What it lists was made in the round before,
// or in this one when its first look came from elsewhere (kmemleak's own
// scan thread; a block of zeros, whose first look changes nothing), and the
// failure names both rounds; a block a stale pointer hid for a while is
// listed later still. The first round's scan (before the walk) and the last
// (after it) are whole ones, and the image's init scans again at the end.
//
// fail-nth counts the allocations of one thread only (the calling thread's,
// or the layer's add worker's through its knob): what the driver's worker
// thread, the layer's deferred calls or the kernel's work queues allocate
// for the same operation is outside the walk. The driver's
// worker thread (a kernel thread named after the driver) gets a walk of its
// own through failslab's task filter: its allocations in a session that
// reserves, listens, streams DMA to the device and closes are measured in
// bytes (failslab's space), then the allocation at a few points of that
// budget is failed. A fault that lands where its caller has a way round it
// (a uevent the device core sends without) leaves a success behind: counted
// as absorbed and printed, as the user-space sweep counts an allocation that
// goes unseen.
//
// The allocations counted are the whole kernel's in the thread armed
// (sysfs, the device core, the carrier, the layer and the driver) but the
// checkers' own records: the leak detector and the object debugger keep a
// reserve for a record they could not allocate, so a fault there tests
// neither us nor the kernel's work for us. failslab's cache filter leaves
// their caches out when the kernel was booted with every other cache marked
// (tools/debugkernel.sh does); without the marks every cache counts and the
// walk says so.
//
// Each n costs a start-up (FailNthPlan). An operation of up to 64
// allocations is walked at every n; a larger one (the add device:
// thousands) at every n up to a dense bound, then a spread sample up to its
// count. On the kernel command line: vorlan.every=1 walks every n of every
// operation, vorlan.failnth=<dense>/<samples> sets the sample, and
// vorlan.failnth.part=<k>/<m> keeps the k-th of every m n walked (k from 0),
// so m machines side by side share one walk; vorlan.failnth.walk=add (or
// any of load, bind, add, requests, close, worker, comma-separated) takes
// only the walks named.
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/run/Verdict.h"
#include "vm/guest/AddOpener.h"
#include "vm/guest/FailNthPlan.h"
#include "vm/guest/FaultAnswers.h"
#include "vm/guest/FamilySteps.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestLoad.h"
#include "vm/guest/GuestNetlink.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/KernelWarnings.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;

constexpr const char* kFailNth = "/proc/thread-self/fail-nth";
// The layer's fail-nth of the next add device, which runs on its worker.
constexpr const char* kAddFailNth = "/sys/kernel/debug/vorlan_kal/add_fail_nth";
// The layer's fail-nth of the next driver's load, from the layer's load on.
constexpr const char* kLoadFailNth = "/sys/kernel/debug/vorlan_kal/load_fail_nth";
constexpr const char* kCarrierFolder = "/sys/bus/pci/drivers/vorlan_vmboard";
constexpr const char* kAutoprobe = "/sys/bus/pci/drivers_autoprobe";
constexpr const char* kKmemleak = "/sys/kernel/debug/kmemleak";
constexpr uint32_t kTopLevel = 20;
// More allocations than any operation makes: armed with it, fail-nth counts.
constexpr uint32_t kUncounted = 1u << 30;
// kmemleak reports a block once it is this old (and unchanged between two
// scans): the guest's init pauses as long.
constexpr int kLeakAgeMilliseconds = 6000;
constexpr int kAddMilliseconds = 600000;
// Between two looks for the main interface's node while an add walked runs:
// the interfaces' registration and the add's end are milliseconds apart in
// the debug kernel.
constexpr unsigned kOpenerPollMicroseconds = 500;

uint64_t nowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

std::string errorText(int error) { return error == 0 ? "0" : std::string(std::strerror(error)); }

// The calling thread's fail-nth: armed with n, the thread's n-th allocation
// from then on fails; read back, what is left of n (0 once it fired).
class FailNth {
 public:
  FailNth() : fd_(::open(kFailNth, O_RDWR | O_CLOEXEC)) {}
  ~FailNth() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  // The armed operation runs between these two: nothing else of ours may
  // allocate in between (no page fault either: the program's memory is
  // locked in).
  void arm(uint32_t n) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%u", n);
    (void)::pwrite(fd_, text, static_cast<size_t>(length), 0);
  }
  uint32_t disarm() {
    char text[16] = {};
    const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
    const uint32_t left = got > 0 ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
    (void)::pwrite(fd_, "0", 1, 0);
    return left;
  }

 private:
  int fd_;
};

// A fail-nth of the layer's for a thread the walk cannot arm itself (the
// add device's worker, the load past the module loader): the same words as
// the thread's, through debugfs, and read back once the operation ended.
// Present wherever the kernel injects faults and the layer is loaded.
class LayerFailNth {
 public:
  explicit constexpr LayerFailNth(const char* path) : path_(path) {}
  const char* path() const { return path_; }
  bool arm(uint32_t n) const { return writeFile(path_, std::to_string(n)) == 0; }
  // What was left of n (n itself when the operation did not run); disarmed.
  uint32_t disarm() const {
    const uint32_t left = static_cast<uint32_t>(std::strtoul(readFile(path_).c_str(), nullptr, 10));
    writeFile(path_, "0");
    return left;
  }

 private:
  const char* path_;
};

constexpr LayerFailNth kAddKnob(kAddFailNth);
constexpr LayerFailNth kLoadKnob(kLoadFailNth);

// One operation made with fail-nth armed.
struct Armed {
  uint32_t n = 0;
  uint32_t left = 0;
  bool injected() const { return n != 0 && left == 0; }
  uint32_t made() const { return n - left; }
};

// A bind and the add device the layer runs after it.
struct Bound {
  // The bind's: 0 or its errno.
  int error = 0;
  // How the add device ended (gone: no board was offered).
  BoardState state = BoardState::kGone;
  // The bind thread's fail-nth and the layer's worker's.
  Armed bind;
  Armed add;
  // A file opened on the main interface while an add walked ran, kept open
  // across the add's end and closed once it was seen (AddOpener): its open,
  // and the close's errno.
  AddOpen opened;
  int closed = 0;
};

FailNthPlan planFromCommandLine() {
  FailNthPlan plan;
  plan.every = kernelWord("vorlan.every") == "1";
  unsigned dense = 0;
  unsigned samples = 0;
  if (std::sscanf(kernelWord("vorlan.failnth").c_str(), "%u/%u", &dense, &samples) == 2 && samples > 0) {
    plan.dense = dense;
    plan.samples = samples;
  }
  unsigned part = 0;
  unsigned parts = 0;
  if (std::sscanf(kernelWord("vorlan.failnth.part").c_str(), "%u/%u", &part, &parts) == 2 && part < parts) {
    plan.part = part;
    plan.parts = parts;
  }
  const std::string walks = kernelWord("vorlan.failnth.walk");
  if (!walks.empty()) plan.walks = FailNthPlan::walksNamed(walks);
  return plan;
}

// The board's PCI function (QEMU's ivshmem device the carrier binds), as
// the name its driver's bind file takes.
std::string boardFunction() {
  const std::string folder = carrierFunction();
  return folder.substr(folder.rfind('/') + 1);
}

enum class Phase { kLoad, kBind, kAddDevice, kRequests, kClose, kWorker };
// A round's bind, add device, requests or close made with no fault armed
// (another one's walk); n 0 counts (the clean round: the bind's counts the
// add device too, the requests' the close).
constexpr uint32_t kUnarmed = ~0u;
// The bind thread's allocations (the probe: the carrier, the layer's board
// record, its class device) and the layer's worker's (the driver's add
// device, the start-up), walked apart.
constexpr const char* kBindItem = "bind (the probe)";
constexpr const char* kAddItem = "add device (the layer's worker)";
constexpr const char* kLoadItem = "load (the entry, the registration, the offer)";
// What the layer's log says when a carried board's offer fails.
constexpr const char* kBoardRefused = "a carried board was refused";

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::kLoad:
      return "load";
    case Phase::kBind:
      return "bind";
    case Phase::kAddDevice:
      return "add device";
    case Phase::kRequests:
      return "requests";
    case Phase::kClose:
      return "close";
    default:
      return "worker";
  }
}

// What one walked item (the bind, a family's first request, a session's
// close) came to over the walk.
struct Tally {
  std::string item;
  uint32_t count = 0;
  uint32_t walked = 0;
  uint32_t injected = 0;
  uint32_t refused = 0;
  uint32_t absorbed = 0;
  uint32_t stoppedBelow20 = 0;
  // Whether its first allocation was among the n walked.
  bool walkedFirst = false;
  std::vector<uint32_t> absorbedAt;
};

class Walk {
 public:
  Walk(Verdict& verdict, const FailNthPlan& plan, std::string function)
      : verdict_(verdict), plan_(plan), function_(std::move(function)) {}

  // The modules unloaded with no board bound, and the clean counts.
  bool start();
  // The last round's leaks, once its blocks are old enough.
  void finish();
  // The driver's load's walk, after one clean round that counts it.
  void walkLoad();
  // The bind's and the add device's walks, after one clean round that counts
  // both (its `seconds` go to the bind's).
  void walkBindAndAdd();
  // The requests' and the close's walks, after one clean round that counts
  // both (its `seconds` go to the requests').
  void walkSession();
  // A phase's walk of `count` allocations after its clean round, which took
  // `seconds`: the rounds the plan gives, until an n fires nowhere.
  void walkPhase(Phase phase, uint32_t count, uint64_t seconds);
  // The driver's worker thread, through failslab's task filter.
  void walkWorker();
  void report() const;
  // Fails the walk for an item of the phase that allocates, was walked from
  // n 1 and never saw a fault.
  void checkEveryItemFired(Phase phase);
  bool failed() const { return failed_; }

 private:
  // One round: load, bind (the bind thread armed with n in the bind's
  // phase, the layer's add device in the add device's), the add's end, the
  // phase's operation, remove, unload, checks. `n` 0: nothing armed (the
  // counting round arms kUncounted).
  void round(Phase phase, uint32_t n);
  void roundOnce(Phase phase, uint32_t n);
  // The load's round: the layer and the carrier loaded, the board bound to
  // the carrier, then the driver loaded with the layer's load knob at `n`.
  void loadRound(uint32_t n);
  // A round's end, whatever it did: removal, unload, leaks, the log.
  void endRound(const std::string& label);
  bool load();
  // The bind with the calling thread's fail-nth armed with `n` (0: not
  // armed); 0 or its errno.
  int bind(uint32_t n, Armed& armed);
  // The bind (its thread armed with `bindN`) and the add device that follows
  // (the layer's worker armed with `addN`), waited for until it ended.
  Bound bindAndAdd(uint32_t bindN, uint32_t addN);
  // Whether the main interface answers its setup level (the round bad if
  // not).
  bool askLevel(const char* what, const std::string& at, const GuestSession& look, uint32_t& level);
  void judgeBind(uint32_t n, const Bound& bound);
  // An operation that went through, its fault (if it landed) absorbed: the
  // add device after it, armed with nothing, must have climbed to the top.
  // `done` says what went through, with the round's n.
  void judgeWentThrough(const char* what, const std::string& done, BoardState state, uint32_t n, bool injected,
                        Tally& t);
  void judgeAdd(uint32_t n, const Bound& bound);
  // The file opened while the add ran: a file only on an add that succeeded,
  // handed out once it ended; refused as the board has no device otherwise.
  void judgeOpenDuringAdd(const std::string& at, const Bound& bound);
  void sendFirstOfEachFamily(uint32_t n, const GuestSession& main, const GuestSession& cooling);
  void closeSessions(uint32_t n, GuestSession& main, GuestSession& cooling);
  // A session's reserve, listen, DMA stream and close with the worker's
  // allocations failing once `space` bytes of them went by (or, with
  // `space` negative, counted only): the bytes that went by.
  uint64_t workerSession(int64_t space, GuestSession& main, GuestSession& cooling);
  void removeAndUnload(const std::string& label);
  // A scan after the round `label` (whole: the pause and two scans).
  void checkLeaks(const std::string& label, bool whole);
  void screenLog(const std::string& label);
  bool bad(const char* what, bool ok, const std::string& detail);
  // Whether the attachment said the board's host did not answer in time in
  // this round's log: a loaded machine, not the driver.
  bool hostTimedOut();
  // Whether the kernel's log said `text` in this round.
  bool logSays(const char* text);
  Tally& tally(Phase phase, const std::string& item);
  // The item's tally with this round's fault counted, if it landed there.
  Tally& tallyRound(Phase phase, const std::string& item, bool injected);

  Verdict& verdict_;
  FailNthPlan plan_;
  std::string function_;
  FailNth failNth_;
  KernelLog log_;
  bool failed_ = false;
  bool aborted_ = false;
  // A round's failures, printed once the round is known to count.
  std::vector<std::pair<const char*, std::string>> pending_;
  std::vector<std::string> messages_;
  uint32_t retried_ = 0;
  // The kernel's own warnings listed apart (KernelWarnings).
  uint32_t kernelsOwn_ = 0;
  // Opens made while an add ran, and those of them on an add that failed.
  uint32_t opensDuringAdd_ = 0;
  uint32_t opensDuringFailedAdd_ = 0;
  // Whether the round's fault fired anywhere: once an n fires nowhere, the
  // operations made fewer allocations and the walk is done.
  bool injected_ = false;
  // What the round's operation answered, where the verdict alone does not
  // say (a load: refused with an errno, or loaded).
  std::string answered_;
  // Where a round's time goes: it starts, its removal starts, its unload
  // ends, its leak scan ends.
  uint64_t roundAt_ = 0;
  uint64_t removingAt_ = 0;
  uint64_t unloadedAt_ = 0;
  uint64_t scannedAt_ = 0;
  // The round before this one, whose leaks this one's scan finds.
  std::string roundBefore_ = "before the walk";
  std::string round_ = "before the walk";
  UserMemory memory_;
  std::vector<std::pair<Phase, Tally>> tallies_;
  std::vector<std::pair<Phase, uint64_t>> seconds_;
};

bool Walk::bad(const char* what, bool ok, const std::string& detail) {
  if (!ok) pending_.push_back({what, detail});
  return !ok;
}

bool Walk::hostTimedOut() {
  return logSays("the board's host did not answer") || logSays("the board's host has stopped");
}

bool Walk::logSays(const char* text) {
  for (std::string& message : log_.take()) messages_.push_back(std::move(message));
  return std::any_of(messages_.begin(), messages_.end(),
                     [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

Tally& Walk::tallyRound(Phase phase, const std::string& item, bool injected) {
  Tally& t = tally(phase, item);
  if (injected) {
    ++t.injected;
    injected_ = true;
  }
  return t;
}

Tally& Walk::tally(Phase phase, const std::string& item) {
  for (auto& [p, t] : tallies_) {
    if (p == phase && t.item == item) return t;
  }
  tallies_.push_back({phase, Tally{}});
  tallies_.back().second.item = item;
  return tallies_.back().second;
}

bool Walk::load() {
  int loaded = 0;
  for (const char* module : {kLayerModule, kDriverModule, kCarrierModule}) {
    if (loaded == 0 && !moduleLoaded(module)) loaded = loadModule(module);
  }
  if (bad("load", loaded == 0, std::string("the modules: ") + errorText(loaded))) aborted_ = true;
  return loaded == 0;
}

int Walk::bind(uint32_t n, Armed& armed) {
  const std::string bindPath = std::string(kCarrierFolder) + "/bind";
  const int fd = ::open(bindPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  armed.n = n;
  if (n != 0) failNth_.arm(n);
  const ssize_t written = ::write(fd, function_.data(), function_.size());
  const int error = written < 0 ? errno : 0;
  if (n != 0) armed.left = failNth_.disarm();
  ::close(fd);
  return error;
}

Bound Walk::bindAndAdd(uint32_t bindN, uint32_t addN) {
  Bound bound;
  bound.add.n = addN;
  if (addN != 0 && bad("add device", kAddKnob.arm(addN),
                       std::string("the layer's ") + kAddFailNth + " could not be armed: a kernel with fault "
                       "injection and a layer without its knob")) {
    aborted_ = true;
    return bound;
  }
  std::optional<AddOpener> opener;
  if (addN != 0) opener.emplace(kMainInterface, kOpenerPollMicroseconds);
  bound.error = bind(bindN, bound.bind);
  // The layer runs the add device on its worker once the bind returned; a
  // bind that failed offered no board.
  if (bound.error != 0) {
    bound.state = boardState();
  } else if (waitFor(kBoardFolder, kAddMilliseconds)) {
    bound.state = waitForBoardAdd(kAddMilliseconds);
  }
  if (opener) {
    bound.opened = opener->finish();
    if (bound.opened.fd >= 0 && ::close(bound.opened.fd) != 0) bound.closed = errno;
  }
  if (addN != 0) bound.add.left = kAddKnob.disarm();
  return bound;
}

// The board's interfaces the layer shows: its class's devices but the
// boards, and their nodes.
std::string interfacesLeft() {
  std::string left;
  for (const std::string& name : listFolder(kClassFolder)) {
    if (name.rfind("board", 0) != 0) left += " " + name;
  }
  for (const char* name : {kMainInterface, kCoolingInterface}) {
    const std::string node = nodeOf(name);
    if (!node.empty()) left += " " + node;
  }
  return left;
}

bool Walk::askLevel(const char* what, const std::string& at, const GuestSession& look, uint32_t& level) {
  GuestExchange levelAsked("vorlan_getSetupLevel");
  const tSent sent = look.valid() ? look.send(levelAsked) : tSent{-1, look.openError(), 0, 0};
  if (bad(what, sent.served(), at + "the board's setup level: " + sent.describe())) return false;
  level = levelAsked.get<uint32_t>(0);
  return true;
}

void Walk::judgeBind(uint32_t n, const Bound& bound) {
  const bool injected = bound.bind.injected();
  Tally& t = tallyRound(Phase::kBind, kBindItem, injected);
  const std::string at = "n=" + std::to_string(n) + ": ";
  if (bound.error != 0) {
    bad("bind", injected, at + "the bind failed (" + errorText(bound.error) + ") with no fault injected");
    bad("bind", !exists(kBoardFolder), at + "the bind failed (" + errorText(bound.error) + ") and left the board");
    ++t.refused;
    return;
  }
  // Bound: whatever failed in the probe had a way round it.
  judgeWentThrough("bind", at + "bound", bound.state, n, injected, t);
}

void Walk::judgeWentThrough(const char* what, const std::string& done, BoardState state, uint32_t n, bool injected,
                            Tally& t) {
  if (bad(what, state == BoardState::kAdded, done + ", and the add device ended " + boardStateName(state))) return;
  GuestSession look(nodeOf(kMainInterface));
  uint32_t level = 0;
  if (!askLevel(what, done + ": ", look, level)) return;
  if (bad(what, level == kTopLevel, done + ", and the add device stopped at setup level " + std::to_string(level)))
    return;
  if (injected) {
    ++t.absorbed;
    t.absorbedAt.push_back(n);
  }
}

void Walk::judgeOpenDuringAdd(const std::string& at, const Bound& bound) {
  const AddOpen& opened = bound.opened;
  if (!opened.tried) return;
  ++opensDuringAdd_;
  const bool failed = bound.state != BoardState::kAdded;
  if (failed) ++opensDuringFailedAdd_;
  const bool answered = failed ? opened.fd < 0 && opened.error == ENODEV
                               : opened.fd >= 0 && opened.stateAfter == BoardState::kAdded;
  bad("open during add", answered && bound.closed == 0,
      at + "a file opened while the add ran: " + opened.describe() + ", the add ended " +
          boardStateName(bound.state) + (opened.fd >= 0 ? ", closed: " + errorText(bound.closed) : ""));
}

void Walk::judgeAdd(uint32_t n, const Bound& bound) {
  const bool injected = bound.add.injected();
  Tally& t = tallyRound(Phase::kAddDevice, kAddItem, injected);
  const std::string at = "n=" + std::to_string(n) + ": ";
  judgeOpenDuringAdd(at, bound);
  if (bad("add device", bound.error == 0,
          at + "the bind failed (" + errorText(bound.error) + ") with only the add device armed")) {
    return;
  }
  if (bound.state == BoardState::kFailed) {
    // The board stays until it is removed, with no interface.
    bad("add device", injected, at + "the add device failed with no fault injected");
    const std::string left = interfacesLeft();
    bad("add device", left.empty(), at + "the add device failed and left interfaces:" + left);
    ++t.refused;
    return;
  }
  if (bad("add device", bound.state == BoardState::kAdded, at + "the add device ended " + boardStateName(bound.state)))
    return;
  GuestSession look(nodeOf(kMainInterface));
  uint32_t level = 0;
  if (!askLevel("add device", at, look, level)) return;
  if (level == kTopLevel) {
    if (injected) {
      ++t.absorbed;
      t.absorbedAt.push_back(n);
    }
    return;
  }
  ++t.stoppedBelow20;
  // Below 20 only for a failure, and a level-20 request answers the code
  // that stopped the setup.
  GuestExchange version("routing_queryVersion");
  const tSent refused = look.send(version);
  bad("add device",
      injected && refused.result == 0 && FaultAnswers::stopsTheStartUp(refused.status),
      at + "setup level " + std::to_string(level) + (injected ? "" : " with no fault injected") +
          "; routing_queryVersion: " + refused.describe());
}

void Walk::sendFirstOfEachFamily(uint32_t n, const GuestSession& main, const GuestSession& cooling) {
  std::vector<std::string> seen;
  bool earlierRefused = false;
  const std::string at = "n=" + std::to_string(n) + ": ";
  for (const Step* step = FamilySteps::begin(); step != FamilySteps::end(); ++step) {
    const std::string family = FamilySteps::familyOf(*step);
    if (std::find(seen.begin(), seen.end(), family) != seen.end()) continue;
    seen.push_back(family);
    const GuestSession& on = step->on == Slot::kMain ? main : cooling;
    const bool walking = n != kUnarmed;
    const uint32_t arming = n == 0 ? kUncounted : n;
    tSent sent{};
    Armed armed;
    armed.n = arming;
    if (step->act == Act::kListen) {
      if (walking) failNth_.arm(arming);
      const int listened = on.control(vorlan_driver::nKIVAPAL000::kIOControlCreateNotifier, address(&memory_.notifier));
      if (walking) armed.left = failNth_.disarm();
      sent.result = listened == 0 ? 0 : -1;
      sent.error = -listened;
    } else {
      GuestExchange e(step->request);
      step->fill(memory_, e);
      if (walking) failNth_.arm(arming);
      sent = on.send(e);
      if (walking) armed.left = failNth_.disarm();
      sent.status = e.status();
    }
    if (!walking) {
      bad("requests", sent.served(), "not armed: " + std::string(step->request) + ": " + sent.describe());
      continue;
    }
    Tally& t = tally(Phase::kRequests, family + " (" + step->request + ")");
    if (n == 0) {
      t.count = armed.made();
      bad("requests", sent.served(), std::string("clean: ") + step->request + ": " + sent.describe());
      continue;
    }
    const bool allocationAnswer = (sent.result != 0 && sent.error == ENOMEM) ||
                                  (sent.result == 0 && FaultAnswers::isAllocationCode(sent.status));
    if (armed.injected()) {
      ++t.injected;
      injected_ = true;
      if (sent.served()) {
        ++t.absorbed;
        t.absorbedAt.push_back(n);
      } else {
        ++t.refused;
        earlierRefused = true;
        bad("requests", allocationAnswer, at + step->request + " answered " + sent.describe());
      }
    } else if (!sent.served()) {
      // A request that depends on what an earlier one of this round failed
      // to make may be refused for that, with the same codes.
      bad("requests", earlierRefused && (allocationAnswer || sent.status < 0),
          at + step->request + " refused with no fault injected: " + sent.describe());
    }
  }
}

void Walk::closeSessions(uint32_t n, GuestSession& main, GuestSession& cooling) {
  const bool walking = n != kUnarmed;
  const uint32_t arming = n == 0 ? kUncounted : n;
  for (auto* session : {&main, &cooling}) {
    const std::string item = session == &main ? "main session" : "cooling session";
    Armed armed;
    armed.n = arming;
    if (walking) failNth_.arm(arming);
    const int closed = session->close();
    if (walking) armed.left = failNth_.disarm();
    // A close has no failure to give: whatever failed in it, it answers 0.
    bad("close", closed == 0,
        (walking ? "n=" + std::to_string(n) + ": " : std::string("not armed: ")) + item + ": " + errorText(closed));
    if (!walking) continue;
    Tally& t = tallyRound(Phase::kClose, item, armed.injected());
    if (n == 0) t.count = armed.made();
  }
}

void Walk::removeAndUnload(const std::string& label) {
  removingAt_ = nowMilliseconds();
  if (exists(std::string(kCarrierFolder) + "/" + function_)) {
    const int unbound = writeFile(std::string(kCarrierFolder) + "/unbind", function_);
    bad("remove", unbound == 0, label + ": unbind: " + errorText(unbound));
  }
  bad("remove", waitFor(kBoardFolder, 5000, false), label + ": the board stayed after removal");
  int unloaded = 0;
  for (const char* module : {kCarrierModule, kDriverModule}) {
    const int error = moduleLoaded(module) ? unloadModule(module) : 0;
    if (unloaded == 0) unloaded = error;
  }
  // Every count of the layer's is 0 once the driver is gone.
  const std::string held = heldInWords();
  bad("held", held == "nothing", label + ": " + held);
  const int layerUnloaded = moduleLoaded(kLayerModule) ? unloadModule(kLayerModule) : 0;
  if (unloaded == 0) unloaded = layerUnloaded;
  if (bad("unload", unloaded == 0, label + ": " + errorText(unloaded))) aborted_ = true;
  unloadedAt_ = nowMilliseconds();
}

void Walk::checkLeaks(const std::string& label, bool whole) {
  const uint64_t since = nowMilliseconds() - unloadedAt_;
  const int pause = whole && since < kLeakAgeMilliseconds ? static_cast<int>(kLeakAgeMilliseconds - since) : 0;
  const LeakScan scan = scanForLeaks(pause, whole ? 2 : 1);
  const std::string& leaks = scan.listing;
  const std::string made = whole ? "" : " (made in it or in the round before, " + roundBefore_ + ")";
  if (bad("kmemleak", leaks.empty(), label + ": leaks after the unload" + made + ":\n" + leaks.substr(0, 3000))) {
    // Reported once; the next round's own leaks are its own.
    writeFile(kKmemleak, "clear");
  }
  scannedAt_ = nowMilliseconds();
}

void Walk::screenLog(const std::string& label) {
  for (std::string& message : log_.take()) messages_.push_back(std::move(message));
  // Only where this round's fault landed is a warning the kernel's own: the
  // same warning from a clean round would be a fault of someone's.
  std::vector<bool> apart(messages_.size(), false);
  for (size_t first = 0; injected_ && first < messages_.size(); ++first) {
    if (messages_[first].find(KernelWarnings::kBlockStart) == std::string::npos) continue;
    size_t last = first;
    while (last < messages_.size() && messages_[last].find(KernelWarnings::kBlockEnd) == std::string::npos) ++last;
    if (last == messages_.size()) break;
    const std::vector<std::string> block(messages_.begin() + first, messages_.begin() + last + 1);
    if (!KernelWarnings::isLostIrqProcEntry(block)) continue;
    std::fill(apart.begin() + first, apart.begin() + last + 1, true);
    ++kernelsOwn_;
    std::printf("%s%s\n", KernelWarnings::kListedApart, KernelWarnings::warningLine(block).c_str());
    std::printf("  %s: the kernel's own warning, listed apart: a /proc/irq entry its register_irq_proc lost to "
                "the fault, missed at the vector's teardown\n",
                label.c_str());
    std::fflush(stdout);
    first = last;
  }
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (!apart[i] && isKernelComplaint(messages_[i])) bad("kernel log", false, label + ": " + messages_[i]);
  }
}

void Walk::round(Phase phase, uint32_t n) {
  const auto tallies = tallies_;
  const uint64_t started = nowMilliseconds();
  for (uint32_t attempt = 0; attempt < 2 && !aborted_; ++attempt) {
    pending_.clear();
    messages_.clear();
    injected_ = false;
    answered_.clear();
    roundOnce(phase, n);
    // A register access the board's host did not answer in time (the
    // machine is loaded) stops the start-up with a time-out: the round
    // again, once.
    if (attempt == 0 && hostTimedOut()) {
      std::printf("  %s n=%u: the board's host did not answer in time: the round again\n", phaseName(phase), n);
      std::fflush(stdout);
      ++retried_;
      tallies_ = tallies;
      continue;
    }
    break;
  }
  for (const auto& [what, detail] : pending_) {
    failed_ = true;
    verdict_.step(what, false, detail);
  }
  // A walk of thousands of rounds shows how far it got and what a round
  // costs as it goes, not only at its end.
  const auto seconds = [](uint64_t from, uint64_t to) {
    return static_cast<unsigned long long>(to > from ? (to - from) / 1000 : 0);
  };
  std::printf("  %s %s: %s%s, %llu s (the last try: %llu s to the removal, %llu s to unload, %llu s for kmemleak)\n",
              phaseName(phase), n == 0 ? "clean" : ("n=" + std::to_string(n)).c_str(),
              !pending_.empty() ? "FAILED" : n == 0 ? "counted" : injected_ ? "fault landed" : "no fault landed",
              answered_.empty() ? "" : (" (" + answered_ + ")").c_str(),
              seconds(started, nowMilliseconds()), seconds(roundAt_, removingAt_), seconds(removingAt_, unloadedAt_),
              seconds(unloadedAt_, scannedAt_));
  std::fflush(stdout);
  pending_.clear();
  if (aborted_) failed_ = true;
}

void Walk::roundOnce(Phase phase, uint32_t n) {
  const std::string label = std::string(phaseName(phase)) + " n=" + (n == 0 ? std::string("clean") : std::to_string(n));
  roundAt_ = removingAt_ = unloadedAt_ = scannedAt_ = nowMilliseconds();
  roundBefore_ = round_;
  round_ = label;
  if (phase == Phase::kLoad) {
    loadRound(n);
    endRound(label);
    return;
  }
  if (!load()) return;
  const uint32_t arming = n == 0 ? kUncounted : n;
  // The bind's clean round counts the add device's allocations too.
  const uint32_t bindN = phase == Phase::kBind ? arming : 0;
  const uint32_t addN = phase == Phase::kAddDevice || (phase == Phase::kBind && n == 0) ? arming : 0;
  const Bound bound = bindAndAdd(bindN, addN);
  if (aborted_) {
    // Nothing to judge.
  } else if ((phase == Phase::kBind || phase == Phase::kAddDevice) && n == 0) {
    tally(Phase::kBind, kBindItem).count = bound.bind.made();
    tally(Phase::kAddDevice, kAddItem).count = bound.add.made();
    bad("bind", bound.error == 0 && bound.state == BoardState::kAdded,
        "clean: the bind: " + errorText(bound.error) + ", the add device: " + boardStateName(bound.state));
    judgeOpenDuringAdd("clean: ", bound);
    // An add device armed with the knob that counted nothing was not armed.
    bad("add device", bound.add.made() > 0,
        std::string("clean: the layer's ") + kAddFailNth + " counted no allocation of the add device");
  } else if (phase == Phase::kBind) {
    judgeBind(n, bound);
  } else if (phase == Phase::kAddDevice) {
    judgeAdd(n, bound);
  } else if (!bad("add device", bound.error == 0 && bound.state == BoardState::kAdded,
                  label + ": the bind: " + errorText(bound.error) + ", the add device: " +
                      boardStateName(bound.state))) {
    GuestSession main(nodeOf(kMainInterface));
    GuestSession cooling(nodeOf(kCoolingInterface));
    if (!bad("open", main.valid() && cooling.valid(), label + ": a session on each interface")) {
      memory_ = UserMemory();
      FamilySteps::forThisBoard(memory_);
      // Open through the close, which tells the notifier's port.
      GuestNetlink socket;
      memory_.notifier.port = socket.port();
      if (phase == Phase::kWorker) {
        Tally& t = tally(Phase::kWorker, "the driver's worker thread (bytes)");
        const uint64_t went = workerSession(n == 0 ? -1 : static_cast<int64_t>(n) - 1, main, cooling);
        if (n == 0) t.count = static_cast<uint32_t>(went);
      } else {
        // The clean round (n 0) counts both.
        sendFirstOfEachFamily(phase == Phase::kClose && n != 0 ? kUnarmed : n, main, cooling);
        closeSessions(phase == Phase::kRequests && n != 0 ? kUnarmed : n, main, cooling);
      }
    }
  }
  endRound(label);
}

void Walk::endRound(const std::string& label) {
  removeAndUnload(label);
  checkLeaks(label, false);
  screenLog(label);
}

void Walk::loadRound(uint32_t n) {
  const std::string at = n == 0 ? std::string("clean: ") : "n=" + std::to_string(n) + ": ";
  int loaded = 0;
  for (const char* module : {kLayerModule, kCarrierModule}) {
    if (loaded == 0 && !moduleLoaded(module)) loaded = loadModule(module);
  }
  if (bad("load", loaded == 0, at + "the layer and the carrier: " + errorText(loaded))) {
    aborted_ = true;
    return;
  }
  Armed unarmed;
  const int bound = bind(0, unarmed);
  if (bad("load", bound == 0, at + "the board bound to the carrier before the driver's load: " + errorText(bound))) {
    aborted_ = true;
    return;
  }
  Armed armed;
  armed.n = n == 0 ? kUncounted : n;
  if (bad("load", kLoadKnob.arm(armed.n),
          std::string("the layer's ") + kLoadKnob.path() +
              " could not be armed: a kernel with fault injection and a layer without its knob")) {
    aborted_ = true;
    return;
  }
  const int error = loadModule(kDriverModule);
  armed.left = kLoadKnob.disarm();
  answered_ = error != 0 ? "refused: " + errorText(error) : std::string("loaded");
  const bool injected = n != 0 && armed.injected();
  Tally& t = tallyRound(Phase::kLoad, kLoadItem, injected);
  if (n == 0) {
    t.count = armed.made();
    bad("load", t.count > 0, std::string("clean: the layer's ") + kLoadKnob.path() + " counted no allocation");
  }
  if (error != 0) {
    bad("load", injected, at + "the load failed (" + errorText(error) + ") with no fault injected");
    // The only fault is a failed allocation: a load that passes on another
    // reason tells the administrator something that did not happen.
    bad("load", !injected || error == ENOMEM,
        at + "the load failed with " + errorText(error) + " for a failed allocation");
    // Whatever the registration offered went with the refused load.
    bad("load", !exists(kBoardFolder),
        at + "the load failed (" + errorText(error) + ") and left the board " + boardStateName(boardState()));
    ++t.refused;
    return;
  }
  // The registration offers the carried board before the load returns. A
  // load with no board took the fault in that offer: the layer refused the
  // board and said so, and the driver stays loaded, as after a probe that
  // failed.
  if (!exists(kBoardFolder)) {
    bad("load", injected && logSays(kBoardRefused),
        at + "loaded, and the carried board was not offered (" +
            (injected ? "the layer did not say it refused it" : "no fault injected") + ")");
    answered_ += ", its board refused";
    ++t.refused;
    return;
  }
  // Loaded: whatever failed had a way round it.
  judgeWentThrough("load", at + "loaded", waitForBoardAdd(kAddMilliseconds), n, injected, t);
}

bool Walk::start() {
  if (bad("autoprobe", writeFile(kAutoprobe, "0") == 0, "drivers_autoprobe could not be switched off")) return false;
  // The image's init bound the board already.
  removeAndUnload("before the walk");
  checkLeaks("before the walk", true);
  screenLog("before the walk");
  for (const auto& [what, detail] : pending_) {
    failed_ = true;
    verdict_.step(what, false, detail);
  }
  pending_.clear();
  return !aborted_;
}

void Walk::finish() {
  pending_.clear();
  checkLeaks("after the walk", true);
  for (const auto& [what, detail] : pending_) {
    failed_ = true;
    verdict_.step(what, false, detail);
  }
  pending_.clear();
}

namespace worker {

constexpr const char* kFailslab = "/sys/kernel/debug/failslab/";
// More bytes than the worker allocates in a session: armed with it, the
// budget only counts.
constexpr int64_t kCountingSpace = 1000000000;

// The driver's worker thread: a kernel thread with the driver's name.
std::string threadId() {
  for (const std::string& name : listFolder("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (readFile("/proc/" + name + "/comm") == std::string(kDriverModule) + "\n") return name;
  }
  return std::string();
}

bool arm(const std::string& thread, int64_t space) {
  int error = writeFile(kFailslab + std::string("probability"), "0");
  for (const auto& [file, value] : {std::pair<const char*, std::string>{"task-filter", "Y"},
                                    {"interval", "1"},
                                    {"times", "1"},
                                    {"space", std::to_string(space)}}) {
    if (error == 0) error = writeFile(kFailslab + std::string(file), value);
  }
  if (error == 0) error = writeFile("/proc/" + thread + "/make-it-fail", "1");
  if (error == 0) error = writeFile(kFailslab + std::string("probability"), "100");
  return error == 0;
}

// The space left; failslab back to failing nothing.
int64_t disarm(const std::string& thread) {
  writeFile(kFailslab + std::string("probability"), "0");
  writeFile("/proc/" + thread + "/make-it-fail", "0");
  const int64_t left = std::strtoll(readFile(kFailslab + std::string("space")).c_str(), nullptr, 10);
  writeFile(kFailslab + std::string("task-filter"), "N");
  writeFile(kFailslab + std::string("space"), "0");
  writeFile(kFailslab + std::string("times"), "1");
  return left;
}

}  // namespace worker

uint64_t Walk::workerSession(int64_t space, GuestSession& main, GuestSession& cooling) {
  const std::string label = space < 0 ? std::string("worker clean") : "worker space=" + std::to_string(space);
  const std::string thread = worker::threadId();
  if (bad("worker", !thread.empty() && worker::arm(thread, space < 0 ? worker::kCountingSpace : space),
          label + ": no worker thread of the driver's to filter (" + thread + ")")) {
    return 0;
  }
  const bool fired = [&] {
    GuestExchange reserve("kdut_reserveResources");
    reserve.put<uint64_t>(0, 0xD);
    const tSent reserved = main.send(reserve);
    const int listened = main.control(vorlan_driver::nKIVAPAL000::kIOControlCreateNotifier, address(&memory_.notifier));
    GuestLoad* load = GuestLoad::makeShared();
    if (load != nullptr) load->streamRound(main);
    const uint32_t refused = load != nullptr ? load->report(label.c_str()) : 1;
    if (load != nullptr) ::munmap(load, sizeof *load);
    const int closedMain = main.close();
    const int closedCooling = cooling.close();
    const std::string times = readFile(std::string(worker::kFailslab) + "times");
    const bool injected = times == "0\n";
    // Clean, everything is served; with a fault in the worker, a request
    // of the stream may answer the code of what failed.
    bad("worker", reserved.served() && listened == 0 && (injected || refused == 0) && closedMain == 0 &&
                      closedCooling == 0,
        label + ": reserve " + reserved.describe() + ", listen " + std::to_string(listened) + ", stream " +
            std::to_string(refused) + " unexpected answers, close " + errorText(closedMain) + " " +
            errorText(closedCooling));
    return injected;
  }();
  const int64_t left = worker::disarm(thread);
  Tally& t = tally(Phase::kWorker, "the driver's worker thread (bytes)");
  if (space >= 0) {
    ++t.walked;
    if (fired) ++t.injected;
  }
  return space < 0 ? static_cast<uint64_t>(worker::kCountingSpace - left) : static_cast<uint64_t>(space - left);
}

void Walk::walkWorker() {
  if (!plan_.takes(FailNthPlan::kWorker)) return;
  const uint64_t started = nowMilliseconds();
  round(Phase::kWorker, 0);
  const uint32_t bytes = tally(Phase::kWorker, "the driver's worker thread (bytes)").count;
  std::printf("  worker: %u bytes allocated by the driver's worker thread in a session\n", bytes);
  std::fflush(stdout);
  if (bytes > 0) {
    // The first allocation, one in the middle of the budget and the last.
    for (uint32_t space : {0u, bytes / 2, bytes - 1}) {
      if (aborted_) break;
      round(Phase::kWorker, space + 1);
    }
  }
  seconds_.push_back({Phase::kWorker, (nowMilliseconds() - started) / 1000});
}

void Walk::walkLoad() {
  if (!plan_.takes(FailNthPlan::kLoad)) return;
  const uint64_t started = nowMilliseconds();
  round(Phase::kLoad, 0);
  const uint64_t clean = (nowMilliseconds() - started) / 1000;
  const uint32_t count = tally(Phase::kLoad, kLoadItem).count;
  std::printf("  load: %u allocations from the layer's load on (the entry, the registration, the offer)\n", count);
  std::fflush(stdout);
  walkPhase(Phase::kLoad, count, clean);
}

void Walk::walkBindAndAdd() {
  if (!plan_.takes(FailNthPlan::kBind) && !plan_.takes(FailNthPlan::kAddDevice)) return;
  // The clean round counts the bind thread's and the layer's worker's.
  const uint64_t started = nowMilliseconds();
  round(Phase::kBind, 0);
  const uint64_t clean = (nowMilliseconds() - started) / 1000;
  const uint32_t bound = tally(Phase::kBind, kBindItem).count;
  const uint32_t added = tally(Phase::kAddDevice, kAddItem).count;
  std::printf("  bind: %u allocations in the bind thread (the probe); add device: %u in the layer's worker\n", bound,
              added);
  std::fflush(stdout);
  if (plan_.takes(FailNthPlan::kBind)) walkPhase(Phase::kBind, bound, clean);
  if (plan_.takes(FailNthPlan::kAddDevice)) walkPhase(Phase::kAddDevice, added, 0);
}

void Walk::walkSession() {
  if (!plan_.takes(FailNthPlan::kRequests) && !plan_.takes(FailNthPlan::kClose)) return;
  // The clean round counts the requests' and the close's allocations.
  const uint64_t started = nowMilliseconds();
  round(Phase::kRequests, 0);
  const uint64_t clean = (nowMilliseconds() - started) / 1000;
  uint32_t requests = 0;
  uint32_t closes = 0;
  for (auto& [phase, t] : tallies_) {
    if (phase == Phase::kRequests) requests = std::max(requests, t.count);
    if (phase == Phase::kClose) closes = std::max(closes, t.count);
  }
  std::printf("  requests: at most %u allocations in a family's first request; close: at most %u in a session's\n",
              requests, closes);
  std::fflush(stdout);
  if (plan_.takes(FailNthPlan::kRequests)) walkPhase(Phase::kRequests, requests, clean);
  if (plan_.takes(FailNthPlan::kClose)) walkPhase(Phase::kClose, closes, 0);
}

void Walk::walkPhase(Phase phase, uint32_t count, uint64_t seconds) {
  const uint64_t started = nowMilliseconds();
  // One round arms every item of the phase with the same n: the bind, every
  // family's first request, or both sessions' close.
  for (uint32_t n : plan_.walk(count)) {
    if (aborted_) break;
    round(phase, n);
    for (auto& [p, t] : tallies_) {
      if (p != phase || n > t.count) continue;
      ++t.walked;
      if (n == 1) t.walkedFirst = true;
    }
    // The clean round's counts include the checkers' first records of new
    // call paths; later rounds may make fewer.
    if (!injected_) break;
  }
  seconds_.push_back({phase, seconds + (nowMilliseconds() - started) / 1000});
  checkEveryItemFired(phase);
}

void Walk::checkEveryItemFired(Phase phase) {
  // An item that allocates, walked from its first allocation, must have
  // seen a fault land: one that never did was not walked at all.
  for (const auto& [p, t] : tallies_) {
    if (p != phase || t.count == 0 || !t.walkedFirst) continue;
    if (t.injected == 0) {
      failed_ = true;
      verdict_.step(phaseName(phase), false,
                    t.item + ": " + std::to_string(t.walked) + " n walked of its " + std::to_string(t.count) +
                        " allocations, and no fault landed in it");
    }
  }
}

void Walk::report() const {
  const std::string sample = "every n of an operation of up to " + std::to_string(FailNthPlan::kEveryUpTo) +
                             " allocations, of a larger one every n up to " + std::to_string(plan_.dense) +
                             ", then about " + std::to_string(plan_.samples) +
                             " more spread up to the count (vorlan.every=1 walks every n)";
  const std::string share = plan_.parts == 1 ? std::string()
                                             : "; of those, the " + std::to_string(plan_.part) + "th of every " +
                                                   std::to_string(plan_.parts) + " (vorlan.failnth.part)";
  std::printf("  walked %s%s\n", plan_.every ? "every n" : sample.c_str(), share.c_str());
  if (plan_.walks != FailNthPlan::kEveryWalk) {
    std::printf("  only the walks vorlan.failnth.walk names: %s (the others' counts are the clean rounds')\n",
                kernelWord("vorlan.failnth.walk").c_str());
  }
  for (const auto& [phase, t] : tallies_) {
    std::string at;
    for (uint32_t n : t.absorbedAt) at += " " + std::to_string(n);
    std::printf("  %-10s %-58s %5u allocations, %4u walked, %4u injected, %4u refused, %4u stopped below 20, "
                "%4u absorbed%s%s\n",
                phaseName(phase), t.item.c_str(), t.count, t.walked, t.injected, t.refused, t.stoppedBelow20,
                t.absorbed, at.empty() ? "" : " at", at.c_str());
  }
  std::printf("  rounds again for the board's host's time-out: %u\n", retried_);
  std::printf("  the kernel's own warnings listed apart (a /proc/irq entry lost to the fault): %u\n", kernelsOwn_);
  std::printf("  files opened while the add ran: %u, %u of them on an add that failed\n", opensDuringAdd_,
              opensDuringFailedAdd_);
  for (const auto& [phase, seconds] : seconds_) {
    std::printf("  %s: %llu s\n", phaseName(phase), static_cast<unsigned long long>(seconds));
  }
}

constexpr const char* kSlabFolder = "/sys/kernel/slab/";

// failslab's cache filter. A cache's mark is set when the cache is made,
// from the kernel command line: tools/debugkernel.sh marks every cache but
// the checkers' own (slub_debug=A;-,<theirs>). Booted without the marks,
// nothing is filtered and the walk says so.
bool filterCaches(Verdict& verdict) {
  uint32_t marked = 0;
  std::string unmarked;
  for (const std::string& name : listFolder(kSlabFolder)) {
    if (readFile(kSlabFolder + name + "/failslab") == "1\n") {
      ++marked;
    } else {
      unmarked += " " + name;
    }
  }
  if (marked == 0) {
    return verdict.step("caches", true,
                        "no cache marked for failslab's cache filter (slub_debug=A): every cache counts, the "
                        "checkers' own records too");
  }
  const bool filtered = writeFile("/sys/kernel/debug/failslab/cache-filter", "Y") == 0;
  return verdict.step("caches", filtered,
                      std::to_string(marked) + " caches counted; left out:" + (unmarked.empty() ? " none" : unmarked));
}

// The fault injection counts the allocations that may sleep only when told
// to, and a verbose fault prints a stack trace the log screens count.
// vorlan.failnth.pages=0 leaves the page allocator out (its min-order above
// any order a page allocation has), so that a walk over a few marked caches
// (slub_debug=-;A,<cache>,... after tools/debugkernel.sh's marks) fails
// exactly their allocations and no page in between.
bool configureInjection(Verdict& verdict) {
  struct Setting {
    const char* path;
    const char* value;
  };
  const std::string pages = kernelWord("vorlan.failnth.pages");
  if (!pages.empty() && pages != "0") {
    return verdict.step("injection", false, "vorlan.failnth.pages takes 0 only, not " + pages);
  }
  const bool withPages = pages.empty();
  const Setting settings[] = {
      {"/sys/kernel/debug/failslab/ignore-gfp-wait", "N"},
      {"/sys/kernel/debug/failslab/verbose", "0"},
      {"/sys/kernel/debug/fail_page_alloc/ignore-gfp-wait", "N"},
      {"/sys/kernel/debug/fail_page_alloc/ignore-gfp-highmem", "N"},
      {"/sys/kernel/debug/fail_page_alloc/min-order", withPages ? "0" : "32"},
      {"/sys/kernel/debug/fail_page_alloc/verbose", "0"},
  };
  std::string failed;
  for (const Setting& s : settings) {
    if (writeFile(s.path, s.value) != 0) failed += std::string(" ") + s.path;
  }
  return verdict.step("injection", failed.empty(),
                      !failed.empty() ? "could not set" + failed
                      : withPages     ? "failslab and fail_page_alloc count every allocation, quietly"
                                      : "failslab counts every allocation of the marked caches, quietly; no page "
                                        "allocation counts (vorlan.failnth.pages=0)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf(
        "usage: vorlan_guest_failnth\n"
        "In a debug kernel with fault injection: fails every allocation of the driver's load (through the layer's\n"
        "load_fail_nth), of the bind, of the board's add device (through the layer's add_fail_nth), of the first\n"
        "request of each family and of the close in turn\n"
        "(fail-nth), each followed by removal, unload, the layer's held counts and kmemleak. vorlan.every=1\n"
        "on the kernel command line walks every n; vorlan.failnth=<dense>/<samples> sets the sample;\n"
        "vorlan.failnth.walk=<load,bind,add,requests,close,worker> takes only the walks named;\n"
        "vorlan.failnth.pages=0 counts no page allocation, only the marked caches' (slub_debug=A,<cache>).\n");
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  Verdict verdict;
  std::printf("vorlan_driver: every allocation failed in turn, through the kernel's fail-nth\n");
  if (!exists(kFailNth)) {
    verdict.step("injection", true, std::string("this kernel has no ") + kFailNth + ": nothing to walk");
    WorkCount::report(verdict.passed(), "steps");
    return verdict.finish("a kernel without fault injection: passed without a walk");
  }
  // No page fault of ours may take an armed allocation.
  const int locked = ::mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : errno;
  if (!verdict.step("memory", locked == 0, "the program's memory locked in: " + errorText(locked))) {
    return verdict.finish("");
  }
  if (!configureInjection(verdict) || !filterCaches(verdict)) return verdict.finish("");
  const std::string function = boardFunction();
  if (!verdict.step("board", !function.empty(), "the board's function: " + (function.empty() ? "none" : function))) {
    return verdict.finish("");
  }
  const FailNthPlan plan = planFromCommandLine();
  if (!verdict.step("walks", plan.walks != 0,
                    "vorlan.failnth.walk names the walks: " + kernelWord("vorlan.failnth.walk") + " (" +
                        FailNthPlan::walkNames() + ", comma-separated)")) {
    return verdict.finish("");
  }
  Walk walk(verdict, plan, function);
  if (walk.start()) {
    walk.walkLoad();
    walk.walkBindAndAdd();
    walk.walkSession();
    walk.walkWorker();
    walk.finish();
  }
  walk.report();
  writeFile(kAutoprobe, "1");
  if (!walk.failed()) verdict.step("walk", true, "every walked n answered as documented");
  WorkCount::report(verdict.passed(), "steps");
  return verdict.finish("every allocation walked failed into a documented answer, and left nothing behind");
}
