// The layer between the platform device and the driver's device class: it
// turns the generic life cycle (start, stop, I/O suspension, power, open and
// close) into the hooks the device class implements, and adds reset, which
// tears the device down and sets it up again to a level the caller chooses
// while every open session is invalidated.
#pragma once

#include <stdint.h>

#include "framework/atut/Poller.h"
#include "framework/kdut/AutoIOGate.h"
#include "framework/kdut/SetupTracker.h"
#include "platform/containers/tVector.h"
#include "platform/debug/kivsdbg.h"
#include "platform/debug/tLineBound.h"
#include "platform/device/tDeviceInterface.h"
#include "platform/device/tEventDescriptor.h"
#include "platform/device/tProperty.h"
#include "platform/device/tSession.h"
#include "platform/memory/tUserBuffer.h"
#include "platform/status/statusCodes.h"
#include "platform/status/tStatus.h"
#include "platform/synchronization/tMutex.h"
#include "platform/time/tTimeWasterSleep.h"
#include "platform/time/tTimebasePrecise.h"
#include "platform/time/tTimeout.h"

namespace kdut {

template <typename PlatformDevice, typename Level, typename Session, typename ResetParameters>
class Device : public PlatformDevice {
 public:
  typedef typename Level::type LevelType;
  typedef vorlan_driver::nKIVAPAL000::tEventDescriptor tEventDescriptor;
  typedef vorlan_driver::nKIVAPAL000::tDeviceInterface tDeviceInterface;
  typedef vorlan_driver::nKIVAPAL000::tProperty tProperty;
  typedef vorlan_driver::nKIVAPAL000::tSession tSession;
  typedef vorlan_driver::nKIVAPAL000::tSuspendReason tSuspendReason;
  typedef vorlan_driver::nKIVAPAL000::tDeviceCore tDeviceCore;

  static constexpr uint32_t kSerialNumberTextSize = 16;
  static constexpr uint64_t kDrainFirstIntervalMicroseconds = 1000;
  static constexpr uint64_t kDrainLongestIntervalMicroseconds = 10000;
  // The record's own stop when the record itself does not read, or the
  // device class refuses it without naming a part.
  static constexpr const char* kRecordFieldsPart = "fields";

  template <typename Description>
  Device(const Description& description, int32_t resetDrainCode, nKIVAPALS100::tStatus& status)
      : PlatformDevice(description, status),
        resetDrainCode_(resetDrainCode),
        tracker_(),
        serialNumberText_(),
        serialNumberProperty_("", tProperty::kKindString),
        modelNameProperty_("", tProperty::kKindString),
        manufacturerNameProperty_("", tProperty::kKindString),
        mutex_(status),
        setupMutex_(status),
        stopLine_("start-up stop"),
        recordStopLine_("start-up stop by a reset record"),
        recordPartInUseLine_("start-up stop with a reset record part in use"),
        recordStartupStopLine_("start-up stop with a reset record"),
        resetCounter_(0) {
    interfaces_.pushBack(nullptr, status);
    properties_.pushBack(nullptr, status);
  }
  // Stop released the bounds at the removal; a device deleted without one
  // (its add failed, or it never got that far) writes what they hold now.
  ~Device() override { releaseOwnLineBounds(); }

  tDeviceInterface** getDeviceInterfaces() override { return interfaces_.data(); }
  tProperty** getDeviceProperties() override { return properties_.data(); }

  tSession* open(const tEventDescriptor& descriptor, tDeviceInterface* interface,
                 nKIVAPALS100::tStatus& status) override {
    if (status.isFatal()) return nullptr;
    // Level 0 never fails: the gate only holds the open back while I/O is
    // suspended and refuses it while I/O is not accepted.
    AutoIOGate<Level, Session> gate(this, nullptr, &tracker_, Level::kNone, status);
    if (status.isFatal()) return nullptr;
    return createSession(descriptor, interface, status);
  }

  void closeAndFreeSession(const tEventDescriptor& descriptor, tSession* session) override {
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> lock(mutex_);
    destroySession(descriptor, static_cast<Session*>(session));
  }

