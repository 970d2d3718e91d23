/*
 * Drives one channel's front end by staging register values with forced writes and then strobing
 * the commit bit in DataTransferReg. Each staging action first takes a map step on that register's
 * lock and returns with nothing written if the step does not hold. The write helpers do nothing
 * once the status is fatal, so a failed stage also holds back the commit behind it. Two actions
 * differ: table entries wait for the commit made with entry 0, and the control mode is written
 * after its commit.
 */
#include "controllers/channel/IsoChannelController.h"

#include "framework/armki/tMapStep.h"

namespace vorlan_driver {

namespace {

// The switch fields each pattern sets, as the channel's two switch-state
// registers take them: the mask of the fields set, then their codes.
struct SwitchPattern {
  uint32_t mask;
  uint32_t codes;
};
constexpr SwitchPattern kResetState1 = {0xFFFF, 0xAAA9};
constexpr SwitchPattern kResetState2 = {0x3FFF, 0x2AAA};
constexpr SwitchPattern kCalibrationBusState1 = {0xFFFF, 0x0006};
constexpr SwitchPattern kCalibrationBusState2 = {0x3FFF, 0x2440};
constexpr SwitchPattern kNormalState1 = {0xFFFF, 0x0008};
constexpr SwitchPattern kNormalState2 = {0x3FFF, 0x0A80};
// Ganging leaves the neighbour fields (bits 10-11 lower, 8-9 upper) to the
// call: code 1 linked, 2 not.
constexpr SwitchPattern kGangState2 = {0x3FFF, 0x2040};
constexpr uint32_t kLinked = 1;
constexpr uint32_t kNotLinked = 2;
constexpr uint32_t kLowerNeighbourShift = 10;
constexpr uint32_t kUpperNeighbourShift = 8;
constexpr uint32_t kCommitBit = 1u << 0;
constexpr uint32_t kInComplianceBit = 1u << 6;
constexpr uint32_t kErrorResetBit26 = 1u << 26;
constexpr uint32_t kErrorResetBit27 = 1u << 27;
constexpr uint32_t kTableEntryMask = 0x7;
constexpr uint32_t kTableLoadStrobe = 1u << 4;
constexpr uint32_t kGainMask = 0xFFFFF;
constexpr uint32_t kOffsetMask = 0xFFFFFF;
constexpr uint32_t kDacLimitMask = 0x3FFF;
constexpr uint32_t kOpenLoopDacMask = 0xFFF;
constexpr uint32_t kRangeMask = 0x7;
constexpr uint32_t kControlModeMask = 0x7;

// Sets the masked bits of the shadow and sends the whole register, changed
// or not. Nothing is staged once the status holds an error.
template <typename Reg>
void forceBits(Reg& reg, uint32_t mask, uint32_t value, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // Value bits outside the field are dropped, not spilled into neighbouring fields: a range code
  // of 9 under mask 0x7 is sent as 1.
  reg.updateRegister(mask, value & mask, status, true);
}

template <typename Reg>
void forcePattern(Reg& reg, SwitchPattern pattern, nKIVAPALS100::tStatus& status) {
  forceBits(reg, pattern.mask, pattern.codes, status);
}

// Sets strobe bits and writes them; the map's keep mask drops them again.
template <typename Reg>
void strobe(Reg& reg, uint32_t bits, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // With mask 0 no bit is cleared first; the strobe bits are only added to what the shadow holds.
  reg.updateRegister(0, bits, status);
}

}  // namespace

// An action's staged registers and the commit that hands them to the
// channel (or, for a table entry, the entry's load and its values) are one
// step of the channel's map: a by-name commit, or a by-name write of a
// staged register, lands before or after the action, never inside it.

void IsoChannelController::commit(nKIVAPALS100::tStatus& status) { strobe(map_.DataTransferReg, kCommitBit, status); }

// Both switch registers and the range are staged under one commit, so they take effect together.
// The pattern 0x2AAA holds code 2 in both neighbour fields, so a reset also undoes any ganging.
void IsoChannelController::resetChannel(uint8_t currentRangeCode, nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  forcePattern(map_.ChState1Reg, kResetState1, status);
  forcePattern(map_.ChState2Reg, kResetState2, status);
  forceBits(map_.ApparentIRangeReg, kRangeMask, currentRangeCode, status);
  commit(status);
}

void IsoChannelController::connectToCalibrationBus(nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  forcePattern(map_.ChState1Reg, kCalibrationBusState1, status);
  forcePattern(map_.ChState2Reg, kCalibrationBusState2, status);
  commit(status);
}

// This does not restore the switches as they were before connecting. It sets a fixed pattern whose
// neighbour fields are both 2 (not linked), so a ganged channel has to be ganged again afterwards.
void IsoChannelController::disconnectFromCalibrationBus(nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  forcePattern(map_.ChState2Reg, kNormalState2, status);
  forcePattern(map_.ChState1Reg, kNormalState1, status);
  commit(status);
}

void IsoChannelController::configureGanging(bool lowerNeighbourLinked, bool upperNeighbourLinked,
                                            nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  // Shifts bind tighter than the or, so each code lands in its own field. With the lower neighbour
  // linked and the upper not, 0x2040 | 1 << 10 | 2 << 8 gives 0x2640. ChState1Reg is left as it
  // stands.
  const uint32_t codes = kGangState2.codes | (lowerNeighbourLinked ? kLinked : kNotLinked) << kLowerNeighbourShift |
                         (upperNeighbourLinked ? kLinked : kNotLinked) << kUpperNeighbourShift;
  forcePattern(map_.ChState2Reg, SwitchPattern{kGangState2.mask, codes}, status);
  commit(status);
}

// False also comes back when the status was fatal on entry and nothing was read, so the answer
// means something only together with the status.
bool IsoChannelController::isInCompliance(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return false;
  nKIVAPALS100::tStatus readStatus;
  map_.ChannelStatusReg.refresh(readStatus);
  status.merge(readStatus);
  return (map_.ChannelStatusReg.getRegister() & kInComplianceBit) != 0;
}

void IsoChannelController::readOcpCounterMax(uint16_t& first, uint16_t& second, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // Both maxima come from a single read and so belong to the same moment. A word of 0x00120034
  // gives first 18 and second 52.
  const uint32_t maxima = map_.OcpCounterMaxReg.readRegister(status);
  if (status.isFatal()) return;
  first = static_cast<uint16_t>(maxima >> 16);
  second = static_cast<uint16_t>(maxima);
}

// The error resets go through the strobe object, which other controllers of the same channel are
// given too, and need no commit here.
void IsoChannelController::strobeErrorResetBit26(nKIVAPALS100::tStatus& status) {
  misc_.strobe(kErrorResetBit26, status);
}

void IsoChannelController::strobeErrorResetBit27(nKIVAPALS100::tStatus& status) {
  misc_.strobe(kErrorResetBit27, status);
}

void IsoChannelController::configureControlMode(bool flexLoopEnabled, uint16_t openLoopDacValue,
                                                nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  forceBits(map_.OpenLoopDacReg, kOpenLoopDacMask, openLoopDacValue, status);
  commit(status);
  // Written after the commit, so the new open-loop DAC value has been handed over before the loop
  // mode changes. The other order would switch modes with the previous DAC value still in place.
  // An earlier error keeps this write back as well.
  forceBits(map_.ControlModeReg, kControlModeMask, flexLoopEnabled ? 1u : 0u, status);
}

void IsoChannelController::loadCalibrationTableEntry(uint32_t entry, uint32_t gainA, uint32_t gainB, uint32_t offset,
                                                     nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  // Entry number and load strobe go out in one write, ahead of the values, and the enclosing step
  // keeps other users of the map from coming between. Only three bits of entry are used, so 9
  // would address entry 1.
  forceBits(map_.TableConfigReg, kTableEntryMask | kTableLoadStrobe, (entry & kTableEntryMask) | kTableLoadStrobe,
            status);
  forceBits(map_.CalGainRegType[2], kGainMask, gainA, status);
  forceBits(map_.CalGainRegType[3], kGainMask, gainB, status);
  forceBits(map_.CalOffsetRegType[2], kOffsetMask, offset, status);
}

void IsoChannelController::loadCalibrationTableEntryZero(uint32_t gainA, uint32_t gainB, uint32_t offset,
                                                         nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  // The callee takes a step on the same lock again, so that lock has to let its holder nest. The
  // outer step is still needed: it joins entry 0 and the commit, which would otherwise be two
  // separate steps.
  loadCalibrationTableEntry(0, gainA, gainB, offset, status);
  commit(status);
}

void IsoChannelController::configureCalibrationGainsAndOffsets(uint32_t gain1, uint32_t gain0, uint32_t offset1,
                                                               uint32_t offset0, nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  // Indexes 0 and 1 of the gain and offset registers are set directly here; the table load above
  // uses gains 2 and 3 and offset 2, so neither action disturbs the other's registers.
  forceBits(map_.CalGainRegType[1], kGainMask, gain1, status);
  forceBits(map_.CalGainRegType[0], kGainMask, gain0, status);
  forceBits(map_.CalOffsetRegType[1], kOffsetMask, offset1, status);
  forceBits(map_.CalOffsetRegType[0], kOffsetMask, offset0, status);
  commit(status);
}

void IsoChannelController::configureDacLimits(uint16_t minimum, uint16_t maximum, nKIVAPALS100::tStatus& status) {
  arm::tMapStep step(map_.DataTransferReg.getLock(), status);
  if (!step.holds()) return;
  // Both limits share one register and change in one write: the minimum in bits 0 to 13, the
  // maximum in bits 16 to 29. Minimum 0x100 with maximum 0x3000 gives 0x30000100.
  forceBits(map_.DacCalReg, kDacLimitMask | kDacLimitMask << 16,
            (minimum & kDacLimitMask) | (static_cast<uint32_t>(maximum) & kDacLimitMask) << 16, status);
  commit(status);
}

}  // namespace vorlan_driver
