// The sequencer as the hardware owner prepares and runs it: the package in
// local RAM from word 0 with the registrar's table beside it, each
// channel's command region closed by its end word, the channels' start-up
// subroutines and data-RAM addresses, the final start-up and the shutdown
// subroutines on channel 0, and the subroutine and command-word operations
// of the requests.
//
// It owns nothing and keeps no state of its own: the owner builds one over
// its isolated maps and controllers wherever it needs one, so a download
// request and start-up use the very same steps.
#pragma once

#include <stdint.h>

#include "controllers/channel/IsolatedControllers.h"
#include "controllers/subroutine/SubroutinePackageInterface.h"
#include "controllers/subroutine/SubroutineRegistrar.h"
#include "controllers/subroutine/subroutineIds.h"
#include "framework/kdut/RequestWaitRelease.h"
#include "platform/debug/tLineBound.h"
#include "platform/device/tEventDescriptor.h"
#include "platform/status/statusCodes.h"
#include "platform/status/tStatus.h"
#include "regmaps/isolated/tTheQuillIsoChannelRegMap.h"
#include "regmaps/isolated/tTheQuillIsoFpgaRegMap.h"

namespace vorlan_driver {

class SequencerPreparation {
 public:
  static constexpr uint32_t kChannelCount = IsolatedControllers::kChannelCount;
  // What an owner without its isolated side reports for a sequencer step,
  // and a listing without a buffer.
  static constexpr int64_t kMissingObject = statusCodes::fromWord(0xBFFA4311u);
  static constexpr int64_t kSubroutineCountMismatch = statusCodes::fromWord(0xBFFA4312u);
  static constexpr int64_t kTooManyCommandWords = statusCodes::fromWord(0xBFFA4323u);
  static constexpr int64_t kBadChannelMask = statusCodes::fromWord(0xBFFA4303u);
  static constexpr int32_t kChannelStartupNotAcknowledged = static_cast<int32_t>(0xBFFA469Au);
  static constexpr int32_t kFinishOrShutdownNotAcknowledged = static_cast<int32_t>(0xBFFA468Cu);
  static constexpr int32_t kRequestedSubroutineNotAcknowledged = static_cast<int32_t>(0xBFFA4692u);
  static constexpr uint32_t kAcknowledgeMicroseconds = 1000000;
  // Every subroutine the driver runs itself is of this command type.
  static constexpr uint32_t kSubroutineType = IsoInterruptGeneratorController::kSubroutineType;
  // Channel 0's interrupt-status bit the board clears once its shutdown
  // strobe has been taken.
  static constexpr uint32_t kShutdownAcknowledgeBit = 0;
  // Each channel's stretch of the sequencer's data RAM.
  static constexpr uint32_t kDataRamWordsPerChannel = 1364;

  // Nothing is owned; everything must outlive this object. The line bounds
  // and the board's address (its text) are the board's: `unmovedLine` for
  // the line of a package that could not be withdrawn from the board's
  // registers, `keptLine` for that of a downloaded package without an id
  // the board runs by itself whose image covers the parking word; without
  // them (or the board) those lines are not written.
  SequencerPreparation(IsolatedControllers& controllers, vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso,
                       vorlan_regmaps::tTheQuillIsoChannelRegMap* const* channels, SubroutineRegistrar& registrar,
                       uint32_t pciSubsystemId, nKIVAPAL000::tLineBound* unmovedLine = nullptr,
                       const char* board = nullptr, nKIVAPAL000::tLineBound* keptLine = nullptr);
  SequencerPreparation(const SequencerPreparation&) = delete;
  SequencerPreparation& operator=(const SequencerPreparation&) = delete;

  // The package start-up installs: the caller's when all five of its
  // values are given, the built-in one otherwise. Null with the error when
  // it cannot be made; a package is the caller's to delete, also one whose
  // copies failed.
  static SubroutinePackageInterface* createStartupPackage(const nKIVAPAL000::tEventDescriptor* descriptor,
                                                          uint64_t imagePointer, uint64_t wordCount,
                                                          uint64_t idPointer, uint64_t addressPointer,
                                                          uint64_t idCount, nKIVAPALS100::tStatus& status);
  // Whether the five values give the caller's package (all of them nonzero).
  static bool isCallersPackage(uint64_t imagePointer, uint64_t wordCount, uint64_t idPointer, uint64_t addressPointer,
                               uint64_t idCount);

