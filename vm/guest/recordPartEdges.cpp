// The edges of a member's reset record on a sound board: each part, wrong,
// stops the start-up in the step that uses it, at that step's level and
// with its code, the board keeping the levels below; the line is the
// record's own where the driver found the fault in the caller's data (a
// size, a copy, a table longer than it copies, an id the package lacks),
// and says
// only that the start-up stopped with the part in use where the board
// refused it (an image of the right size that its FPGA does not take, one
// bit flipped or garbage: never the board's own line). And the package's
// table changed by a second thread of the member's while the reset runs:
// the driver copies it once, where the step uses it, so what the steps
// look up is what reaches the board.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "controllers/subroutine/subroutineIds.h"
#include "device/firmware/builtInFirmwareImages.h"
#include "device/firmware/firmwareStatusCodes.h"
#include "framework/kdut/kdutStatusCodes.h"
#include "platform/status/statusCodes.h"
#include "vm/guest/ChildProcess.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/MembersNode.h"
#include "vm/guest/RecordMemory.h"
#include "vm/guest/StartupLine.h"

namespace {

using namespace vorlanguest;
using Record = RecordMemory::Record;
namespace ids = vorlan_driver::subroutineIds;
namespace codes = vorlan_driver::statusCodes;

constexpr uint64_t kNisoImageBytes = inlay_QuillNisoFpgaTop_bin_original_size;
constexpr uint64_t kIsoImageBytes = inlay_TheQuillIsoFpga_bin_original_size;
constexpr const char* kNiso = "non-isolated FPGA image";
constexpr const char* kIso = "isolated FPGA image";
// The isolated FPGA comes up through the non-isolated FPGA's link.
constexpr const char* kIsolatedFpgaParts = "non-isolated FPGA image and isolated FPGA image";
constexpr const char* kCpld = "CPLD image";
constexpr const char* kLimits = "limits record";
constexpr const char* kPackage = "subroutine package";
constexpr int64_t kUnreadable = codes::kUserMemoryNotDescribable;
constexpr int64_t kUnknownSubroutine = codes::fromWord(0xBFFA4309u);
constexpr int64_t kNisoLoadFailed = codes::fromWord(0xBFFA807Fu);
constexpr int64_t kIsolatedSideDown = codes::fromWord(0xBFFA4678u);

// The package's table holds both variants' ids: a change is made to both,
// whichever variant the board is.
bool removeBoth(RecordMemory& m, uint32_t ids::VariantIds::*id) {
  return m.removeId(ids::kLark.*id) && m.removeId(ids::kWren.*id);
}

bool removeErrorResponses(RecordMemory& m) {
  return m.removeId(ids::kLark.errorResponse[1]) && m.removeId(ids::kWren.errorResponse[1]);
}

bool removeChannelStartup(RecordMemory& m) {
  return m.removeId(ids::kLark.channelStartup[17]) && m.removeId(ids::kWren.channelStartup[17]);
}

struct tPartRow {
  const char* name;
  // Spoils the good record or its memory: whether it could.
  bool (*spoil)(RecordMemory& memory, Record& record);
  StartupLine line;
};

const tPartRow kPartRows[] = {
    {"a non-isolated image one byte short",
     [](RecordMemory&, Record& r) { return --r.nisoFpgaImageSize != 0; },
     StartupLine::records(3, kNiso, kdut::codes::kFirmwareWrongSize)},
    {"a non-isolated image one byte long", [](RecordMemory&, Record& r) { return ++r.nisoFpgaImageSize != 0; },
     StartupLine::records(3, kNiso, kdut::codes::kFirmwareWrongSize)},
    {"a non-isolated image of the right size that is not one (0x5A bytes)",
     [](RecordMemory& m, Record& r) {
       r.nisoFpgaImage = address(m.readable);
       return true;
     },
     StartupLine::partInUse(3, kNiso, kNisoLoadFailed)},
    {"an isolated image with an unreadable page in its middle",
     [](RecordMemory& m, Record&) { return RecordMemory::unreadablePageAt(m.iso + kIsoImageBytes / 2); },
     StartupLine::records(5, kIso, kUnreadable)},
    {"an isolated image of the right size that is not one (0x5A bytes)",
     [](RecordMemory& m, Record& r) {
       r.isoFpgaImage = address(m.readable);
       return true;
     },
     StartupLine::partInUse(5, kIsolatedFpgaParts, kIsolatedSideDown)},
    {"the isolated image with one bit flipped",
     [](RecordMemory& m, Record&) {
       m.iso[kIsoImageBytes / 3] ^= 0x10;
       return true;
     },
     StartupLine::partInUse(5, kIsolatedFpgaParts, kIsolatedSideDown)},
    {"a CPLD image of 6 bytes",
     [](RecordMemory&, Record& r) {
       r.cpldImageSize = 6;
       return true;
     },
     StartupLine::records(8, kCpld, vorlan_driver::firmwareStatusCodes::kCpldImageNotWords)},
    {"package ids with an unreadable page",
     [](RecordMemory& m, Record&) { return RecordMemory::unreadablePageAt(reinterpret_cast<uint8_t*>(m.ids)); },
     StartupLine::records(12, kPackage, kUnreadable)},
    // The one bound of the package's content: what the kernel copies.
    {"a package table of one id more than the sequencer's RAM has words",
     [](RecordMemory&, Record& r) {
       r.packageIdCount = RecordMemory::kLocalRamWords + 1;
       return true;
     },
     StartupLine::records(12, kPackage, codes::kInvalidArgument)},
    {"a package without a channel's start-up", [](RecordMemory& m, Record&) { return removeChannelStartup(m); },
     StartupLine::records(13, kPackage, kUnknownSubroutine)},
    {"a package without an error response", [](RecordMemory& m, Record&) { return removeErrorResponses(m); },
     StartupLine::records(15, kPackage, kUnknownSubroutine)},
    {"limits with an unreadable page", [](RecordMemory& m, Record&) { return RecordMemory::unreadablePageAt(m.limits); },
     StartupLine::records(16, kLimits, kUnreadable)},
    {"a package without the alarm response",
     [](RecordMemory& m, Record&) { return removeBoth(m, &ids::VariantIds::alarmResponse); },
     StartupLine::records(19, kPackage, kUnknownSubroutine)},
};

// The member's run of the rows, as uid kMember on the node: the good
// record first (level 20, no line), then for each row its record (its code
// and level) and a reset without a record (20 again: the board is sound).
// 0 when every answer was the row's.
int partsMember(const std::string& node, int report) {
  const std::string why = becomeMember(kMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  tSent good{-1, 0, 0, 0};
  {
    const RecordMemory memory;
    const Record record = memory.everything();
    GuestSession on(node);
    if (memory.made()) good = resetWithRecord(on, 20, address(&record));
  }
  bool ok = good.served() && good.status == 0 && levelOf(node) == 20;
  std::string detail = "the good record " + good.describe() + " at level " + std::to_string(levelOf(node)) + "; ";
  for (const tPartRow& row : kPartRows) {
    RecordMemory memory;
    Record record = memory.everything();
    const bool spoiled = memory.made() && row.spoil(memory, record);
    GuestSession on(node);
    const tSent sent = spoiled ? resetWithRecord(on, 20, address(&record)) : tSent{-1, 0, 0, 0};
    const uint32_t level = levelOf(node);
    GuestSession plain(node);
    const tSent back = resetTo(plain, 20);
    const bool expected = sent.result == 0 && sent.status == row.line.code() && level == row.line.level() &&
                          back.served() && back.status == 0;
    ok = ok && expected;
    detail += std::string(expected ? "" : "UNEXPECTED ") + row.name + ": " + sent.describe() + " at level " +
              std::to_string(level) + ", without a record " + back.describe() + "; ";
  }
  return reportAndEnd(report, detail, ok);
}

// The lines of the board in the messages: how many of each row's were
// written (rows of the same line count it at the first), and the others.
std::string sortRowLines(const std::vector<std::string>& messages, const std::string& board, const tPartRow* rows,
                         size_t count, std::vector<long>& written) {
  const std::string head = "vorlan_driver: board " + board + ": ";
  written.assign(count, 0);
  std::string others;
  for (const std::string& message : messages) {
    if (message.rfind(head, 0) != 0) continue;
    const std::string rest = message.substr(head.size());
    size_t at = 0;
    while (at < count && rows[at].line.text() != rest) ++at;
    if (at < count) {
      ++written[at];
    } else {
      others += (others.empty() ? "" : " | ") + message;
    }
  }
  return others;
}

// Each row's line written once, for as many rows as write it, and no other
// line of the board's.
bool eachRowsLineOnce(const std::vector<std::string>& messages, const std::string& board, const tPartRow* rows,
                      size_t count, std::string& detail) {
  std::vector<long> written;
  const std::string others = sortRowLines(messages, board, rows, count, written);
  bool ok = others.empty();
  for (size_t at = 0; at < count; ++at) {
    long want = 0;
    for (size_t same = 0; same < count; ++same) want += rows[same].line.text() == rows[at].line.text() ? 1 : 0;
    size_t first = 0;
    while (rows[first].line.text() != rows[at].line.text()) ++first;
    if (first != at) continue;
    ok = ok && written[at] == want;
    detail += "\"" + rows[at].line.text() + "\" " + std::to_string(written[at]) + " of " + std::to_string(want) + "; ";
  }
  if (!others.empty()) detail += "LINES NOT EXPECTED: " + others;
  return ok;
}

bool eachPartStopsInItsStep(tEdgeContext& context, std::string& detail) {
  const std::string board = lastPart(carrierFunction());
  context.log.take();
  bool ran = false;
  {
    const MembersNode members(context.node);
    if (!members.opened()) {
      detail = "the node not opened to the group";
      return false;
    }
    ran = inReportingChild([&](int report) { return partsMember(context.node, report); }, detail);
  }
  detail += "; lines: ";
  const bool lines = eachRowsLineOnce(context.log.take(), board, kPartRows, sizeof kPartRows / sizeof kPartRows[0],
                                      detail);
  return ran && lines;
}

// ---- the package's table changed by a second thread during the reset

struct tChangeRow {
  const char* name;
  bool (*change)(RecordMemory& memory);
  // How long into the reset the other thread changes the table.
  long afterMs;
  // Where the change reaches the one copy (the step that copies the
  // package, at level 12, well after it): the record's own stop.
  StartupLine line;
  // The change may come after the copy: the start-up reaches 20 with what
  // was copied, writing nothing.
  bool mayMissTheCopy;
};

const tChangeRow kChangeRows[] = {
    {"a channel's start-up id removed", removeChannelStartup, 150,
     StartupLine::records(13, kPackage, kUnknownSubroutine), false},
    {"a channel's start-up id removed", removeChannelStartup, 1500,
     StartupLine::records(13, kPackage, kUnknownSubroutine), true},
    {"the error response's id removed", removeErrorResponses, 150,
     StartupLine::records(15, kPackage, kUnknownSubroutine), false},
    {"the error response's id removed", removeErrorResponses, 1500,
     StartupLine::records(15, kPackage, kUnknownSubroutine), true},
    {"the alarm response's id removed",
     [](RecordMemory& m) { return removeBoth(m, &ids::VariantIds::alarmResponse); }, 150,
     StartupLine::records(19, kPackage, kUnknownSubroutine), false},
    {"the alarm response's id removed",
     [](RecordMemory& m) { return removeBoth(m, &ids::VariantIds::alarmResponse); }, 1500,
     StartupLine::records(19, kPackage, kUnknownSubroutine), true},
};

// One row as uid kMember: the good record's reset on one thread, the
// change on another; what came back and the level, or why not.
int changingMember(const std::string& node, const tChangeRow& row, int report) {
  const std::string why = becomeMember(kMember);
  if (!why.empty()) return reportAndEnd(report, why, false);
  RecordMemory memory;
  if (!memory.made()) return reportAndEnd(report, "no memory for the record", false);
  const Record record = memory.everything();
  GuestSession on(node);
  std::atomic<bool> changed{false};
  const EdgeClock::time_point began = EdgeClock::now();
  std::thread changer([&] {
    sleepMs(row.afterMs);
    changed = row.change(memory);
  });
  const tSent sent = resetWithRecord(on, 20, address(&record));
  const long tookMs = since(began);
  changer.join();
  const uint32_t level = levelOf(node);
  char text[64];
  std::snprintf(text, sizeof text, "%u %lld %ld ", level, static_cast<long long>(sent.status), tookMs);
  const std::string answer = sent.describe() + " after " + std::to_string(tookMs) + " ms at level " +
                             std::to_string(level) + (changed.load() ? "" : ", NOT CHANGED");
  // The parent reads the first three words.
  return reportAndEnd(report, text + answer, sent.result == 0 && changed.load());
}

bool tableChangedDuringTheReset(tEdgeContext& context, std::string& detail) {
  const std::string board = lastPart(carrierFunction());
  const std::string head = "vorlan_driver: board " + board + ": ";
  bool ok = true;
  const MembersNode members(context.node);
  if (!members.opened()) {
    detail = "the node not opened to the group";
    return false;
  }
  for (const tChangeRow& row : kChangeRows) {
    context.log.take();
    std::string said;
    const bool ran = inReportingChild([&](int report) { return changingMember(context.node, row, report); }, said);
    unsigned level = 0;
    long long status = 0;
    long tookMs = 0;
    const bool read = std::sscanf(said.c_str(), "%u %lld %ld", &level, &status, &tookMs) == 3;
    const std::vector<std::string> messages = context.log.take();
    long rowLines = 0;
    std::string others;
    for (const std::string& message : messages) {
      if (message == head + row.line.text()) {
        ++rowLines;
      } else if (message.rfind(head, 0) == 0) {
        others += (others.empty() ? "" : " | ") + message;
      }
    }
    // The record's own stop, its line once; or, where the change may have
    // come after the copy, the top with no line.
    const bool stoppedAsRecord = status == row.line.code() && level == row.line.level() && rowLines == 1;
    const bool missedTheCopy = row.mayMissTheCopy && status == 0 && level == 20 && rowLines == 0;
    const bool expected = ran && read && others.empty() && (stoppedAsRecord || missedTheCopy);
    ok = ok && expected;
    detail += std::string(expected ? "" : "UNEXPECTED ") + row.name + " " + std::to_string(row.afterMs) +
              " ms in: " + said + (stoppedAsRecord ? ", the record's stop" : "") +
              (missedTheCopy ? ", after the copy: no effect" : "") + ", its line " + std::to_string(rowLines) +
              " time(s)" + (others.empty() ? "" : "; OTHER LINES: " + others) + "; ";
    GuestSession plain(context.node);
    const tSent back = resetTo(plain, 20);
    ok = ok && back.served() && back.status == 0;
    if (!back.served() || back.status != 0) detail += "NOT BACK at 20: " + back.describe() + "; ";
  }
  return ok;
}

void partCases(EdgeRun& run) {
  run.run("records: each part of a member's record stops the start-up in the step that uses it",
          eachPartStopsInItsStep);
  run.run("records: the package's table changed by a second thread during the reset", tableChangedDuringTheReset);
}

// Before the records beside a board's fault, which leave the second board
// holding a count for the unload.
[[maybe_unused]] const bool kRegistered = EdgeRun::addGroup(71, partCases);

}  // namespace
