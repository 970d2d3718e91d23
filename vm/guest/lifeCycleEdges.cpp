// The life-cycle edges only a real kernel has, in the virtual machine; this
// program loads and unloads the modules itself (vm/image/init leaves them
// unloaded for it). The layer runs a board's add device (its start-up, the
// climb to setup level 20) after the bind, load or rescan that offered the
// board has returned, so everything here waits for board0's add to end
// before it opens a node:
// - the modules unloaded and loaded again ten times, in both orders the
//   board and the driver can meet, a session's requests and a DMA stream
//   between; after each unload the layer must hold nothing (its debugfs
//   counts before it goes, its unload line after) and kmemleak, where the
//   kernel has it, must list nothing;
// - the driver's and the attachment's loads at once, the attachment's in
//   the middle of the driver's registration: one board, nothing left;
// - the board removed while its add device climbs the setup levels, for
//   each way a start-up begins (a bus rescan, a bind of the attachment's
//   driver, the driver's load with the board carried, the attachment's load
//   with the driver there) and each way a board goes (the PCI function
//   removed, the attachment or the driver unloaded). The start call must
//   return 0 at once, the removal must return 0 and stop the add rather than
//   wait for the rest of it (a thread watches board0's state and asks the
//   level `added` came with: a removal that began while the state said
//   `adding` must not be followed by `added` at level 20), nothing may stay
//   registered, and the board must come back at level 20. How long the
//   removal took and how much of the start-up was left when it came are
//   printed, not judged;
// - the board removed while a session's reset climbs back up: the reset
//   answers served or with a code of a racing removal, the removal returns,
//   the session refuses what comes after and closes, the board comes back.
// Each case prints a verdict line; any other answer fails the program.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/run/Verdict.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestLoad.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTopLevel = 20;
constexpr const char* kCarrierDriver = "/sys/bus/pci/drivers/vorlan_vmboard";
// Start-up under TCG and a debug kernel's checkers takes tens of seconds.
constexpr int kStartUpMilliseconds = 600000;
constexpr int kGoneMilliseconds = 5000;
constexpr uint32_t kRounds = 10;
constexpr uint32_t kRequestRounds = 6;
// About 25 start-ups (the rounds, the cases and each case's undoing, more
// when a race has to run again): in a debug kernel on a host whose cores
// are shared, each takes 120 to 200 s, which an hour did not cover. The
// stock kernel's run takes minutes; its machine has its own time-out.
constexpr unsigned kBoundSeconds = 3 * 3600;

long long millisecondsSince(Clock::time_point began) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
}

