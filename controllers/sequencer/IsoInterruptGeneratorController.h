// Starts sequencer subroutines through the isolated FPGA's interrupt
// generator: the subroutine's start address and a command type go into two
// board-wide registers, then the type is strobed into one channel's
// generate register. Where a caller needs to know the run has finished, it
// waits for the channel's interrupt-status bit of that type to clear.
//
// Command types: 0 and 1 the board's two error-response subroutines (board
// only), 2 a sequence-engine reset, 3 the start of a channel's command
// region, 4 start-up, finish, shutdown and user-requested subroutines.
//
// The mutex covers the lookup and the register writes of one issue, so two
// channels' issues never interleave their use of the board registers; the
// registrar's mutex is taken inside it. Waiting and reading the status take
// no lock.
//
// A wait whose time-out a request's caller chose passes the owner's
// request-wait release: the device's I/O suspension or a signal to the
// caller's thread ends it. The driver's own waits (start-up, shutdown) pass
// none; the shutdown runs after the suspension has released.
#pragma once

#include <stdint.h>

#include "controllers/subroutine/SubroutineId.h"
#include "controllers/subroutine/SubroutineRegistrar.h"
#include "framework/kdut/RequestWaitRelease.h"
#include "platform/status/statusCodes.h"
#include "platform/status/tStatus.h"
#include "platform/synchronization/tMutex.h"
#include "regmaps/isolated/tTheQuillIsoChannelRegMap.h"
#include "regmaps/isolated/tTheQuillIsoFpgaRegMap.h"

namespace vorlan_driver {

class IsoInterruptGeneratorController {
 public:
  static constexpr uint32_t kChannelCount = 24;
  static constexpr int64_t kValueOutOfRange = statusCodes::fromWord(0xBFFA4300u);
  static constexpr uint32_t kErrorResponseType0 = 0;
  static constexpr uint32_t kErrorResponseType1 = 1;
  static constexpr uint32_t kEngineResetType = 2;
  static constexpr uint32_t kCommandRegionType = 3;
  static constexpr uint32_t kSubroutineType = 4;
  // The types the driver ever loads a vector for: 0 to this one.
  static constexpr uint32_t kLastTypeUsed = kSubroutineType;
  static constexpr uint64_t kPollInitialMicroseconds = 1;
  static constexpr uint64_t kPollMaximumMicroseconds = 100;

  // The flags the generator takes with each command type (bits 4-6).
  static constexpr uint8_t typeFlags(uint32_t type) {
    return type == 0 ? 7 : type == 1 ? 6 : type == 2 ? 4 : 1;
  }

  // The registrar, the map and the 24 channel maps are not owned and must
  // outlive the generator. The board's PCI subsystem identifier is kept for
  // no operation of its own.
  IsoInterruptGeneratorController(SubroutineRegistrar& registrar, vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso,
                                  vorlan_regmaps::tTheQuillIsoChannelRegMap* const* channels,
                                  uint32_t pciSubsystemID, nKIVAPALS100::tStatus& status);
  virtual ~IsoInterruptGeneratorController() {}
  IsoInterruptGeneratorController(const IsoInterruptGeneratorController&) = delete;
  IsoInterruptGeneratorController& operator=(const IsoInterruptGeneratorController&) = delete;

  // Loads the subroutine's address and the type into the board registers;
  // no channel is touched. An id not registered writes nothing.
  virtual void issueToBoard(uint32_t type, harrowtools::SubroutineId id, nKIVAPALS100::tStatus& status);
  // Issues the subroutine to one channel. A channel of 24 or more is refused
  // (0xBFFA4300) with nothing written.
  virtual void issueSubroutine(uint8_t channel, harrowtools::SubroutineId id, uint32_t type,
                               nKIVAPALS100::tStatus& status);
  // Waits until the channel's status bit reads clear; the caller's code when
  // it does not within the time-out, the release's code or -52025 when
  // `release` (not owned; null for none) ended the wait.
  virtual void waitForAcknowledge(uint8_t channel, uint32_t bit, uint32_t timeoutMicroseconds, int32_t timeoutCode,
                                  nKIVAPALS100::tStatus& status, kdut::RequestWaitRelease* release = nullptr);
  // Issues, then waits for the type's own status bit.
  virtual void executeSubroutine(uint8_t channel, harrowtools::SubroutineId id, uint32_t type,
                                 uint32_t timeoutMicroseconds, int32_t timeoutCode, nKIVAPALS100::tStatus& status,
                                 kdut::RequestWaitRelease* release = nullptr);
  // Starts the channel's sequencer at a word address (command type 3).
  virtual void issueAddress(uint8_t channel, uint32_t address, nKIVAPALS100::tStatus& status);
  // Whether bit (bit mod 32) of the channel's interrupt status is set, read
  // from the hardware; after a failed read, the register's last shadow.
  virtual bool isInterruptActive(uint8_t channel, uint32_t bit, nKIVAPALS100::tStatus& status);
  // Points the vector of every type the driver uses at one word address,
  // lowest type first; no channel is touched. For a table that was
  // withdrawn: no vector may keep an address of it, the board runs the
  // error responses by itself. Each type is tried whatever the ones before
  // it met; the first failure is the one reported. Answers the types
  // loaded, bit t for type t.
  uint32_t loadEveryVector(uint32_t address, nKIVAPALS100::tStatus& status);
  // The same for the types of a set (bit t for type t) alone.
  uint32_t loadVectors(uint32_t types, uint32_t address, nKIVAPALS100::tStatus& status);
  // The word address the driver last loaded the type's vector with: false
  // while it loaded none (or the mutex could not be had). A by-name write
  // of the interrupt configuration is not seen here.
  bool loadedVector(uint32_t type, uint32_t& address);

 private:
  bool checkChannel(uint8_t channel, nKIVAPALS100::tStatus& status) const;
  void programInterrupt(uint32_t type, uint32_t address, nKIVAPALS100::tStatus& status);
  void generateInterrupt(uint8_t channel, uint32_t address, uint32_t type, nKIVAPALS100::tStatus& status);

  SubroutineRegistrar& registrar_;
  vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso_;
  vorlan_regmaps::tTheQuillIsoChannelRegMap* channels_[kChannelCount];
  uint32_t pciSubsystemID_;
  nKIVAPAL000::tMutex mutex_;
  // Under the mutex: each vector's last load that went through, bit t of
  // loaded_ for type t.
  uint32_t vectors_[kLastTypeUsed + 1];
  uint32_t loaded_;
};

}  // namespace vorlan_driver
