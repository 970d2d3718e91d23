/*
 * Carries out requests on channels, their measure units and sequence engines, and the sequencer.
 * Most methods check that the session holds or has reserved the channels, fetch the isolated
 * controllers and then call a controller, the facade or the sequencer, with one status passed
 * through the steps. Arming or starting a unit also puts its cleanup operation in the composite,
 * and the matching reset takes it out again, so the two must stay paired. Queries return false
 * when they fail, so a caller has to read the status before trusting the answer.
 */
#include "requests/ChannelRequests.h"

#include "requests/requestSteps.h"

namespace vorlan_driver {
namespace requests {

using nKIVAPALS100::tStatus;

void ChannelRequests::armMeasureUnit(uint32_t channelIndex, tStatus& status) {
  const uint32_t channel = heldChannelAt(channelIndex, status);
  IsolatedControllers* controllers = isolated(status);
  kdut::CleanupOperationComposite* cleanups = composite(status);
  // Only the composite is tested, though controllers is used next: this relies on composite()
  // giving null whenever the steps before it failed.
  if (cleanups == nullptr) return;
  MeasureUnitController& unit = *controllers->measureUnitTable[channel];
  unit.arm(status);
  // Added only after arm succeeds, so a failed arm leaves no cleanup operation behind from this
  // call.
  if (status.isNotFatal()) cleanups->add(unit.getCleanupOperation(), status);
}

void ChannelRequests::resetMeasureUnit(uint32_t channelIndex, tStatus& status) {
  const uint32_t channel = heldChannelAt(channelIndex, status);
  IsolatedControllers* controllers = isolated(status);
  kdut::CleanupOperationComposite* cleanups = composite(status);
  if (cleanups == nullptr) return;
  MeasureUnitController& unit = *controllers->measureUnitTable[channel];
  // The reset goes through the composite, so that withdrawing the cleanup and resetting the unit
  // are handled as one operation. The lambda reports into the status it is handed, not the
  // request's own.
  cleanups->withdrawAndUndo(unit.getCleanupOperation(), status, [&](tStatus& undo) { unit.reset(undo); });
}

void ChannelRequests::startSequenceEngine(uint64_t channelMask, uint32_t commandCount, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  IsolatedControllers* controllers = isolated(status);
  kdut::CleanupOperationComposite* cleanups = composite(status);
  if (cleanups == nullptr) return;
  SequenceEngineController& engine = *controllers->sequenceEngineTable[channel];
  // The engine is started before its cleanup is registered; a failed start registers nothing.
  engine.start(commandCount, status);
  if (status.isNotFatal()) cleanups->add(engine.getCleanupOperation(), status);
}

void ChannelRequests::resetSequenceEngine(uint64_t channelMask, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  IsolatedControllers* controllers = isolated(status);
  kdut::CleanupOperationComposite* cleanups = composite(status);
  if (cleanups == nullptr) return;
  SequenceEngineController& engine = *controllers->sequenceEngineTable[channel];
  // Starting registers one operation, the engine's, but undoing it here has two parts: the engine
  // is reset first, then the channel's alarm response. Both belong inside the lambda so that they
  // share the undo's status.
  cleanups->withdrawAndUndo(engine.getCleanupOperation(), status, [&](tStatus& undo) {
    engine.reset(undo);
    controllers->alarmTable[channel]->resetAlarmResponse(undo);
  });
}

bool ChannelRequests::isSequenceEngineRunning(uint64_t channelMask, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  IsolatedControllers* controllers = isolated(status);
  if (controllers == nullptr) return false;
  const bool running = controllers->sequenceEngineTable[channel]->isRunning(status);
  // A failed read gives false even if the controller returned true, so false alone does not prove
  // that the engine has stopped.
  return status.isNotFatal() && running;
}

void ChannelRequests::downloadSubroutines(uint64_t imagePointer, uint32_t imageWordCount, uint64_t idsPointer,
                                          uint64_t addressesPointer, uint32_t idCount, tStatus& status) {
  // The lambda captures the arguments and status by reference, so it must run before this method
  // returns. The user pointers go on as plain 64-bit values together with the descriptor; nothing
  // is read through them here.
  withSequencer(status, [&](SequencerPreparation& sequencer) {
    sequencer.downloadSubroutines(&descriptor_, imagePointer, imageWordCount, idsPointer, addressesPointer, idCount,
                                  status);
  });
}

void ChannelRequests::getSubroutines(uint64_t idsPointer, uint64_t addressesPointer, uint32_t capacity,
                                     tStatus& status) {
  withSequencer(status, [&](SequencerPreparation& sequencer) {
    sequencer.getSubroutines(&descriptor_, idsPointer, addressesPointer, capacity, status);
  });
}

void ChannelRequests::executeSubroutine(uint64_t channelMask, uint32_t subroutineId, uint32_t acknowledgeTimeout,
                                        tStatus& status) {
  // No channel step and no reservation: an empty mask runs nothing, and a
  // channel off the board is refused before anything is issued. The
  // acknowledgement time-out is the caller's, up to 71 minutes: the wait
  // ends when the device suspends I/O, or the reset or removal behind the
  // suspension would wait for it.
  withSequencer(status, [&](SequencerPreparation& sequencer) {
    // requestWaits is what ties the wait to I/O suspension; without it a long time-out would hold
    // up a reset or removal. The 71 minutes match a 32-bit count of microseconds: 4,294,967,295 is
    // about 4,295 seconds.
    sequencer.executeSubroutine(channelMask, subroutineId, acknowledgeTimeout,
                                IsoInterruptGeneratorController::kSubroutineType, status, objects_.requestWaits);
  });
}

void ChannelRequests::configureErrorResponseSubroutines(uint32_t firstId, uint32_t secondId, tStatus& status) {
  // The responses are not set per channel, so the whole board must be reserved, not just one
  // channel.
  checkReserved(kAllChannelsMask, status);
  IsolatedControllers* controllers = isolated(status);
  kdut::CleanupOperationComposite* cleanups = composite(status);
  if (cleanups == nullptr) return;
  // The controller gets the composite itself, unlike arm and start, where this class adds the
  // operation. It is passed by reference, so the null test has to come first.
  controllers->errorResponses.configureResponses(*cleanups, firstId, secondId, status);
}

void ChannelRequests::resetErrorResponseSubroutines(tStatus& status) {
  checkReserved(kAllChannelsMask, status);
  IsolatedControllers* controllers = isolated(status);
  kdut::CleanupOperationComposite* cleanups = composite(status);
  if (cleanups == nullptr) return;
  controllers->errorResponses.resetResponses(*cleanups, status);
}

void ChannelRequests::putInLocalRamCommandFifoAndExecute(uint64_t channelMask, uint64_t wordsPointer,
                                                         uint32_t wordCount, tStatus& status) {
  // Done outside the lambda, so the channel check comes before the sequencer is asked for; its
  // failure travels in the status given to withSequencer. The narrowing cast below loses nothing
  // for channels 0 to 23.
  const uint32_t channel = heldChannel(channelMask, status);
  withSequencer(status, [&](SequencerPreparation& sequencer) {
    sequencer.putInLocalRamCommandFifoAndExecute(&descriptor_, static_cast<uint8_t>(channel), wordsPointer, wordCount,
                                                 status);
  });
}

bool ChannelRequests::isIsoInterruptActive(uint64_t channelMask, uint8_t bitNumber, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  // Called for its check alone, since the query itself goes through the facade.
  if (isolated(status) == nullptr) return false;
  // The mask keeps the bit number within 0 to 31 by wrapping, not refusing: 37 asks about bit 5.
  const bool active = facade().isIsoInterruptActive(channel, bitNumber & 31u, status);
  return status.isNotFatal() && active;
}

void ChannelRequests::resetChannel(uint64_t channelMask, uint8_t currentRange, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  IsolatedControllers* controllers = isolated(status);
  // No cleanup operation is added or withdrawn here, unlike the measure-unit and sequence-engine
  // resets.
  if (controllers != nullptr) controllers->isoChannelTable[channel]->resetChannel(currentRange, status);
}

void ChannelRequests::gangChannels(uint64_t channelMask, tStatus& status) {
  // Ganging concerns a set of channels, so the whole mask is checked and passed on; heldChannel
  // would reduce it to one index.
  checkHeld(channelMask, status);
  if (isolated(status) != nullptr) facade().gangChannels(channelMask, status);
}

void ChannelRequests::ungangChannels(uint64_t channelMask, tStatus& status) {
  checkHeld(channelMask, status);
  if (isolated(status) != nullptr) facade().ungangChannels(channelMask, status);
}

void ChannelRequests::configureFlexLoopEnabled(uint64_t channelMask, uint8_t controlMode, int16_t openLoopDacValue,
                                               tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  IsolatedControllers* controllers = isolated(status);
  if (controllers == nullptr) return;
  // Any nonzero mode counts as true, so 1 and 2 act alike. The cast keeps the DAC value's bit
  // pattern: -1 becomes 0xFFFF and -32768 becomes 0x8000.
  controllers->isoChannelTable[channel]->configureControlMode(controlMode != 0, static_cast<uint16_t>(openLoopDacValue),
                                                              status);
}

void ChannelRequests::configureDacLimits(uint64_t channelMask, int16_t minimum, int16_t maximum, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  IsolatedControllers* controllers = isolated(status);
  if (controllers == nullptr) return;
  // The limits stay two's complement in unsigned form: -100 goes on as 0xFF9C. Code that compares
  // them must treat them as signed again, or this minimum would rank above a maximum of 100.
  controllers->isoChannelTable[channel]->configureDacLimits(static_cast<uint16_t>(minimum),
                                                            static_cast<uint16_t>(maximum), status);
}

bool ChannelRequests::queryInCompliance(uint64_t channelMask, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  if (isolated(status) == nullptr) return false;
  const bool inCompliance = facade().queryInCompliance(channel, status);
  // False covers both a channel out of compliance and a failed query; the status tells them apart.
  return status.isNotFatal() && inCompliance;
}

void ChannelRequests::getOcpCounterMax(uint64_t channelMask, uint16_t* high, uint16_t* low, tStatus& status) {
  const uint32_t channel = heldChannel(channelMask, status);
  IsolatedControllers* controllers = isolated(status);
  if (controllers == nullptr) return;
  // Read into locals first, so that the caller's two values change together or, on a failure, not
  // at all. Both pointers must be valid, as they are written without a null test.
  uint16_t first = 0;
  uint16_t second = 0;
  controllers->isoChannelTable[channel]->readOcpCounterMax(first, second, status);
  if (status.isFatal()) return;
  *high = first;
  *low = second;
}

void ChannelRequests::configureCommonModeCurrentCancellation(uint8_t digipotValue, const tStatus& setupStatus,
                                                             tStatus& status) {
  if (status.isFatal()) return;
  // With no isolated FPGA object, an error from set-up is reported in preference to a general one.
  // If setupStatus holds nothing fatal, such as only a warning, the request still fails, with
  // kNotSupported.
  if (objects_.isoFpga == nullptr) {
    status.merge(setupStatus);
    if (status.isNotFatal()) vorlanSetCode(status, statusCodes::kNotSupported);
    return;
  }
  // Writes through the FPGA map's own member, with no channel or reservation check in this method.
  objects_.isoFpga->CmccDigiPotControl.writeDigiPot(digipotValue, status);
}

}  // namespace requests
}  // namespace vorlan_driver