std::string seconds(long long milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

std::string errorText(int error) { return error == 0 ? "0" : std::string(std::strerror(error)); }

// The three modules, named in an order.
struct ModuleOrder {
  const char* name;
  const char* load[3];
  const char* unload[3];
};

const ModuleOrder kOrders[] = {
    {"driver, then board",
     {kLayerModule, kDriverModule, kCarrierModule},
     {kCarrierModule, kDriverModule, kLayerModule}},
    {"board, then driver",
     {kLayerModule, kCarrierModule, kDriverModule},
     {kDriverModule, kCarrierModule, kLayerModule}},
};

// The board's add ended with the board added, and it answers at the top
// level.
bool boardUp(int milliseconds) {
  if (!waitForBoard(milliseconds)) return false;
  const std::string node = nodeOf(kMainInterface);
  return !node.empty() && setupLevelOf(node) == kTopLevel;
}

// Nothing of the board is registered: its folder and its nodes are gone.
bool boardGone() { return waitFor(kBoardFolder, kGoneMilliseconds, false) && nodeOf(kMainInterface).empty(); }

// After the last unload: the layer's line and kmemleak's listing.
bool nothingLeft(const std::vector<std::string>& messages, std::string& detail) {
  const std::string held = heldVerdict(messages);
  const LeakScan leaks = scanForLeaks();
  detail += "; unload line: " + (held.empty() ? std::string("(none)") : held) + "; kmemleak: " +
            (!leaks.available        ? "not in this kernel"
             : leaks.listing.empty() ? "nothing"
                                     : "LISTS BLOCKS");
  if (!leaks.listing.empty()) std::printf("%s", leaks.listing.c_str());
  return held == "nothing held" && leaks.listing.empty();
}

// Unloads what is loaded of the three, the board's carrier first.
int unloadAll() {
  int error = 0;
  for (const char* name : kOrders[0].unload) {
    if (!moduleLoaded(name)) continue;
    const int unloaded = unloadModule(name);
    if (error == 0) error = unloaded;
  }
  return error;
}

// ---- unload and load again
bool roundTrip(Verdict& verdict, GuestLoad& load, uint32_t round) {
  const ModuleOrder& order = kOrders[round % 2];
  KernelLog log;
  const Clock::time_point began = Clock::now();
  int loaded = 0;
  for (const char* name : order.load) {
    if (loaded == 0) loaded = loadModule(name);
  }
  const bool up = loaded == 0 && boardUp(kStartUpMilliseconds);
  const long long upAfter = millisecondsSince(began);
  const uint64_t servedBefore = load.served();
  if (up) {
    GuestSession session(nodeOf(kMainInterface));
    GuestExchange reserve("kdut_reserveResources");
    reserve.put<uint64_t>(0, 0xD);
    load.record("kdut_reserveResources", session.send(reserve));
    for (uint32_t r = 0; r < kRequestRounds; ++r) load.sendRound(session, r);
    load.streamRound(session);
    if (session.close() != 0) loaded = EIO;
  }
  int unloaded = 0;
  std::string countsBefore = "(not read)";
  for (const char* name : order.unload) {
    if (name == std::string(kLayerModule)) countsBefore = heldInWords();
    if (unloaded == 0) unloaded = unloadModule(name);
  }
  std::string detail = order.name + std::string(": load ") + errorText(loaded) + ", level " +
                       std::to_string(up ? kTopLevel : 0) + " after " + seconds(upAfter) + ", " +
                       std::to_string(load.served() - servedBefore) + " requests served; unload " +
                       errorText(unloaded) + "; held before the layer's unload: " + countsBefore;
  const bool clean = nothingLeft(log.take(), detail);
  const std::string name = "round " + std::to_string(round + 1);
  return verdict.step(name.c_str(), up && unloaded == 0 && countsBefore == "nothing" && clean, detail);
}

// ---- the driver's and the attachment's loads meeting
// At boot udev loads modules in parallel: the attachment may offer its board
// while the driver's load is registering. The layer pauses a registration
// between making the driver known and registering its PCI driver (debugfs
// registration_pause_ms) and the attachment loads in that pause. One board
// must come of it, at level 20, and the unloads must leave nothing.
constexpr const char* kRegistrationPause = "/sys/kernel/debug/vorlan_kal/registration_pause_ms";
constexpr useconds_t kPauseMicroseconds = 3000000;
constexpr useconds_t kIntoPauseMicroseconds = 1000000;

bool loadsMeeting(Verdict& verdict) {
  KernelLog log;
  int layerLoaded = loadModule(kLayerModule);
  const int paused =
      layerLoaded == 0 ? writeFile(kRegistrationPause, std::to_string(kPauseMicroseconds / 1000)) : layerLoaded;
  // -1 until the driver's load returned.
  std::atomic<int> driverLoaded{-1};
  std::thread driver([&] { driverLoaded = loadModule(kDriverModule); });
  usleep(kIntoPauseMicroseconds);
  const bool driverStillLoading = driverLoaded == -1;
  const int carrierLoaded = loadModule(kCarrierModule);
  driver.join();
  writeFile(kRegistrationPause, "0");
  const bool up = driverLoaded == 0 && carrierLoaded == 0 && boardUp(kStartUpMilliseconds);
  const std::vector<std::string> boards = boardFolders();
  std::string names;
  for (const std::string& board : boards) names += (names.empty() ? "" : ", ") + board;
  std::string countsBefore = "(not read)";
  int unloaded = 0;
  for (const char* name : kOrders[0].unload) {
    if (name == std::string(kLayerModule)) countsBefore = heldInWords();
    if (unloaded == 0) unloaded = unloadModule(name);
  }
  std::string detail = "the attachment loaded " + std::string(driverStillLoading ? "" : "(AFTER THE PAUSE) ") +
                       "into the driver's registration: pause " + errorText(paused) + ", driver " +
                       errorText(driverLoaded.load()) + ", attachment " + errorText(carrierLoaded) + ", boards: " +
                       (names.empty() ? "none" : names) + ", level " + std::to_string(up ? kTopLevel : 0) +
                       "; unload " + errorText(unloaded) + "; held before the layer's unload: " + countsBefore;
  const bool clean = nothingLeft(log.take(), detail);
  return verdict.step("two loads",
                      paused == 0 && driverStillLoading && up && boards.size() == 1 && unloaded == 0 &&
                          countsBefore == "nothing" && clean,
                      detail);
}

// ---- a removal while something else runs: the other thing in a thread of
// its own, the removal at a moment into it, both timed from its start.
struct Race {
  int otherError = 0;
  long long otherEnded = 0;
  int removalError = 0;
  long long removalBegan = 0;
  long long removalEnded = 0;
};

Race race(const std::function<int()>& other, long long removeAfter, const std::function<int()>& removal) {
  Race result;
  const Clock::time_point began = Clock::now();
  std::thread running([&] {
    result.otherError = other();
    result.otherEnded = millisecondsSince(began);
  });
  usleep(static_cast<useconds_t>(removeAfter * 1000));
  result.removalBegan = millisecondsSince(began);
  result.removalError = removal();
  result.removalEnded = millisecondsSince(began);
  running.join();
  return result;
}

std::string functionName(const std::string& function) { return function.substr(function.rfind('/') + 1); }

// Ways a board goes, and how it comes back after each.
struct Removal {
  const char* name;
  std::function<int(const std::string&)> remove;
  std::function<int(const std::string&)> restore;
};

const Removal kFunctionRemoved{"the PCI function removed",
                               [](const std::string& function) { return writeFile(function + "/remove", "1"); },
                               [](const std::string&) { return writeFile("/sys/bus/pci/rescan", "1"); }};
const Removal kCarrierUnloaded{"the attachment unloaded",
                               [](const std::string&) { return unloadModule(kCarrierModule); },
                               [](const std::string&) { return loadModule(kCarrierModule); }};
const Removal kDriverUnloaded{"the driver unloaded", [](const std::string&) { return unloadModule(kDriverModule); },
                              [](const std::string&) { return loadModule(kDriverModule); }};

// Ways a start-up begins: what leaves the board not added, and what then
// offers it (returning at once; the layer runs its add device afterwards).
struct StartUp {
  const char* name;
  std::function<int(const std::string&)> prepare;
  std::function<int(const std::string&)> start;
};

const StartUp kRescan{"a bus rescan", [](const std::string& f) { return kFunctionRemoved.remove(f); },
                      [](const std::string&) { return writeFile("/sys/bus/pci/rescan", "1"); }};
const StartUp kBind{
    "a bind of the attachment's driver",
    [](const std::string& f) { return writeFile(std::string(kCarrierDriver) + "/unbind", functionName(f)); },
    [](const std::string& f) { return writeFile(std::string(kCarrierDriver) + "/bind", functionName(f)); }};
const StartUp kDriverLoad{"the driver's load, the board carried",
                          [](const std::string&) { return unloadModule(kDriverModule); },
                          [](const std::string&) { return loadModule(kDriverModule); }};
const StartUp kCarrierLoad{"the attachment's load, the driver there",
                           [](const std::string&) { return unloadModule(kCarrierModule); },
                           [](const std::string&) { return loadModule(kCarrierModule); }};

struct StartUpCase {
  const StartUp& startUp;
  const Removal& removal;
  // Into the start-up, in percent of one measured before.
  uint32_t percent;
};

const StartUpCase kStartUpCases[] = {
    {kRescan, kFunctionRemoved, 20},
    {kBind, kCarrierUnloaded, 50},
    {kDriverLoad, kFunctionRemoved, 80},
    {kCarrierLoad, kDriverUnloaded, 50},
};

// A removal that came after the other thing ended tried nothing: tried
// again a few times, sooner (its share of the time the other thing just
// took, which varies with the machine's load, or half the delay before).
constexpr uint32_t kAttempts = 3;

long long sooner(long long removeAfter, long long otherTook, uint32_t percent) {
  const long long share = otherTook * percent / 100;
  return share < removeAfter / 2 ? share : removeAfter / 2;
}

// What a race's removal left, and its undoing: whether the board was gone,
// and whether it came back at level 20. `whenGone` runs between the two.
struct Undone {
  bool gone;
  int restored;
  bool back;
};

Undone undo(const Removal& removal, const std::string& function, const std::function<void()>& whenGone = {}) {
  Undone u{};
  u.gone = boardGone();
  if (whenGone) whenGone();
  u.restored = removal.restore(function);
  u.back = u.restored == 0 && boardUp(kStartUpMilliseconds);
  return u;
}

// Whether the race is run again: its removal came only after the other
// thing ended (it took `otherTook`), the board is back and attempts are
// left. `removeAfter` is then the sooner time to try.
bool tryAgain(bool endedFirst, long long otherTook, const Undone& u, uint32_t attempt, uint32_t percent,
              long long& removeAfter) {
  if (!endedFirst || !u.back || attempt >= kAttempts) return false;
  removeAfter = sooner(removeAfter, otherTook, percent);
  return true;
}

// board0's state as a thread of its own reads it over and over from a
// start call on: each change and when it was seen (milliseconds since the
// start call). Its states only go one way (gone, adding, added or failed,
// gone), so the few changes are the whole story; they are read once the
// watch has stopped.
class StateWatch {
 public:
  explicit StateWatch(Clock::time_point began) : began_(began), thread_([this] { run(); }) {}
  ~StateWatch() { stop(); }
  StateWatch(const StateWatch&) = delete;
  StateWatch& operator=(const StateWatch&) = delete;

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // When the state was first seen, or -1 when it was not.
  long long firstSeen(BoardState state) const {
    for (const Change& change : changes_) {
      if (change.state == state) return change.at;
    }
    return -1;
  }
  // The level the board's main interface answered the moment `added` was
  // seen: 0 when it did not answer, kNoNode when it had no node (any
  // longer), kNotAdded when `added` was not seen.
  static constexpr int kNoNode = -1;
  static constexpr int kNotAdded = -2;
  int levelAtAdded() const { return levelAtAdded_; }
  // "gone 0.0 s, adding 0.1 s, ...".
  std::string history() const {
    std::string text;
    for (const Change& change : changes_) {
      text += (text.empty() ? "" : ", ") + std::string(boardStateName(change.state)) + " " + seconds(change.at);
    }
    return text;
  }

 private:
  struct Change {
    BoardState state;
    long long at;
  };

  void run() {
    while (!stopping_) {
      const BoardState state = boardState();
      if (changes_.empty() || changes_.back().state != state) {
        changes_.push_back({state, millisecondsSince(began_)});
        if (state == BoardState::kAdded) {
          const std::string node = nodeOf(kMainInterface);
          levelAtAdded_ = node.empty() ? kNoNode : static_cast<int>(setupLevelOf(node));
        }
      }
      usleep(1000);
    }
  }

  const Clock::time_point began_;
  std::atomic<bool> stopping_{false};
  std::vector<Change> changes_;
  int levelAtAdded_ = kNotAdded;
  std::thread thread_;
};

// The layer's line about an add device that answered an error, or empty.
// It writes none for an add a removal stopped (the state says `failed`
// then too): the line is an add that failed on its own.
std::string addFailedLine(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    if (message.find("add device failed") != std::string::npos) return message;
  }
  return std::string();
}

