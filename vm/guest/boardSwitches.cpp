// The board's switches in the virtual machine: for each switch of the table
// the user-space start-up tests compare with (tests/support's
// boardSwitchOutcomes.h), the board's host process flips it through the
// control line (the second serial port), and the driver must answer with
// the table's level and code:
// - from power-on: the carrier's driver unbound, a fresh board with the
//   switch on, the carrier bound again, so the driver's add device runs
//   start-up over the faulty board (the layer runs it after the bind has
//   returned: a start-up that stops below 20 still ends the add `added`,
//   the driver keeping where it stopped; an add that ends `failed` leaves
//   no node to ask);
// - once level 20 is reached: a fresh board bound and started to level 20,
//   the switch flipped under the running driver, a reset to the top sent
//   from a session.
// The level is what vorlan_getSetupLevel answers; the code is what a
// request that needs level 20 is refused with below it (the code that
// stopped start-up), or the reset's own status. The kernel log holds one
// line of the driver's for each start-up that stopped, naming the level and
// the code, and none for a start-up to 20. vorlan.switches=A,B on the
// kernel's command line runs those rows only (a debug kernel takes minutes
// a row).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/boardSwitchOutcomes.h"
#include "tools/run/Verdict.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using testsupport::kHealthy;
using testsupport::SwitchOutcome;
using vorlanrun::Verdict;
using Clock = std::chrono::steady_clock;

constexpr const char* kCarrierDriver = "/sys/bus/pci/drivers/vorlan_vmboard";
constexpr uint32_t kTopLevel = 20;
// The whole program's bound: 27 switches, each with two start-ups and a
// reset, in a debug kernel on a loaded machine.
constexpr unsigned kBoundSeconds = 3 * 3600;
constexpr int kNodeMilliseconds = 60000;

// The driver's node of the main interface, once it is there.
std::string mainNode() {
  for (int waited = 0; waited < kNodeMilliseconds; waited += 20) {
    const std::string node = nodeOf(kMainInterface);
    if (!node.empty()) return node;
    usleep(20000);
  }
  return std::string();
}

struct Reached {
  bool answered = false;
  uint32_t level = 0;
  int64_t code = 0;
  std::string describe() const {
    if (!answered) return "no answer";
    char text[64];
    std::snprintf(text, sizeof text, "level %u, code %lld (0x%08X)", level, static_cast<long long>(code),
                  static_cast<uint32_t>(code));
    return text;
  }
};

// The level the device reached; the code that stopped it, as a request
// that needs the top level is refused with it (none at the top).
Reached reached(const std::string& node) {
  Reached r;
  GuestSession look(node);
  if (!look.valid()) return r;
  GuestExchange level("vorlan_getSetupLevel");
  if (!look.send(level).served()) return r;
  r.level = level.get<uint32_t>(0);
  GuestExchange probe("basalt_getConnectedAccessory");
  const tSent sent = look.send(probe);
  if (sent.result != 0) return r;
  r.code = sent.status;
  r.answered = true;
  return r;
}

bool matches(const Reached& r, uint32_t level, int64_t code) {
  const bool healthy = level == kHealthy;
  return r.answered && r.level == (healthy ? kTopLevel : level) && r.code == (healthy ? 0 : code);
}

std::string expected(uint32_t level, int64_t code) {
  Reached r;
  r.answered = true;
  r.level = level == kHealthy ? kTopLevel : level;
  r.code = level == kHealthy ? 0 : code;
  return r.describe();
}

class Board {
 public:
  Board(HostControlLine& control, const std::string& function)
      : control_(control), name_(function.substr(function.rfind('/') + 1)) {}

  // The carrier's driver lets go of the board: the driver's device is
  // removed with it.
  std::string unbind() {
    if (!exists(std::string(kCarrierDriver) + "/" + name_)) return std::string();
    const int error = writeFile(std::string(kCarrierDriver) + "/unbind", name_);
    if (error != 0) return "unbind: errno " + std::to_string(error);
    if (!waitFor(kBoardFolder, kNodeMilliseconds, false)) return std::string(kBoardFolder) + " stayed";
    return std::string();
  }
  // A fresh board, with the switch on when one is named.
  std::string fresh(const char* boardSwitch) {
    std::string answer = control_.ask("fresh");
    if (answer == "ok" && boardSwitch != nullptr) answer = control_.ask(std::string("switch ") + boardSwitch);
    return answer == "ok" ? std::string() : answer;
  }
  // Bound again, and the layer's add of the board (start-up) ended.
  std::string bind(std::string* node) {
    const int error = writeFile(std::string(kCarrierDriver) + "/bind", name_);
    if (error != 0) return "bind: errno " + std::to_string(error);
    if (!waitForBoard(kBoardAddMilliseconds)) {
      return std::string("board0 ") + boardStateName(boardState()) + " after the bind";
    }
    *node = mainNode();
    return node->empty() ? "no node after the bind" : std::string();
  }
  // Unbound, fresh (with the switch), bound: start-up from power-on.
  std::string powerOn(const char* boardSwitch, std::string* node) {
    std::string why = unbind();
    if (why.empty()) why = fresh(boardSwitch);
    if (why.empty()) why = bind(node);
    return why;
  }
  std::string flip(const char* boardSwitch) {
    const std::string answer = control_.ask(std::string("switch ") + boardSwitch);
    return answer == "ok" ? std::string() : answer;
  }

 private:
  HostControlLine& control_;
  std::string name_;
};

