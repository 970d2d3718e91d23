/*
 * Loads offset tables into the ADC registers and runs the offset accumulation on the isolated
 * FPGA. Each public operation takes the controller's mutex first and returns if the guard does not
 * hold; counts and selectors are checked before a register is touched. Inside that, each table
 * entry is its own step under the register's map lock, so the mutex covers the whole operation and
 * the map lock a single entry.
 */
#include "controllers/channel/ChargeBalanceOffsetController.h"

#include "controllers/ControllerGuard.h"
#include "framework/armki/tMapStep.h"
#include "platform/quarks/arrayIndexNospec.h"

namespace vorlan_driver {

namespace {

// The accumulation register each selector reads: 0 and 1 are crossed.
constexpr uint32_t kResultRegister[ChargeBalanceOffsetController::kAccumulatorCount] = {1, 0, 2, 3, 4};
constexpr uint32_t kOffsetMask = 0x0FFFFFFFu;

// Answers true when the count is refused, so callers return on it. 16 passes and 17 does not:
// entry 16 would wrap to index 0 in the four-bit field and overwrite the first entry.
bool refuseCount(uint64_t count, nKIVAPALS100::tStatus& status) {
  if (count <= ChargeBalanceOffsetController::kMaximumEntries) return false;
  vorlanSetCode(status, ChargeBalanceOffsetController::kValueOutOfRange);
  return true;
}

}  // namespace

template <typename OffsetReg>
void ChargeBalanceOffsetController::loadTable(OffsetReg& reg, const uint32_t* table, uint64_t count,
                                              nKIVAPALS100::tStatus& status) {
  // Index and offset leave in one flush per entry. An error ends the load with the earlier entries
  // already written, and there is no rollback.
  for (uint64_t i = 0; i < count && status.isNotFatal(); ++i) {
    arm::tMapStep step(reg.getLock(), status);
    if (!step.holds()) return;
    reg.setModQData(static_cast<uint8_t>(i & 0xF)).setChargeBalanceOffset(table[i] & kOffsetMask).flush(status, true);
  }
}

void ChargeBalanceOffsetController::configureChannelOffsets(uint8_t channel, const uint32_t* first,
                                                            const uint32_t* second, const uint32_t* third,
                                                            const uint32_t* fourth, uint64_t count,
                                                            nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds() || refuseCount(count, status)) return;
  if (channel >= channelCount_) {
    vorlanSetCode(status, kValueOutOfRange);
    return;
  }
  // The test above decides the refusal; arrayIndexNospec also bounds the index while the processor
  // runs ahead of that test.
  auto& offsets = channels_[nKIVAPAL000::arrayIndexNospec(channel, channelCount_)]->ChargeBalanceOffsetRegType;
  // All four loads share one status, so once one table fails, the loops of the later ones do not
  // start.
  loadTable(offsets[1], first, count, status);
  loadTable(offsets[0], second, count, status);
  loadTable(offsets[2], third, count, status);
  loadTable(offsets[3], fourth, count, status);
}

void ChargeBalanceOffsetController::configureSharedLoSenseOffsets(uint16_t adc, const uint32_t* table, uint64_t count,
                                                                  nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds() || refuseCount(count, status)) return;
  // Only the low two bits of adc choose the register: 5 selects register 1 and is not refused.
  loadTable(iso_.ChargeBalanceOffsetRegType[adc & 3], table, count, status);
}

void ChargeBalanceOffsetController::startAccumulation(uint32_t channel, nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds()) return;
  arm::tMapStep step(iso_.CboAccumulatorControlReg.getLock(), status);
  if (!step.holds()) return;
  iso_.CboAccumulatorControlReg.setChannel(static_cast<uint8_t>(channel & 0x1F)).setStartStb(true).flush(status, true);
}

void ChargeBalanceOffsetController::fetchAccumulation(uint32_t selector, int32_t* sums, uint32_t* counts,
                                                      uint64_t count, nKIVAPALS100::tStatus& status) {
  ControllerGuard guard(mutex_, status);
  if (!guard.holds() || refuseCount(count, status)) return;
  if (selector >= kAccumulatorCount) {
    vorlanSetCode(status, kValueOutOfRange);
    return;
  }
  // Selector 0 reads register 1 and selector 1 reads register 0; 2 to 4 read the register of their
  // own number.
  auto& result = iso_.CboAccumulationReg[kResultRegister[nKIVAPAL000::arrayIndexNospec(selector, kAccumulatorCount)]];
  for (uint64_t i = 0; i < count; ++i) {
    // The entry chosen, the scratch writes that let it settle and the
    // result read back and taken are one step of the map.
    arm::tMapStep step(result.getLock(), status);
    // A failed step skips the hardware but not the loop, so both result arrays are filled up to
    // count whatever the status says. The caller has to look at the status before using them.
    if (step.holds()) {
      iso_.CboAccumulatorControlReg.setEntry(static_cast<uint8_t>(i & 0xF)).flush(status, true);
      for (uint32_t w = 0; w < kScratchWrites; ++w) iso_.IsoScratchReg.writeRegister(0, status, true);
      result.refresh(status);
    }
    // A word of 0x00FFFFFF gives sum -1, its low 22 bits being all ones, and count 3 from the top
    // ten bits.
    sums[i] = sumOf(result.getRegister());
    counts[i] = countOf(result.getRegister());
  }
}

}  // namespace vorlan_driver