// The start call offers the board and returns; the add runs until board0's
// state leaves `adding`. The removal comes a share of a start-up measured
// before into that, and must stop the add, not wait for the rest of it.
//
// Whether it stopped the add is decided from the order of what can be seen,
// not from how long anything took (the machine's load makes every time
// vary). The state alone does not tell: the driver's add device answers
// success whether or not its climb was cut short (a start-up's failure stays
// in the device's setup tracker), so a stopped add ends `added` too, below
// level 20, and the removal then removes that device. What tells is the
// level that `added` came with, and a session can ask it only while the
// interface's node is there: the watch asks the moment it sees `added`.
// The fault is a removal that began while the state said `adding` followed
// by `added` at level 20: the add climbed to the top with the removal under
// way. Once alone it is not yet a fault: between the read of `adding` and
// the moment the removal reaches the layer lies the system call's way in,
// and an add in its last steps may end in it on its own; that is the add
// ending before the removal came, so the case runs again, sooner, as when
// the state already said `added`, and only a last attempt that sees it too
// fails. A level the watch could not read tells nothing either way and is
// printed as such, and so far it never could: by the time `added` shows,
// the removal has the device and the request goes unanswered, whether the
// add was stopped or ran to its end (a layer made to wait for the whole add
// looked the same here). What shows a removal that waits is then how long
// it took against how much of the measured start-up was left when it came,
// printed for a reader, never judged, and in the debug kernels the
// hung-task detector.
void removalDuringStartUp(Verdict& verdict, const StartUpCase& c, const std::string& function, long long startUp) {
  long long removeAfter = startUp * c.percent / 100;
  for (uint32_t attempt = 1;; ++attempt) {
    const int prepared = c.startUp.prepare(function);
    const bool down = prepared == 0 && boardGone();
    KernelLog log;
    std::vector<std::string> messages;
    const Clock::time_point began = Clock::now();
    StateWatch watch(began);
    const int started = c.startUp.start(function);
    const long long startReturned = millisecondsSince(began);
    if (startReturned < removeAfter) usleep(static_cast<useconds_t>((removeAfter - startReturned) * 1000));
    const BoardState atRemoval = boardState();
    const long long removalBegan = millisecondsSince(began);
    const int removed = c.removal.remove(function);
    const long long removalTook = millisecondsSince(began) - removalBegan;
    const Undone u = undo(c.removal, function, [&] {
      watch.stop();
      messages = log.take();
    });
    const long long addedAt = watch.firstSeen(BoardState::kAdded);
    const bool during = atRemoval == BoardState::kAdding;
    const int level = watch.levelAtAdded();
    const bool climbedOn = during && level == static_cast<int>(kTopLevel);
    if (tryAgain(atRemoval == BoardState::kAdded || climbedOn, addedAt, u, attempt, c.percent, removeAfter)) continue;
    const std::string addedWith = level == StateWatch::kNotAdded ? ""
                                  : level == StateWatch::kNoNode ? " (its level not seen: no node)"
                                  : level == 0                   ? " (its level not seen: no answer)"
                                  : climbedOn ? " (AT LEVEL 20 AFTER THE REMOVAL BEGAN: IT DID NOT STOP THE START-UP)"
                                              : " (at level " + std::to_string(level) + ")";
    const std::string cameWith = std::string(boardStateName(atRemoval)) +
                                 (during                            ? ""
                                  : atRemoval == BoardState::kAdded ? " (THE ADD HAD ENDED BEFORE IT CAME)"
                                                                    : " (NOT ADDING)");
    const std::string failedLine = addFailedLine(messages);
    verdict.step(
        "start-up", down && started == 0 && during && !climbedOn && removed == 0 && u.gone && u.back,
        std::string(c.removal.name) + " " + seconds(removalBegan) + " into " + c.startUp.name +
            (attempt > 1 ? " (attempt " + std::to_string(attempt) + ")" : "") +
            (down ? "" : " (NOT PREPARED: " + errorText(prepared) + ")") + ": the start call returned " +
            errorText(started) + " after " + seconds(startReturned) + "; the removal came with the board " +
            cameWith + ", returned " + errorText(removed) + " after " + seconds(removalTook) + ", with " +
            seconds(startUp - removalBegan) + " of the " + seconds(startUp) + " start-up left; board0 seen " +
            watch.history() + addedWith +
            (failedLine.empty() ? std::string() : " (the add failed on its own: \"" + failedLine + "\")") + "; board " +
            (u.gone ? "gone" : "STILL REGISTERED") + ", back at level 20: " +
            (u.back ? "yes" : "NO (" + errorText(u.restored) + ")"));
    return;
  }
}

