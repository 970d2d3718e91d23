#include "device/QuillDevice.h"

#include "device/DeviceDMA.h"
#include "device/QuillHelper.h"
#include "device/RoutingSessionHold.h"
#include "framework/atut/safeCast.h"
#include "framework/kdut/AutoIOGate.h"
#include "framework/kdut/kdutStatusCodes.h"
#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/pci/pxiGeographicAddress.h"
#include "platform/quarks/kivString.h"
#include "routing/RoutingSession.h"

namespace vorlan_driver {

namespace {

constexpr int32_t kResetDrainCode = static_cast<int32_t>(statusCodes::fromWord(0xBFFA4305u));
constexpr const char kManufacturerName[] = "Vorlan";

typedef kdut::AutoIOGate<vorlan_shared::SetupLevel, meridansharedsource::KernelSession> tRequestGate;

// The request's kernel session, if it has one.
meridansharedsource::KernelSession* sessionOf(const nKIVAPAL000::tEventDescriptor& descriptor) {
  return static_cast<meridansharedsource::KernelSession*>(descriptor.getSession());
}

}  // namespace

QuillDevice::QuillDevice(const nKIVAPAL000::tPCIDescription& description, nKIVAPALS100::tStatus& status)
    : tQuillDeviceBase(description, kResetDrainCode, status),
      reservationManager_(static_cast<int32_t>(kdut::codes::kResourceAlreadyReserved),
                          static_cast<int32_t>(kdut::codes::kResourceNotReserved), kChannelMask,
                          static_cast<int32_t>(kdut::codes::kResourceOutOfRange), status),
      hardwareOwner_(nullptr),
      connectedAccessory_(0),
      coolingMode_{kInitialCoolingMode, 0},
      pxiGeographicAddressProperty_("pxiGeographicAddress", nKIVAPAL000::tProperty::kKindUInt32),
      unbuiltStepLine_("unbuilt start-up step"),
      unclaimedInterruptLine_("unclaimed notification interrupt"),
      shutdownWithoutIdLine_("teardown shutdown without its id"),
      shutdownNotAcknowledgedLine_("teardown shutdown not acknowledged"),
      shutdownWithCallersPartLine_("teardown shutdown not acknowledged with a caller's part in use"),
      shutdownStrobeNotTakenLine_("teardown shutdown strobe not taken"),
      shutdownStrobeWithCallersPartLine_("teardown shutdown strobe not taken with a caller's part in use"),
      unmovedRegistersLine_("failed package registers unmoved"),
      keptRegistersLine_("downloaded package registers kept") {
  prepareDeviceProperties(kPropertyCount, status);
}

QuillDevice::~QuillDevice() {
  // Stop has deleted the owner; a device that never started has none.
  delete hardwareOwner_;
  // Stop released the bounds; a device deleted without one writes what
  // they hold here, while its address still reads.
  if (unbuiltStepLine_.getDropped() != 0 || unclaimedInterruptLine_.getDropped() != 0 ||
      shutdownWithoutIdLine_.getDropped() != 0 || shutdownNotAcknowledgedLine_.getDropped() != 0 ||
      shutdownWithCallersPartLine_.getDropped() != 0 || shutdownStrobeNotTakenLine_.getDropped() != 0 ||
      shutdownStrobeWithCallersPartLine_.getDropped() != 0 || unmovedRegistersLine_.getDropped() != 0 ||
      keptRegistersLine_.getDropped() != 0) {
    char board[kAddressTextSize];
    formatAddress(board);
    releaseOwnLineBounds(board);
  }
}

void QuillDevice::releaseLineBounds(const char* board) {
  tQuillDeviceBase::releaseLineBounds(board);
  releaseOwnLineBounds(board);
}

void QuillDevice::releaseOwnLineBounds(const char* board) {
  unbuiltStepLine_.release(board);
  unclaimedInterruptLine_.release(board);
  shutdownWithoutIdLine_.release(board);
  shutdownNotAcknowledgedLine_.release(board);
  shutdownWithCallersPartLine_.release(board);
  shutdownStrobeNotTakenLine_.release(board);
  shutdownStrobeWithCallersPartLine_.release(board);
  unmovedRegistersLine_.release(board);
  keptRegistersLine_.release(board);
}

void QuillDevice::setup(const tEventDescriptor& descriptor, const vorlan_driver_codegen::CustomResetParameters* parameters,
                        kdut::SetupTracker<vorlan_shared::SetupLevel>& tracker) {
  nKIVAPALS100::tStatus& status = tracker.getSetupStatus();
  hardwareOwner_ = kivNew(status) QuillHelper(*this, &descriptor, parameters, &coolingMode_, tracker);
}

const char* QuillDevice::checkResetParameters(const vorlan_driver_codegen::CustomResetParameters& parameters,
                                              nKIVAPALS100::tStatus& status) {
  // The package counts travel as 64-bit values but the sequencer counts in
  // 32: a count that does not fit leaves no owner to build, complete
  // package or not. Nothing else is judged before the first step: each part
  // is judged by the step that uses it, on the copy that step then uses, and
  // stops the start-up where that step stands.
  atutSafeCast(parameters.packageWordCount, status);
  atutSafeCast(parameters.packageIdCount, status);
  return status.isFatal() ? RecordParts::kPackageName : nullptr;
}

const char* QuillDevice::getRecordPartThatStopped(bool* foundInCallersData) const {
  *foundInCallersData = false;
  return hardwareOwner_ != nullptr ? hardwareOwner_->getRecordPartThatStopped(foundInCallersData) : nullptr;
}

bool QuillDevice::canRoute() const {
  return hardwareOwner_ != nullptr && hardwareOwner_->getRoutingResourcesManager() != nullptr &&
         getSetupTracker().hasReached(QuillHelper::kRoutingLevel);
}

void QuillDevice::handOutRoutingResources() {
  if (canRoute()) {
    hardwareOwner_->getRoutingResourcesManager()->setRoutingResources(hardwareOwner_->getRoutingResources());
  }
}

void QuillDevice::onStart() { handOutRoutingResources(); }

kdut::CleanupOperationComposite* QuillDevice::getOwnerComposite() {
  return hardwareOwner_ != nullptr ? hardwareOwner_->getCleanupOperationComposite() : nullptr;
}

void QuillDevice::teardown() {
  delete hardwareOwner_;
  hardwareOwner_ = nullptr;
}

meridansharedsource::KernelSession* QuillDevice::createSession(const tEventDescriptor&, tDeviceInterface* interface,
                                                               nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  kivark::RoutingResourcesManager* routing = canRoute() ? hardwareOwner_->getRoutingResourcesManager() : nullptr;
  meridansharedsource::KernelSession* session = kivNew(status) meridansharedsource::KernelSession(
      interface, getResetCounter(), static_cast<int32_t>(kdut::codes::kResourceNotReserved), &reservationManager_,
      routing, kSessionCleanupCapacity, status);
  if (session == nullptr) return nullptr;
  kdut::CleanupOperationComposite* ownerComposite = getOwnerComposite();
  if (ownerComposite != nullptr) ownerComposite->add(&session->getCleanupOperationComposite(), status);
  // A session the open does not hand out would never be closed.
  if (status.isFatal()) {
    if (ownerComposite != nullptr) {
      nKIVAPALS100::tStatus dropped;
      ownerComposite->remove(&session->getCleanupOperationComposite(), dropped);
    }
    delete session;
    return nullptr;
  }
  return session;
}

void QuillDevice::destroySession(const tEventDescriptor&, meridansharedsource::KernelSession* session) {
  if (session == nullptr) return;
  kdut::CleanupOperationComposite* ownerComposite = getOwnerComposite();
  if (ownerComposite != nullptr) {
    // A session opened before the last reset is not in this owner's list.
    nKIVAPALS100::tStatus dropped;
    ownerComposite->remove(&session->getCleanupOperationComposite(), dropped);
  }
  delete session;
}

void QuillDevice::collectProperties(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  // Each stage has a status of its own, so a failure in one does not keep the
  // next from publishing; the caller sees the first error.
  nKIVAPALS100::tStatus values;
  // The record is read only once start-up has built the storage maps.
  const bool hasRecords =
      hardwareOwner_ != nullptr && getSetupTracker().hasReached(QuillHelper::kCoreObjectsLevel);
  const uint32_t serialNumber = hasRecords ? hardwareOwner_->readSerialNumber(values) : 0;
  // The layer reads a text property through its pointer, so a model without
  // a name publishes an empty one, never a null.
  const basalt_caps::Caps* caps = hardwareOwner_ != nullptr ? hardwareOwner_->getCaps() : nullptr;
  const char* modelName = caps != nullptr && values.isNotFatal() ? caps->modelName : "";
  status.merge(values);

  nKIVAPALS100::tStatus records;
  nKIVAPAL000::boundedFormat(getSerialNumberText(), kSerialNumberTextSize, "%X", serialNumber);
  getSerialNumberProperty().setName("serialNumber");
  getSerialNumberProperty().setString(getSerialNumberText());
  getModelNameProperty().setName("modelName");
  getModelNameProperty().setString(modelName);
  getManufacturerNameProperty().setName("manufacturerName");
  getManufacturerNameProperty().setString(kManufacturerName);
  appendDeviceProperty(&getSerialNumberProperty(), records);
  appendDeviceProperty(&getModelNameProperty(), records);
  appendDeviceProperty(&getManufacturerNameProperty(), records);
  status.merge(records);

  nKIVAPALS100::tStatus geographic;
  const uint32_t address = nKIVAPAL000::readPxiGeographicAddress(*this, geographic);
  pxiGeographicAddressProperty_.setUInt32(geographic.isFatal() ? 0 : address);
  appendDeviceProperty(&pxiGeographicAddressProperty_, geographic);
  status.merge(geographic);
}

DeviceDMA* QuillDevice::suspendableDma() {
  return hardwareOwner_ != nullptr && getSetupTracker().hasReached(QuillHelper::kIsolatedSideLevel)
             ? hardwareOwner_->getDeviceDma()
             : nullptr;
}

bool QuillDevice::onSuspendIOProcessing(const tEventDescriptor&, tSuspendReason, bool) {
  // A request asleep on DMA progress would hold the suspension up for as
  // long as the transfer takes, or for ever: it wakes with the reset code.
  // So does a request polling for as long as its caller asked (an
  // acknowledgement of up to 71 minutes), through the owner's release.
  DeviceDMA* dma = suspendableDma();
  if (dma != nullptr) dma->releaseDmaWaiters();
  if (hardwareOwner_ != nullptr) hardwareOwner_->getRequestWaitRelease().release(DeviceDMA::kDeviceReset);
  if (canRoute()) hardwareOwner_->getRoutingResourcesManager()->withdrawRoutingResources();
  // Never vetoes: a reset or a removal must go ahead with sessions open.
  return false;
}

void QuillDevice::onResumeIOProcessing(const tEventDescriptor&) {
  // A move back to ready without a stop resumes the owner whose waits the
  // suspension released; after a reset the owner is a new one, with
  // nothing to take back.
  DeviceDMA* dma = suspendableDma();
  if (dma != nullptr) dma->resumeDmaWaiters();
  if (hardwareOwner_ != nullptr) hardwareOwner_->getRequestWaitRelease().resume();
  handOutRoutingResources();
}

void QuillDevice::createIONotifier(const tEventDescriptor& descriptor, uint32_t selector,
                                   nKIVAPAL000::tIONotifierParams& params, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  nKIVAPALS100::tStatus gateStatus;
  tRequestGate gate(this, descriptor.getSession(), &getSetupTracker(), vorlan_shared::SetupLevel::kFull, gateStatus);
  if (gateStatus.isFatal()) {
    status.merge(gateStatus);
    return;
  }
  if (selector != kRoutingNotifierSelector) return;
  const meridansharedsource::RoutingSessionHold held(sessionOf(descriptor));
  kivark::KernelRoutingSession* routing = held.get();
  if (routing == nullptr) return;
  nKIVAPAL000::tAutoLock<nKIVAPAL000::tMutex> lock(routing->getMutex());
  routing->getIONotifier().initialize(params, status);
}

void QuillDevice::destroyIONotifier(const tEventDescriptor& descriptor, uint32_t selector) {
  nKIVAPALS100::tStatus gateStatus;
  tRequestGate gate(this, descriptor.getSession(), &getSetupTracker(), vorlan_shared::SetupLevel::kFull, gateStatus);
  if (gateStatus.isFatal() || selector != kRoutingNotifierSelector) return;
  const meridansharedsource::RoutingSessionHold held(sessionOf(descriptor));
  kivark::KernelRoutingSession* routing = held.get();
  if (routing == nullptr) return;
  nKIVAPAL000::tAutoLock<nKIVAPAL000::tMutex> lock(routing->getMutex());
  if (routing->getIONotifier().isOpen()) routing->getIONotifier().close();
}

}  // namespace vorlan_driver
