// A removal under load in the virtual machine: sessions open on both
// interfaces, threads sending requests of several families, one thread in
// a DMA wait that no data will end, and the attachment's PCI function
// removed through sysfs meanwhile (as a surprise removal of the board).
// Requests racing the removal end with the removal's codes, the wait ends
// well before its own time-out, later requests are refused, every close
// still works, the nodes and the board's folder are gone; then a rescan of
// the bus brings the board back, and its add (which the layer runs after
// the rescan returned) starts it up to level 20 again.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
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
constexpr uint64_t kServedBeforeRemoval = 200;
constexpr uint32_t kWaitTimeout = 60000;
constexpr unsigned kBoundSeconds = 900;
constexpr uint32_t kFromDevice = 4;

}  // namespace

int main() {
  alarm(kBoundSeconds);
  Verdict verdict;
  // vm/image/init waited for the board's add; started by hand, it may run.
  const bool added = waitForBoard(kBoardAddMilliseconds);
  const std::string node = nodeOf(kMainInterface);
  const std::string coolingNode = nodeOf(kCoolingInterface);
  const std::string function = carrierFunction();
  if (!verdict.step("find", added && !node.empty() && !coolingNode.empty() && !function.empty(),
                    std::string("board0 ") + boardStateName(boardState()) + ", " + node + " " + coolingNode +
                        ", the attachment at " + function)) {
    return verdict.finish("");
  }
  if (!stepAtTopLevel(verdict, node)) return verdict.finish("");
  GuestLoad* load = GuestLoad::makeShared();
  GuestSession main(node);
  GuestSession cooling(coolingNode);
  GuestSession waiting(node);
  verdict.step("open", main.valid() && cooling.valid() && waiting.valid(), "three sessions on the two interfaces");
  {
    GuestExchange reserve("kdut_reserveResources");
    reserve.put<uint64_t>(0, 0xD);
    verdict.step("reserve", waiting.send(reserve).served(), "instrument channels 0, 2 and 3 for the wait");
  }

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (uint32_t s = 0; s < kSenders; ++s) {
    threads.emplace_back([&, s] {
      for (uint32_t round = s; !stop.load(); ++round) {
        if (s == 2) {
          load->sendCoolingRound(cooling);
        } else {
          load->sendRound(main, round);
        }
      }
    });
  }
  // A wait for bytes that never come: only the removal can end it early.
  tSent waited{};
  uint8_t wanted = 0;
  Clock::duration waitedFor{};
  std::atomic<bool> waitBegun{false};
  threads.emplace_back([&] {
    static uint8_t fromDevice[4096];
    GuestExchange add("tarnTools_addTransferFromDevice");
    add.put<uint32_t>(0, kFromDevice);
    add.put<uint64_t>(8, address(fromDevice));
    add.put<uint64_t>(16, sizeof fromDevice);
    load->record("tarnTools_addTransferFromDevice", waiting.send(add));
    GuestExchange wait("tarnTools_waitUntilBytesTransferred");
    wait.put<uint32_t>(0, kFromDevice);
    wait.put<uint32_t>(16, 0xFFFFFFF0u);
    wait.put<uint32_t>(20, kWaitTimeout);
    const Clock::time_point began = Clock::now();
    waitBegun = true;
    waited = waiting.send(wait);
    waitedFor = Clock::now() - began;
    wanted = wait.get<uint8_t>(0);
  });

  // Removed once the requests are well under way and the wait has begun (or
  // after two minutes, so senders that are never served cannot hang this).
  const Clock::time_point underWay = Clock::now() + std::chrono::minutes(2);
  while ((load->served() < kServedBeforeRemoval || !waitBegun.load()) && Clock::now() < underWay) usleep(1000);
  usleep(100000);
  load->racing = 1;
  const Clock::time_point removalBegan = Clock::now();
  const bool removed = writeFile(function + "/remove", "1") == 0;
  const auto removalTook =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removalBegan).count();
  verdict.step("remove", removed, function + "/remove written, returned after " + std::to_string(removalTook) + " ms");
  usleep(200000);
  stop = true;
  for (std::thread& t : threads) t.join();

  const uint32_t bad = load->report("requests racing the removal");
  verdict.step("racing", bad == 0, std::to_string(bad) + " unexpected answers");
  const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(waitedFor).count();
  verdict.step("dma wait", !waited.served() && waitedMs < kWaitTimeout,
               "ended by the removal after " + std::to_string(waitedMs) + " ms: " + waited.describe() +
                   (wanted != 0 ? ", timed out" : ""));
  {
    GuestExchange after("vorlan_getSetupLevel");
    const tSent sent = main.send(after);
    verdict.step("after", !sent.served(), "a request on an open session: " + sent.describe());
  }
  const int closedMain = main.close();
  const int closedCooling = cooling.close();
  const int closedWaiting = waiting.close();
  verdict.step("close", closedMain == 0 && closedCooling == 0 && closedWaiting == 0,
               "the three sessions after the removal");
  const bool nodesGone = waitFor(node, 5000, false) && waitFor(coolingNode, 5000, false);
  const bool boardGone = waitFor(kBoardFolder, 5000, false);
  verdict.step("gone", nodesGone && boardGone,
               std::string("nodes ") + (nodesGone ? "gone" : "still there") + ", " + kBoardFolder +
                   (boardGone ? " gone" : " still there") + "; the driver makes no user mappings to revoke");

  // The board comes back with the bus rescanned.
  const bool rescanned = writeFile("/sys/bus/pci/rescan", "1") == 0;
  const bool back = rescanned && waitForBoard(kBoardAddMilliseconds) && !nodeOf(kMainInterface).empty();
  const uint32_t level = back ? setupLevelOf(nodeOf(kMainInterface)) : 0;
  verdict.step("rescan", back && level == 20,
               std::string("the board added again: board0 ") + boardStateName(boardState()) + ", setup level " +
                   std::to_string(level));
  WorkCount::report(verdict.passed(), "steps");
  return verdict.finish("the removal ended every request and wait, closes worked and the board came back");
}