// ---- a removal while a session's reset climbs back up
struct ResetCase {
  const Removal& removal;
  uint32_t percent;
};

const ResetCase kResetCases[] = {
    {kFunctionRemoved, 10},
    {kFunctionRemoved, 60},
    {kCarrierUnloaded, 70},
};


void removalDuringReset(Verdict& verdict, const ResetCase& c, const std::string& function, long long resetTook) {
  long long removeAfter = resetTook * c.percent / 100;
  for (uint32_t attempt = 1;; ++attempt) {
    GuestSession session(nodeOf(kMainInterface));
    tSent reset{};
    const Race r = race(
        [&] {
          reset = resetTo(session, kTopLevel);
          return 0;
        },
        removeAfter, [&] { return c.removal.remove(function); });
    const bool during = r.otherEnded > r.removalBegan;
    // Served, or ended by the removal with one of its codes.
    const bool resetAnswer =
        reset.served() || (reset.result != 0 && reset.error == ENODEV) || isRacingStatus(reset.status);
    GuestExchange after("vorlan_getSetupLevel");
    const tSent afterSent = session.send(after);
    const int closed = session.close();
    const Undone u = undo(c.removal, function);
    if (tryAgain(r.otherEnded <= r.removalBegan, r.otherEnded, u, attempt, c.percent, removeAfter)) continue;
    verdict.step(
        "reset", during && resetAnswer && r.removalError == 0 && !afterSent.served() && closed == 0 && u.gone && u.back,
        std::string(c.removal.name) + " " + seconds(r.removalBegan) + " into a reset to 20" +
            (attempt > 1 ? " (attempt " + std::to_string(attempt) + ")" : "") + ": the reset " + reset.describe() +
            " at " + seconds(r.otherEnded) + (during ? "" : " (BEFORE THE REMOVAL CAME)") + ", the removal " +
            errorText(r.removalError) + " at " + seconds(r.removalEnded) + "; then a request " + afterSent.describe() +
            ", close " + errorText(closed) + ", board " + (u.gone ? "gone" : "STILL REGISTERED") +
            ", back at level 20: " + (u.back ? "yes" : "NO (" + errorText(u.restored) + ")"));
    return;
  }
}

}  // namespace

