// The edges of a board's removal and add: a removal the board's file
// outlives, after an engine that never stopped (what it may still reach
// kept until the device's delete), and a file opened while the board's add
// device runs, the add then failing.
#include <unistd.h>

#include <string>
#include <vector>

#include "vm/guest/AddOpener.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"

namespace {

using namespace vorlanguest;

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
bool openDuringFailedAdd(tEdgeContext& context, std::string& detail) {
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


// A session's engine is told to stop and reset when the session closes, and
// never shows it stopped: the driver keeps what it may still reach (its
// links and the session's pinned buffer) until the device's delete. Another
// session holds the board's file across the removal, so the delete runs at
// its close, after the carrier let go of the board. The layer must have
// stopped the board's DMA and unmapped what was kept at the removal, while
// the device it was mapped for was there; the delete's unmaps must touch
// nothing of the gone device (the debug kernel's DMA checks and KASAN say
// when they do).
bool removalWithKeptDma(tEdgeContext& context, std::string& detail) {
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

void deviceCases(EdgeRun& run) {
  run.run("removal: a session open, what an engine that never stopped may reach kept", removalWithKeptDma);
  run.run("add: a file opened while it runs, the add then failing", openDuringFailedAdd);
}

// Last: each removes the board and brings it back.
[[maybe_unused]] const bool kRegistered = EdgeRun::addGroup(90, deviceCases);

}  // namespace