  void start(const tEventDescriptor& descriptor, nKIVAPALS100::tStatus& status) override {
    if (status.isFatal()) return;
    tracker_.resetToTarget(Level::kFull);
    // How far setup got stays in the tracker; requests name what they need.
    setup(descriptor, nullptr, tracker_);
    reportStopBelowTarget(nullptr);
    properties_.clear();
    nKIVAPALS100::tStatus terminatorStatus;
    properties_.pushBack(nullptr, terminatorStatus);
    nKIVAPALS100::tStatus propertyStatus;
    collectProperties(propertyStatus);
    onStart();
    this->tDeviceCore::resumeIOProcessing(descriptor);
  }

  // The board goes (a removal, the module's unload): the counts of dropped
  // lines its bounds still hold are written now, not before a next line of
  // their kind that never comes. Nothing writes a bounded line after the
  // teardown: the interrupt path went with it, and a removal under way
  // silences the reset's lines.
  void stop(const tEventDescriptor&) override {
    invalidateAndTearDown();
    char board[PlatformDevice::kAddressTextSize];
    this->formatAddress(board);
    releaseLineBounds(board);
  }
  void suspendPower(const tEventDescriptor&) override { invalidateAndTearDown(); }

  void restorePower(const tEventDescriptor& descriptor) override {
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> lock(setupMutex_);
    tracker_.resetToTarget(Level::kFull);
    if (this->isHardwarePresent()) {
      setup(descriptor, nullptr, tracker_);
      reportStopBelowTarget(nullptr);
    } else {
      vorlanSetCode(tracker_.getSetupStatus(), vorlan_driver::statusCodes::kResourceNotAvailable);
    }
  }

  // A removal suspends I/O on its own thread, while a reset may be tearing
  // down or building what the hook works on: the setup mutex keeps the hook
  // off a half-freed or half-built device.
  bool suspendIOProcessing(const tEventDescriptor& descriptor, tSuspendReason reason, bool failIfBusy) override {
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> lock(setupMutex_);
    if (onSuspendIOProcessing(descriptor, reason, failIfBusy)) return false;
    return this->tDeviceCore::suspendIOProcessing(descriptor, reason, false);
  }

  void resumeIOProcessing(const tEventDescriptor& descriptor) override {
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> lock(setupMutex_);
    // A device on its way out hands nothing out again; the core keeps its
    // gate closed.
    if (!this->isRemovalUnderWay()) onResumeIOProcessing(descriptor);
    this->tDeviceCore::resumeIOProcessing(descriptor);
  }

  // recordPointer is the requesting process's address of the record, 0 for none.
  void reset(const tEventDescriptor& descriptor, LevelType targetLevel, uint64_t recordPointer,
             nKIVAPALS100::tStatus& status) {
    if (status.isFatal()) return;
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> lock(mutex_);
    nKIVAPALS100::tStatus gateStatus;
    AutoIOGate<Level, Session> gate(this, descriptor.getSession(), &tracker_, Level::kNone, gateStatus);
    if (gateStatus.isFatal()) {
      status.merge(gateStatus);
      return;
    }
    suspendIOProcessing(descriptor, vorlan_driver::nKIVAPAL000::kSuspendReasonReset, false);
    // Without the setup mutex: a removal that begins now must be able to
    // release the requests this drain waits for.
    waitUntilOnlyThisRequestIsInFlight();

    __atomic_add_fetch(&resetCounter_, 1u, __ATOMIC_SEQ_CST);
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> rebuilding(setupMutex_);
    teardown();

    // The level is unsigned: every target above full asks for all of it.
    if (targetLevel > Level::kFull) targetLevel = Level::kFull;
    tracker_.resetToTarget(targetLevel);
    // A target of 0 sets nothing up; the device stays torn down and says so.
    if (targetLevel == Level::kNone) {
      vorlanSetCode(tracker_.getSetupStatus(), vorlan_driver::statusCodes::kSetupStopped);
    } else {
      ResetParameters copy;
      ResetParameters* parameters = nullptr;
      // What the class refuses of the record before the first step is only
      // what its setup cannot even begin with; every part the steps use is
      // judged by the step that uses it, on the kernel copy it then uses.
      const char* refusedPart = nullptr;
      if (recordPointer != 0) {
        vorlan_driver::nKIVAPAL000::tUserBuffer record(&descriptor, recordPointer, sizeof(ResetParameters));
        record.copyFromUser(0, &copy, sizeof(ResetParameters), tracker_.getSetupStatus());
        refusedPart = tracker_.getSetupStatus().isFatal() ? kRecordFieldsPart
                                                          : checkResetParameters(copy, tracker_.getSetupStatus());
        parameters = &copy;
      }
      if (tracker_.getSetupStatus().isNotFatal()) {
        setup(descriptor, parameters, tracker_);
        if (parameters == nullptr) {
          reportStopBelowTarget(&stopLine_);
        } else {
          bool foundInCallersData = false;
          const char* part = getRecordPartThatStopped(&foundInCallersData);
          reportRecordStartupStop(part, foundInCallersData);
        }
      } else {
        reportRecordStartupStop(refusedPart != nullptr ? refusedPart : kRecordFieldsPart, true);
      }
    }
    // A climb that failed while a removal began failed because the layer
    // refuses a removed board what it asks: the caller learns of the
    // removal, as every request it ends does, not of the failure it caused.
    if (tracker_.getSetupStatus().isFatal() && this->isRemovalUnderWay()) {
      vorlanSetCode(status, vorlan_driver::statusCodes::kIONotAccepted);
    } else {
      status.merge(tracker_.getSetupStatus());
    }
    // A removal that began meanwhile keeps the gate closed: the requests
    // and opens that waited for the reset are refused as by a removed device.
    resumeIOProcessing(descriptor);
  }

