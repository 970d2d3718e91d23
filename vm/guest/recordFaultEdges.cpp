// The edges of a good reset record on a board with a real fault: every
// image in its loader's format and the driver's own package table, which
// reach level 20 on a sound board. The board's host switches the fault on
// in a step that uses a part of the record (a loader, a signature, the
// CPLDs' FIFO or interface, the sequencer's acknowledgements): the start-up
// stops there, and the line says it stopped with that part in use, blaming
// neither side, never that the caller's record stopped it. A record with
// only the limits, which no such step uses, stops there too, with the line
// of a start-up with a record; a reset without a record gets the board's
// own line. The board comes back fresh through a removal and a rescan
// after each fault. And a teardown whose shutdown the board does not
// acknowledge: with the record's isolated image in use, its line names it
// on a bound of its own; with built-in parts only, it is the board's.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/status/statusCodes.h"
#include "tests/support/boardSwitchOutcomes.h"
#include "vm/guest/EdgeRun.h"
#include "vm/guest/EdgeTools.h"
#include "vm/guest/GuestExchange.h"
#include "vm/guest/GuestKernel.h"
#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"
#include "vm/guest/RecordMemory.h"
#include "vm/guest/StartupLine.h"

namespace {

using namespace vorlanguest;
using Record = RecordMemory::Record;

constexpr const char* kSequencerParts = "non-isolated FPGA image, isolated FPGA image and subroutine package";
constexpr int64_t kShutdownNotAcknowledged = vorlan_driver::statusCodes::fromWord(0xBFFA468Cu);

struct tFaultRow {
  const char* boardSwitch;
  // The part in use in the step the switch stops.
  const char* part;
};

// The isolated side is reached through the non-isolated FPGA's link: a
// step there runs on that image too.
constexpr const char* kIsolatedFpgaParts = "non-isolated FPGA image and isolated FPGA image";
constexpr const char* kCpldParts = "non-isolated FPGA image, isolated FPGA image and CPLD image";

const tFaultRow kFaultRows[] = {
    {"NisoLoaderNeverDone", "non-isolated FPGA image"},
    {"NisoFpgaSignatureWrong", "non-isolated FPGA image"},
    {"IsoLoaderNeverReady", kIsolatedFpgaParts},
    {"CpldFifoStuck", kCpldParts},
    {"CpldInterfaceNeverReady", kCpldParts},
    {"IsoSignatureWrong", kIsolatedFpgaParts},
    // The sequencer runs the package's code on the isolated FPGA: all three
    // the record's.
    {"ChannelStartupNeverAcknowledged", kSequencerParts},
    {"FinalStartupNeverAcknowledged", kSequencerParts},
};

const testsupport::SwitchOutcome* outcomeOf(const char* name) {
  for (const testsupport::SwitchOutcome& row : testsupport::kSwitchOutcomes) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

// How many of the messages are the board's line, and the board's others.
long linesOf(const std::vector<std::string>& messages, const std::string& board, const std::string& text,
             std::string& others) {
  const std::string head = "vorlan_driver: board " + board + ": ";
  long n = 0;
  for (const std::string& message : messages) {
    if (message == head + text) {
      ++n;
    } else if (message.rfind(head, 0) == 0) {
      others += (others.empty() ? "" : " | ") + message;
    }
  }
  return n;
}

// The reset with the record (none: 0): whether it answered `code` at
// `level` and wrote `text` once (empty: nothing) and no other line of the
// board's. No message of the board's is its head alone: an empty text
// counts none.
bool resetAnswers(tEdgeContext& context, const std::string& board, uint64_t record, int64_t code, uint32_t level,
                  const std::string& text, const char* what, std::string& detail) {
  context.log.take();
  tSent sent{};
  {
    GuestSession on(context.node);
    sent = resetWithRecord(on, 20, record);
  }
  const uint32_t reached = levelOf(context.node);
  std::string others;
  const long written = linesOf(context.log.take(), board, text, others);
  const bool ok = sent.result == 0 && sent.status == code && reached == level &&
                  written == (text.empty() ? 0 : 1) && others.empty();
  const std::string said = text.empty() ? "" : ", \"" + text + "\" " + std::to_string(written) + " time(s)";
  detail += std::string(ok ? "" : "UNEXPECTED ") + what + " " + sent.describe() + " at level " +
            std::to_string(reached) + said + (others.empty() ? "" : ", OTHER LINES: " + others) + "; ";
  return ok;
}

bool resetWrites(tEdgeContext& context, const std::string& board, uint64_t record, const StartupLine& line,
                 const char* what, std::string& detail) {
  return resetAnswers(context, board, record, line.code(), line.level(), line.text(), what, detail);
}

// The board removed, made fresh by its host and rescanned: whether it came
// back at level 20.
bool freshBoardBack(tEdgeContext& context, HostControlLine& control, const std::string& function,
                    std::string& detail) {
  const std::string folder = boardOf(function);
  const bool removed = !folder.empty() && writeText(function + "/remove", "1") && waitFor(folder, 5000, false);
  const std::string fresh = control.ask("fresh");
  const bool rescanned = writeText("/sys/bus/pci/rescan", "1");
  const std::string again = rescanned ? boardBack(function) : std::string();
  const bool back = !again.empty() && waitForBoard(kBoardAddMilliseconds, again);
  context.node = nodeOf(kMainInterface);
  const uint32_t level = back ? levelOf(context.node) : 0;
  context.log.take();
  detail += std::string("removed ") + (removed ? "yes" : "NO") + ", fresh " + fresh + ", back at level " +
            std::to_string(level);
  return removed && fresh == "ok" && level == 20;
}

// What the cases on the board's faults work with: the carrier, its host's
// control line and the record's memory.
struct tFaultBench {
  const std::string function = carrierFunction();
  const std::string board = lastPart(function);
  HostControlLine control;
  const RecordMemory memory;

  bool ready(std::string& detail) const {
    if (!function.empty() && control.valid() && memory.made()) return true;
    detail = "the carrier, the control line or the record's memory is missing";
    return false;
  }
};

bool goodRecordBesideRealFaults(tEdgeContext& context, std::string& detail) {
  tFaultBench bench;
  if (!bench.ready(detail)) return false;
  const std::string& function = bench.function;
  const std::string& board = bench.board;
  HostControlLine& control = bench.control;
  const Record good = bench.memory.everything();
  Record limitsOnly{};
  limitsOnly.limits = good.limits;
  bool ok = true;
  {
    // On the sound board, the good record reaches the top and writes nothing.
    context.log.take();
    GuestSession on(context.node);
    const tSent sent = resetWithRecord(on, 20, address(&good));
    std::string others;
    linesOf(context.log.take(), board, "", others);
    ok = sent.served() && sent.status == 0 && levelOf(context.node) == 20 && others.empty();
    detail += std::string(ok ? "" : "UNEXPECTED ") + "the good record on the sound board: " + sent.describe() +
              (others.empty() ? "" : ", LINES: " + others) + "; ";
  }
  for (const tFaultRow& row : kFaultRows) {
    const testsupport::SwitchOutcome* fault = outcomeOf(row.boardSwitch);
    if (fault == nullptr || fault->resetLevel >= 20) {
      detail += std::string("NO OUTCOME for ") + row.boardSwitch + "; ";
      ok = false;
      continue;
    }
    detail += std::string(row.boardSwitch) + ": ";
    const std::string flipped = control.ask(std::string("switch ") + row.boardSwitch);
    if (flipped != "ok") detail += "switch " + flipped + ", ";
    const bool inUse =
        resetWrites(context, board, address(&good), StartupLine::partInUse(fault->resetLevel, row.part, fault->resetCode),
                    "the good record", detail);
    const bool withRecord = resetWrites(context, board, address(&limitsOnly),
                                        StartupLine::withRecord(fault->resetLevel, fault->resetCode),
                                        "the limits alone", detail);
    const bool boards = resetWrites(context, board, 0, StartupLine::boards(fault->resetLevel, fault->resetCode),
                                    "no record", detail);
    const bool back = freshBoardBack(context, control, function, detail);
    detail += "; ";
    ok = ok && flipped == "ok" && inUse && withRecord && boards && back;
  }
  return ok;
}

bool teardownWithTheRecordsIsolatedImage(tEdgeContext& context, std::string& detail) {
  tFaultBench bench;
  if (!bench.ready(detail)) return false;
  const std::string& function = bench.function;
  const std::string& board = bench.board;
  HostControlLine& control = bench.control;
  const Record good = bench.memory.everything();
  Record isoOnly{};
  isoOnly.isoFpgaImage = good.isoFpgaImage;
  isoOnly.isoFpgaImageSize = good.isoFpgaImageSize;
  const std::string code = std::to_string(kShutdownNotAcknowledged);
  const bool installed =
      resetAnswers(context, board, address(&isoOnly), 0, 20, "", "the record's isolated image alone", detail);
  const std::string flipped = control.ask("switch ShutdownNeverAcknowledged");
  detail += "switch ShutdownNeverAcknowledged " + flipped + "; ";
  const bool neutral = resetAnswers(
      context, board, 0, 0, 20,
      "the teardown's shutdown subroutine was not acknowledged with the caller's isolated FPGA image in use (status " +
          code + ")",
      "then without a record", detail);
  const bool boards = resetAnswers(
      context, board, 0, 0, 20, "the teardown's shutdown subroutine was not acknowledged (status " + code + ")",
      "and again, the built-in parts torn down", detail);
  const bool back = freshBoardBack(context, control, function, detail);
  return installed && flipped == "ok" && neutral && boards && back;
}

void faultCases(EdgeRun& run) {
  run.run("records: a good record beside the board's real faults in the steps that use its parts",
          goodRecordBesideRealFaults);
  run.run("records: a teardown's shutdown not acknowledged with the record's isolated image in use",
          teardownWithTheRecordsIsolatedImage);
}

[[maybe_unused]] const bool kRegistered = EdgeRun::addGroup(73, faultCases);

}  // namespace