// Empty when the kernel's messages hold what the row's start-up should
// have written: one line naming its level and code when it stopped below
// the top, none when it got there.
std::string logAnswer(const std::vector<std::string>& messages, uint32_t level, int64_t code) {
  std::vector<std::string> lines;
  for (const std::string& message : messages) {
    if (message.find("vorlan_driver: board ") != std::string::npos &&
        message.find("start-up stopped at level") != std::string::npos) {
      lines.push_back(message);
    }
  }
  if (level == kHealthy) return lines.empty() ? std::string() : "the kernel log: a stop at level 20 (" + lines[0] + ")";
  const std::string wanted = stopLineText(level, code);
  if (lines.size() == 1 && lines[0].find(wanted) != std::string::npos) return std::string();
  const std::string first = lines.empty() ? std::string() : " (" + lines[0] + ")";
  return "the kernel log: " + std::to_string(lines.size()) + " stop lines" + first + ", not one \"" + wanted + "\"";
}

// A reset to the top from a session of its own: the reset's status.
tSent resetToTheTop(const std::string& node) {
  GuestSession own(node);
  return own.valid() ? resetTo(own, kTopLevel) : tSent{-1, own.openError(), 0, 0};
}

// The rows vorlan.switches= names, or none when it is not given.
std::set<std::string> chosenRows() {
  std::set<std::string> chosen;
  std::istringstream names(kernelWord("vorlan.switches"));
  for (std::string name; std::getline(names, name, ',');) {
    if (!name.empty()) chosen.insert(name);
  }
  return chosen;
}

double secondsSince(Clock::time_point began) {
  return std::chrono::duration<double>(Clock::now() - began).count();
}

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

}  // namespace

int main() {
  alarm(kBoundSeconds);
  Verdict verdict;
  HostControlLine control;
  const std::string function = carrierFunction();
  if (!verdict.step("find", control.valid() && !function.empty(),
                    std::string("the control line ") + HostControlLine::kPort + (control.valid() ? "" : " (cannot open)") +
                        ", the carrier at " + function)) {
    return verdict.finish("");
  }
  Board board(control, function);
  KernelLog log;
  {
    const std::string answer = control.ask("switch NoSuchSwitch");
    verdict.step("control", answer == "error no switch named NoSuchSwitch", "an unknown switch: " + answer);
    const std::string held = control.ask("fresh");
    verdict.step("held", held == "error the guest's driver holds the board",
                 "a fresh board while the driver holds it: " + held);
  }

  std::set<std::string> chosen = chosenRows();
  const bool all = chosen.empty();
  uint32_t rows = 0;
  uint32_t ran = 0;
  for (const SwitchOutcome& o : testsupport::kSwitchOutcomes) {
    ++rows;
    if (!all && chosen.erase(o.name) == 0) continue;
    ++ran;
    // From power-on.
    std::string node;
    Clock::time_point began = Clock::now();
    log.take();
    std::string why = board.powerOn(o.name, &node);
    Reached r;
    if (why.empty()) r = reached(node);
    if (why.empty() && matches(r, o.startLevel, o.startCode)) why = logAnswer(log.take(), o.startLevel, o.startCode);
    // Steps named by the row, so the verdict's failed step names it too.
    const std::string atStart = "start " + std::to_string(rows);
    verdict.step(atStart.c_str(), why.empty() && matches(r, o.startLevel, o.startCode),
                 std::string(o.name) + " from power-on: " + (why.empty() ? r.describe() : why) +
                     "; the table: " + expected(o.startLevel, o.startCode) + " (" + seconds(secondsSince(began)) +
                     ")");

    // Flipped at the top, then a reset to the top.
    began = Clock::now();
    log.take();
    why = board.powerOn(nullptr, &node);
    Reached healthy;
    if (why.empty()) healthy = reached(node);
    if (why.empty() && !matches(healthy, kHealthy, 0)) why = "a fresh board reached " + healthy.describe();
    if (why.empty()) why = board.flip(o.name);
    tSent reset{};
    if (why.empty()) {
      reset = resetToTheTop(node);
      if (reset.result != 0) why = "the reset: " + reset.describe();
    }
    if (why.empty()) r = reached(node);
    if (why.empty() && matches(r, o.resetLevel, o.resetCode)) why = logAnswer(log.take(), o.resetLevel, o.resetCode);
    const bool same = r.answered && r.code == reset.status;
    const std::string atTop = "top " + std::to_string(rows);
    verdict.step(atTop.c_str(), why.empty() && matches(r, o.resetLevel, o.resetCode) && same,
                 std::string(o.name) + " flipped at level 20, reset to the top: " +
                     (why.empty() ? r.describe() + ", the reset answered " + std::to_string(reset.status) : why) +
                     "; the table: " + expected(o.resetLevel, o.resetCode) + " (" + seconds(secondsSince(began)) +
                     ")");
  }

  std::string unknown;
  for (const std::string& name : chosen) unknown += " " + name;
  verdict.step("chosen", unknown.empty(),
               all ? "every row"
                   : std::to_string(ran) + " rows of vorlan.switches=" + (unknown.empty() ? "" : "; no row" + unknown));

  // The modules leave a healthy board behind, as they found it.
  std::string node;
  const std::string why = board.powerOn(nullptr, &node);
  Reached r;
  if (why.empty()) r = reached(node);
  verdict.step("healthy", why.empty() && matches(r, kHealthy, 0), why.empty() ? r.describe() : why);
  WorkCount::report(ran, "rows");
  return verdict.finish("each of the " + std::to_string(ran) + " of " + std::to_string(rows) +
                        " switches stopped start-up and the reset at the table's level with its code");
}
