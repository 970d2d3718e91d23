// The host's end of the shared memory's ring (vm/attach/vorlan_vm_shm.h):
// serves the entries the guest posted, in order, and moves tail past each
// one; a read's answer is in its entry before tail passes it. Only the
// serving thread calls these.
#pragma once

#include <cstdint>

#include "vm/attach/vorlan_vm_shm.h"

namespace boardhost {

class AccessRing {
 public:
  // What the entries reach.
  class Target {
   public:
    virtual uint64_t read(uint32_t bar, uint64_t offset, uint32_t width) = 0;
    virtual void write(uint32_t bar, uint64_t offset, uint32_t width, uint64_t value) = 0;
    virtual void mapWindow(uint64_t bus, uint64_t length) = 0;
    virtual void unmapWindow(uint64_t bus, uint64_t length) = 0;
    virtual void irqDone() = 0;
    // The guest's driver let go of the board: every window closes, and
    // nothing the board's DMA did before reaches the guest's memory once
    // this returns (the guest waits for the entry).
    virtual void detach() = 0;

   protected:
    ~Target() = default;
  };

  struct Counts {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t windows = 0;
    uint64_t irqDones = 0;
    uint64_t detaches = 0;
    // Entries no guest of ours writes (a bad op or width): skipped, a read
    // among them answered all ones.
    uint64_t malformed = 0;
  };

  explicit AccessRing(vorlan_vm_shm& shm) : shm_(shm) {}

  // Serves at most `limit` posted entries; the number served.
  uint32_t serve(Target& target, uint32_t limit = VORLAN_VM_RING_ENTRIES);
  bool pending() const;
  // Before sleeping on the doorbell: true when nothing is posted, and the
  // guest will ring for the next entry; false (and awake again) when
  // something came meanwhile.
  bool prepareToSleep();
  void awake();

  const Counts& counts() const { return counts_; }

 private:
  void serveOne(vorlan_vm_entry& entry, Target& target);

  vorlan_vm_shm& shm_;
  Counts counts_;
};

}  // namespace boardhost
