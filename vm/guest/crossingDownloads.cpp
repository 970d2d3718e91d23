// Two processes, each on a session of its own, download different good
// subroutine packages at once, round after round; after each round both
// requests answered 0 and the board holds one whole package: the listed
// table is one of the two, each listed start holds that package's start
// word for the id, the error responses' vectors (0 and 1) and the alarm
// macro (0x5C) are on that package's starts of those ids, and a run by id
// is issued from its listed start. The words are read through the isolated
// map by name (the read address, then both halves), with no download
// running; the vectors and the macro, which no request reads, from the
// board's host process over the control line.
//
// Where the two downloads cross is the scheduler's: both processes run on
// one CPU, and the one that starts second, after a share of the first's
// download alone, runs at a real-time priority. So it takes the CPU at the
// first download's next point where the kernel may switch: inside its
// image, or between the image and its table, as a busy machine may hold a
// process there. The long package is at the start-up table's addresses,
// the short one shorter, so a mix of the two images shows too. Every round
// prints whether the two crossed (their times overlapped), the program
// the crossings and its time.
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "controllers/subroutine/subroutineIds.h"
#include "tools/run/Verdict.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"
#include "vm/guest/WorkCount.h"

namespace {

using namespace vorlanguest;
using vorlanrun::Verdict;
namespace ids = vorlan_driver::subroutineIds;

constexpr const char* kIsoMap = "TheQuillIsoFpgaRegMap_Ver2.1.0d19";
// Whole registers of the isolated map, by name.
constexpr uint32_t kRamReadAddressId = 0x80000051u;
constexpr uint32_t kRamHighId = 0x80000052u;
constexpr uint32_t kRamLowId = 0x80000053u;
constexpr uint32_t kInterruptAddressId = 0x80000171u;

constexpr unsigned kRounds = 32;
constexpr unsigned kAloneTimes = 3;
// The second download starts after this many eighths of the first's time
// alone: 0 to 7, each twice for each package that goes first.
constexpr unsigned kShares = 8;
constexpr int kRealTimePriority = 10;
constexpr uint32_t kRunChannelMask = 0x1;
constexpr uint32_t kAcknowledgeMicroseconds = 100000;
// Words after the last start, so the last subroutine has a body.
constexpr uint32_t kTailWords = 32;
constexpr unsigned kBoundSeconds = 900;
constexpr const char* kLost = "a process ended before its answer";

uint64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// One package: the ids of the start-up table at addresses of its own, and
// an image whose every word says whose it is, where it lies and, at a
// start, whose start it is.
struct Package {
  const char* name;
  uint64_t tag;
  std::vector<uint32_t> ids;
  std::vector<uint32_t> addresses;
  std::vector<uint64_t> image;

  uint64_t wordAt(uint32_t at, uint32_t id) const { return tag << 56 | uint64_t{at} << 32 | id; }
  uint64_t bodyAt(uint32_t at) const { return wordAt(at, 0xFFFFFFFFu); }