int main() {
  // A hang is a failure the test sees as this program killed.
  alarm(kBoundSeconds);
  Verdict verdict;
  KernelLog whole;
  const std::string function = carrierFunction();
  if (!verdict.step("find", !function.empty(), "the attachment at " + function)) return verdict.finish("");
  // An image with installed modules had init modprobe the driver.
  verdict.step("unloaded", unloadAll() == 0, "the three modules before the first round");

  GuestLoad* load = GuestLoad::makeShared();
  for (uint32_t round = 0; round < kRounds; ++round) roundTrip(verdict, *load, round);
  verdict.step("requests", load->report("requests between the loads") == 0, "every one served");
  loadsMeeting(verdict);

  // The start-up every case is timed against: the attachment's load and
  // the add device it offers the board to, until the add ended.
  int loaded = loadModule(kLayerModule);
  if (loaded == 0) loaded = loadModule(kDriverModule);
  const Clock::time_point began = Clock::now();
  if (loaded == 0) loaded = loadModule(kCarrierModule);
  const bool added = loaded == 0 && waitForBoard(kStartUpMilliseconds);
  const long long startUp = millisecondsSince(began);
  if (!verdict.step("load", added && boardUp(kStartUpMilliseconds),
                    "the three modules: " + errorText(loaded) + ", the attachment's load and its add device took " +
                        seconds(startUp) + ", ended " + boardStateName(boardState()))) {
    return verdict.finish("");
  }
  for (const StartUpCase& c : kStartUpCases) removalDuringStartUp(verdict, c, function, startUp);

  long long resetTook = 0;
  {
    GuestSession session(nodeOf(kMainInterface));
    const Clock::time_point resetBegan = Clock::now();
    const tSent sent = resetTo(session, kTopLevel);
    resetTook = millisecondsSince(resetBegan);
    verdict.step("reset", sent.served(), "alone, to 20: " + sent.describe() + " after " + seconds(resetTook));
  }
  for (const ResetCase& c : kResetCases) removalDuringReset(verdict, c, function, resetTook);

  KernelLog last;
  const int unloaded = unloadAll();
  std::string detail = "the three modules: " + errorText(unloaded);
  const bool clean = nothingLeft(last.take(), detail);
  verdict.step("unload", unloaded == 0 && clean, detail);
  size_t complaints = 0;
  for (const std::string& message : whole.take()) complaints += isKernelComplaint(message) ? 1 : 0;
  verdict.step("kernel log", complaints == 0, std::to_string(complaints) + " warnings while the program ran");
  WorkCount::report(verdict.passed(), "steps");
  return verdict.finish(
      "ten unloads and loads left nothing behind; removals during start-up and resets ended "
      "cleanly and the board came back each time");
}
