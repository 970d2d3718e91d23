#include "dma/interrupt/TarnDMAInterruptController.h"

#include "kal/include/nKIVKAL.h"
#include "platform/status/statusCodes.h"

namespace tarntools {

using vorlan_driver::nKIVAPAL000::arrayIndexNospec;
using vorlan_driver::nKIVAPAL000::tAutoLock;
using vorlan_driver::nKIVAPAL000::tSemaphore;
namespace statusCodes = vorlan_driver::statusCodes;

namespace {
constexpr uint32_t kTeardownMilliseconds = 100;
constexpr int32_t kTeardownSleepMicroseconds = 1000;

uint64_t nowMicroseconds() { return nKIVKAL110_getTimerCount() * nKIVKAL100_getTimerInterval(); }
}  // namespace

TarnDMAInterruptController::TarnDMAInterruptController(iInterruptNotifierRegistry& registry,
                                                       nKIVAPALS100::tStatus& status)
    : registry_(registry),
      waiterMutex_(status),
      statusMutex_(status),
      registered_(),
      unregistered_(nullptr),
      epochs_(),
      releasedWith_(0),
      constructionClean_(false) {
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    releases_[channel].controller = this;
    releases_[channel].channel = channel;
  }
  if (status.isNotFatal() && (!waiterMutex_.isCreated() || !statusMutex_.isCreated())) {
    vorlanSetCode(status, statusCodes::kOutOfMemory);
  }
  constructionClean_ = status.isNotFatal();
}

TarnDMAInterruptController::~TarnDMAInterruptController() {
  if (!constructionClean_) return;
  signalAll(static_cast<int32_t>(statusCodes::kValueOutOfRange));
  const uint64_t start = nowMicroseconds();
  bool told = false;
  // Nothing a waiter still uses may go away under it: past the 100 ms,
  // keep waiting and say so once. Not bounded (tLineBound.h): the teardown
  // follows the drain of every request, so a waiter left is a defect, said
  // once a teardown.
  while (hasWaiters()) {
    if (!told && nowMicroseconds() - start >= uint64_t{kTeardownMilliseconds} * 1000) {
      nKIVKAL100_printToDebugger("DMA interrupt controller: a waiter outlives the teardown; waiting for it\n");
      told = true;
    }
    nKIVKAL250_sleepTimeout(kTeardownSleepMicroseconds);
  }
  // The worker may still be inside signal() on a notifier just removed.
  while (registry_.isRunningWork()) nKIVKAL250_sleepTimeout(kTeardownSleepMicroseconds);
}

bool TarnDMAInterruptController::hasWaiters() {
  tAutoLock lock(waiterMutex_);
  if (unregistered_ != nullptr) return true;
  for (const tWait* wait : registered_) {
    if (wait != nullptr) return true;
  }
  return false;
}

void TarnDMAInterruptController::listUnregistered(tWait& wait) {
  wait.registered = false;
  wait.next = unregistered_;
  unregistered_ = &wait;
}

void TarnDMAInterruptController::registerWaiter(uint64_t threshold, uint32_t epoch, tWait& wait,
                                                nKIVAPALS100::tStatus& status) {
  tAutoLock lock(waiterMutex_);
  if (releasedWith_ != 0) {
    // The DMA side is going: listed only so that the teardown waits for it,
    // and woken at once.
    listUnregistered(wait);
    post(wait, releasedWith_);
    return;
  }
  if (epoch != kAnyEpoch && epoch != epochs_[wait.channel]) {
    // Its session let the channel go after the request checked it: the
    // channel may be another session's by now, and its count too.
    listUnregistered(wait);
    vorlanSetCode(status, kChannelReleased);
    return;
  }
  if (registered_[wait.channel] != nullptr) {
    // The registered wait keeps its threshold, notifier and wakes; this one
    // is only listed, so that a reset, a release or the teardown still
    // reaches it.
    listUnregistered(wait);
    return;
  }
  registered_[wait.channel] = &wait;
  wait.registered = true;
  wait.stream->setThreshold(threshold, status);
  if (status.isNotFatal()) wait.stream->enableThresholdInterrupt();
  registry_.addNotifier(this, wait.channel, status);
}

void TarnDMAInterruptController::unregisterWaiter(tWait& wait) {
  tAutoLock lock(waiterMutex_);
  if (!wait.registered) {
    // What the channel's registered wait set up stays as it is; a released
    // wait's was undone by the release, and the slot may be another's now.
    tWait** link = &unregistered_;
    while (*link != &wait) link = &(*link)->next;
    *link = wait.next;
    return;
  }
  registered_[wait.channel] = nullptr;
  wait.stream->disableThresholdInterrupt();
  registry_.removeNotifier(wait.channel);
}

uint32_t TarnDMAInterruptController::channelEpoch(uint32_t channel) {
  if (channel >= kChannels || !constructionClean_) return kAnyEpoch;
  tAutoLock lock(waiterMutex_);
  return epochs_[arrayIndexNospec(channel, kChannels)];
}

