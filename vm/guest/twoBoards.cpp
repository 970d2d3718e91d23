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
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/run/Verdict.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;

constexpr uint32_t kTopLevel = 20;
constexpr const char* kNodeFolder = "/dev/vorlan";
constexpr int kGoneMilliseconds = 5000;
constexpr unsigned kBoundSeconds = 1800;

std::string errorText(int error) { return error == 0 ? "0" : std::string(std::strerror(error)); }

std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The layer's board folder whose device hangs off the PCI function, or
// empty.
std::string boardOf(const std::string& function) {
  const std::string wanted = lastPart(function);
  for (const std::string& name : boardFolders()) {
    const std::string folder = std::string(kClassFolder) + "/" + name;
    char target[4096];
    const ssize_t length = ::readlink((folder + "/device").c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (lastPart(target) == wanted) return folder;
  }
  return std::string();
}

// How many boards' main interfaces answer at the top level; `names` gets
// every interface node's name.
size_t boardsAtTop(std::string& names) {
  size_t top = 0;
  // Where nodeOf looks: the device rules' folder, else devtmpfs's own.
  const std::string folder = exists(kNodeFolder) ? kNodeFolder : "/dev";
  for (const std::string& name : listFolder(folder)) {
    if (name.rfind(kMainInterface, 0) != 0 && name.rfind(kCoolingInterface, 0) != 0) continue;
    names += (names.empty() ? "" : ", ") + name;
    if (name.rfind(kMainInterface, 0) != 0) continue;
    if (setupLevelOf(folder + "/" + name) == kTopLevel) ++top;
  }
  return top;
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
  std::string again;
  for (int waited = 0; waited < kBoardAddMilliseconds && again.empty(); waited += 100) {
    again = boardOf(second);
    if (again.empty()) usleep(100000);
  }
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  std::string names;
  const size_t top = boardsAtTop(names);
  verdict.step("both up", firstUp && rescanned == 0 && back && top == 2,
               lastPart(first) + (firstUp ? " added" : " NOT ADDED") + "; rescan " + errorText(rescanned) +
                   ", the removed board back as " + (again.empty() ? "(none)" : lastPart(again)) +
                   (back ? " added" : " NOT ADDED") + "; " + std::to_string(top) + " boards at level 20; nodes " +
                   names);

  size_t complaints = 0;
  for (const std::string& message : whole.take()) complaints += isKernelComplaint(message) ? 1 : 0;
  verdict.step("kernel log", complaints == 0, std::to_string(complaints) + " warnings while the program ran");
  return verdict.finish("a board's add waiting behind another's ended at its removal, and both boards came up");
}
