/*
 * Holds a table of named board faults and special conditions, each paired with a function that
 * sets it on a given QuillBoard. Callers list the table through all() or look up one name through
 * find(), then run the entry on their board. The functions reach into the board's own parts, so a
 * switch affects just the board it is given. Faults tied to a subroutine first translate its id
 * into the address where the built-in package places it.
 */
#include "simboard/BoardSwitches.h"

#include <cstring>

#include "controllers/subroutine/builtInSubroutinePackage.h"
#include "controllers/subroutine/subroutineIds.h"

namespace simboard {

namespace {

// Where the built-in package puts a subroutine: the word the board sees a
// run start from. The package is the driver's; a process that flips this
// switch links it.
uint32_t builtInAddressOf(uint32_t id) {
  namespace pkg = vorlan_driver::builtInSubroutinePackage;
  // The ids and addresses are parallel arrays: the position of the id is the position of its
  // address.
  for (uint32_t i = 0; i < pkg::kEntryCount; ++i) {
    if (pkg::kIds[i] == id) return pkg::kAddresses[i];
  }
  // An id the package does not list gives 0xFFFFFFFF.
  return ~0u;
}

// Returns a reference into the board, so what a switch sets through it lands on the board itself
// and not on a copy.
IsolatedRegisterSpace& isolatedSide(QuillBoard& b) { return b.nisoFpga().isolatedSide(); }

// Entries are found by their exact name, so renaming one breaks whoever asks for it by the old
// name. Names must also stay unique, because find() stops at the first match and would hide a
// second. The table is constant and lives as long as the program, so pointers into it stay valid.
const BoardSwitches::Switch kSwitches[] = {
    {"NotOurBridge", [](QuillBoard& b) { b.bridgeCore().setSignature(0xC0107AD1u); }},
    {"ManufacturingRecordFailsItsChecksum", [](QuillBoard& b) { b.corruptManufacturingRecord(); }},
    {"ManufacturingRecordOfANewerLayout",
     [](QuillBoard& b) { b.setManufacturingMapVersions(0x02000000u, 0x02000000u); }},
    {"ErasedFlash", [](QuillBoard& b) { b.eraseFlash(); }},
    {"BoardRevision7", [](QuillBoard& b) { b.setOldestCompatibleBoardRevision(7); }},
    {"BoardRevision9", [](QuillBoard& b) { b.setOldestCompatibleBoardRevision(9); }},
    {"NoIsolatedPortSwitch", [](QuillBoard& b) { b.isolatedPortSwitch().setSignature(0); }},
    {"NisoLoaderNeverReady", [](QuillBoard& b) { b.bridgeCore().setNeverReady(true); }},
    {"NisoLoaderNeverDone", [](QuillBoard& b) { b.bridgeCore().setNeverDone(true); }},
    {"Port2PllNeverLocks", [](QuillBoard& b) { b.busInterface().ports().setNeverLocks(true); }},
    {"NisoFpgaSignatureWrong", [](QuillBoard& b) { b.nisoFpga().setSignature(0x5A3C0E90u); }},
    {"PowerMonitorStuckBusy", [](QuillBoard& b) { b.nisoFpga().setPowerMonitorStuckBusy(true); }},
    {"TransformerDead", [](QuillBoard& b) { b.nisoFpga().supply().setTransformerDead(true); }},
    {"LinkModeStuck", [](QuillBoard& b) { b.nisoFpga().supply().setLinkModeStuck(true); }},
    {"IsoLoaderNeverReady",
     [](QuillBoard& b) { b.bridgeCore().loader().setNeverReadyOn(FpgaLoader::kIsoPortSelect, true); }},
    {"IsoLoaderNeverDone",
     [](QuillBoard& b) { b.bridgeCore().loader().setNeverDoneOn(FpgaLoader::kIsoPortSelect, true); }},
    {"DcBusNeverUp", [](QuillBoard& b) { b.nisoFpga().supply().setDcBusNeverUp(true); }},
    {"PllBusyStuck", [](QuillBoard& b) { isolatedSide(b).externalPll().setBusyStuck(true); }},
    {"PllNeverLocks", [](QuillBoard& b) { isolatedSide(b).externalPll().setNeverLocks(true); }},
    {"CpldPushRefusedOnce", [](QuillBoard& b) { isolatedSide(b).cpldJtag().refusePushes(1); }},
    {"CpldPushRefusedTwice", [](QuillBoard& b) { isolatedSide(b).cpldJtag().refusePushes(2); }},
    {"CpldFifoStuck", [](QuillBoard& b) { isolatedSide(b).cpldJtag().setStuckFull(true); }},
    {"CpldInterfaceNeverReady", [](QuillBoard& b) { isolatedSide(b).cpldJtag().setInterfaceNeverReady(true); }},
    {"IsoSignatureWrong", [](QuillBoard& b) { isolatedSide(b).setReadView(0, 0x2D61B7C5u); }},
    {"ChannelStartupNeverAcknowledged",
     [](QuillBoard& b) { isolatedSide(b).interruptGenerator().setNeverAcknowledges(7, true); }},
    {"TriggerLineSwitchLocked", [](QuillBoard& b) { b.isolatedPortSwitch().setRouteLock(true); }},
    // The board does not know its variant: the last start-up step of both
    // never ends.
    {"FinalStartupNeverAcknowledged",
     [](QuillBoard& b) {
       namespace ids = vorlan_driver::subroutineIds;
       // Each variant has its own id for this step, so both addresses are set to hang and the
       // switch works whichever variant the board turns out to be.
       for (uint32_t id : {ids::kLark.finishStartup, ids::kWren.finishStartup}) {
         isolatedSide(b).interruptGenerator().setHangsAt(builtInAddressOf(id), true);
       }
     }},
    // No start-up runs it: only a teardown (a reset's, a removal's) meets
    // this fault, so it has no start-up outcome.
    {"ShutdownNeverAcknowledged",
     [](QuillBoard& b) {
       namespace ids = vorlan_driver::subroutineIds;
       // As with the final start-up step, the hang is set at both variants' shutdown addresses,
       // here leaving start-up itself unaffected.
       for (uint32_t id : {ids::kLark.shutdown, ids::kWren.shutdown}) {
         isolatedSide(b).interruptGenerator().setHangsAt(builtInAddressOf(id), true);
       }
     }},
};

}  // namespace

// The count is computed from the array, so a new entry is included without further change. `count`
// is written unconditionally and must not be null; the result points to the first of that many
// consecutive entries.
const BoardSwitches::Switch* BoardSwitches::all(uint32_t* count) {
  *count = sizeof kSwitches / sizeof kSwitches[0];
  return kSwitches;
}

// Compares whole names, case included, and returns null when none matches. `name` must be a
// terminated string, not null, since it goes straight to strcmp.
const BoardSwitches::Switch* BoardSwitches::find(const char* name) {
  for (const Switch& s : kSwitches) {
    if (std::strcmp(s.name, name) == 0) return &s;
  }
  return nullptr;
}

}  // namespace simboard
