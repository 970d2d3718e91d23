// The edges of a member's reset records: its wrong records, sent beside a
// board's real fault, hide none of the board's stop lines, and each is
// written in the record's own words on a bound of its own. Two boards
// (tools/vm.sh --boards 2).
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "device/CustomResetParameters.h"
#include "device/firmware/builtInFirmwareImages.h"
#include "device/firmware/firmwareStatusCodes.h"
#include "framework/kdut/kdutStatusCodes.h"
#include "platform/status/statusCodes.h"
#include "tests/support/boardSwitchOutcomes.h"
#include "vm/guest/ChildProcess.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"
#include "vm/guest/MembersNode.h"
#include "vm/guest/RecordMemory.h"
#include "vm/guest/StartupLine.h"
#include "vm/guest/StoppableChild.h"

namespace {

using namespace vorlanguest;
using vorlan_driver::statusCodes::kValueOutOfRange;

// The first board's host switches a real fault on (kFaultSwitch: the
// non-isolated FPGA answers with another design's signature), so that every
// start-up stops at the same level with the same code, and one member (uid
// kOtherMember) sends kRealStops resets to the top, kRealStopSpacingMs
// apart: each stop is the board's, and its line the only record of where
// and why it stopped. Meanwhile another member (uid kMember) sends resets
// with records, one field wrong at a time, or good. Each part is judged by
// the step that uses it, so a part used beyond the fault's step never gets
// judged: the start-up stops at the fault, in a step that used none of the
// record, and says only that a start-up with a record stopped there. A
// part used before it stops the start-up in its own step: the record's own
// line where the driver found the fault in the caller's data, the
// part-in-use line, which blames neither side, where the board refused it.
// The fault's own step uses the caller's non-isolated image when the record
// has one, good or not: the part-in-use line. What cannot even begin a
// start-up (a count past the sequencer's 32 bits) stops it at once, at
// level 0. Each kind has a bound of its own: none reads as the board's stop
// or takes its burst.
// The fault stops the start-up right after the non-isolated image's load:
// the board's own start-up is short (about two seconds under TCG, where
// one that stops at level 7, after the isolated image too, takes six), so
// that the records sent in the gap before a reset share an interval with
// its stop line, and would take its burst were they on its bound.
constexpr const char* kFaultSwitch = "NisoFpgaSignatureWrong";
constexpr uint32_t kFaultLevel = 4;
constexpr int64_t kNisoSignature = vorlan_driver::statusCodes::fromWord(0xBFFA467Cu);
constexpr int kRealStops = 12;
constexpr long kRealStopSpacingMs = 900;
// Far more than a burst in each gap the fault's start-ups leave (the
// board's resets run one at a time).
constexpr long kRecordSpacingMs = 30;
// A record that runs a start-up takes one, seconds under TCG: one in this
// many of the member's records, the rest stopped at once (a case's dozen
// or so: each such row once or more).
constexpr size_t kRecordStopEvery = 16;
// Records stopped at once until this many in a row went unwritten: the
// bound then holds a count for the board's removal (or the module's
// unload) to write.
constexpr long kHeldDrops = 3;

using Record = RecordMemory::Record;
using Kind = StartupLine::Kind;
constexpr uint64_t kNisoImageBytes = inlay_QuillNisoFpgaTop_bin_original_size;
constexpr uint64_t kIsoImageBytes = inlay_TheQuillIsoFpga_bin_original_size;
constexpr uint64_t kPackageWords = 64;
constexpr uint64_t kPackageIds = 4;
constexpr const char* kNiso = "non-isolated FPGA image";
constexpr const char* kPackage = "subroutine package";

struct tRecordRow {
  const char* name;
  void (*lay)(Record& record, const RecordMemory& memory);
  // The line the reset writes on the faulted board; its code is the
  // reset's answer.
  StartupLine line;
  // Stopped before any step, at once.
  bool atOnce() const { return line.level() == 0; }
};

void packageAt(Record& r, const uint8_t* image, const uint8_t* ids, const uint8_t* addresses) {
  r.packageImage = address(image);
  r.packageWordCount = kPackageWords;
  r.packageIds = address(ids);
  r.packageAddresses = address(addresses);
  r.packageIdCount = kPackageIds;
}

// One field wrong at a time, the rest of the record asking for what the
// driver carries itself; and the good record.
const StartupLine kAtTheFault = StartupLine::withRecord(kFaultLevel, kNisoSignature);
const tRecordRow kRecordRows[] = {
    {"a package's word count past 32 bits",
     [](Record& r, const RecordMemory& m) {
       packageAt(r, m.zeros, m.zeros, m.zeros);
       r.packageWordCount = uint64_t{1} << 33;
     },
     StartupLine::records(0, kPackage, kValueOutOfRange)},
    {"a non-isolated image of the wrong size",
     [](Record& r, const RecordMemory& m) {
       r.nisoFpgaImage = address(m.readable);
       r.nisoFpgaImageSize = 4096;
     },
     StartupLine::records(3, kNiso, kdut::codes::kFirmwareWrongSize)},
    {"a non-isolated image of the right size that is not one",
     [](Record& r, const RecordMemory& m) {
       r.nisoFpgaImage = address(m.readable);
       r.nisoFpgaImageSize = kNisoImageBytes;
     },
     StartupLine::partInUse(3, kNiso, vorlan_driver::statusCodes::fromWord(0xBFFA807Fu))},
    {"the good record", [](Record& r, const RecordMemory& m) { r = m.everything(); },
     StartupLine::partInUse(kFaultLevel, kNiso, kNisoSignature)},
    {"an isolated image that cannot be read",
     [](Record& r, const RecordMemory& m) {
       r.isoFpgaImage = address(m.unreadable);
       r.isoFpgaImageSize = kIsoImageBytes;
     },
     kAtTheFault},
    {"a CPLD image not of whole words",
     [](Record& r, const RecordMemory& m) {
       r.cpldImage = address(m.readable);
       r.cpldImageSize = 4098;
     },
     kAtTheFault},
    {"limits that cannot be read", [](Record& r, const RecordMemory& m) { r.limits = address(m.unreadable); },
     kAtTheFault},
    {"package ids that cannot be read",
     [](Record& r, const RecordMemory& m) { packageAt(r, m.zeros, m.unreadable, m.zeros); }, kAtTheFault},
    {"a package of more words than the sequencer's RAM",
     [](Record& r, const RecordMemory& m) {
       packageAt(r, m.zeros, m.zeros, m.zeros);
       r.packageWordCount = RecordMemory::kLocalRamWords + 1;
     },
     kAtTheFault},
    {"a package table without the ids the driver runs",
     [](Record& r, const RecordMemory& m) { packageAt(r, m.zeros, m.zeros, m.zeros); }, kAtTheFault},
};
constexpr size_t kRecordRowCount = sizeof kRecordRows / sizeof kRecordRows[0];
// The row root holds a count of dropped lines with: one stopped at once.
constexpr size_t kHoldingRow = 0;

// What the record-sending member sent, row by row, in memory shared with
// the parent.
struct tRecordsSent {
  long sent[kRecordRowCount];
  long answeredAsRow[kRecordRowCount];
};

tRecordsSent* sharedRecordsSent() {
  void* memory = ::mmap(nullptr, sizeof(tRecordsSent), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) tRecordsSent();
}

// The two members reset one board: a reset leaves the sessions opened
// before it nothing but their close, so the other member's reset between
// this one's open and its request answers that the session was
// invalidated, and that request did nothing and wrote nothing. It is sent
// again from a session of its own, a bounded number of times.
constexpr int kFreshSessionTries = 50;

tSent resetFromFreshSession(const std::string& node, const std::function<tSent(const GuestSession&)>& send) {
  tSent answer{-1, 0, 0, 0};
  for (int tries = 0; tries < kFreshSessionTries; ++tries) {
    GuestSession on(node);
    if (!on.valid()) return tSent{-1, on.openError(), 0, 0};
    answer = send(on);
    if (answer.result != 0 || answer.status != static_cast<int32_t>(kdut::codes::kSessionInvalidated)) break;
  }
  return answer;
}

// One reset to the top with the row's record.
tSent sendRecord(const std::string& node, const tRecordRow& row, const RecordMemory& memory) {
  return resetFromFreshSession(node, [&row, &memory](const GuestSession& on) {
    Record record{};
    row.lay(record, memory);
    return resetWithRecord(on, 20, address(&record));
  });
}

// The record-sending member, as uid kMember: the rows stopped at once in
// turn, one record in kRecordStopEvery a row that runs a start-up,
// kRecordSpacingMs apart, until the parent closes `stop`'s other end. Every
// answer must be its row's code.
int recordsMember(const std::string& node, int stop, tRecordsSent& sent, int report) {
  const std::string why = becomeMember(kMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  const RecordMemory memory;
  if (!memory.made()) return reportAndEnd(report, "no memory for the records", false);
  std::vector<size_t> atOnce;
  std::vector<size_t> starting;
  for (size_t at = 0; at < kRecordRowCount; ++at) (kRecordRows[at].atOnce() ? atOnce : starting).push_back(at);
  std::string wrong;
  for (size_t i = 0;; ++i) {
    pollfd ended{stop, POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0) break;
    const size_t at = i % kRecordStopEvery == kRecordStopEvery - 1 ? starting[i / kRecordStopEvery % starting.size()]
                                                                    : atOnce[i % atOnce.size()];
    const tRecordRow& row = kRecordRows[at];
    const tSent answer = sendRecord(node, row, memory);
    ++sent.sent[at];
    if (answer.result == 0 && answer.status == row.line.code()) {
      ++sent.answeredAsRow[at];
    } else if (wrong.find(row.name) == std::string::npos) {
      wrong += std::string(row.name) + ": " + answer.describe() + "; ";
    }
    sleepMs(kRecordSpacingMs);
  }
  long all = 0;
  long answered = 0;
  for (size_t at = 0; at < kRecordRowCount; ++at) {
    all += sent.sent[at];
    answered += sent.answeredAsRow[at];
  }
  return reportAndEnd(report,
                      wrong + std::to_string(answered) + " of " + std::to_string(all) +
                          " records answered with their rows' codes",
                      answered == all && all > 0);
}

// The member whose resets meet the board's fault, as uid kOtherMember:
// kRealStops resets to the top without a record, each from a session of its
// own, each answered with the fault's code (where it stopped is the line's
// to say: the other member's next record may have torn the board down
// already).
int realStopsMember(const std::string& node, int64_t code, int report) {
  const std::string why = becomeMember(kOtherMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  std::string detail;
  int stopped = 0;
  int atTheFault = 0;
  for (int i = 0; i < kRealStops; ++i) {
    if (i != 0) sleepMs(kRealStopSpacingMs);
    const tSent answer = resetFromFreshSession(node, [](const GuestSession& member) { return resetTo(member, 20); });
    // A start-up on a busy host may stop at an earlier step (a port's
    // state that did not settle in time): still the board's own stop, and
    // its line the board's, which must be written as well.
    if (answer.result == 0 && answer.status < 0) {
      ++stopped;
      if (answer.status == code) ++atTheFault;
    } else if (detail.empty()) {
      detail = "reset " + std::to_string(i + 1) + ": " + answer.describe() + "; ";
    }
  }
  return reportAndEnd(report,
                      detail + std::to_string(stopped) + " of " + std::to_string(kRealStops) + " stopped, " +
                          std::to_string(atTheFault) + " at the fault",
                      stopped == kRealStops);
}

// One board's lines, sorted by kind.
struct tBoardLines {
  // The board's own stop lines, and those of them at another step than
  // the fault's.
  long realStops = 0;
  long otherStops = 0;
  // By row; rows whose records write the same line count it at the first.
  long byRow[kRecordRowCount] = {};
  // Lines of a start-up with a record that no row's is (a busy host's
  // start-up stopped at an earlier step), by kind.
  long otherRecordLines[StartupLine::kKinds] = {};
  // Counts of dropped lines by the kind they name, and how many lines
  // said them.
  std::map<std::string, long> counted;
  std::map<std::string, long> counts;
  long strays = 0;
  std::string firstStray;

  void sort(const std::vector<std::string>& messages, const std::string& board, const std::string& realStop) {
    const std::string head = "vorlan_driver: board " + board + ": ";
    for (const std::string& message : messages) {
      if (message.rfind(head, 0) == 0) sortOne(message, message.substr(head.size()), realStop);
    }
  }
  // The lines of that kind written, the rows' and the others'.
  long written(Kind kind) const {
    long n = otherRecordLines[static_cast<int>(kind)];
    for (size_t at = 0; at < kRecordRowCount; ++at) n += kRecordRows[at].line.kind() == kind ? byRow[at] : 0;
    return n;
  }

 private:
  void sortOne(const std::string& message, const std::string& rest, const std::string& realStop) {
    if (rest == realStop) {
      ++realStops;
      return;
    }
    // "<n> <kind> lines suppressed"
    static const std::string tail = " lines suppressed";
    char* after = nullptr;
    const long n = std::strtol(rest.c_str(), &after, 10);
    const size_t kindAt = static_cast<size_t>(after - rest.c_str()) + 1;
    if (after != rest.c_str() && *after == ' ' && rest.size() > kindAt + tail.size() &&
        rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0) {
      const std::string kind = rest.substr(kindAt, rest.size() - tail.size() - kindAt);
      counted[kind] += n;
      ++counts[kind];
      return;
    }
    for (size_t at = 0; at < kRecordRowCount; ++at) {
      if (rest == kRecordRows[at].line.text()) {
        ++byRow[at];
        return;
      }
    }
    Kind kind = Kind::kBoards;
    if (StartupLine::kindOf(rest, kind)) {
      if (kind == Kind::kBoards) {
        ++realStops;
        ++otherStops;
      } else {
        ++otherRecordLines[static_cast<int>(kind)];
      }
      return;
    }
    if (++strays == 1) firstStray = message;
  }
};

// Root's records of the holding row on the board until kHeldDrops in a row
// went unwritten, at most four bursts: how many it sent, or -1 when one was
// not answered with the row's code. The messages read on the way are kept.
long holdDrops(tEdgeContext& context, const std::string& node, const std::string& board,
               std::vector<std::string>& messages, long& unwritten) {
  const tRecordRow& row = kRecordRows[kHoldingRow];
  const std::string line = "vorlan_driver: board " + board + ": " + row.line.text();
  const RecordMemory memory;
  if (!memory.made()) return -1;
  // Only the lines its own records write from here on.
  const std::vector<std::string> before = context.log.take();
  messages.insert(messages.end(), before.begin(), before.end());
  long sent = 0;
  unwritten = 0;
  while (unwritten < kHeldDrops && sent < 4 * kLogBurst) {
    const tSent answer = sendRecord(node, row, memory);
    ++sent;
    if (answer.result != 0 || answer.status != row.line.code()) return -1;
    const std::vector<std::string> now = context.log.take();
    unwritten = std::find(now.begin(), now.end(), line) != now.end() ? 0 : unwritten + 1;
    messages.insert(messages.end(), now.begin(), now.end());
  }
  return sent;
}

// Two boards (tools/vm.sh --boards 2). The first board's host switches
// kFaultSwitch on under the running driver. One member's kRealStops resets
// stop where the fault stops them, and every one of their lines must be
// written; the other member's records, sent beside them, stop the start-up
// with their rows' lines, never the board's stop line, on bounds of their
// own, a bound a kind: a burst of them an interval, the rest counted. Then
// root sends records stopped at once until kHeldDrops in a row go
// unwritten and removes the board at once: the removal writes the count
// its bound held. Written and counted add up to what was sent, kind by
// kind. The board comes back fresh through a rescan. The second board is
// left holding kHeldDrops unwritten lines for the modules' unload to count:
// the program prints the line the unload must write, and the boot's
// verdict (vm/image/verdict.sh) looks for it after the program.
bool recordsHideNoneOfTheBoardsStops(tEdgeContext& context, std::string& detail) {
  const std::vector<std::string> functions = carrierFunctions();
  if (functions.size() != 2) {
    detail = std::to_string(functions.size()) + " boards: the case needs two (tools/vm.sh --boards 2)";
    return false;
  }
  const std::string function = functions[0];
  const std::string folder = boardOf(function);
  const std::string node = folder.empty() ? std::string() : mainNodeOf(folder);
  HostControlLine control;
  tRecordsSent* sent = sharedRecordsSent();
  if (node.empty() || !control.valid() || sent == nullptr) {
    detail = "the first board (" + folder + " " + node + "), its control line or shared memory is missing";
    return false;
  }
  const testsupport::SwitchOutcome* fault = nullptr;
  for (const testsupport::SwitchOutcome& row : testsupport::kSwitchOutcomes) {
    if (std::strcmp(row.name, kFaultSwitch) == 0) fault = &row;
  }
  if (fault == nullptr || fault->resetLevel != kFaultLevel || fault->resetCode != kNisoSignature) {
    detail = std::string("the table has no switch ") + kFaultSwitch + " stopping at level " +
             std::to_string(kFaultLevel) + " with the signature's code";
    return false;
  }
  const std::string board = lastPart(function);
  const std::string realStop = StartupLine::boards(fault->resetLevel, fault->resetCode).text();
  std::vector<std::string> messages;
  bool ok = true;
  long rootSent = 0;
  long rootUnwritten = 0;
  long stopsMs = 0;
  {
    const MembersNode members(node);
    if (!members.opened()) {
      detail = "the node not opened to the group: " + std::string(strerror(errno));
      return false;
    }
    const std::string flipped = control.ask(std::string("switch ") + kFaultSwitch);
    const EdgeClock::time_point began = EdgeClock::now();
    StoppableChild sender([&](int stop, int report) { return recordsMember(node, stop, *sent, report); });
    if (!sender.started()) {
      detail = "no sending member: " + std::string(strerror(errno));
      return false;
    }
    std::string stops;
    const bool stopped =
        inReportingChild([&](int out) { return realStopsMember(node, fault->resetCode, out); }, stops);
    stopsMs = since(began);
    std::string records;
    const tEnded senderEnded = sender.finish(records);
    detail += "host: switch " + flipped + "; uid " + std::to_string(kOtherMember) + ": " + stops + " in " +
              std::to_string(stopsMs) + " ms; uid " + std::to_string(kMember) + ": " + records + ", " +
              senderEnded.describe() + "; ";
    ok = flipped == "ok" && stopped && senderEnded.exited(0);
    rootSent = holdDrops(context, node, board, messages, rootUnwritten);
  }
  if (rootSent < 0) detail += "a record of root's NOT ANSWERED with its row's code; ";
  sent->sent[kHoldingRow] += std::max(rootSent, 0L);
  const std::vector<std::string> beforeRemoval = context.log.take();
  messages.insert(messages.end(), beforeRemoval.begin(), beforeRemoval.end());
  const bool removed = writeText(function + "/remove", "1") && waitFor(folder, 5000, false);
  const std::vector<std::string> atRemoval = context.log.take();

  tBoardLines lines;
  lines.sort(messages, board, realStop);
  lines.sort(atRemoval, board, realStop);
  tBoardLines removal;
  removal.sort(atRemoval, board, realStop);
  const std::string holdingKind = kRecordRows[kHoldingRow].line.boundName();
  const long realStopsCounted = lines.counted[StartupLine::boundName(Kind::kBoards)];
  const bool removalCounted = removal.counts[holdingKind] == 1;
  const long heldAtRemoval = removal.counted[holdingKind];
  detail += std::to_string(lines.realStops) + " of " + std::to_string(kRealStops) + " stop lines written (\"" +
            realStop + "\"), " + std::to_string(realStopsCounted) + " counted suppressed, " +
            std::to_string(lines.otherStops) + " of them at another step; root sent " + std::to_string(rootSent) +
            " (the last " + std::to_string(rootUnwritten) + " unwritten); by row, sent/written: ";
  for (size_t at = 0; at < kRecordRowCount; ++at) {
    detail += std::string(kRecordRows[at].name) + " " + std::to_string(sent->sent[at]) + "/" +
              std::to_string(lines.byRow[at]) + ", ";
  }
  // Every interval the members' spell touched lets a burst through, and
  // root's burst after it.
  const long mostLines = kLogBurst * (stopsMs / kLogIntervalMs + 3);
  bool kindsAddUp = true;
  for (const Kind kind : {Kind::kRecords, Kind::kPartInUse, Kind::kWithRecord}) {
    long kindSent = 0;
    for (size_t at = 0; at < kRecordRowCount; ++at) kindSent += kRecordRows[at].line.kind() == kind ? sent->sent[at] : 0;
    const long written = lines.written(kind);
    const long counted = lines.counted[StartupLine::boundName(kind)];
    detail += std::string("\"") + StartupLine::boundName(kind) + "\": " + std::to_string(kindSent) + " sent, " +
              std::to_string(written) + " written (" +
              std::to_string(lines.otherRecordLines[static_cast<int>(kind)]) + " at another step), " +
              std::to_string(counted) + " counted in " + std::to_string(lines.counts[StartupLine::boundName(kind)]) +
              " lines; ";
    kindsAddUp = kindsAddUp && kindSent > 0 && written + counted == kindSent && written <= mostLines;
  }
  const long atOnceWritten = lines.written(kRecordRows[kHoldingRow].line.kind());
  detail += "at the removal: " + (removalCounted ? std::to_string(heldAtRemoval) + " counted" : "NO COUNT") +
            (removed ? "" : "; NOT REMOVED");
  if (lines.strays != 0) {
    detail += "; " + std::to_string(lines.strays) + " lines not expected, the first: " + lines.firstStray;
  }
  detail += "; at most " + std::to_string(mostLines) + " lines of a kind";
  ok = ok && rootSent > 0 && removed && lines.realStops == kRealStops && realStopsCounted == 0 &&
       lines.strays == 0 && atOnceWritten >= kLogBurst && kindsAddUp && rootUnwritten == kHeldDrops &&
       removalCounted && heldAtRemoval >= kHeldDrops;

  // The second board left holding a count for the unload, then reset to
  // the top (which writes no line) while the first comes back fresh,
  // without the fault, through a rescan.
  const std::string second = lastPart(functions[1]);
  const std::string secondFolder = boardOf(functions[1]);
  const std::string secondNode = secondFolder.empty() ? std::string() : mainNodeOf(secondFolder);
  std::vector<std::string> secondMessages;
  long left = 0;
  const long secondSent = secondNode.empty() ? -1 : holdDrops(context, secondNode, second, secondMessages, left);
  const std::string fresh = control.ask("fresh");
  const bool rescanned = writeText("/sys/bus/pci/rescan", "1");
  tSent secondBack{-1, 0, 0, 0};
  if (!secondNode.empty()) {
    GuestSession root(secondNode);
    secondBack = resetTo(root, 20);
  }
  const std::string again = rescanned ? boardBack(function) : std::string();
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  const uint32_t levelBack = back ? levelOf(mainNodeOf(again)) : 0;
  context.node = nodeOf(kMainInterface);
  detail += "; host: fresh " + fresh + "; back " + (back ? "added" : "NOT ADDED") + " at level " +
            std::to_string(levelBack) + "; " + second + " left holding " + std::to_string(left) +
            " unwritten of " + std::to_string(secondSent) + " records, reset to 20: " + secondBack.describe();
  const bool leftHeld = secondSent > 0 && left == kHeldDrops && secondBack.served();
  if (leftHeld) {
    // vm/image/verdict.sh looks for it in the log after the program ends.
    std::printf("vorlan-guest: the unload must write: vorlan_driver: board %s: %ld %s lines suppressed\n",
                second.c_str(), left, holdingKind.c_str());
    std::fflush(stdout);
  }
  return ok && fresh == "ok" && levelBack == 20 && leftHeld;
}

void recordCases(EdgeRun& run) {
  run.run("records: a member's records beside the board's own fault hide none of its stop lines",
          recordsHideNoneOfTheBoardsStops);
}

[[maybe_unused]] const bool kRegistered = EdgeRun::addGroup(75, recordCases);

}  // namespace