  void build() {
    const uint32_t words = addresses.back() + 1 + kTailWords;
    image.assign(words, 0);
    for (uint32_t w = 0; w < words; ++w) image[w] = bodyAt(w);
    for (size_t k = 0; k < ids.size(); ++k) image[addresses[k]] = wordAt(addresses[k], ids[k]);
  }
  // The listed address of the id, or -1.
  int64_t startOf(uint32_t id) const {
    for (size_t k = 0; k < ids.size(); ++k) {
      if (ids[k] == id) return addresses[k];
    }
    return -1;
  }
};

// What one process did in a round, in memory it shares with the parent.
struct Outcome {
  int refused;  // the errno of the order's priority, which sends nothing
  tSent sent;
  uint64_t startNs;
  uint64_t endNs;
};
struct Shared {
  Outcome outcome[2];
};
// What the parent asks of a process for a round.
struct Order {
  uint32_t delayMicroseconds;
  uint8_t realTime;
  uint8_t stop;
};

// The process that downloads one package: on CPU 0, at the order's
// priority, after its delay, one download a round. Its exit code says what
// it could not do: 2 open its session, 3 say it ended, 4 run on CPU 0.
int downloader(const Package& package, const std::string& node, int orders, int done, Outcome& outcome) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return 4;
  GuestSession session(node);
  if (!session.valid()) return 2;
  Order order{};
  while (read(orders, &order, sizeof order) == static_cast<ssize_t>(sizeof order) && order.stop == 0) {
    sched_param priority{};
    priority.sched_priority = order.realTime != 0 ? kRealTimePriority : 0;
    outcome.refused = 0;
    if (sched_setscheduler(0, order.realTime != 0 ? SCHED_FIFO : SCHED_OTHER, &priority) != 0) {
      outcome.refused = errno;
      const char ended = 1;
      if (write(done, &ended, 1) != 1) return 3;
      continue;
    }
    if (order.delayMicroseconds != 0) {
      const timespec delay{order.delayMicroseconds / 1000000, static_cast<long>(order.delayMicroseconds % 1000000) * 1000};
      nanosleep(&delay, nullptr);
    }
    GuestExchange e("harrow_downloadSubroutines");
    e.putAddress(0, package.image.data());
    e.put<uint32_t>(8, static_cast<uint32_t>(package.image.size()));
    e.putAddress(16, package.ids.data());
    e.putAddress(24, package.addresses.data());
    e.put<uint32_t>(32, static_cast<uint32_t>(package.ids.size()));
    outcome.startNs = nowNs();
    outcome.sent = session.send(e);
    outcome.endNs = nowNs();
    const sched_param plain{};
    sched_setscheduler(0, SCHED_OTHER, &plain);
    const char ended = 1;
    if (write(done, &ended, 1) != 1) return 3;
  }
  return 0;
}

// The board as the parent reads it, through its own session.
class Board {
 public:
  explicit Board(const GuestSession& on) : on_(on) {}

  bool table(std::vector<uint32_t>& listedIds, std::vector<uint32_t>& listedAddresses, std::string& why) const {
    GuestExchange count("harrow_getNumSubroutines");
    tSent sent = on_.send(count);
    if (!sent.served()) return fail(why, "harrow_getNumSubroutines: " + sent.describe());
    const uint32_t n = count.get<uint32_t>(0);
    if (n == 0 || n > 65536) return fail(why, "the board lists " + std::to_string(n) + " subroutines");
    listedIds.assign(n, 0);
    listedAddresses.assign(n, 0);
    GuestExchange list("harrow_getSubroutines");
    list.putAddress(0, listedIds.data());
    list.putAddress(8, listedAddresses.data());
    list.put<uint32_t>(16, n);
    sent = on_.send(list);
    if (!sent.served()) return fail(why, "harrow_getSubroutines: " + sent.describe());
    return true;
  }
  bool read(uint32_t id, uint32_t& value, std::string& why) const {
    GuestExchange e("arm_read");
    e.putAddress(0, kIsoMap);
    e.put<uint64_t>(8, std::strlen(kIsoMap));
    e.put<uint32_t>(16, id);
    const tSent sent = on_.send(e);
    value = e.get<uint32_t>(0);
    return sent.served() || fail(why, "arm_read " + hex(id) + ": " + sent.describe());
  }
  bool word(uint32_t at, uint64_t& value, std::string& why) const {
    GuestExchange e("arm_write");
    e.putAddress(0, kIsoMap);
    e.put<uint64_t>(8, std::strlen(kIsoMap));
    e.put<uint32_t>(16, kRamReadAddressId);
    e.put<uint32_t>(20, at);
    e.put<uint8_t>(24, 1);
    const tSent sent = on_.send(e);
    if (!sent.served()) return fail(why, "arm_write of the RAM's read address: " + sent.describe());
    uint32_t high = 0;
    uint32_t low = 0;
    if (!read(kRamHighId, high, why) || !read(kRamLowId, low, why)) return false;
    value = uint64_t{high} << 32 | low;
    return true;
  }
  bool run(uint32_t id, std::string& why) const {
    GuestExchange e("harrow_executeSubroutine");
    e.put<uint64_t>(0, kRunChannelMask);
    e.put<uint32_t>(8, id);
    e.put<uint32_t>(12, kAcknowledgeMicroseconds);
    const tSent sent = on_.send(e);
    return sent.served() || fail(why, "harrow_executeSubroutine " + hex(id) + ": " + sent.describe());
  }

 private:
  static bool fail(std::string& why, const std::string& what) {
    why = what;
    return false;
  }
  const GuestSession& on_;
};