  const SetupTracker<Level>& getSetupTracker() const { return tracker_; }
  const uint32_t* getResetCounter() const { return &resetCounter_; }
  uint32_t getResetCount() const { return __atomic_load_n(&resetCounter_, __ATOMIC_SEQ_CST); }

 protected:
  // ---- the hooks of the device class
  // Under the setup mutex, but for start's, which runs before the gate
  // first opens.
  virtual void setup(const tEventDescriptor& descriptor, const ResetParameters* parameters,
                     SetupTracker<Level>& tracker) = 0;
  virtual void onStart() = 0;
  // Always under the device mutex and the setup mutex.
  virtual void teardown() = 0;
  virtual Session* createSession(const tEventDescriptor& descriptor, tDeviceInterface* interface,
                                 nKIVAPALS100::tStatus& status) = 0;
  virtual void destroySession(const tEventDescriptor& descriptor, Session* session) = 0;
  virtual void collectProperties(nKIVAPALS100::tStatus& status) = 0;
  // Both under the setup mutex. True vetoes the suspension.
  virtual bool onSuspendIOProcessing(const tEventDescriptor&, tSuspendReason, bool failIfBusy) {
    return failIfBusy && this->getOpenSessions() != 0;
  }
  virtual void onResumeIOProcessing(const tEventDescriptor&) {}
  // The caller's reset record, read, before any step: what the device class
  // cannot even begin its setup with sets the status and answers the words
  // of the record's part at fault; the reset stops with the board at level
  // 0. Every part a step uses is judged by that step instead, on the copy
  // it uses, so that the start-up stops where that step stands. Nothing is
  // torn down or built here, and no user memory is read.
  virtual const char* checkResetParameters(const ResetParameters&, nKIVAPALS100::tStatus&) { return nullptr; }
  // After a setup with a record that stopped short of its target: the part
  // of the record (its words, "CPLD image") in use in the step that stopped
  // it, null when that step used none. `foundInCallersData` tells whether
  // the driver itself found the fault in the caller's data (a size, a copy,
  // a table it refuses), rather than the board failing or refusing it.
  virtual const char* getRecordPartThatStopped(bool* foundInCallersData) const {
    *foundInCallersData = false;
    return nullptr;
  }
  // The device class's own bounded lines, released with the device's where
  // the board goes; the board's address is given. Its destructor releases
  // them too, for a device deleted without a stop.
  virtual void releaseLineBounds(const char* board) { releaseOwnLineBounds(board); }

  // Both lists stay null-terminated: a new entry goes in front of the terminator.
  void appendDeviceInterface(tDeviceInterface* interface, nKIVAPALS100::tStatus& status) {
    appendInFront(interfaces_, interface, status);
  }
  void appendDeviceProperty(tProperty* property, nKIVAPALS100::tStatus& status) {
    appendInFront(properties_, property, status);
  }
  // Room for `count` properties and the terminator, taken while the device
  // is built: start drops the status of its property collection, so an
  // append there must not need memory.
  void prepareDeviceProperties(uint64_t count, nKIVAPALS100::tStatus& status) {
    if (status.isNotFatal()) properties_.reserve(count + 1, status);
  }

