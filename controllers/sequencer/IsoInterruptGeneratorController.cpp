/*
 * Starts a sequencer run in two writes: the start address goes into the board's vector for a
 * command type, then the type goes into one channel's generate register. The issue methods for a
 * channel take the mutex and go through generateInterrupt to programInterrupt, while the
 * board-only methods call programInterrupt directly. The lock order is the mutex first, then the
 * isolated map's lock. programInterrupt also records each load in vectors_ and loaded_, which
 * loadedVector reads under the same mutex.
 */
#include "controllers/sequencer/IsoInterruptGeneratorController.h"

#include "controllers/ControllerGuard.h"
#include "framework/armki/tMapStep.h"
#include "framework/atut/Poller.h"
#include "platform/quarks/arrayIndexNospec.h"
#include "platform/time/tTimeWasterSleep.h"
#include "platform/time/tTimebaseEfficient.h"
#include "platform/time/tTimeout.h"

namespace vorlan_driver {

namespace {

using tAcknowledgeTimeout = nKIVAPAL000::tTimeout<nKIVAPAL000::tTimeWasterSleep, nKIVAPAL000::tTimebaseEfficient>;
using tChannelMap = vorlan_regmaps::tTheQuillIsoChannelRegMap;

}  // namespace

IsoInterruptGeneratorController::IsoInterruptGeneratorController(SubroutineRegistrar& registrar,
                                                                 vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso,
                                                                 tChannelMap* const* channels, uint32_t pciSubsystemID,
                                                                 nKIVAPALS100::tStatus& status)
    : registrar_(registrar), iso_(iso), channels_(), pciSubsystemID_(pciSubsystemID), mutex_(status), vectors_(),
      loaded_(0) {
  // The pointers are copied, so the caller's array may go after construction, though the maps
  // themselves must stay.
  for (uint32_t c = 0; c < kChannelCount; ++c) channels_[c] = channels[c];
  (void)pciSubsystemID_;
}

bool IsoInterruptGeneratorController::checkChannel(uint8_t channel, nKIVAPALS100::tStatus& status) const {
  if (status.isFatal()) return false;
  // The range test comes first, so the null test looks only at slots 0 to 23. arrayIndexNospec
  // keeps the index in bounds even when the processor runs ahead of the branch speculatively.
  // Methods that passed this check dereference the channel's map without testing it again.
  if (channel >= kChannelCount || channels_[nKIVAPAL000::arrayIndexNospec(channel, kChannelCount)] == nullptr) {
    vorlanSetCode(status, kValueOutOfRange);
    return false;
  }
  return true;
}

// The caller must hold mutex_, which guards vectors_ and loaded_. When generateInterrupt calls
// this, its own step already holds the map's lock, so the step taken here nests inside it.
void IsoInterruptGeneratorController::programInterrupt(uint32_t type, uint32_t address,
                                                       nKIVAPALS100::tStatus& status) {
  // The configuration reads back other than it was written: a read between
  // setting the type and writing the strobe would send whatever came back.
  arm::tMapStep step(iso_.IsoInterruptConfig.getLock(), status);
  if (!step.holds()) return;
  iso_.IsoInterruptAddress.writeRegister(address, status, true);
  // The strobe comes after the address write, so the address is in place when the generator takes
  // the command. Type 2, for example, goes out with flags 4.
  iso_.IsoInterruptConfig.setCommandType(static_cast<uint8_t>(type & 7))
      .setCommandCode(typeFlags(type))
      .writeIssueStb(true, status, true);
  // Recorded only when the writes went through, so a refused load leaves the earlier record
  // standing. The type test keeps the index inside vectors_; a load of type 3 sets loaded_ bit
  // 0x8.
  if (status.isNotFatal() && type <= kLastTypeUsed) {
    vectors_[type] = address;
    loaded_ |= 1u << type;
  }
}

void IsoInterruptGeneratorController::generateInterrupt(uint8_t channel, uint32_t address, uint32_t type,
                                                        nKIVAPALS100::tStatus& status) {
  // The channel's generate write runs whatever the board's vector for the
  // type holds then: a by-name command of the isolated map between the two
  // would start the channel elsewhere. So the vector and the generate write
  // are one step of the isolated map, whose lock stands before a channel
  // map's.
  arm::tMapStep step(iso_.IsoInterruptConfig.getLock(), status);
  if (!step.holds()) return;
  programInterrupt(type, address, status);
  // The caller's channel, checked by checkChannel, clamped where it indexes.
  tChannelMap& channelMap = *channels_[nKIVAPAL000::arrayIndexNospec(channel, kChannelCount)];
  channelMap.GenerateInterrupt.writeCommandType(static_cast<uint8_t>(type & 7), status, true);
}

void IsoInterruptGeneratorController::issueToBoard(uint32_t type, harrowtools::SubroutineId id,
                                                   nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  const uint32_t address = registrar_.getSubroutineAddress(id, status);
  if (status.isFatal()) return;
  programInterrupt(type, address, status);
}

uint32_t IsoInterruptGeneratorController::loadEveryVector(uint32_t address, nKIVAPALS100::tStatus& status) {
  // With kLastTypeUsed at 4 this is (1 << 5) - 1 = 0x1F, one bit for each type from 0 to 4.
  return loadVectors((1u << (kLastTypeUsed + 1)) - 1, address, status);
}

uint32_t IsoInterruptGeneratorController::loadVectors(uint32_t types, uint32_t address,
                                                      nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return 0;
  // Each type on a status of its own: a vector the link refuses still
  // leaves the later ones loaded.
  uint32_t loaded = 0;
  for (uint32_t type = 0; type <= kLastTypeUsed; ++type) {
    // Set bits above type 4 are not looked at. A set of 0x12 tries types 1 and 4, and answers 0x12
    // when both load or 0x10 when only type 4 does.
    if ((types >> type & 1u) == 0) continue;
    nKIVAPALS100::tStatus own;
    programInterrupt(type, address, own);
    if (own.isNotFatal()) loaded |= 1u << type;
    status.merge(own);
  }
  return loaded;
}

bool IsoInterruptGeneratorController::loadedVector(uint32_t type, uint32_t& address) {
  nKIVAPALS100::tStatus status;
  ControllerGuard guard(mutex_, status);
  // The type is compared before the shift, because shifting a 32-bit value by 32 or more is
  // undefined. On false the caller's address is left as it was.
  if (!guard.holds() || type > kLastTypeUsed || (loaded_ >> type & 1u) == 0) return false;
  address = vectors_[type];
  return true;
}

void IsoInterruptGeneratorController::issueSubroutine(uint8_t channel, harrowtools::SubroutineId id, uint32_t type,
                                                      nKIVAPALS100::tStatus& status) {
  // The check can run before the mutex is taken because channels_ does not change after
  // construction.
  if (!checkChannel(channel, status)) return;
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  const uint32_t address = registrar_.getSubroutineAddress(id, status);
  if (status.isFatal()) return;
  generateInterrupt(channel, address, type, status);
}

void IsoInterruptGeneratorController::issueAddress(uint8_t channel, uint32_t address, nKIVAPALS100::tStatus& status) {
  if (!checkChannel(channel, status)) return;
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  // The address is used as given, with no registrar lookup. In the local RAM layout, channel 2's
  // region starts at 0x8000 + 2 * 1365 = 0x8AAA.
  generateInterrupt(channel, address, kCommandRegionType, status);
}

void IsoInterruptGeneratorController::waitForAcknowledge(uint8_t channel, uint32_t bit, uint32_t timeoutMicroseconds,
                                                         int32_t timeoutCode, nKIVAPALS100::tStatus& status,
                                                         kdut::RequestWaitRelease* release) {
  if (!checkChannel(channel, status)) return;
  const atut::Poller<tAcknowledgeTimeout, uint32_t> poller(kPollInitialMicroseconds, kPollMaximumMicroseconds,
                                                           timeoutCode, nullptr, release);
  tChannelMap& channelMap = *channels_[nKIVAPAL000::arrayIndexNospec(channel, kChannelCount)];
  // Only the one bit counts: for bit 4 the mask is 0x10, and the wait ends when that bit reads 0,
  // whatever the others hold. Masking the bit with 31 keeps the shift defined.
  poller.poll(channelMap.InterruptStatusReg, &tChannelMap::tInterruptStatusReg::readRegister, 0u,
              1u << (bit & 31), timeoutMicroseconds, true, atut::Poller<tAcknowledgeTimeout, uint32_t>::kNoMaskBitSet,
              status);
}

void IsoInterruptGeneratorController::executeSubroutine(uint8_t channel, harrowtools::SubroutineId id, uint32_t type,
                                                        uint32_t timeoutMicroseconds, int32_t timeoutCode,
                                                        nKIVAPALS100::tStatus& status,
                                                        kdut::RequestWaitRelease* release) {
  issueSubroutine(channel, id, type, status);
  // This is called even when the issue failed; checkChannel then returns false on the fatal
  // status, so nothing is polled. The type is masked with 7 just as in the generate write, so the
  // bit waited for matches the type sent.
  waitForAcknowledge(channel, type & 7, timeoutMicroseconds, timeoutCode, status, release);
}

bool IsoInterruptGeneratorController::isInterruptActive(uint8_t channel, uint32_t bit, nKIVAPALS100::tStatus& status) {
  // False here can also mean a refused channel or a status that was already fatal, so the answer
  // counts only together with the status.
  if (!checkChannel(channel, status)) return false;
  tChannelMap::tInterruptStatusReg& reg = channels_[nKIVAPAL000::arrayIndexNospec(channel, kChannelCount)]
                                                ->InterruptStatusReg;
  reg.refresh(status);
  // The bit number wraps at 32: bit 36 tests bit 4, with mask 0x10.
  const uint32_t mask = 1u << (bit % 32);
  return (reg.getRegister() & mask) == mask;
}

}  // namespace vorlan_driver
