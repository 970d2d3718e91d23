// Handles shared in the virtual machine: threads of one process sending
// requests of several families on one file descriptor while one of them
// streams DMA to the device and waits for it and another resets the device
// from a session of its own; then processes (fork) doing the same, one of
// them on the descriptor it inherited. Every request must be served, or,
// while a reset runs, refused with a code the driver documents; nothing may
// crash or hang (the whole run is bounded by an alarm), and afterwards the
// device is back at level 20. A reset invalidates the sessions opened
// before it: from the first reset on, they may answer so.
//
// One pass of both by default; the kernel command line's vorlan.minutes=N
// repeats passes, each on sessions of its own, until N minutes are over
// (minutes of load in the debug kernel).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

constexpr uint32_t kSenders = 3;
constexpr uint32_t kRounds = 300;
constexpr uint32_t kStreams = 8;
constexpr uint32_t kResets = 2;
constexpr uint32_t kChildren = 3;
constexpr unsigned kBoundSeconds = 900;
// A pass begun just before the minutes are over runs to its end: the bound
// grows by twice the minutes asked for.
constexpr unsigned kBoundPerMinute = 120;

// A reset to the level from a session of its own: sessions opened before
// it answer that they were invalidated from then on.
bool reset(GuestLoad& load, const std::string& node, uint32_t level) {
  GuestSession own(node);
  if (!own.valid()) return false;
  ++load.racing;
  const tSent sent = resetTo(own, level);
  load.record("kdut_reset", sent);
  return sent.served();
}

bool reserve(const GuestSession& on) {
  GuestExchange e("kdut_reserveResources");
  e.put<uint64_t>(0, 0xD);
  return on.send(e).served();
}

// Threads on one session: senders, a stream, and resets from sessions of
// their own.
void threadsPass(Verdict& verdict, GuestLoad& threads, const std::string& node) {
  threads.freshSessions();
  GuestSession shared(node);
  verdict.step("open", shared.valid(), "one session for every thread");
  verdict.step("reserve", reserve(shared), "instrument channels 0, 2 and 3 for the stream");
  std::vector<std::thread> running;
  for (uint32_t s = 0; s < kSenders; ++s) {
    running.emplace_back([&, s] {
      for (uint32_t round = 0; round < kRounds; ++round) threads.sendRound(shared, round + s);
    });
  }
  running.emplace_back([&] {
    for (uint32_t i = 0; i < kStreams; ++i) threads.streamRound(shared);
  });
  running.emplace_back([&] {
    for (uint32_t i = 0; i < kResets; ++i) {
      usleep(300000);
      reset(threads, node, 20);
    }
  });
  for (std::thread& t : running) t.join();
  verdict.step("close", shared.close() == 0, "the threads' session");
}

// Processes on one session opened after the threads' resets, one of them on
// the inherited descriptor; the parent streams on it meanwhile. The number
// of children that did not exit cleanly.
uint32_t processesPass(Verdict& verdict, GuestLoad& processes, const std::string& node) {
  processes.freshSessions();
  GuestSession shared(node);
  verdict.step("open", shared.valid() && reserve(shared), "one session for the processes, its channels reserved");
  std::vector<pid_t> children;
  for (uint32_t c = 0; c < kChildren; ++c) {
    const pid_t child = fork();
    if (child == 0) {
      if (c == 0) {
        // The inherited descriptor: the same session as the parent's.
        for (uint32_t round = 0; round < kRounds; ++round) processes.sendRound(shared, round);
      } else if (c == 1) {
        for (uint32_t i = 0; i < kResets; ++i) {
          usleep(200000);
          reset(processes, node, 20);
        }
      } else {
        GuestSession own(node);
        for (uint32_t round = 0; round < kRounds && own.valid(); ++round) processes.sendRound(own, round);
        if (!own.valid()) _exit(3);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (uint32_t i = 0; i < kStreams / 2; ++i) processes.streamRound(shared);
  uint32_t abnormal = 0;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++abnormal;
  }
  verdict.step("close", shared.close() == 0, "the processes' session, once, after the children exited");
  return abnormal;
}

}  // namespace

int main() {
  const std::string asked = kernelWord("vorlan.minutes");
  const unsigned minutes = static_cast<unsigned>(std::strtoul(asked.c_str(), nullptr, 10));
  // A hang is a failure the test sees as this program killed.
  alarm(kBoundSeconds + kBoundPerMinute * minutes);
  Verdict verdict;
  // vm/image/init waited for the board's add; started by hand, it may run.
  const bool added = waitForBoard(kBoardAddMilliseconds);
  const std::string node = nodeOf(kMainInterface);
  if (!verdict.step("node", added && !node.empty(),
                    std::string("board0 ") + boardStateName(boardState()) + ", " + node)) {
    return verdict.finish("");
  }
  if (!stepAtTopLevel(verdict, node)) return verdict.finish("");

  GuestLoad* threads = GuestLoad::makeShared();
  GuestLoad* processes = GuestLoad::makeShared();
  const Clock::time_point began = Clock::now();
  const Clock::time_point end = began + std::chrono::minutes(minutes);
  uint32_t passes = 0;
  uint32_t abnormal = 0;
  do {
    threadsPass(verdict, *threads, node);
    abnormal += processesPass(verdict, *processes, node);
    ++passes;
  } while (Clock::now() < end && !verdict.failed());
  const auto ran = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
  std::printf("  %u passes in %lld s (vorlan.minutes=%u)\n", passes, static_cast<long long>(ran), minutes);

  const uint32_t badThreads = threads->report("threads on one handle");
  verdict.step("threads", badThreads == 0 && threads->served() > 0,
               std::to_string(kSenders) + " senders, a stream and " + std::to_string(kResets) +
                   " resets a pass: " + std::to_string(badThreads) + " unexpected answers");
  const uint32_t badProcesses = processes->report("processes");
  verdict.step("processes", badProcesses == 0 && abnormal == 0,
               std::to_string(kChildren) + " processes (one on the inherited handle) and the parent's stream a pass: " +
                   std::to_string(badProcesses) + " unexpected answers, " + std::to_string(abnormal) +
                   " abnormal exits");
  const uint32_t level = setupLevelOf(node);
  verdict.step("level", level == 20, "setup level " + std::to_string(level) + " after the resets");
  // Served or refused as a reset allows: how many were served is the
  // host's speed's, how many were sent and judged the program's.
  WorkCount::report(threads->answered() + processes->answered(), "requests");
  return verdict.finish("threads and processes shared handles through resets and DMA waits");
}
