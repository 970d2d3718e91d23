// Two boards on one machine (tools/vm.sh --boards 2). The layer runs the
// boards' adds one at a time on a queue of its own, so a board offered
// while another's start-up climbs waits behind it. A removal of the waiting
// board must end at once rather than after the other board's start-up: a
// removal holds the kernel's device lock and the layer's registration lock
// while it waits, and every other bind, load and removal waits with it.
//
// The case loads the driver with both boards carried, which offers both in
// one go, board0's add first; it removes the other board's PCI function
// while both still say `adding`, and board0 must still say `adding` when the
// removal has returned: the removal did not wait for board0's start-up.
// This is decided from the order of what can be seen, not from a time.
// board0 then climbs to level 20, a bus rescan brings the other back, and
// both answer at level 20, each through nodes of its own (the layer numbers
// a second board's interface nodes after the first's).
//
// With the attachment's share_line (vorlan_vmboard.share_line=1 on the
// kernel command line), both boards' interrupts come on one line, as on a
// chassis where two boards share a legacy (INTx) line: each board's driver
// reserves it, so the layer holds two reservations on one line number.
// Removing the board that came first must take back its own reservation
// only: the other board's handler stays on the line (the layer's count of
// reservations goes from 2 to 1, the line keeps one handler in
// /proc/interrupts), the other board still answers at level 20, and a
// reset of it to 20, which waits on its interrupts, is served.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/run/Verdict.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;

constexpr uint32_t kTopLevel = 20;
constexpr const char* kNodeFolder = "/dev/vorlan";
constexpr int kGoneMilliseconds = 5000;
constexpr unsigned kBoundSeconds = 1800;

std::string errorText(int error) { return error == 0 ? "0" : std::string(std::strerror(error)); }

// How many boards' main interfaces answer at the top level; `names` gets
// every interface node's name.
size_t boardsAtTop(std::string& names) {
  size_t top = 0;
  // Where nodeOf looks: the folder the layer names every node in.
  const std::string folder = kNodeFolder;
  for (const std::string& name : listFolder(folder)) {
    if (name.rfind(kMainInterface, 0) != 0 && name.rfind(kCoolingInterface, 0) != 0) continue;
    names += (names.empty() ? "" : ", ") + name;
    if (name.rfind(kMainInterface, 0) != 0) continue;
    if (setupLevelOf(folder + "/" + name) == kTopLevel) ++top;
  }
  return top;
}

constexpr const char* kShareLine = "/sys/module/vorlan_vmboard/parameters/share_line";
// What the layer names a reservation's handler: the driver's component name.
constexpr const char* kHandlerName = "vorlan_driver";

// Each line of /proc/interrupts by its number, with how many of its
// handlers are named after the driver.
std::map<std::string, int> driverHandlersByLine() {
  std::map<std::string, int> lines;
  std::istringstream table(readFile("/proc/interrupts"));
  std::string row;
  while (std::getline(table, row)) {
    const size_t colon = row.find(':');
    if (colon == std::string::npos) continue;
    std::string number = row.substr(0, colon);
    number.erase(0, number.find_first_not_of(' '));
    int handlers = 0;
    for (size_t at = row.find(kHandlerName); at != std::string::npos; at = row.find(kHandlerName, at + 1)) ++handlers;
    lines[number] = handlers;
  }
  return lines;
}

// The handlers on a line (the names after its counts and chip), or -1
// when the line has no handler left.
int handlersOn(const std::string& line) {
  const std::map<std::string, int> lines = driverHandlersByLine();
  const auto found = lines.find(line);
  return found == lines.end() ? -1 : found->second;
}

// The shared line's number: the one the layer's interrupt handlers named
// after the driver share in /proc/interrupts, or empty.
std::string sharedLine() {
  for (const auto& [number, handlers] : driverHandlersByLine()) {
    if (handlers >= 2) return number;
  }
  return std::string();
}

long heldIrqs() {
  const std::map<std::string, long> held = heldCounts();
  const auto found = held.find("IRQs");
  return found == held.end() ? -1 : found->second;
}