// The board's own subroutine registers as its host process holds them
// (vm/boardhost's "registers"): the guest reads neither the vectors nor
// the alarm macro.
struct Registers {
  int64_t vector[5];  // -1: never latched
  int64_t address;
  int64_t macro;
};
bool boardRegisters(HostControlLine& host, Registers& r, std::string& why) {
  const std::string answer = host.ask("registers");
  std::istringstream words(answer);
  std::string ok;
  std::string word[7];
  words >> ok;
  for (std::string& w : word) words >> w;
  if (ok != "ok" || word[6].empty()) {
    why = "the board's host answered \"" + answer + "\" to registers";
    return false;
  }
  const auto number = [](const std::string& w) { return w == "-" ? -1 : std::strtoll(w.c_str(), nullptr, 10); };
  for (int t = 0; t < 5; ++t) r.vector[t] = number(word[t]);
  r.address = number(word[5]);
  r.macro = number(word[6]);
  return true;
}

// Whose package a word of the RAM is.
std::string ownerOf(const Package* const packages[2], uint64_t word) {
  for (const Package* p : {packages[0], packages[1]}) {
    if (word >> 56 == p->tag) return std::string("the ") + p->name + " package's word " + hex(word);
  }
  return "a word of neither package, " + hex(word);
}

// Whether the board holds one of the packages whole; `which` the one whose
// table it lists, `why` the first thing that disagrees.
bool wholePackage(const Board& board, HostControlLine& host, const Package* const packages[2],
                  const ids::VariantIds& own, uint32_t round, const Package*& which, std::string& why) {
  which = nullptr;
  std::vector<uint32_t> listedIds;
  std::vector<uint32_t> listedAddresses;
  if (!board.table(listedIds, listedAddresses, why)) return false;
  for (const Package* p : {packages[0], packages[1]}) {
    if (p->ids == listedIds && p->addresses == listedAddresses) which = p;
  }
  if (which == nullptr) {
    why = "the listed table (" + std::to_string(listedIds.size()) + " subroutines) is neither package's";
    return false;
  }
  const Package& p = *which;
  // Each listed start holds the package's start word of its id.
  for (size_t k = 0; k < p.ids.size(); ++k) {
    uint64_t value = 0;
    if (!board.word(p.addresses[k], value, why)) return false;
    if (value != p.wordAt(p.addresses[k], p.ids[k])) {
      why = std::string("the ") + p.name + " package's table is listed, but id " + hex(p.ids[k]) + "'s start " +
            std::to_string(p.addresses[k]) + " holds " + ownerOf(packages, value);
      return false;
    }
  }
  // What the board runs by itself follows the table: the error responses'
  // vectors and the alarm macro are on the package's starts of those ids.
  Registers r{};
  if (!boardRegisters(host, r, why)) return false;
  const struct {
    const char* what;
    int64_t at;
    uint32_t id;
  } own_[] = {{"vector 0", r.vector[0], own.errorResponse[0]},
              {"vector 1", r.vector[1], own.errorResponse[1]},
              {"the alarm macro (0x5C)", r.macro, own.alarmResponse}};
  for (const auto& o : own_) {
    if (o.at != p.startOf(o.id)) {
      why = std::string("the ") + p.name + " package's table is listed, but " + o.what + " is on " +
            std::to_string(o.at) + ", not its start of " + hex(o.id) + ", " + std::to_string(p.startOf(o.id));
      return false;
    }
  }
  // A run by id is issued from the listed start, which holds its word: the
  // board latched the run's vector (type 4) there and 0x171 reads it.
  const size_t k = (round * 37u + 5u) % p.ids.size();
  uint32_t address = 0;
  if (!board.run(p.ids[k], why) || !board.read(kInterruptAddressId, address, why) ||
      !boardRegisters(host, r, why)) {
    return false;
  }
  if (address != p.addresses[k] || r.vector[4] != p.addresses[k]) {
    why = "a run of id " + hex(p.ids[k]) + " was issued from " + std::to_string(address) + " (vector 4 on " +
          std::to_string(r.vector[4]) + "), not from its start " + std::to_string(p.addresses[k]) + " in the " +
          p.name + " package";
    return false;
  }
  return true;
}

