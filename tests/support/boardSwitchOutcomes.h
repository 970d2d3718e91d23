// What the driver answers to each of the simulated board's switches
// (simboard::BoardSwitches), on either board variant: the level start-up
// stops at and the code it stops with when the switch was on from power-on,
// and the same after a reset to the top sent from a session of a board that
// had reached level 20 before the switch flipped. The user-space start-up
// tests and the virtual machine's switches program both compare with this
// one table; it is header-only, so the guest program can include it.
#pragma once

#include <cstdint>

#include "controllers/wispddk/WispIsoPort.h"
#include "framework/frontEndAccessors/frontEndAccessorCodes.h"
#include "platform/status/statusCodes.h"

namespace testsupport {

// A level of kHealthy: wherever a healthy board gets, with a healthy
// board's code.
constexpr uint32_t kHealthy = 0xFFFFFFFFu;

struct SwitchOutcome {
  const char* name;
  // From power-on.
  uint32_t startLevel;
  int64_t startCode;
  // Flipped at level 20, then a reset to the top.
  uint32_t resetLevel;
  int64_t resetCode;
};

namespace switchcodes {
using vorlan_driver::statusCodes::fromWord;
constexpr int64_t kNotOurBridge = fromWord(0xBFFA8078u);
constexpr int64_t kRevisionTooOld = fromWord(0xBFFA902Cu);
constexpr int64_t kRevisionTooNew = fromWord(0xBFFA902Du);
constexpr int64_t kNisoLoadFailed = fromWord(0xBFFA807Fu);
constexpr int64_t kPort2PllUnlocked = fromWord(0xBFFA807Au);
constexpr int64_t kNisoSignature = fromWord(0xBFFA467Cu);
constexpr int64_t kIsolatedSideDown = fromWord(0xBFFA4678u);
constexpr int64_t kDcBusDown = fromWord(0xBFFA4683u);
constexpr int64_t kPllUnlocked = fromWord(0xBFFA467Au);
constexpr int64_t kCpldPushFailed = fromWord(0xBFFA4686u);
constexpr int64_t kCpldInterfaceNotReady = fromWord(0xBFFA4684u);
constexpr int64_t kIsoSignature = fromWord(0xBFFA467Du);
constexpr int64_t kChannelStartupUnanswered = fromWord(0xBFFA469Au);
constexpr int64_t kFinalStartupUnanswered = fromWord(0xBFFA468Cu);
}  // namespace switchcodes

// In the order start-up meets the faults.
inline constexpr SwitchOutcome kSwitchOutcomes[] = {
    {"NotOurBridge", 1, switchcodes::kNotOurBridge, 1, switchcodes::kNotOurBridge},
    // The revision byte is read whatever the record's checksum and layout
    // version say: those are the storage-map checkers' to report.
    {"ManufacturingRecordFailsItsChecksum", kHealthy, 0, kHealthy, 0},
    {"ManufacturingRecordOfANewerLayout", kHealthy, 0, kHealthy, 0},
    // An erased byte reads 0xFF, a revision far too new.
    {"ErasedFlash", 2, switchcodes::kRevisionTooNew, 2, switchcodes::kRevisionTooNew},
    {"BoardRevision7", 2, switchcodes::kRevisionTooOld, 2, switchcodes::kRevisionTooOld},
    {"BoardRevision9", 2, switchcodes::kRevisionTooNew, 2, switchcodes::kRevisionTooNew},
    {"NoIsolatedPortSwitch", 2, wispddk::WispIsoPort::kSignatureMismatch, 2, wispddk::WispIsoPort::kSignatureMismatch},
    {"NisoLoaderNeverReady", 3, switchcodes::kNisoLoadFailed, 3, switchcodes::kNisoLoadFailed},
    {"NisoLoaderNeverDone", 3, switchcodes::kNisoLoadFailed, 3, switchcodes::kNisoLoadFailed},
    {"Port2PllNeverLocks", 3, switchcodes::kPort2PllUnlocked, 3, switchcodes::kPort2PllUnlocked},
    {"NisoFpgaSignatureWrong", 4, switchcodes::kNisoSignature, 4, switchcodes::kNisoSignature},
    {"PowerMonitorStuckBusy", 5, voltarissharedsource::frontEndCodes::kPowerMonitorBusy, 5,
     voltarissharedsource::frontEndCodes::kPowerMonitorBusy},
    // The isolated side's bring-up.
    {"TransformerDead", 5, switchcodes::kIsolatedSideDown, 5, switchcodes::kIsolatedSideDown},
    {"LinkModeStuck", 5, switchcodes::kIsolatedSideDown, 5, switchcodes::kIsolatedSideDown},
    // The load's time-out is forgiven; without its image the isolated FPGA
    // never runs.
    {"IsoLoaderNeverReady", 5, switchcodes::kIsolatedSideDown, 5, switchcodes::kIsolatedSideDown},
    {"IsoLoaderNeverDone", kHealthy, 0, kHealthy, 0},
    {"DcBusNeverUp", 7, switchcodes::kDcBusDown, 7, switchcodes::kDcBusDown},
    {"PllBusyStuck", 8, switchcodes::kPllUnlocked, 8, switchcodes::kPllUnlocked},
    {"PllNeverLocks", 8, switchcodes::kPllUnlocked, 8, switchcodes::kPllUnlocked},
    {"CpldPushRefusedOnce", kHealthy, 0, kHealthy, 0},
    {"CpldPushRefusedTwice", 8, switchcodes::kCpldPushFailed, 8, switchcodes::kCpldPushFailed},
    {"CpldFifoStuck", 8, switchcodes::kCpldPushFailed, 8, switchcodes::kCpldPushFailed},
    {"CpldInterfaceNeverReady", 9, switchcodes::kCpldInterfaceNotReady, 9, switchcodes::kCpldInterfaceNotReady},
    {"IsoSignatureWrong", 9, switchcodes::kIsoSignature, 9, switchcodes::kIsoSignature},
    {"ChannelStartupNeverAcknowledged", 13, switchcodes::kChannelStartupUnanswered, 13,
     switchcodes::kChannelStartupUnanswered},
    {"TriggerLineSwitchLocked", 17, wispddk::WispIsoPort::kNoWindow, 17, wispddk::WispIsoPort::kNoWindow},
    {"FinalStartupNeverAcknowledged", 19, switchcodes::kFinalStartupUnanswered, 19,
     switchcodes::kFinalStartupUnanswered},
};

}  // namespace testsupport
