// The edges of how much of the kernel's log a member's failing resets may
// take: a member's flood of one board's lines hides none of the other
// board's. Two boards (tools/vm.sh --boards 2).
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/CustomResetParameters.h"
#include "platform/status/statusCodes.h"
#include "vm/guest/ChildProcess.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"
#include "vm/guest/MembersNode.h"
#include "vm/guest/StartupLine.h"
#include "vm/guest/StoppableChild.h"

namespace {

using namespace vorlanguest;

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

// A reset to the top whose record stops it before any step: its subroutine
// package counts more words than the sequencer's 32 bits, which leaves the
// start-up nothing to begin with, so the board stays at level 0, at once,
// with kValueOutOfRange and the record's own line.
const StartupLine kFloodLine = StartupLine::records(0, "subroutine package", kValueOutOfRange);

tSent refusedReset(const GuestSession& on) {
  vorlan_driver_codegen::CustomResetParameters record{};
  record.packageWordCount = uint64_t{1} << 33;
  GuestExchange e("kdut_reset");
  e.put<uint32_t>(0, 20);
  e.put<uint64_t>(8, address(&record));
  return on.send(e);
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


// Two boards (tools/vm.sh --boards 2). A member (uid kMember) floods the
// second board with resets whose record is refused, open / reset / close
// in a loop. Meanwhile, on the first board, a session closes over an engine
// that never shows it stopped (its memory kept), root removes the board
// (that memory released), the board comes back through a rescan with its
// host's switch on, so that its add stops at level 2, and another member
// (uid kOtherMember) sends 12 resets that stop there too. Each of those
// lines must be written during the flood; the flooder's own lines must stay
// a burst an interval, each the record's own stop at level 0, with the rest
// counted in lines naming its board; after
// a quiet spell its next line is written, after the count. Both boards end
// at level 20.
bool floodHidesNothingOfTheOtherBoard(tEdgeContext& context, std::string& detail) {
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
    const EdgeClock::time_point floodBegan = EdgeClock::now();
    StoppableChild flooder([&](int stop, int report) { return floodingMember(floodedNode, stop, report); });
    if (!flooder.started()) {
      detail = "no flooding member: " + std::string(strerror(errno));
      return false;
    }
    // The flood has spent its first burst before the other board begins.
    sleepMs(500);

    // The engine's kept memory and its release at the removal first, while
    // the board is at 20; then back through a rescan with the switch on, so
    // that its add stops at level 2 (the add's line, never bounded), and
    // the other member's 12 resets stop there too.
    const std::string kept = keepAndRemove(control, otherFunction, otherFolder, otherNode);
    const std::string fresh = control.ask("fresh");
    const std::string flipped = control.ask(std::string("switch ") + kStopSwitch);
    const bool rescanned = writeText("/sys/bus/pci/rescan", "1");
    const std::string addedAgain = rescanned ? boardBack(otherFunction) : std::string();
    const BoardState addEnded =
        addedAgain.empty() ? BoardState::kGone : waitForBoardAdd(kBoardAddMilliseconds, addedAgain);
    otherNode = addedAgain.empty() ? std::string() : mainNodeOf(addedAgain);
    const MembersNode againMembers(otherNode);
    std::string stops;
    const bool stopped = addEnded == BoardState::kAdded && againMembers.opened() &&
                         inReportingChild([&](int out) { return otherMembersStops(otherNode, out); }, stops);
    std::string sentText;
    const tEnded floodEnded = flooder.finish(sentText);
    const long floodMs = since(floodBegan);
    const long sent = std::atol(sentText.c_str());
    detail += std::string(kept.empty() ? "kept and removed" : kept) + "; host: fresh " + fresh + ", switch " +
              flipped + "; back " + boardStateName(addEnded) + "; the other member: " + stops + "; the flooder: " +
              sentText + ", " + floodEnded.describe() + " after " + std::to_string(floodMs) + " ms; ";
    ok = kept.empty() && fresh == "ok" && flipped == "ok" && stopped && floodEnded.exited(0);

    // A quiet spell, then one more such record on the flooded board: its
    // line comes, after the count of what was dropped before it.
    sleepMs(kLogIntervalMs + 1000);
    tSent last{};
    {
      GuestSession quiet(floodedNode);
      last = refusedReset(quiet);
    }
    const std::string refusedLine = "vorlan_driver: board " + flooded + ": " + kFloodLine.text();
    const std::string suppressedTail = std::string(" ") + kFloodLine.boundName() + " lines suppressed";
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
      char* after = nullptr;
      if (message.rfind(suppressedHead, 0) == 0 &&
          (dropped = std::strtol(message.c_str() + suppressedHead.size(), &after, 10)) > 0 &&
          after == suppressedTail) {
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
  const std::string again = rescanned ? boardBack(otherFunction) : std::string();
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  context.node = nodeOf(kMainInterface);
  detail += std::string("; removed again ") + (removedAgain ? "yes" : "no") + ", host: " + fresh + "; " + flooded +
            " reset to 20: " + flooderBack.describe() + "; " + other + " back " +
            (back ? "added" : "NOT ADDED") + " at level " + std::to_string(back ? levelOf(mainNodeOf(again)) : 0);
  return ok && removedAgain && fresh == "ok" && flooderBack.served() && back && levelOf(mainNodeOf(again)) == 20;
}

void logCases(EdgeRun& run) {
  run.run("log: a member's flood of one board hides none of the other board's lines",
          floodHidesNothingOfTheOtherBoard);
}

[[maybe_unused]] const bool kRegistered = EdgeRun::addGroup(70, logCases);

}  // namespace
