/*
 * Runs the registered cases in turn and judges each by its own answer, by what the driver still
 * holds after it and by the kernel's log. addGroup() and addMode() fill two lists during static
 * initialization. main() offers the command line to the modes first, then finds the board, brings
 * it to its starting level and calls the groups in order. The groups' cases go through run() and
 * share one context and one verdict.
 */
#include "vm/guest/EdgeRun.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace vorlanguest {

namespace {

constexpr unsigned kBoundSeconds = 2400;

// Filled by statics' initializers before main, which reads it alone.
std::vector<std::pair<int, EdgeRun::tGroup>>& groups() {
  // Built on the first call, so a registration works in whatever order the files' statics are
  // initialized.
  static std::vector<std::pair<int, EdgeRun::tGroup>> registered;
  return registered;
}

std::vector<EdgeRun::tMode>& modes() {
  static std::vector<EdgeRun::tMode> registered;
  return registered;
}

}  // namespace

bool EdgeRun::addGroup(int order, tGroup group) {
  groups().emplace_back(order, group);
  return true;
}

bool EdgeRun::addMode(tMode mode) {
  modes().push_back(mode);
  return true;
}

int EdgeRun::main(int argc, char** argv) {
  for (const tMode mode : modes()) {
    const int code = mode(argc, argv);
    // Zero counts as an answer too and ends the program here; only a negative code passes on to
    // the next mode.
    if (code >= 0) return code;
  }
  // SIGALRM's default action ends the program after 2400 seconds, 40 minutes, which bounds a run
  // whose case hangs.
  alarm(kBoundSeconds);
  EdgeRun run;
  // vm/image/init waited for the board's add; started by hand, it may run.
  const bool added = waitForBoard(kBoardAddMilliseconds);
  run.context_.node = nodeOf(kMainInterface);
  if (!run.verdict_.step(
          "find", added && !run.context_.node.empty() && !heldCounts().empty(),
          std::string("board0 ") + boardStateName(boardState()) + ", " + run.context_.node + ", the layer's counts")) {
    return run.verdict_.finish("");
  }
  // On a machine with more boards (edgeslog's, edgesrecords'), the others'
  // adds end too before the layer's counts are first read.
  for (const std::string& folder : boardFolders()) {
    waitForBoardAdd(kBoardAddMilliseconds, std::string(kClassFolder) + "/" + folder);
  }
  if (!stepAtTopLevel(run.verdict_, run.context_.node)) return run.verdict_.finish("");
  const EdgeClock::time_point began = EdgeClock::now();
  // The stable sort keeps groups of equal order as they were registered.
  std::stable_sort(groups().begin(), groups().end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& group : groups()) group.second(run);
  // A filter that matches no name would otherwise pass without a single case tried.
  if (run.casesRun_ == 0) run.verdict_.step("vorlan.edges", false, "names no case: " + kernelWord("vorlan.edges"));
  // As tools/vm.sh names the program.
  std::string name = lastPart(argv[0]);
  if (name.rfind("vorlan_guest_", 0) == 0) name.erase(0, std::strlen("vorlan_guest_"));
  std::printf("%s took %ld ms\n", name.c_str(), since(began));
  WorkCount::report(run.casesPassed_, "cases");
  return run.verdict_.finish("every edge answered as documented, nothing held after, no kernel complaint");
}

void EdgeRun::run(const std::string& name, const tCase& body) {
  static const std::string only = kernelWord("vorlan.edges");
  if (!only.empty() && name.find(only) == std::string::npos) return;
  ++casesRun_;
  // The same warm-up comes before both counts, so that what it leaves held stands in both and does
  // not show as a change.
  warmUpEveryBoard();
  const std::map<std::string, long> before = heldCounts();
  // The result is dropped: complaints from before the case must not count against it.
  complaints(context_.log.take());
  const EdgeClock::time_point began = EdgeClock::now();
  std::string detail;
  const bool answered = body(context_, detail);
  // A reset a signal ended leaves the device below the top: the next case
  // needs it there.
  if (levelOf(context_.node) != 20) {
    // Scoped to this block, so that the session is gone before the holdings are compared.
    GuestSession fresh(context_.node);
    detail += "; level " + std::to_string(levelOf(context_.node)) + " after it";
    const tSent sent = resetTo(fresh, 20);
    detail += ", reset back to 20: " + sent.describe();
  }
  warmUpEveryBoard();
  const std::string change = heldChange(before);
  const std::string complained = complaints(context_.log.take());
  detail += "; " + std::to_string(since(began)) + " ms";
  if (!change.empty()) detail += "; HELD " + change;
  if (!complained.empty()) detail += "; KERNEL " + complained;
  if (verdict_.step(name.c_str(), answered && change.empty() && complained.empty(), detail)) ++casesPassed_;
}

}  // namespace vorlanguest
