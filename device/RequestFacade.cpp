/*
 * Guards each request and then forwards it to the controllers behind `isolated_`, `coolingMode_`
 * or `wisp_`. Mask requests pass haveChannels, mostly by way of forEachChannel, while
 * single-channel ones go through haveChannel or haveAlarm, which end in haveChannels too; that
 * shared step is what proves `isolated_` non-null before it is dereferenced. Results of failure
 * travel in the tStatus: a call entered with a fatal status does nothing, and the returned 0 or
 * false alone does not tell a refusal from a real answer.
 */
#include "device/RequestFacade.h"

#include "controllers/channel/channelMasks.h"
#include "platform/quarks/arrayIndexNospec.h"

namespace vorlan_driver {

using nKIVAPAL000::arrayIndexNospec;
using nKIVAPALS100::tStatus;

// An empty mask passes, so calling this with 0 tests just the status and `isolated_`. A status
// that is already fatal is left as it is, which keeps the first error.
bool RequestFacade::haveChannels(uint64_t channelMask, tStatus& status) const {
  if (status.isFatal()) return false;
  if (isolated_ == nullptr) {
    vorlanSetCode(status, kMissingObject);
    return false;
  }
  // One bit at or above kChannelCount refuses the whole mask; without this, forEachChannel would
  // silently skip that bit.
  if ((channelMask & ~kAllChannels) != 0) {
    vorlanSetCode(status, kBadChannel);
    return false;
  }
  return true;
}

bool RequestFacade::haveChannel(uint32_t channel, tStatus& status) const {
  if (status.isFatal()) return false;
  if (channel >= kChannelCount) {
    vorlanSetCode(status, kBadChannel);
    return false;
  }
  return haveChannels(0, status);
}

// The type is tested before the channel, so a request with both wrong reports kValueOutOfRange,
// not kBadChannel.
bool RequestFacade::haveAlarm(uint32_t channel, uint32_t alarmType, tStatus& status) const {
  if (status.isFatal()) return false;
  if (alarmType != kAlarmType) {
    vorlanSetCode(status, kValueOutOfRange);
    return false;
  }
  return haveChannel(channel, status);
}

// Visits the mask's channels in rising order and stops once the status turns fatal. Nothing is
// rolled back: channels visited before the failure keep their change. The operation gets a loop
// counter below kChannelCount, so the lambdas index the tables with it directly.
template <typename Operation>
void RequestFacade::forEachChannel(uint64_t channelMask, tStatus& status, Operation operation) {
  if (!haveChannels(channelMask, status)) return;
  for (uint32_t c = 0; c < kChannelCount && status.isNotFatal(); ++c) {
    if ((channelMask >> c & 1) != 0) operation(c);
  }
}

void RequestFacade::generateBusEvent(uint16_t code, tStatus& status) {
  if (!haveChannels(0, status)) return;
  isolated_->busEvents.generateBusEvent(code, status);
}

void RequestFacade::mapBusEventToAbstractedEvent(uint64_t channelMask, uint16_t code, uint32_t index,
                                                 tStatus& status) {
  if (status.isFatal()) return;
  if (index >= AbstractedEventController::kAbstractedEventCount) {
    vorlanSetCode(status, kValueOutOfRange);
    return;
  }
  // The comparison above can be speculated past by the processor; the clamp keeps the index inside
  // the range even then.
  const uint32_t checked = arrayIndexNospec(index, AbstractedEventController::kAbstractedEventCount);
  forEachChannel(channelMask, status, [&](uint32_t c) {
    isolated_->abstractedEventTable[c]->mapBusEventToAbstractedEvent(code, checked, status);
  });
}

bool RequestFacade::checkEventLatch(uint64_t channelMask, uint32_t kind, tStatus& status) {
  bool latched = true;
  forEachChannel(channelMask, status, [&](uint32_t c) {
    // The walk has no early exit of its own, so the flag turns the remaining visits into no-ops
    // after the first unlatched channel.
    if (latched) latched = isolated_->eventLatchTable[c]->isEventLatched(kind, status);
  });
  // `latched` starts true and stays so when the mask is refused, hence the status test.
  return status.isNotFatal() && latched;
}

void RequestFacade::clearEventLatch(uint64_t channelMask, uint32_t kind, tStatus& status) {
  forEachChannel(channelMask, status,
                 [&](uint32_t c) { isolated_->eventLatchTable[c]->clearEventLatch(kind, status); });
}

void RequestFacade::clearAllEventLatches(uint64_t channelMask, tStatus& status) {
  forEachChannel(channelMask, status, [&](uint32_t c) { isolated_->eventLatchTable[c]->clearAllEventLatches(status); });
}

uint32_t RequestFacade::overrideTrigger(uint64_t channelMask, uint32_t triggerId, tStatus& status) {
  if (!haveChannels(channelMask, status)) return 0;
  uint32_t event = 0;
  switch (triggerId) {
    case kMeasureTrigger:
      // The measure trigger takes the whole mask in a single call and returns before the
      // one-channel test below, so an empty mask or one of several channels is accepted here.
      return isolated_->triggerOverride.overrideTrigger(channelMask, status) ? 1 : 0;
    case kAbstractedEvent1Trigger:
      event = 1;
      break;
    case kAbstractedEvent2Trigger:
      event = 2;
      break;
    case kAbstractedEvent3Trigger:
      event = 3;
      break;
    default:
      vorlanSetCode(status, kValueOutOfRange);
      return 0;
  }
  // One channel, and only one, chooses its event.
  if (channelMask == 0 || (channelMask & (channelMask - 1)) != 0) {
    vorlanSetCode(status, kBadChannel);
    return 0;
  }
  // Mask 0x8 shifts through 4 and 2 to reach 1 at channel 3. A zero mask would never reach 1, so
  // the test above must come first.
  uint32_t channel = 0;
  while ((channelMask >> channel) != 1) ++channel;
  return isolated_->sequenceEngineTable[arrayIndexNospec(channel, kChannelCount)]->selectAbstractedEvent(event, status)
             ? 1
             : 0;
}

bool RequestFacade::queryInCompliance(uint32_t channel, tStatus& status) {
  if (!haveChannel(channel, status)) return false;
  return isolated_->isoChannelTable[arrayIndexNospec(channel, kChannelCount)]->isInCompliance(status);
}

bool RequestFacade::getAlarmRaised(uint32_t channel, uint32_t alarmType, tStatus& status) {
  if (!haveAlarm(channel, alarmType, status)) return false;
  return isolated_->alarmTable[arrayIndexNospec(channel, kChannelCount)]->getAlarmRaised(status);
}

void RequestFacade::clearAlarm(uint32_t channel, uint32_t alarmType, tStatus& status) {
  if (haveAlarm(channel, alarmType, status)) {
    isolated_->alarmTable[arrayIndexNospec(channel, kChannelCount)]->clearAlarm(status);
  }
}

void RequestFacade::maskAlarm(uint32_t channel, uint32_t alarmType, tStatus& status) {
  if (haveAlarm(channel, alarmType, status)) {
    isolated_->alarmTable[arrayIndexNospec(channel, kChannelCount)]->maskAlarm(status);
  }
}

void RequestFacade::unmaskAlarm(uint32_t channel, uint32_t alarmType, tStatus& status) {
  if (haveAlarm(channel, alarmType, status)) {
    isolated_->alarmTable[arrayIndexNospec(channel, kChannelCount)]->unmaskAlarm(status);
  }
}

// A refusal gives 0xFFFFFFFF here, where the cooling mode getters give 0.
uint32_t RequestFacade::getFirmwareRevision(tStatus& status) {
  if (status.isFatal()) return kNoFirmwareRevision;
  if (wisp_ == nullptr) {
    vorlanSetCode(status, kMissingObject);
    return kNoFirmwareRevision;
  }
  return wisp_->getVersion(status);
}

void RequestFacade::setCoolingMode(uint32_t mode, uint32_t source, tStatus& status) {
  if (status.isFatal()) return;
  if (coolingMode_ == nullptr) {
    vorlanSetCode(status, kMissingObject);
    return;
  }
  coolingMode_->setCoolingMode(mode, source, status);
}

uint32_t RequestFacade::getCoolingMode(tStatus& status) {
  if (status.isFatal()) return 0;
  if (coolingMode_ == nullptr) {
    vorlanSetCode(status, kMissingObject);
    return 0;
  }
  return coolingMode_->getCoolingMode(status);
}

uint32_t RequestFacade::getRequestedCoolingMode(tStatus& status) {
  if (status.isFatal()) return 0;
  if (coolingMode_ == nullptr) {
    vorlanSetCode(status, kMissingObject);
    return 0;
  }
  // This getter takes no status, so the caller's status comes back as it went in.
  return coolingMode_->getRequestedCoolingMode();
}

void RequestFacade::gangChannels(uint64_t channelMask, tStatus& status) {
  if (!haveChannels(channelMask, status)) return;
  // Clearing the lowest set bit leaves zero for a single channel and also for an empty mask, so
  // both are refused and getHighestChannelNumber is not asked about an empty mask.
  if ((channelMask & (channelMask - 1)) == 0) {
    vorlanSetCode(status, kBadChannel);
    return;
  }
  // ANDing with the two's complement keeps the lowest set bit. For mask 0b10110, `lowest` is
  // 0b00010 and `highest` 0b10000: channel 1 is configured with (false, true), channel 2 with
  // (true, true) and channel 4 with (true, false).
  const uint64_t lowest = channelMask & (~channelMask + 1);
  const uint64_t highest = uint64_t{1} << getHighestChannelNumber(channelMask);
  forEachChannel(channelMask, status, [&](uint32_t c) {
    const uint64_t bit = uint64_t{1} << c;
    isolated_->isoChannelTable[c]->configureGanging(bit != lowest, bit != highest, status);
  });
}

// Unlike ganging, this accepts one channel or none. Both links are dropped for the mask's channels
// only; a former neighbour left out of the mask is not reconfigured.
void RequestFacade::ungangChannels(uint64_t channelMask, tStatus& status) {
  forEachChannel(channelMask, status,
                 [&](uint32_t c) { isolated_->isoChannelTable[c]->configureGanging(false, false, status); });
}

void RequestFacade::resetChannelErrorFlags(uint64_t channelMask, tStatus& status) {
  // The status is tested between channels, not between the two strobes, so the second is called
  // even if the first fails.
  forEachChannel(channelMask, status, [&](uint32_t c) {
    isolated_->isoChannelTable[c]->strobeErrorResetBit26(status);
    isolated_->isoChannelTable[c]->strobeErrorResetBit27(status);
  });
}

bool RequestFacade::isIsoInterruptActive(uint32_t channel, uint32_t bit, tStatus& status) {
  if (!haveChannel(channel, status)) return false;
  // kAllChannels shifts a 64-bit one by kChannelCount, so the count is below 64 and the cast to
  // uint8_t loses nothing.
  return isolated_->interruptGenerator.isInterruptActive(static_cast<uint8_t>(arrayIndexNospec(channel, kChannelCount)),
                                                       bit, status);
}

}  // namespace vorlan_driver
