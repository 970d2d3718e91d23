// DMA waits: a request thread sleeps on a semaphore until its channel has
// moved the bytes it waits for; the channel's threshold notification, a
// cancel, a device reset or the teardown wakes it, the last three with a
// code. A channel has at most one registered wait: the one the threshold
// notification and a cancel reach. A wait on a channel that already has
// one is not registered (it must not take over the first one's threshold,
// notifier or wake), so only its time-out, an interruption of its thread,
// a release of the channel, a device reset or the teardown ends it. Every wait keeps its semaphore and
// posted code in a record on its own stack, so posting a code never needs
// memory.
//
// A wait is its session's as long as the session holds the channel. When
// the session lets the channel go (its cleanup runs the channel's release,
// which its waits added to the session's list), its waits on the channel end
// at once with kChannelReleased and the channel's slot is free: the next
// owner's wait registers, gets the notifications and is the one its cancel
// reaches. A wait that checked the channel before the release but registers
// after it is refused the same way: the request takes the channel's epoch
// while its session holds the channel, and a release moves it on.
//
// Lock order: a session's cleanup composite (whose run releases a channel),
// then the waiter mutex, then the status mutex, the stream's channel lock
// and the notifier registry's spinlock, each innermost on its own.
#pragma once

#include <stdint.h>

#include "dma/interrupt/iInterruptNotifierRegistry.h"
#include "dma/stream/DMAStreamInterface.h"
#include "framework/kdut/CleanupOperationInterface.h"
#include "platform/quarks/arrayIndexNospec.h"
#include "platform/status/tStatus.h"
#include "platform/synchronization/tMutex.h"
#include "platform/synchronization/tSemaphore.h"

namespace tarntools {

class TarnDMAInterruptController : public iInterruptNotificationTarget {
 public:
  static constexpr uint32_t kChannels = 48;
  // What a wait ends with when its session let the channel go: the code of
  // a session that uses a channel it does not hold, which its cancel, or any
  // other request of it on the channel, now gets too.
  static constexpr int32_t kChannelReleased = static_cast<int32_t>(0xBFFA431Au);
  // A wait that belongs to no session's hold (tests, and callers that hold
  // nothing): no release refuses it.
  static constexpr uint32_t kAnyEpoch = 0xFFFFFFFFu;

  TarnDMAInterruptController(iInterruptNotifierRegistry& registry, nKIVAPALS100::tStatus& status);
  ~TarnDMAInterruptController() override;
  TarnDMAInterruptController(const TarnDMAInterruptController&) = delete;
  TarnDMAInterruptController& operator=(const TarnDMAInterruptController&) = delete;

  // Time-out in milliseconds: 0 tries once, 0xFFFFFFFF waits without limit.
  // `epoch`, from channelEpoch while the caller's session held the channel:
  // a release of the channel since then ends the wait at once.
  void waitForDMA(DMAStreamInterface& stream, uint32_t channel, uint64_t baseCount, uint64_t byteCount,
                  uint32_t timeout, bool& timedOut, nKIVAPALS100::tStatus& status, uint32_t epoch = kAnyEpoch);
  uint32_t channelEpoch(uint32_t channel);
  // Ends every wait on the channel with `code` and frees its slot (its
  // threshold interrupt off, its notifier removed); a wait that began
  // before and registers later ends the same way.
  void releaseChannel(uint32_t channel, int32_t code);
  // The session's cleanup operation that releases the channel's waits with
  // kChannelReleased; a wait adds it to its session's list.
  kdut::CleanupOperationInterface& getChannelRelease(uint32_t channel) {
    return releases_[vorlan_driver::nKIVAPAL000::arrayIndexNospec(channel, kChannels)];
  }
  // Reaches the channel's registered wait only.
  void signal(uint32_t channel, int32_t code) override;
  // Reaches every wait, registered or not, and every wait that begins
  // later, until resumeWaits: it comes before the DMA side goes (a reset's
  // or a removal's suspension, the teardown), and a request that passed its
  // gate just before would otherwise register after the wake and hold the
  // reset's or the removal's drain for as long as its own time-out.
  void signalAll(int32_t code);
  // Ends what signalAll left behind for later waits: the suspension that
  // released them is over and the same DMA side serves requests again. A
  // wait already woken keeps its code.
  void resumeWaits();

 private:
  // One wait in progress, on the waiting thread's stack.
  struct tWait {
    vorlan_driver::nKIVAPAL000::tSemaphore* semaphore;
    DMAStreamInterface* stream;
    uint32_t channel;
    // The first code posted; under statusMutex_.
    int32_t posted;
    // The channel's registered wait; a release takes that from it. Under
    // waiterMutex_.
    bool registered;
    // The next unregistered wait; under waiterMutex_.
    tWait* next;
  };

  // One channel's release, as a session's cleanup operation.
  class tChannelRelease : public kdut::CleanupOperationInterface {
   public:
    void cleanup(nKIVAPALS100::tStatus& status) override;
    kdut::CleanupStage cleanupStage() const override { return kdut::CleanupStage::kChannelWaits; }
    TarnDMAInterruptController* controller = nullptr;
    uint32_t channel = 0;
  };

  void registerWaiter(uint64_t threshold, uint32_t epoch, tWait& wait, nKIVAPALS100::tStatus& status);
  void unregisterWaiter(tWait& wait);
  // Under waiterMutex_: lists the wait as unregistered.
  void listUnregistered(tWait& wait);
  // Under waiterMutex_.
  void post(tWait& wait, int32_t code);
  // Takes the wait's posted code, 0 when none.
  int32_t takePosted(tWait& wait);
  bool hasWaiters();

  iInterruptNotifierRegistry& registry_;
  vorlan_driver::nKIVAPAL000::tMutex waiterMutex_;
  vorlan_driver::nKIVAPAL000::tMutex statusMutex_;
  tWait* registered_[kChannels];
  tWait* unregistered_;
  // Moved on by every release of the channel; under waiterMutex_.
  uint32_t epochs_[kChannels];
  tChannelRelease releases_[kChannels];
  // The code of the first signalAll since construction or the last
  // resumeWaits, 0 when none; under waiterMutex_.
  int32_t releasedWith_;
  bool constructionClean_;
};

}  // namespace tarntools