void TarnDMAInterruptController::releaseChannel(uint32_t channel, int32_t code) {
  if (channel >= kChannels || !constructionClean_) return;
  channel = arrayIndexNospec(channel, kChannels);
  tAutoLock lock(waiterMutex_);
  // Never kAnyEpoch: that one no release refuses.
  epochs_[channel] = epochs_[channel] + 1 == kAnyEpoch ? 0 : epochs_[channel] + 1;
  tWait* const held = registered_[channel];
  if (held != nullptr) {
    // The slot is free from now on; the wait, listed, still keeps the
    // teardown waiting until its thread is out.
    registered_[channel] = nullptr;
    held->stream->disableThresholdInterrupt();
    registry_.removeNotifier(channel);
    listUnregistered(*held);
  }
  for (tWait* wait = unregistered_; wait != nullptr; wait = wait->next) {
    if (wait->channel == channel) post(*wait, code);
  }
}

void TarnDMAInterruptController::tChannelRelease::cleanup(nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  controller->releaseChannel(channel, kChannelReleased);
}

void TarnDMAInterruptController::post(tWait& wait, int32_t code) {
  {
    tAutoLock statusLock(statusMutex_);
    if (wait.posted == 0) wait.posted = code;
  }
  wait.semaphore->release();
}

int32_t TarnDMAInterruptController::takePosted(tWait& wait) {
  tAutoLock lock(statusMutex_);
  const int32_t code = wait.posted;
  wait.posted = 0;
  return code;
}

void TarnDMAInterruptController::waitForDMA(DMAStreamInterface& stream, uint32_t channel, uint64_t baseCount,
                                            uint64_t byteCount, uint32_t timeout, bool& timedOut,
                                            nKIVAPALS100::tStatus& status, uint32_t epoch) {
  timedOut = false;
  if (status.isFatal()) return;
  if (!constructionClean_ || channel >= kChannels) {
    vorlanSetCode(status, statusCodes::kInvalidArgument);
    return;
  }
  tSemaphore semaphore(0, status);
  // A semaphore without its lock must never be listed: a notification or a
  // reset would release it.
  if (status.isFatal()) return;
  // The wait's channel indexes the registered waits and epochs from here on.
  tWait wait{&semaphore, &stream, arrayIndexNospec(channel, kChannels), 0, false, nullptr};
  registerWaiter(baseCount + byteCount, epoch, wait, status);
  const uint64_t start = nowMicroseconds();
  uint64_t remaining = timeout;
  while (status.isNotFatal()) {
    const uint64_t count = stream.getTransferCount(status);
    if (status.isFatal() || count - baseCount >= byteCount) break;
    nKIVAPALS100::tStatus scratch;
    semaphore.acquire(remaining, true, scratch);
    // A code posted just as the wait expired does not undo the time-out:
    // the caller learns both.
    const bool expired = scratch.getCode() == statusCodes::kTimeout;
    timedOut = expired;
    const int32_t posted = takePosted(wait);
    if (posted != 0) {
      vorlanSetCode(status, posted);
      break;
    }
    if (expired) break;
    status.merge(scratch);
    // A wake without a code is a threshold notification, and it may be
    // stale: one raised for an earlier wait on the channel can still sit in
    // the bridge's queue, the deferred call or the worker when that wait
    // removes its notifier, and then reaches this wait's notifier under the
    // same key. The count decides, and the wait goes on for what is left of
    // its time.
    if (timeout == tSemaphore::kWaitForever) continue;
    const uint64_t elapsedMs = (nowMicroseconds() - start) / 1000;
    remaining = elapsedMs >= timeout ? tSemaphore::kTryOnly : timeout - elapsedMs;
    if (remaining == tSemaphore::kTryOnly) {
      const uint64_t again = stream.getTransferCount(status);
      timedOut = status.isNotFatal() && again - baseCount < byteCount;
      break;
    }
  }
  unregisterWaiter(wait);
}

void TarnDMAInterruptController::signal(uint32_t channel, int32_t code) {
  if (channel >= kChannels || !constructionClean_) return;
  channel = arrayIndexNospec(channel, kChannels);
  tAutoLock lock(waiterMutex_);
  if (registered_[channel] != nullptr) post(*registered_[channel], code);
}

void TarnDMAInterruptController::signalAll(int32_t code) {
  tAutoLock lock(waiterMutex_);
  if (releasedWith_ == 0) releasedWith_ = code;
  for (uint32_t channel = 0; channel < kChannels; ++channel) signal(channel, code);
  for (tWait* wait = unregistered_; wait != nullptr; wait = wait->next) post(*wait, code);
}

void TarnDMAInterruptController::resumeWaits() {
  if (!constructionClean_) return;
  tAutoLock lock(waiterMutex_);
  releasedWith_ = 0;
}

}  // namespace tarntools
