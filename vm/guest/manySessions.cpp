// Many sessions open at once, for the lock validator of a debug kernel:
// opens sessions on the main interface up to 100, 1,000 and N (the kernel
// command line's vorlan.sessions=N, 4,000 by default), each with a request
// that takes its locks, and reads the validator's count of lock classes at
// each step (/proc/lockdep_stats); then closes them all and times that.
// The driver's locks get their classes by where the driver makes them, so
// the count may not grow with the sessions: from the first step to the last
// it grows by less than kClassGrowth, and the validator is still on at the
// end (debug_locks 1). A kernel without the validator (Debian's) runs the
// same opens and closes and says so.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/run/Verdict.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;
using Clock = std::chrono::steady_clock;

constexpr unsigned kDefaultSessions = 4000;
// Far more than the sessions ever need: the count of descriptors asked for
// is bounded, and so is the kernel memory the opens take (about 10 KB each).
constexpr unsigned kMostSessions = 20000;
// Classes the kernel itself may add meanwhile; a class per session would
// add thousands.
constexpr long kClassGrowth = 64;
constexpr unsigned kBoundSeconds = 3000;

// A line "<name>: <number> ..." of /proc/lockdep_stats; -1 when absent.
long lockdepStat(const std::string& name) {
  std::istringstream lines(readFile("/proc/lockdep_stats"));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(name + ":");
    if (at == std::string::npos) continue;
    return std::strtol(line.c_str() + at + name.size() + 1, nullptr, 10);
  }
  return -1;
}

double secondsSince(Clock::time_point began) {
  return std::chrono::duration<double>(Clock::now() - began).count();
}

}  // namespace

int main() {
  alarm(kBoundSeconds);
  Verdict verdict;
  const std::string asked = kernelWord("vorlan.sessions");
  unsigned sessions = asked.empty() ? kDefaultSessions : static_cast<unsigned>(std::strtoul(asked.c_str(), nullptr, 10));
  if (!verdict.step("count", sessions > 0 && sessions <= kMostSessions,
                    std::to_string(sessions) + " sessions (vorlan.sessions, 1 to " + std::to_string(kMostSessions) +
                        ")")) {
    return verdict.finish("");
  }
  const rlimit files{sessions + 64, sessions + 64};
  if (!verdict.step("files", setrlimit(RLIMIT_NOFILE, &files) == 0,
                    "descriptor limit " + std::to_string(files.rlim_cur))) {
    return verdict.finish("");
  }
  const bool added = waitForBoard(kBoardAddMilliseconds);
  const std::string node = nodeOf(kMainInterface);
  if (!verdict.step("node", added && !node.empty(),
                    std::string("board0 ") + boardStateName(boardState()) + ", " + node)) {
    return verdict.finish("");
  }
  if (!stepAtTopLevel(verdict, node)) return verdict.finish("");
  const bool lockdep = lockdepStat("lock-classes") >= 0;
  std::printf("  lock validator: %s; lock classes before: %ld\n", lockdep ? "on" : "not in this kernel",
              lockdepStat("lock-classes"));

  std::vector<unsigned> steps;
  for (unsigned step : {100u, 1000u, sessions}) {
    if (step <= sessions && (steps.empty() || step > steps.back())) steps.push_back(step);
  }
  std::vector<std::unique_ptr<GuestSession>> open;
  open.reserve(sessions);
  std::vector<long> classes;
  GuestExchange level("vorlan_getSetupLevel");
  std::string refused;
  const Clock::time_point opening = Clock::now();
  for (unsigned step : steps) {
    while (open.size() < step && refused.empty()) {
      auto session = std::make_unique<GuestSession>(node);
      if (!session->valid()) {
        refused = "open " + std::to_string(open.size() + 1) + ": errno " + std::to_string(session->openError());
        break;
      }
      const tSent sent = session->send(level);
      if (!sent.served()) refused = "request on session " + std::to_string(open.size() + 1) + ": " + sent.describe();
      open.push_back(std::move(session));
    }
    if (!refused.empty()) break;
    classes.push_back(lockdepStat("lock-classes"));
    std::printf("  %u sessions open (%.1f s): lock classes %ld, debug_locks %ld\n", step, secondsSince(opening),
                classes.back(), lockdepStat("debug_locks"));
    std::fflush(stdout);
  }
  verdict.step("opens", refused.empty(), std::to_string(open.size()) + " sessions open, each served a request" +
                                             (refused.empty() ? "" : "; " + refused));

  const std::size_t opened = open.size();
  const Clock::time_point closing = Clock::now();
  unsigned closeFailures = 0;
  for (auto& session : open) closeFailures += session->close() != 0;
  const double closed = secondsSince(closing);
  open.clear();
  std::printf("  %zu closes in %.2f s (%.2f ms each); lock classes after: %ld\n", opened, closed,
              opened ? closed * 1000 / static_cast<double>(opened) : 0.0, lockdepStat("lock-classes"));
  verdict.step("closes", closeFailures == 0, std::to_string(closeFailures) + " closes failed");

  const std::string sites = readFile("/sys/kernel/debug/vorlan_kal/lock_classes");
  if (!sites.empty()) {
    std::printf("  the layer's lock classes (locks made, nestings, name):\n");
    std::istringstream lines(sites);
    std::string line;
    while (std::getline(lines, line)) std::printf("    %s\n", line.c_str());
  }
  if (lockdep) {
    const long growth = classes.empty() ? 0 : classes.back() - classes.front();
    verdict.step("classes", classes.size() == steps.size() && growth < kClassGrowth,
                 std::to_string(growth) + " classes more at " + std::to_string(steps.back()) + " sessions than at " +
                     std::to_string(steps.front()) + " (fewer than " + std::to_string(kClassGrowth) + " wanted)");
    const long on = lockdepStat("debug_locks");
    verdict.step("validator", on == 1, "debug_locks " + std::to_string(on) + " after the closes");
  } else {
    verdict.step("classes", true, "no lock validator in this kernel: opens and closes only");
  }
  WorkCount::report(opened, "sessions");
  return verdict.finish(std::to_string(opened) + " sessions open at once, lock classes bounded");
}