  char* getSerialNumberText() { return serialNumberText_; }
  tProperty& getSerialNumberProperty() { return serialNumberProperty_; }
  tProperty& getModelNameProperty() { return modelNameProperty_; }
  tProperty& getManufacturerNameProperty() { return manufacturerNameProperty_; }
  SetupTracker<Level>& setupTracker() { return tracker_; }
  vorlan_driver::nKIVAPAL000::tMutex& getDeviceMutex() { return mutex_; }

 private:
  typedef vorlan_driver::nKIVAPAL000::tTimeout<vorlan_driver::nKIVAPAL000::tTimeWasterSleep,
                                               vorlan_driver::nKIVAPAL000::tTimebasePrecise>
      tDrainTimeout;

  template <typename T>
  static void appendInFront(vorlan_driver::nKIVAPAL000::tVector<T*>& list, T* item, nKIVAPALS100::tStatus& status) {
    if (status.isFatal() || list.isEmpty()) {
      if (status.isNotFatal()) vorlanSetCode(status, vorlan_driver::statusCodes::kOutOfMemory);
      return;
    }
    list.pushBack(nullptr, status);
    if (status.isFatal()) return;
    list[list.count() - 2] = item;
  }

  // A start-up that ended short of the level it aimed at says so once, with
  // where it stopped and why: the device stays up and refuses what needs
  // more with that code until the next reset, and nothing else tells the
  // log. A reset that asked for less and got it stopped nowhere. A removal
  // the driver was told of, which cut a reset short, is no fault of the
  // board and writes nothing; the layer tells of a removal during the add
  // only once the add ended, so that stop is written as any other. A
  // reset's line (bound given) is one any member can repeat: it is bounded
  // for this board; the add's and the resumption's, which no member's
  // request reaches, are written whole.
  void reportStopBelowTarget(vorlan_driver::nKIVAPAL000::tLineBound* bound) {
    if (tracker_.hasReached(tracker_.getTargetLevel()) || this->isRemovalUnderWay()) return;
    char board[PlatformDevice::kAddressTextSize];
    this->formatAddress(board);
    if (bound != nullptr && !bound->admit(board)) return;
    // Plain, no source-file prefix: the board by its PCI address as the
    // kernel names a function, which the driver knows and the layer's
    // board<N> name it does not.
    kivsdbg_printf("board %s: start-up stopped at level %u of %u: status %lld\n", board,
                   static_cast<unsigned>(tracker_.getCurrentLevel()), static_cast<unsigned>(tracker_.getTargetLevel()),
                   static_cast<long long>(tracker_.getSetupStatus().getCode()));
  }

  // A start-up with the caller's record says no more than the driver knows
  // of its stop, each kind of line on a bound of its own, so that a
  // member's paced records never spend this board's stop-line burst nor take
  // the place of the board's own stop lines:
  // - the driver found the fault in the caller's data (`part` given): the
  //   record's own stop, the caller's error;
  // - the kernel had no memory for a part (its copy): said so;
  // - the board failed or refused the caller's data while a step used it: a
  //   bad image and a bad loader read alike here, so neither is blamed;
  // - the step used nothing of the record: the stop of a start-up that had
  //   one, never the board's own line, which a member could otherwise
  //   repeat under the board's name.
  void reportRecordStartupStop(const char* part, bool foundInCallersData) {
    if (tracker_.hasReached(tracker_.getTargetLevel()) || this->isRemovalUnderWay()) return;
    char board[PlatformDevice::kAddressTextSize];
    this->formatAddress(board);
    const unsigned level = static_cast<unsigned>(tracker_.getCurrentLevel());
    const unsigned target = static_cast<unsigned>(tracker_.getTargetLevel());
    const long long code = static_cast<long long>(tracker_.getSetupStatus().getCode());
    if (part != nullptr && foundInCallersData) {
      if (!recordStopLine_.admit(board)) return;
      kivsdbg_printf("board %s: the caller's reset record stopped the start-up at level %u of %u in its %s "
                     "(status %lld)\n",
                     board, level, target, part, code);
    } else if (part != nullptr && code == vorlan_driver::statusCodes::kOutOfMemory) {
      // The kernel's want, neither side's: said as it is.
      if (!recordStartupStopLine_.admit(board)) return;
      kivsdbg_printf("board %s: a start-up with the caller's reset record stopped at level %u of %u: out of memory "
                     "for its %s (status %lld)\n",
                     board, level, target, part, code);
    } else if (part != nullptr) {
      if (!recordPartInUseLine_.admit(board)) return;
      kivsdbg_printf("board %s: a start-up with the caller's reset record stopped at level %u of %u with its %s "
                     "in use: status %lld\n",
                     board, level, target, part, code);
    } else {
      if (!recordStartupStopLine_.admit(board)) return;
      kivsdbg_printf("board %s: a start-up with the caller's reset record stopped at level %u of %u: status %lld\n",
                     board, level, target, code);
    }
  }