  // Image into local RAM from word 0, then the registrar's table replaced.
  // An image written part-way withdraws the package (withdrawPackage); the
  // write's error stays the one reported.
  void installSubroutinePackage(SubroutinePackageInterface& package, nKIVAPALS100::tStatus& status);
  // Start-up's level 13 is the package and its regions' end words: a
  // region left without its end word withdraws the package the level
  // installed, as a failed download does.
  void writeChannelRegionEndWords(nKIVAPALS100::tStatus& status);
  // One rule for a package that failed, part-way or after its whole image:
  // the table is withdrawn and every register that holds a subroutine
  // address (SubroutineRegisters) is parked on the end word of the last
  // region (kNoTableAddress). That word is written again and read back
  // first; a register goes there only once it holds the end word, and a
  // register the link refuses leaves the others moved. What could not be
  // moved is named in the board's line, on its bound, with the parking's
  // own status. A suspension of I/O leaves them all to its reset or
  // removal. The caller's error stays the one reported.
  void withdrawPackage(nKIVAPALS100::tStatus& status);
  // All 24 are issued before the first acknowledgement is awaited.
  void runChannelStartupSubroutines(nKIVAPALS100::tStatus& status);
  void assignSequencerDataRamAddresses(nKIVAPALS100::tStatus& status);
  void configureDefaultResponses(nKIVAPALS100::tStatus& status);
  // The final start-up subroutine on channel 0, acknowledged; then the
  // sequencer's configuration that follows it.
  void runFinishStartupSubroutine(nKIVAPALS100::tStatus& status);
  void configureAfterStartup(nKIVAPALS100::tStatus& status);
  // The shutdown subroutine on channel 0, acknowledged; then the board's
  // shutdown strobe, and the wait until the board has taken it.
  void runShutdownSubroutine(nKIVAPALS100::tStatus& status);
  void strobeShutdown(nKIVAPALS100::tStatus& status);

  // One channel after the other, from bit 0 up, each acknowledged before
  // the next is issued. A bit above 23 is refused before anything runs.
  // The time-out is a request's caller's: `release` (the owner's, not
  // owned) ends each wait when the device suspends I/O or the caller's
  // thread is signalled.
  void executeSubroutine(uint64_t channelMask, harrowtools::SubroutineId id, uint32_t timeoutMicroseconds,
                         uint32_t commandType, nKIVAPALS100::tStatus& status,
                         kdut::RequestWaitRelease* release = nullptr);
  // The caller's words end directly before the region's end word, and the
  // channel's sequencer starts at the first of them.
  void putInLocalRamCommandFifoAndExecute(const nKIVAPAL000::tEventDescriptor* descriptor, uint8_t channel,
                                          uint64_t wordPointer, uint32_t wordCount, nKIVAPALS100::tStatus& status);
  // One download at a time on the board: the one that ends last wins
  // whole (its image, its table and every register the board runs by
  // itself), and each caller's answer is true for what it did. The
  // caller's package is copied before the board is held. Each register the
  // board runs by itself (vectors 0 and 1, the alarm macro) follows the
  // package on its own; one whose id the package lacks is parked on
  // kNoTableAddress where the image stops short of that word, and stays
  // where it was, named in the board's line, where the image covers it;
  // either way the package stays installed and the answer is 0xBFFA4309.
  void downloadSubroutines(const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t imagePointer,
                           uint32_t wordCount, uint64_t idPointer, uint64_t addressPointer, uint32_t idCount,
                           nKIVAPALS100::tStatus& status);
  void getSubroutines(const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t idPointer, uint64_t addressPointer,
                      uint32_t count, nKIVAPALS100::tStatus& status);
  uint32_t getNumSubroutines(nKIVAPALS100::tStatus& status);

 private:
  bool isLark() const;
  // The registers of the set (SubroutineRegisters' bits) onto
  // kNoTableAddress: away from a RAM no table describes, or from the words
  // of a package without their ids. Each on a status of its own, merged
  // into `status`. Answers those that may still hold their old address;
  // none under a suspension of I/O.
  uint32_t park(uint32_t registers, nKIVAPALS100::tStatus& status);
  // After a downloaded package's table: the error responses and the alarm
  // macro moved to it, each on its own (downloadSubroutines).
  void followPackage(uint64_t imageWords, nKIVAPALS100::tStatus& status);
  // Writes the end word at kNoTableAddress and reads it back: whether it
  // is there.
  bool writeCheckedEndWord(nKIVAPALS100::tStatus& status);
  void reportUnmoved(uint32_t registers, const nKIVAPALS100::tStatus& status);
  void reportKept(uint32_t registers);

  IsolatedControllers& controllers_;
  vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso_;
  vorlan_regmaps::tTheQuillIsoChannelRegMap* const* channels_;
  SubroutineRegistrar& registrar_;
  uint32_t pciSubsystemId_;
  const subroutineIds::VariantIds& ids_;
  nKIVAPAL000::tLineBound* unmovedLine_;
  const char* board_;
  nKIVAPAL000::tLineBound* keptLine_;
};

}  // namespace vorlan_driver
