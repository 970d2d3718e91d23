/*
 * Builds the isolated side's controllers, per channel and board-wide, and wires them to one
 * another by reference. Channel controllers are constructed in place inside channel arrays, and
 * pointer tables then give access to them by channel number. C++ initialises members in the order
 * the class declares them, whatever the order of the list here, so the strobes and the interrupt
 * generator have to be declared ahead of the controllers that receive them.
 */
#include "controllers/channel/IsolatedControllers.h"

namespace vorlan_driver {

namespace {

using nKIVAPAL000::kPlacement;

template <typename T>
void clearTable(T* (&table)[IsolatedControllers::kChannelCount]) {
  for (T*& entry : table) entry = nullptr;
}

// The table borrows addresses inside the array's own storage. They stay good because a
// ChannelArray cannot be copied, and they end with it.
template <typename T>
void fillTable(T* (&table)[IsolatedControllers::kChannelCount], ChannelArray<T>& controllers) {
  for (uint32_t i = 0; i < IsolatedControllers::kChannelCount; ++i) table[i] = &controllers[i];
}

}  // namespace

IsolatedControllers::IsolatedControllers(vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso, tChannelMap* const* channels,
                                         CpldInterfaceController::tCpldMap* const* cplds,
                                         vorlan_regmaps::tTheQuillNisoFpgaRegMap& niso,
                                         MeasureOverflowQueryInterface& overflow, ErrorCheckerInterface& nisoErrors,
                                         HardwareErrorRegisterCheckers& checkers, SubroutineRegistrar& registrar,
                                         uint32_t pciSubsystemID, nKIVAPALS100::tStatus& status,
                                         const kdut::RequestWaitRelease* requestWaits)
    : miscStrobes([&](void* where, uint32_t i) {
        // This table is filled while the strobes are being built, not in the constructor body like
        // the others, because the measure units, sequence engines and channel front ends read it
        // during initialisation.
        miscStrobeTable[i] = new (where, kPlacement) MiscControlStrobe(*channels[i]);
      }),
      interruptGenerator(registrar, iso, channels, pciSubsystemID, status),
      errorResponses(interruptGenerator, pciSubsystemID),
      measureUnits([&](void* where, uint32_t i) {
        // An error in the status does not stop the building loop: every channel still gets its
        // object, which the array's destructor relies on when it destroys all of them. Whoever
        // constructs this class checks the status afterwards.
        new (where, kPlacement) MeasureUnitController(static_cast<uint8_t>(i), *channels[i], *miscStrobeTable[i],
                                                      niso.NisoMeasureUnitConfigRegType[i], overflow,
                                                      checkers.channel(i), status);
      }),
      abstractedEvents([&](void* where, uint32_t i) { new (where, kPlacement) AbstractedEventController(*channels[i]); }),
      eventLatches(
          [&](void* where, uint32_t i) { new (where, kPlacement) EventsGeneratedLatchController(*channels[i]); }),
      sequenceEngines([&](void* where, uint32_t i) {
        new (where, kPlacement)
            SequenceEngineController(*channels[i], *miscStrobeTable[i], interruptGenerator, static_cast<uint8_t>(i), checkers.channel(i), status);
      }),
      isoChannels([&](void* where, uint32_t i) { new (where, kPlacement) IsoChannelController(*channels[i], *miscStrobeTable[i]); }),
      alarms([&](void* where, uint32_t i) {
        new (where, kPlacement) ChannelAlarmController(*channels[i], registrar, pciSubsystemID);
      }),
      cpldInterface(iso, cplds, kCpldCount),
      xadcLimits(iso),
      channelErrors(iso, nisoErrors, status),
      busEvents(iso, status),
      triggerOverride(iso, channels, miscStrobeTable, status),
      chargeBalanceOffsets(channels, iso, status),
      calibrationBus(iso.CalBusControlReg, status),
      sharedLoSense(iso, status),
      temperatureSensor(niso, iso, checkers.allChannels()),
      localRam(iso.SeqLocalCommandHighReg, iso.SeqLocalCommandLowReg, iso.SeqLocalRamWriteAddressReg,
               iso.SeqLocalRamReadAddressReg, kLocalRamWords, status, requestWaits),
      iso_(iso) {
  // A fresh map's shadow is 0 and clean, so an alarm response at address 0
  // would never reach the register: the first load must go out.
  iso.SeqMasterMacroAddress.markDirty();
  // By now all the arrays are built, so each address taken here points to a finished controller.
  fillTable(measureUnitTable, measureUnits);
  fillTable(abstractedEventTable, abstractedEvents);
  fillTable(eventLatchTable, eventLatches);
  fillTable(sequenceEngineTable, sequenceEngines);
  fillTable(isoChannelTable, isoChannels);
  fillTable(alarmTable, alarms);
}

IsolatedControllers::~IsolatedControllers() {
  // A destructor's body runs before its members are destroyed, so these three tables already read
  // null while the controllers behind them go away.
  clearTable(sequenceEngineTable);
  clearTable(abstractedEventTable);
  clearTable(measureUnitTable);
}

void IsolatedControllers::reloadAlarmMacro(nKIVAPALS100::tStatus& status) {
  // The macro is written through the FPGA-wide map passed in, not a channel's own, so channel 0's
  // alarm controller acts for the whole board.
  alarms[0].writeAlarmMacro(iso_, true, status);
}

void IsolatedControllers::loadAlarmMacro(uint32_t address, nKIVAPALS100::tStatus& status) {
  alarms[0].writeAlarmMacroAddress(iso_, address, status);
}

}  // namespace vorlan_driver