  void releaseOwnLineBounds(const char* board) {
    stopLine_.release(board);
    recordStopLine_.release(board);
    recordPartInUseLine_.release(board);
    recordStartupStopLine_.release(board);
  }
  void releaseOwnLineBounds() {
    if (stopLine_.getDropped() == 0 && recordStopLine_.getDropped() == 0 && recordPartInUseLine_.getDropped() == 0 &&
        recordStartupStopLine_.getDropped() == 0) {
      return;
    }
    char board[PlatformDevice::kAddressTextSize];
    this->formatAddress(board);
    releaseOwnLineBounds(board);
  }

  void invalidateAndTearDown() {
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> lock(mutex_);
    __atomic_add_fetch(&resetCounter_, 1u, __ATOMIC_SEQ_CST);
    vorlan_driver::nKIVAPAL000::tAutoLock<vorlan_driver::nKIVAPAL000::tMutex> rebuilding(setupMutex_);
    teardown();
  }

  // No time limit, and bounded all the same: a request in flight either
  // waits for what the driver fixed the length of, or its wait is one the
  // device class's onSuspendIOProcessing ends (the DMA waits, and the polls
  // and sleeps whose length the caller chose, which sleep through the
  // owner's RequestWaitRelease). Work of the caller's length that is no
  // wait (the flash window's sectors, local-RAM runs, DMA link builds) asks
  // the same release before it begins and, where it may stop, at its yield
  // points, so the drain waits for work already begun only. A wait of the
  // caller's length that did neither would hold this drain, the device
  // mutex, every close and every reset for as long as the caller asked.
  void waitUntilOnlyThisRequestIsInFlight() {
    const atut::Poller<tDrainTimeout, uint32_t> poller(kDrainFirstIntervalMicroseconds,
                                                       kDrainLongestIntervalMicroseconds, resetDrainCode_);
    nKIVAPALS100::tStatus waitStatus;
    poller.waitForValueNoStatus(static_cast<const tDeviceCore&>(*this), &tDeviceCore::getRequestsInFlight, 1u,
                                0xFFFFFFFFu, waitStatus);
  }

  int32_t resetDrainCode_;
  SetupTracker<Level> tracker_;
  char serialNumberText_[kSerialNumberTextSize];
  tProperty serialNumberProperty_;
  tProperty modelNameProperty_;
  tProperty manufacturerNameProperty_;
  vorlan_driver::nKIVAPAL000::tVector<tDeviceInterface*> interfaces_;
  vorlan_driver::nKIVAPAL000::tVector<tProperty*> properties_;
  // Lock order: the device mutex, then the I/O gate, then the setup mutex,
  // then the mutexes of the objects the hooks reach. The device mutex
  // serialises reset, stop, power suspension and close; it is held through
  // the reset's drain. The setup mutex is held only where what setup builds
  // is torn down, built or reached from outside a request: teardown and
  // setup after start, and the suspension and resumption hooks. It is never
  // held while waiting for requests, so a removal that suspends I/O during a
  // reset's drain takes it at once and wakes the requests the drain waits
  // for; and nothing that holds it waits for the device mutex or a request.
  vorlan_driver::nKIVAPAL000::tMutex mutex_;
  vorlan_driver::nKIVAPAL000::tMutex setupMutex_;
  // Per board: each line a member's reset can repeat has its own bound.
  vorlan_driver::nKIVAPAL000::tLineBound stopLine_;
  vorlan_driver::nKIVAPAL000::tLineBound recordStopLine_;
  vorlan_driver::nKIVAPAL000::tLineBound recordPartInUseLine_;
  vorlan_driver::nKIVAPAL000::tLineBound recordStartupStopLine_;
  uint32_t resetCounter_;
};

}  // namespace kdut