// Both boards at level 20 on one line: the first removed, the other's
// reservation and interrupts stay.
void oneLine(Verdict& verdict, const std::vector<std::string>& functions) {
  const std::string line = sharedLine();
  const long before = heldIrqs();
  const std::string first = boardOf(functions[0]);
  const std::string other = boardOf(functions[1]);
  const int removed = writeFile(functions[0] + "/remove", "1");
  const bool gone = waitFor(first, kGoneMilliseconds, false);
  const long after = heldIrqs();
  const int handlers = line.empty() ? -1 : handlersOn(line);
  std::string names;
  const size_t top = boardsAtTop(names);
  tSent reset{-1, 0, 0, 0};
  {
    GuestSession session(nodeOf(kMainInterface));
    if (session.valid()) reset = resetTo(session, kTopLevel);
  }
  const int rescanned = writeFile("/sys/bus/pci/rescan", "1");
  const std::string again = boardBack(functions[0]);
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  verdict.step("one line", !line.empty() && !first.empty() && !other.empty() && before == 2 && removed == 0 &&
                               gone && after == 1 && handlers == 1 && top == 1 && reset.served() && back,
               "line " + (line.empty() ? std::string("(none with two handlers)") : line) + ", " +
                   std::to_string(before) + " reservations held; " + lastPart(first) + "'s function removed: " +
                   errorText(removed) + (gone ? "" : " (STILL REGISTERED)") + "; then " + std::to_string(after) +
                   " held, " + std::to_string(handlers) + " handlers on the line, " + std::to_string(top) +
                   " board at level 20 (" + names + "), its reset to 20: " + reset.describe() + "; rescan " +
                   errorText(rescanned) + ", back " + (back ? "added" : "NOT ADDED"));
}

}  // namespace

int main() {
  // A hang is a failure the test sees as this program killed.
  alarm(kBoundSeconds);
  Verdict verdict;
  KernelLog whole;
  const std::vector<std::string> functions = carrierFunctions();
  if (!verdict.step("find", functions.size() == 2,
                    std::to_string(functions.size()) + " attachments" +
                        (functions.size() == 2 ? ": " + functions[0] + ", " + functions[1] : std::string()))) {
    return verdict.finish("");
  }
  const std::string& second = functions[1];

  // vm/image/init loaded the modules: the driver goes, and its load offers
  // both carried boards at once.
  const int unloaded = unloadModule(kDriverModule);
  const bool bothGone = unloaded == 0 && boardOf(functions[0]).empty() && boardOf(second).empty();
  const int loaded = unloaded == 0 ? loadModule(kDriverModule) : unloaded;
  const std::string first = boardOf(functions[0]);
  const std::string waiting = boardOf(second);
  const BoardState firstBefore = boardState(first);
  const BoardState waitingBefore = boardState(waiting);
  const int removed = writeFile(second + "/remove", "1");
  // Read at once: the one fact the case turns on.
  const BoardState firstAfter = boardState(first);
  const bool waitingGone = waitFor(waiting, kGoneMilliseconds, false);
  const bool during = firstBefore == BoardState::kAdding && waitingBefore == BoardState::kAdding;
  verdict.step("queued add", bothGone && loaded == 0 && !first.empty() && !waiting.empty() && during &&
                                  removed == 0 && firstAfter == BoardState::kAdding && waitingGone,
               "driver unloaded " + errorText(unloaded) + ", loaded " + errorText(loaded) + "; " + lastPart(first) +
                   " " + boardStateName(firstBefore) + ", " + lastPart(waiting) + " " +
                   boardStateName(waitingBefore) + (during ? "" : " (NOT BOTH ADDING)") + "; " + lastPart(waiting) +
                   "'s function removed: " + errorText(removed) + ", then " + lastPart(first) + " " +
                   boardStateName(firstAfter) +
                   (firstAfter == BoardState::kAdding ? "" : " (THE REMOVAL WAITED FOR ITS START-UP)") + ", " +
                   lastPart(waiting) + (waitingGone ? " gone" : " STILL REGISTERED"));

  const bool firstUp = waitForBoard(kBoardAddMilliseconds, first);
  const int rescanned = writeFile("/sys/bus/pci/rescan", "1");
  const std::string again = boardBack(second);
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  std::string names;
  const size_t top = boardsAtTop(names);
  verdict.step("both up", firstUp && rescanned == 0 && back && top == 2,
               lastPart(first) + (firstUp ? " added" : " NOT ADDED") + "; rescan " + errorText(rescanned) +
                   ", the removed board back as " + (again.empty() ? "(none)" : lastPart(again)) +
                   (back ? " added" : " NOT ADDED") + "; " + std::to_string(top) + " boards at level 20; nodes " +
                   names);

  if (readFile(kShareLine) == "Y\n") oneLine(verdict, functions);

  size_t complaints = 0;
  for (const std::string& message : whole.take()) complaints += isKernelComplaint(message) ? 1 : 0;
  verdict.step("kernel log", complaints == 0, std::to_string(complaints) + " warnings while the program ran");
  WorkCount::report(verdict.passed(), "steps");
  return verdict.finish("a board's add waiting behind another's ended at its removal, and both boards came up");
}
