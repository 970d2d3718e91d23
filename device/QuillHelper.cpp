#include "device/QuillHelper.h"

#include "device/startup/DefaultEventRouting.h"

#include "device/QuillDevice.h"
#include "device/caps/CapsDefinitions.h"
#include "device/firmware/AutoFirmware.h"
#include "device/firmware/AutoFirmwareDownloader.h"
#include "device/startup/AnalogLimitsLoader.h"
#include "device/startup/DeviceSetup.h"
#include "device/startup/ExternalPllController.h"
#include "device/startup/IsolatedFpgaBringUp.h"
#include "dma/addressing/configureDMAAddressing.h"
#include "framework/armki/tMapStep.h"
#include "framework/frontEndAccessors/frontEndAccessorCodes.h"
#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/debug/kivsdbg.h"
#include "platform/driver/pciIdentity.h"

namespace vorlan_driver {

using nKIVAPALS100::tStatus;

namespace {
constexpr uint8_t kBar0 = 0;
constexpr uint32_t kUncached = 0;

// The caller's image replaces the built-in one only with both values given
// (AutoFirmware).
bool isCallersImage(uint64_t pointer, uint64_t size) { return pointer != 0 && size != 0; }

RecordParts::Part imagePartOf(FirmwareDownloadTarget target) {
  switch (target) {
    case kNonIsolatedFpga:
      return RecordParts::kNisoImage;
    case kIsolatedFpga:
      return RecordParts::kIsoImage;
    case kSatelliteCpld:
      return RecordParts::kCpldImage;
  }
  return RecordParts::kNisoImage;
}

// A copy of the caller's data that failed: the caller's memory or sizes,
// unless the kernel had no memory for it (the start-up's line then says
// so).
bool isCallersFault(const tStatus& status) { return status.getCode() != statusCodes::kOutOfMemory; }

// An access window of the non-isolated FPGA that failed an access across
// the link: the link's own failure, not the register's.
bool isWindowFailure(const tStatus& status) {
  return status.getCode() == voltarissharedsource::frontEndCodes::kWindowNotReady ||
         status.getCode() == voltarissharedsource::frontEndCodes::kNoReadResponse;
}

// A freshly built object is kept only when its construction succeeded.
template <typename T>
bool keepIfBuilt(T*& object, tStatus& status) {
  if (status.isNotFatal()) return true;
  delete object;
  object = nullptr;
  return false;
}

}  // namespace

// Start-up in level order. A level whose subsystem is not built yet names it
// here; the climb stops at the first such level.
const QuillHelper::LevelRow QuillHelper::kLevelTable[] = {
    {2, {&QuillHelper::createCoreObjects}, nullptr},
    {3, {&QuillHelper::checkBoardRevision, &QuillHelper::createWispController}, nullptr},
    {4, {&QuillHelper::downloadNonIsolatedFirmware}, nullptr},
    {5, {&QuillHelper::createNonIsolatedSide}, nullptr},
    {6, {&QuillHelper::configurePower, &QuillHelper::bringUpIsolatedFpga}, nullptr},
    {7, {&QuillHelper::createIsolatedSide}, nullptr},
    {8, {&QuillHelper::startDcBus}, nullptr},
    {9, {&QuillHelper::configureExternalPll, &QuillHelper::downloadCpldFirmware}, nullptr},
    {10, {&QuillHelper::enableCplds, &QuillHelper::checkIsolatedSignature}, nullptr},
    {11, {&QuillHelper::configureTemperatureSensor}, nullptr},
    {12, {&QuillHelper::strobeIsoCommConfig}, nullptr},
    {13, {&QuillHelper::installSubroutinePackage, &QuillHelper::writeChannelRegionEndWords}, nullptr},
    {14, {&QuillHelper::runChannelStartupSubroutines}, nullptr},
    {15, {&QuillHelper::assignSequencerDataRamAddresses}, nullptr},
    {16, {&QuillHelper::configureDefaultResponses}, nullptr},
    {17, {&QuillHelper::configureAnalogLimits}, nullptr},
    {18, {&QuillHelper::initializeDefaultRouting}, nullptr},
    {19, {&QuillHelper::createRouting}, nullptr},
    {20, {&QuillHelper::setUpDevice, &QuillHelper::finishStartup}, nullptr},
};

QuillHelper::QuillHelper(QuillDevice& device, const nKIVAPAL000::tEventDescriptor* descriptor,
                         const vorlan_driver_codegen::CustomResetParameters* parameters, CoolingModeWord* coolingMode,
                         kdut::SetupTracker<vorlan_shared::SetupLevel>& tracker)
    : device_(device),
      descriptor_(descriptor),
      parameters_(parameters != nullptr ? *parameters : vorlan_driver_codegen::CustomResetParameters()),
      coolingMode_(coolingMode),
      pciSubsystemId_(device.getDescription().subsystemID),
      boardRevision_(kUnreadBoardRevision),
      caps_(basalt_caps::findCaps(device.getDescription().subsystemID)),
      ownStatus_(),
      bar0_(nullptr),
      keltRegMaps_(nullptr),
      keltControllers_(nullptr),
      bridgeSignatureVerifier_(nullptr),
      registerDispatcher_(),
      deviceWindowDispatcher_(),
      storageMapDispatcher_(),
      flashWindow_(nullptr),
      storageMaps_(nullptr),
      storageMapChecksumChecker_(nullptr),
      storageMapVersionChecker_(nullptr),
      routing_(),
      nonIsolatedRegMaps_(nullptr),
      nonIsolatedSignatureVerifier_(nullptr),
      nonIsolatedControllers_(nullptr),
      errorRegisterCheckers_(nullptr),
      isolatedRegMaps_(nullptr),
      isolatedSignatureVerifier_(nullptr),
      isolatedControllers_(nullptr),
      deviceDma_(nullptr),
      requestWaitRelease_(ownStatus_),
      subroutineRegistrar_(ownStatus_),
      wispController_(nullptr),
      checkerComposite_(ownStatus_),
      cleanupComposite_(kdut::CleanupOperationComposite::kOwnerCapacity, ownStatus_),
      recordPartThatStopped_(nullptr),
      recordPartText_(),
      recordStopFoundInCallersData_(false),
      recordStopCode_(0) {
  device_.formatAddress(boardText_);
  tStatus& status = tracker.getSetupStatus();
  status.merge(ownStatus_);
  if (status.isFatal()) return;
  tracker.advanceTo(1);
  if (status.isFatal()) return;
  const nKIVAPAL000::tPCIDescription& description = device.getDescription();
  if (caps_ == nullptr ||
      !nKIVAPAL000::isSupportedIdentity(description.vendorID, description.deviceID, description.subsystemVendorID,
                                        description.subsystemID)) {
    vorlanSetCode(status, kUnsupportedSubsystem);
    descriptor_ = nullptr;
    return;
  }
  startup(tracker);
  // A record's part noted where a step judged it is the stop only when the
  // start-up ended on that very failure: one that a step forgave, or that
  // the closing steps followed with their own, is not.
  if (status.isNotFatal() || status.getCode() != recordStopCode_) recordPartThatStopped_ = nullptr;
  // The caller's user memory is not ours after this call.
  descriptor_ = nullptr;
}

void QuillHelper::noteRecordStop(uint32_t parts, bool foundInCallersData, tStatus& status) {
  if (status.isNotFatal() || parts == 0) return;
  // The same failure seen again further out (a copy's fault, then the step
  // around it) keeps its first, closer note.
  if (recordPartThatStopped_ != nullptr && recordStopCode_ == status.getCode()) return;
  RecordParts::describe(parts, recordPartText_);
  recordPartThatStopped_ = recordPartText_;
  recordStopFoundInCallersData_ = foundInCallersData;
  recordStopCode_ = status.getCode();
}

void QuillHelper::noteRecordInUse(uint32_t parts, tStatus& status) {
  if (status.getCode() == statusCodes::kOutOfMemory) return;
  noteRecordStop(callersOf(parts), false, status);
}

void QuillHelper::noteSequencerStop(bool sequencerRan, tStatus& status) {
  if (status.isNotFatal()) return;
  if (status.getCode() == SubroutineRegistrar::kUnknownSubroutine) {
    if (isCallersPackage()) noteRecordStop(RecordParts::kPackage, true, status);
  } else if (sequencerRan) {
    noteRecordInUse(RecordParts::kSequencer, status);
  }
}

uint32_t QuillHelper::callersOf(uint32_t parts) {
  uint32_t callers = 0;
  if (isCallersImage(parameters_.nisoFpgaImage, parameters_.nisoFpgaImageSize)) callers |= RecordParts::kNisoImage;
  if (isCallersImage(parameters_.isoFpgaImage, parameters_.isoFpgaImageSize)) callers |= RecordParts::kIsoImage;
  if (isCallersImage(parameters_.cpldImage, parameters_.cpldImageSize)) callers |= RecordParts::kCpldImage;
  if (parameters_.limits != 0) callers |= RecordParts::kLimits;
  if (subroutineRegistrar_.getTable() == SubroutineRegistrar::Table::kCallers) callers |= RecordParts::kPackage;
  return parts & callers;
}

QuillHelper::~QuillHelper() { teardown(); }

void QuillHelper::teardown() {
  // Teardown reports nothing: every status here is dropped.
  if (device_.isHardwarePresent() && ownStatus_.isNotFatal()) {
    tStatus dropped;
    cleanupComposite_.cleanup(dropped);
  }
  if (device_.isHardwarePresent()) {
    tStatus shutdown;
    runShutdownSubroutine(shutdown);
    reportShutdownNotRun(shutdown);
    // Only after an acknowledged shutdown: what the strobe waits for is
    // the isolated FPGA's, no subroutine of the package.
    tStatus strobe;
    if (shutdown.isNotFatal()) sequencerPreparation().strobeShutdown(strobe);
    reportShutdownStrobeNotTaken(strobe);
  }
  // The sessions' routing sessions went with their cleanups above.
  routing_.destroyRouting();
  destroyIsolatedSide();
  destroyNonIsolatedSide();
  delete wispController_;
  wispController_ = nullptr;
  destroyCoreObjects();
}

void QuillHelper::startup(kdut::SetupTracker<vorlan_shared::SetupLevel>& tracker) {
  tStatus& status = tracker.getSetupStatus();
  for (const LevelRow& row : kLevelTable) {
    for (tStep step : row.steps) {
      if (step != nullptr && status.isNotFatal()) (this->*step)(status);
    }
    if (row.missing != nullptr) stopAtUnbuiltStep(row, status);
    tracker.advanceTo(row.level);
  }
  closeStartup(tracker);
}

void QuillHelper::closeStartup(kdut::SetupTracker<vorlan_shared::SetupLevel>& tracker) {
  tStatus& status = tracker.getSetupStatus();
  const bool reachedFull = status.isNotFatal() && tracker.getTargetLevel() >= vorlan_shared::SetupLevel::kFull;
  if (!reachedFull && !tracker.hasReached(kClearErrorsAbove + 1)) return;
  // Start-up's own accesses may have tripped the error manager; what it
  // holds now is no fault of the board.
  if (nonIsolatedControllers_ != nullptr) {
    tStatus own;
    nonIsolatedControllers_->errors.clearErrors(own);
    status.merge(own);
  }
  if (tracker.hasReached(kEnableErrorCaptureAbove + 1) && isolatedControllers_ != nullptr) {
    tStatus own;
    isolatedControllers_->channelErrors.enableErrorCapture(own);
    status.merge(own);
  }
}

void QuillHelper::stopAtUnbuiltStep(const LevelRow& row, tStatus& status) {
  if (status.isFatal()) return;
  vorlanSetCode(status, kSubsystemNotBuilt);
  char board[nKIVAPAL000::tPCIDevice::kAddressTextSize];
  device_.formatAddress(board);
  if (!device_.getUnbuiltStepLine().admit(board)) return;
  const kivsdbg_Location location = {__FILE__, __LINE__, "\n"};
  kivsdbg_printLine(&location, "start-up stops before level %u: %s is not built", row.level, row.missing);
}

const char* QuillHelper::missingSubsystemOf(uint32_t level) {
  for (const LevelRow& row : kLevelTable) {
    if (row.level == level) return row.missing;
  }
  return nullptr;
}

uint32_t QuillHelper::highestBuiltLevel() {
  for (const LevelRow& row : kLevelTable) {
    if (row.missing != nullptr) return row.level - 1;
  }
  return vorlan_shared::SetupLevel::kFull;
}

void QuillHelper::checkBoardRevision(tStatus& status) {
  // The byte is read as the flash holds it: a record whose checksum or layout
  // version is off still climbs, and the storage-map checkers report it. An
  // erased record reads 0xFF, which the revision check refuses.
  boardRevision_ = kUnreadBoardRevision;
  if (status.isFatal()) return;
  const uint8_t revision = storageMaps_->getManufacturing().getOldestCompatibleBoardRevision(status);
  if (status.isFatal()) return;
  boardRevision_ = revision;
  checkManufacturingRevision(boardRevision_, status);
}

void QuillHelper::createWispController(tStatus& status) {
  if (status.isFatal()) return;
  wispController_ = kivNew(status) WispController(static_cast<uint8_t*>(bar0_), status);
  keepIfBuilt(wispController_, status);
}

void QuillHelper::downloadFirmware(uint64_t userPointer, uint64_t size, FirmwareDownloadTarget target,
                                   tStatus& status) {
  if (status.isFatal()) return;
  // The size, then the one copy of the caller's image, which is what the
  // loader sends: the caller's memory is not read again.
  AutoFirmware image(descriptor_, userPointer, size, target, status);
  if (isCallersImage(userPointer, size)) noteRecordStop(imagePartOf(target), isCallersFault(status), status);
  if (status.isFatal()) return;
  AutoFirmwareDownloader downloader(keltRegMaps_, isolatedRegMaps_);
  downloader.download(*image.get(), status);
}

void QuillHelper::downloadNonIsolatedFirmware(tStatus& status) {
  downloadFirmware(parameters_.nisoFpgaImage, parameters_.nisoFpgaImageSize, kNonIsolatedFpga, status);
  // The loader's verdict: a caller's image the FPGA does not take and a
  // loader that fails read alike.
  noteRecordInUse(RecordParts::kNisoImage, status);
}

void QuillHelper::createNonIsolatedSide(tStatus& status) {
  if (status.isFatal()) return;
  nonIsolatedRegMaps_ =
      kivNew(status) NonIsolatedRegMaps(reinterpret_cast<uint64_t>(bar0_), registerDispatcher_, status);
  if (!keepIfBuilt(nonIsolatedRegMaps_, status)) return;

  nonIsolatedSignatureVerifier_ =
      kivNew(status) tNonIsolatedSignatureVerifier(nonIsolatedRegMaps_->getFpgaMap().SignatureReg,
                                                   registerDispatcher_.findMutexOf(nonIsolatedRegMaps_->getFpgaMap()));
  addChecker(nonIsolatedSignatureVerifier_, status);
  if (status.isFatal()) return;
  // An FPGA that did not take its image answers nothing we could trust.
  nonIsolatedSignatureVerifier_->checkHardwareState(status);
  // The design the caller's image loaded, or the FPGA, is not this board's.
  noteRecordInUse(RecordParts::kNisoImage, status);
  configureDma(status);
  if (status.isFatal()) return;

  // The power monitor's shunt, unlike the driver's own support, goes by
  // the board's actual revision.
  const uint8_t revision = storageMaps_->getManufacturing().getBoardRevision(status);
  if (status.isFatal()) return;
  nonIsolatedControllers_ =
      kivNew(status) NonIsolatedControllers(*nonIsolatedRegMaps_, *coolingMode_, *caps_, revision, status);
  if (!keepIfBuilt(nonIsolatedControllers_, status)) return;

  errorRegisterCheckers_ = kivNew(status) HardwareErrorRegisterCheckers(nonIsolatedControllers_->errors);
  if (errorRegisterCheckers_ == nullptr) return;
  // Only the all-channel checker answers the hardware-state requests; the
  // others serve the isolated ports' accessors.
  checkerComposite_.add(&errorRegisterCheckers_->allChannels(), status);
  keepIfBuilt(errorRegisterCheckers_, status);
}

void QuillHelper::configureDma(tStatus& status) {
  if (status.isFatal()) return;
  configureDMAAddressing(keltRegMaps_->getCoreMap(), device_, status);
  // Bits 0-3 are strobes: the flush drops them from the shadow again.
  auto& companion = nonIsolatedRegMaps_->getFpgaMap().getDMACompanion().CompanionReg090;
  arm::tMapStep step(companion.getLock(), status);
  companion.setBit3(true).setBit1(true).flush(status);
}

void QuillHelper::configurePower(tStatus& status) {
  if (status.isFatal()) return;
  nonIsolatedControllers_->power.configure(coolingMode_->mode, status);
}

void QuillHelper::bringUpIsolatedFpga(tStatus& status) {
  if (status.isFatal()) return;
  IsolatedFpgaBringUp bringUp(nonIsolatedControllers_->power, nonIsolatedControllers_->isoComm);
  bool imageSent = false;
  bringUp.bringUpIsolatedFpga(
      [this, &imageSent](tStatus& s) {
        imageSent = true;
        downloadFirmware(parameters_.isoFpgaImage, parameters_.isoFpgaImageSize, kIsolatedFpga, s);
      },
      status);
  // The bring-up forgives the load's time-out: an image the FPGA did not
  // take shows as the run mode that never comes, as a broken loader's does.
  // A mode that never comes is the link's, whichever mode it was.
  uint32_t inUse = imageSent ? uint32_t{RecordParts::kIsoImage} : 0u;
  if (status.getCode() == nonIsolatedControllers_->isoComm.getLinkModeTimeoutCode()) inUse |= RecordParts::kLink;
  noteRecordInUse(inUse, status);
}

void QuillHelper::startDcBus(tStatus& status) {
  if (status.isFatal()) return;
  IsolatedFpgaBringUp(nonIsolatedControllers_->power, nonIsolatedControllers_->isoComm).startDcBus(status);
}

void QuillHelper::configureExternalPll(tStatus& status) {
  if (status.isFatal()) return;
  vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso = isolatedRegMaps_->getIsoFpgaMap();
  ExternalPllController(&iso.ExtPllShiftReg, &iso.IsoFpgaStatusReg).configure(status);
}

void QuillHelper::downloadCpldFirmware(tStatus& status) {
  downloadFirmware(parameters_.cpldImage, parameters_.cpldImageSize, kSatelliteCpld, status);
  // The loader is the isolated FPGA's CPLD interface.
  noteRecordInUse(RecordParts::kCplds, status);
}

void QuillHelper::enableCplds(tStatus& status) {
  if (status.isFatal()) return;
  isolatedControllers_->cpldInterface.enableCplds(status);
  // The CPLDs come up only on a whole good image, and on a sound interface.
  noteRecordInUse(RecordParts::kCplds, status);
}

void QuillHelper::checkIsolatedSignature(tStatus& status) {
  if (status.isFatal()) return;
  isolatedSignatureVerifier_->checkHardwareState(status);
  // The bridge forgives the isolated load's time-out: a caller's image the
  // FPGA did not take may show here only.
  noteRecordInUse(RecordParts::kIsolatedFpga, status);
}

void QuillHelper::createIsolatedSide(tStatus& status) {
  if (status.isFatal()) return;
  isolatedRegMaps_ = kivNew(status)
      IsolatedRegMaps(nonIsolatedRegMaps_->getFpgaMap(), registerDispatcher_, *errorRegisterCheckers_, status);
  if (!keepIfBuilt(isolatedRegMaps_, status)) return;
  // Checked only once the CPLDs are enabled: until then the FPGA may not
  // answer it yet.
  isolatedSignatureVerifier_ =
      kivNew(status) tIsolatedSignatureVerifier(isolatedRegMaps_->getIsoFpgaMap().IsoSignatureReg,
                                                registerDispatcher_.findMutexOf(isolatedRegMaps_->getIsoFpgaMap()));
  addChecker(isolatedSignatureVerifier_, status);
  if (status.isFatal()) return;
  isolatedControllers_ = kivNew(status) IsolatedControllers(
      isolatedRegMaps_->getIsoFpgaMap(), isolatedRegMaps_->getChannelMaps(), isolatedRegMaps_->getCpldMaps(),
      nonIsolatedRegMaps_->getFpgaMap(),
      nonIsolatedControllers_->fifoOverflow, nonIsolatedControllers_->errors, *errorRegisterCheckers_,
      subroutineRegistrar_, pciSubsystemId_, status, &requestWaitRelease_);
  if (!keepIfBuilt(isolatedControllers_, status)) return;
  // Kept even when it fails half-way: its destructor undoes whatever part
  // of the interrupt path was set up.
  deviceDma_ = kivNew(status) DeviceDMA(device_, reinterpret_cast<uint64_t>(bar0_), *nonIsolatedRegMaps_,
                                        isolatedRegMaps_->getChannelMaps(), device_.getUnclaimedInterruptLine(),
                                        status, &requestWaitRelease_);
}

void QuillHelper::configureTemperatureSensor(tStatus& status) {
  if (status.isFatal()) return;
  isolatedControllers_->temperatureSensor.configure(status);
}

void QuillHelper::strobeIsoCommConfig(tStatus& status) {
  if (status.isFatal()) return;
  nonIsolatedControllers_->isoComm.strobeConfig(status);
}

SequencerPreparation QuillHelper::sequencerPreparation() {
  return SequencerPreparation(*isolatedControllers_, isolatedRegMaps_->getIsoFpgaMap(),
                              isolatedRegMaps_->getChannelMaps(), subroutineRegistrar_, pciSubsystemId_,
                              &device_.getUnmovedRegistersLine(), boardText_, &device_.getKeptRegistersLine());
}

void QuillHelper::installSubroutinePackage(tStatus& status) {
  if (status.isFatal()) return;
  // The caller's package is copied once, and that copy is installed as the
  // download request installs one, with no test of its content: nothing
  // the caller changes afterwards reaches the board.
  SubroutinePackageInterface* package = SequencerPreparation::createStartupPackage(
      descriptor_, parameters_.packageImage, parameters_.packageWordCount, parameters_.packageIds,
      parameters_.packageAddresses, parameters_.packageIdCount, status);
  if (isCallersPackage()) noteRecordStop(RecordParts::kPackage, isCallersFault(status), status);
  // The registrar keeps its own copy of the table; the image is in RAM.
  // Writing it there runs none of the package, whoever's it is; the words
  // go across the link, whose window may fail them.
  if (package != nullptr) sequencerPreparation().installSubroutinePackage(*package, status);
  if (isWindowFailure(status)) noteRecordInUse(RecordParts::kPackageWrite, status);
  delete package;
}

bool QuillHelper::isCallersPackage() const {
  return SequencerPreparation::isCallersPackage(parameters_.packageImage, parameters_.packageWordCount,
                                                parameters_.packageIds, parameters_.packageAddresses,
                                                parameters_.packageIdCount);
}

void QuillHelper::writeChannelRegionEndWords(tStatus& status) {
  if (status.isNotFatal()) sequencerPreparation().writeChannelRegionEndWords(status);
}

void QuillHelper::runChannelStartupSubroutines(tStatus& status) {
  if (status.isFatal()) return;
  sequencerPreparation().runChannelStartupSubroutines(status);
  noteSequencerStop(true, status);
}

void QuillHelper::assignSequencerDataRamAddresses(tStatus& status) {
  if (status.isNotFatal()) sequencerPreparation().assignSequencerDataRamAddresses(status);
}

void QuillHelper::configureDefaultResponses(tStatus& status) {
  if (status.isFatal()) return;
  // Ids looked up, their addresses written to registers: nothing runs.
  sequencerPreparation().configureDefaultResponses(status);
  noteSequencerStop(false, status);
}

void QuillHelper::finishStartup(tStatus& status) {
  if (status.isFatal()) return;
  SequencerPreparation preparation = sequencerPreparation();
  preparation.runFinishStartupSubroutine(status);
  noteSequencerStop(true, status);
  // Only then the sequencer's own configuration, which runs nothing.
  preparation.configureAfterStartup(status);
}

void QuillHelper::initializeDefaultRouting(tStatus& status) {
  if (status.isFatal()) return;
  DefaultEventRouting routing(*isolatedControllers_, isolatedRegMaps_->getChannelMaps(),
                              isolatedRegMaps_->getIsoFpgaMap(), nonIsolatedRegMaps_->getFpgaMap(), *wispController_);
  routing.initialize(status);
}

void QuillHelper::createRouting(tStatus& status) {
  if (status.isFatal()) return;
  routing_.createRouting(pciSubsystemId_, &nonIsolatedRegMaps_->getFpgaMap(), &isolatedRegMaps_->getIsoFpgaMap(),
                         isolatedRegMaps_->getChannelMaps(), wispController_, status);
}

void QuillHelper::runShutdownSubroutine(tStatus& status) {
  if (isolatedRegMaps_ == nullptr || isolatedControllers_ == nullptr) {
    vorlanSetCode(status, SequencerPreparation::kMissingObject);
    return;
  }
  sequencerPreparation().runShutdownSubroutine(status);
}

void QuillHelper::reportShutdownNotRun(const tStatus& status) {
  // Below the isolated side, or before any package was registered, there
  // was no shutdown to run: the start-up's own stop said why. A removal
  // under way refuses the board's accesses, so their failures are no news.
  if (status.isNotFatal() || device_.isRemovalUnderWay()) return;
  const SubroutineRegistrar::Table table = subroutineRegistrar_.getTable();
  if (table == SubroutineRegistrar::Table::kNone) return;
  const long long code = static_cast<long long>(status.getCode());
  const uint32_t callers = callersOf(RecordParts::kSequencer);
  char board[nKIVAPAL000::tPCIDevice::kAddressTextSize];
  device_.formatAddress(board);
  // Only the caller's table can lack the id: the built-in one holds it.
  if (code == SubroutineRegistrar::kUnknownSubroutine && (callers & RecordParts::kPackage) != 0) {
    if (!device_.getShutdownWithoutIdLine().admit(board)) return;
    kivsdbg_printf("board %s: the teardown could not run the shutdown subroutine: the caller's subroutine package "
                   "has no id for it (status %lld)\n",
                   board, code);
  } else if (code == SequencerPreparation::kFinishOrShutdownNotAcknowledged && callers != 0) {
    // The caller's code or design that never acknowledges and a sequencer
    // that never does read alike.
    if (!device_.getShutdownWithCallersPartLine().admit(board)) return;
    char parts[RecordParts::kTextSize];
    RecordParts::describe(callers, parts);
    kivsdbg_printf("board %s: the teardown's shutdown subroutine was not acknowledged with the caller's %s in use "
                   "(status %lld)\n",
                   board, parts, code);
  } else if (code == SequencerPreparation::kFinishOrShutdownNotAcknowledged) {
    if (!device_.getShutdownNotAcknowledgedLine().admit(board)) return;
    kivsdbg_printf("board %s: the teardown's shutdown subroutine was not acknowledged (status %lld)\n", board, code);
  }
}

void QuillHelper::reportShutdownStrobeNotTaken(const tStatus& status) {
  if (status.getCode() != SequencerPreparation::kFinishOrShutdownNotAcknowledged || device_.isRemovalUnderWay()) {
    return;
  }
  const long long code = static_cast<long long>(status.getCode());
  const uint32_t callers = callersOf(RecordParts::kShutdownStrobe);
  char board[nKIVAPAL000::tPCIDevice::kAddressTextSize];
  device_.formatAddress(board);
  if (callers != 0) {
    // The caller's design that never takes it and a board that does not
    // read alike.
    if (!device_.getShutdownStrobeWithCallersPartLine().admit(board)) return;
    char parts[RecordParts::kTextSize];
    RecordParts::describe(callers, parts);
    kivsdbg_printf("board %s: the teardown's shutdown strobe was not taken with the caller's %s in use "
                   "(status %lld)\n",
                   board, parts, code);
    return;
  }
  if (!device_.getShutdownStrobeNotTakenLine().admit(board)) return;
  kivsdbg_printf("board %s: the board did not take the teardown's shutdown strobe (status %lld)\n", board, code);
}

void QuillHelper::configureAnalogLimits(tStatus& status) {
  if (status.isFatal()) return;
  bool copyFailed = false;
  AnalogLimitsLoader::load(descriptor_, parameters_.limits, isolatedControllers_->xadcLimits, status, &copyFailed);
  // Only the copy is the record's: any values it holds are written, and
  // the register writes are the board's.
  if (copyFailed) noteRecordStop(RecordParts::kLimits, isCallersFault(status), status);
}

void QuillHelper::setUpDevice(tStatus& status) {
  if (status.isFatal()) return;
  // Its construction is the whole step.
  DeviceSetup setup(caps_->sharedLoSense != 0, isolatedRegMaps_->getIsoFpgaMap(), isolatedRegMaps_->getChannelMaps(),
                    *isolatedControllers_, *storageMaps_, boardRevision_, pciSubsystemId_, status);
  // The alarm responses look their id up in the package; nothing runs.
  noteSequencerStop(false, status);
}

void QuillHelper::destroyIsolatedSide() {
  // Dispatcher, waits and interrupt path (joining its thread) before the
  // controllers and maps they use.
  delete deviceDma_;
  deviceDma_ = nullptr;
  delete isolatedControllers_;
  isolatedControllers_ = nullptr;
  removeChecker(isolatedSignatureVerifier_);
  // Its destructor withdraws the isolated maps' names.
  delete isolatedRegMaps_;
  isolatedRegMaps_ = nullptr;
}

void QuillHelper::destroyNonIsolatedSide() {
  if (errorRegisterCheckers_ != nullptr) {
    tStatus dropped;
    checkerComposite_.remove(&errorRegisterCheckers_->allChannels(), dropped);
    delete errorRegisterCheckers_;
    errorRegisterCheckers_ = nullptr;
  }
  delete nonIsolatedControllers_;
  nonIsolatedControllers_ = nullptr;
  removeChecker(nonIsolatedSignatureVerifier_);
  delete nonIsolatedRegMaps_;
  nonIsolatedRegMaps_ = nullptr;
}

void QuillHelper::createCoreObjects(tStatus& status) {
  if (status.isFatal()) return;
  bar0_ = device_.mapBARToKernel(kBar0, status, kUncached);
  if (status.isFatal()) return;

  const uint64_t bar0Address = reinterpret_cast<uint64_t>(bar0_);
  const uint64_t bar0Length = device_.getDescription().memoryBars[kBar0].length;
  keltRegMaps_ = kivNew(status) KeltRegMaps(bar0Address, bar0Length, registerDispatcher_, status);
  if (!keepIfBuilt(keltRegMaps_, status)) return;

  // Each verifier reads its register under the lock of its map's
  // registration, as every user reaching the map by name does.
  bridgeSignatureVerifier_ = kivNew(status) tBridgeSignatureVerifier(
      keltRegMaps_->getCoreMap().Signature, registerDispatcher_.findMutexOf(keltRegMaps_->getCoreMap()));
  addChecker(bridgeSignatureVerifier_, status);
  if (status.isFatal()) return;
  // A board that is not ours must not see a single command.
  bridgeSignatureVerifier_->checkHardwareState(status);
  if (status.isFatal()) return;

  keltControllers_ = kivNew(status) KeltControllers(static_cast<uint8_t*>(bar0_), *keltRegMaps_, status);
  if (!keepIfBuilt(keltControllers_, status)) return;

  // Flash work a request asks for ends on the suspension of I/O, as its
  // waits do, unless it has begun.
  flashWindow_ = kivNew(status)
      devicewindow::FlashWindow(keltControllers_->getFlashController(), status, &requestWaitRelease_);
  if (!keepIfBuilt(flashWindow_, status)) return;
  deviceWindowDispatcher_.add(kFlashWindowName, *flashWindow_, status);
  if (status.isFatal()) return;

  storageMaps_ = kivNew(status) vorlan_storagemaps::QuillStorageMaps(*flashWindow_, storageMapDispatcher_, status);
  if (!keepIfBuilt(storageMaps_, status)) return;

  storageMapChecksumChecker_ = kivNew(status) StorageMapChecksumChecker(*storageMaps_);
  addChecker(storageMapChecksumChecker_, status);
  storageMapVersionChecker_ = kivNew(status) StorageMapVersionChecker(*storageMaps_);
  addChecker(storageMapVersionChecker_, status);
}

void QuillHelper::destroyCoreObjects() {
  removeChecker(storageMapVersionChecker_);
  removeChecker(storageMapChecksumChecker_);
  delete storageMaps_;
  storageMaps_ = nullptr;
  // Withdrawn before the window goes; a window that was never published is
  // no error here.
  tStatus dropped;
  deviceWindowDispatcher_.remove(kFlashWindowName, dropped);
  delete flashWindow_;
  flashWindow_ = nullptr;
  removeChecker(bridgeSignatureVerifier_);
  delete keltControllers_;
  keltControllers_ = nullptr;
  delete keltRegMaps_;
  keltRegMaps_ = nullptr;
  device_.unmapFromKernel(bar0_, kUncached);
  bar0_ = nullptr;
}

template <typename Checker>
void QuillHelper::addChecker(Checker*& checker, tStatus& status) {
  if (checker == nullptr) return;
  if (status.isNotFatal()) checkerComposite_.add(checker, status);
  if (status.isFatal()) {
    delete checker;
    checker = nullptr;
  }
}

template <typename Checker>
void QuillHelper::removeChecker(Checker*& checker) {
  if (checker == nullptr) return;
  tStatus dropped;
  checkerComposite_.remove(checker, dropped);
  delete checker;
  checker = nullptr;
}

bool QuillHelper::isManufacturingRecordUsable(tStatus& status) {
  if (status.isFatal() || storageMaps_ == nullptr) return false;
  vorlan_storagemaps::ManufacturingStorageMap& record = storageMaps_->getManufacturing();
  const bool checksumValid = record.isChecksumValid(status);
  if (status.isFatal()) return false;
  if (!checksumValid) {
    vorlanSetCode(status, StorageMapChecksumChecker::kChecksumMismatch);
    return false;
  }
  const uint32_t oldest = record.getOldestCompatibleMapVersion(status).word;
  const uint32_t current = record.getMapVersion(status).word;
  if (status.isFatal()) return false;
  if (!StorageMapVersionChecker::isSupported(oldest, current, StorageMapVersionChecker::kLowestManufacturingVersion,
                                             StorageMapVersionChecker::kHighestManufacturingVersion)) {
    vorlanSetCode(status, StorageMapVersionChecker::kVersionNotSupported);
    return false;
  }
  return true;
}

uint32_t QuillHelper::readSerialNumber(tStatus& status) {
  if (!isManufacturingRecordUsable(status)) return 0;
  const uint32_t serialNumber = storageMaps_->getManufacturing().getBoardSerialNumber(status);
  return status.isNotFatal() ? serialNumber : 0;
}

void QuillHelper::checkManufacturingRevision(uint8_t revision, tStatus& status) {
  if (status.isFatal()) return;
  if (revision < kSupportedBoardRevision) {
    vorlanSetCode(status, kBoardRevisionTooOld);
  } else if (revision > kSupportedBoardRevision) {
    vorlanSetCode(status, kBoardRevisionTooNew);
  }
}

kdut::CleanupOperationComposite* QuillHelper::getCleanupOperationComposite() {
  return ownStatus_.isNotFatal() ? &cleanupComposite_ : nullptr;
}


}  // namespace vorlan_driver