double milliseconds(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main() {
  alarm(kBoundSeconds);
  Verdict verdict;
  const uint64_t began = nowNs();
  const bool added = waitForBoard(kBoardAddMilliseconds);
  const std::string node = nodeOf(kMainInterface);
  if (!verdict.step("node", added && !node.empty(), std::string("board0 ") + boardStateName(boardState()) + ", " + node)) {
    return verdict.finish("");
  }
  if (!stepAtTopLevel(verdict, node)) return verdict.finish("");
  GuestSession session(node);
  if (!verdict.step("open", session.valid(), "the checking session on " + node)) return verdict.finish("");
  const Board board(session);
  HostControlLine host;
  if (!verdict.step("host", host.valid(), std::string("the board host's control line, ") + HostControlLine::kPort)) {
    return verdict.finish("");
  }

  // The two packages from the start-up's table: its addresses, and a
  // shorter one.
  const std::string subsystem = readFile(std::string(kBoardFolder) + "/properties/pciSubsystemID");
  uint32_t subsystemId = 0;
  std::memcpy(&subsystemId, subsystem.data(), std::min<size_t>(subsystem.size(), sizeof subsystemId));
  const ids::VariantIds& own = ids::forSubsystem(subsystemId);
  Package longer{"long", 0xA1, {}, {}, {}};
  Package shorter{"short", 0xB2, {}, {}, {}};
  std::string why;
  bool listed = board.table(longer.ids, longer.addresses, why);
  if (listed) {
    for (size_t k = 1; k < longer.addresses.size(); ++k) listed = listed && longer.addresses[k] > longer.addresses[k - 1];
    if (!listed) why = "the start-up's table's addresses do not ascend";
  }
  if (!verdict.step("table", listed, listed ? std::to_string(longer.ids.size()) + " subroutines, the last at " +
                                                  std::to_string(longer.addresses.back())
                                            : why)) {
    return verdict.finish("");
  }
  shorter.ids = longer.ids;
  for (size_t k = 0; k < longer.addresses.size(); ++k) {
    shorter.addresses.push_back(static_cast<uint32_t>(k) + longer.addresses[k] / 2);
  }
  longer.build();
  shorter.build();
  std::printf("  packages: long %zu words, short %zu words, %zu ids each\n", longer.image.size(),
              shorter.image.size(), longer.ids.size());
  const Package* const packages[2] = {&longer, &shorter};

  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (!verdict.step("memory", memory != MAP_FAILED, "shared with the two processes")) return verdict.finish("");
  Shared& shared = *new (memory) Shared{};
  // A process gone shows as a failed write of its order, not the end of
  // this one.
  std::signal(SIGPIPE, SIG_IGN);
  int orders[2][2];
  int done[2];
  pid_t children[2] = {-1, -1};
  bool forked = pipe(done) == 0;
  for (int c = 0; c < 2 && forked; ++c) {
    forked = pipe(orders[c]) == 0;
    if (!forked) break;
    std::fflush(stdout);
    children[c] = fork();
    if (children[c] == 0) {
      close(orders[c][1]);
      close(done[0]);
      _exit(downloader(*packages[c], node, orders[c][0], done[1], shared.outcome[c]));
    }
    close(orders[c][0]);
    forked = children[c] > 0;
  }
  close(done[1]);
  if (!verdict.step("processes", forked, "two downloading processes on CPU 0")) return verdict.finish("");

  // Runs one round: `delays` and `realTime` for each process, a negative
  // delay for one that sits it out. Whether each asked one answered 0.
  auto runRound = [&](const int64_t delays[2], const bool realTime[2], std::string& answers) {
    int asked = 0;
    bool lostOne = false;
    for (int c = 0; c < 2; ++c) {
      if (delays[c] < 0) continue;
      const Order order{static_cast<uint32_t>(delays[c]), static_cast<uint8_t>(realTime[c] ? 1 : 0), 0};
      if (write(orders[c][1], &order, sizeof order) == static_cast<ssize_t>(sizeof order)) {
        ++asked;
      } else {
        lostOne = true;
      }
    }
    for (int c = 0; c < asked; ++c) {
      char ended = 0;
      lostOne = read(done[0], &ended, 1) != 1 || lostOne;
    }
    if (lostOne) {
      answers = kLost;
      return false;
    }
    bool ok = true;
    answers.clear();
    for (int c = 0; c < 2; ++c) {
      if (delays[c] < 0) continue;
      const Outcome& o = shared.outcome[c];
      ok = ok && o.refused == 0 && o.sent.result == 0 && o.sent.status == 0;
      answers += std::string(answers.empty() ? "" : ", ") + packages[c]->name + " ";
      if (o.refused != 0) {
        answers += std::string("not sent: its priority refused (") + std::strerror(o.refused) + ")";
        continue;
      }
      answers += (o.sent.result == 0 ? std::to_string(o.sent.status) : o.sent.describe()) + " in " +
                 std::to_string(static_cast<long>(milliseconds(o.endNs - o.startNs))) + " ms";
    }
    return ok;
  };

  // Each package alone, a few times: it installs whole, and its quickest
  // time sets the rounds' delays (a busy host stretches some downloads
  // many times over).
  uint64_t alone[2] = {~0ull, ~0ull};
  for (unsigned turn = 0; turn < kAloneTimes; ++turn) {
    for (int c = 0; c < 2; ++c) {
      const int64_t delays[2] = {c == 0 ? 0 : -1, c == 1 ? 0 : -1};
      const bool realTime[2] = {false, false};
      std::string answers;
      const bool answered = runRound(delays, realTime, answers);
      alone[c] = std::min(alone[c], shared.outcome[c].endNs - shared.outcome[c].startNs);
      const Package* which = nullptr;
      const bool whole = answered && wholePackage(board, host, packages, own, turn, which, why);
      verdict.step("alone", whole && which == packages[c],
                   std::string("the ") + packages[c]->name + " package: " + answers +
                       (!answered ? "" : whole ? std::string(", installed whole") : ", " + why));
    }
  }

  // The rounds: each package first in turn, the other after each share of
  // the first's time alone, at a real-time priority.
  unsigned crossings = 0;
  unsigned whole = 0;
  unsigned won[2] = {0, 0};
  const uint64_t roundsBegan = nowNs();
  bool lost = false;
  for (unsigned r = 0; r < kRounds && !lost; ++r) {
    const int lead = static_cast<int>(r % 2);
    const int late = 1 - lead;
    const unsigned share = (r / 2) % kShares;
    int64_t delays[2];
    bool realTime[2];
    delays[lead] = 0;
    realTime[lead] = false;
    delays[late] = static_cast<int64_t>(alone[lead] / 1000 * share / kShares);
    realTime[late] = true;
    std::string answers;
    const bool answered = runRound(delays, realTime, answers);
    lost = answers == kLost;
    const Outcome& a = shared.outcome[0];
    const Outcome& b = shared.outcome[1];
    const bool crossed = a.startNs < b.endNs && b.startNs < a.endNs;
    crossings += crossed;
    const Package* which = nullptr;
    const bool ok = answered && wholePackage(board, host, packages, own, kAloneTimes + r, which, why);
    if (ok) {
      ++whole;
      ++won[which == packages[0] ? 0 : 1];
    }
    verdict.step("round", ok,
                 std::to_string(r + 1) + ": " + packages[lead]->name + " first, " + packages[late]->name + " after " +
                     std::to_string(share) + "/" + std::to_string(kShares) + " of its time (" +
                     std::to_string(delays[late] / 1000) + " ms): " + answers + (crossed ? "; crossed" : "; apart") +
                     (!answered ? "" : ok ? std::string("; the ") + which->name + " package whole" : "; " + why));
  }
  const double roundsTook = milliseconds(nowNs() - roundsBegan) / 1000;

  for (int c = 0; c < 2; ++c) {
    const Order stop{0, 0, 1};
    if (write(orders[c][1], &stop, sizeof stop) != static_cast<ssize_t>(sizeof stop)) kill(children[c], SIGKILL);
    close(orders[c][1]);
  }
  bool ended = true;
  for (pid_t child : children) {
    int status = 0;
    ended = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ended;
  }
  verdict.step("processes", ended, "both ended with 0");
  std::printf("  crossings: %u of %u rounds crossed, %u ended with one package whole (the long %u, the short %u); "
              "the rounds %.1f s, alone %.0f and %.0f ms, the program %.1f s\n",
              crossings, kRounds, whole, won[0], won[1], roundsTook, milliseconds(alone[0]), milliseconds(alone[1]),
              milliseconds(nowNs() - began) / 1000);
  verdict.step("crossings", crossings > 0, std::to_string(crossings) + " rounds whose downloads crossed");
  WorkCount::report(whole, "rounds");
  return verdict.finish("two processes' downloads at once left one package whole every round");
}
