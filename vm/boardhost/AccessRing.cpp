#include "vm/boardhost/AccessRing.h"

namespace boardhost {

namespace {
bool validWidth(uint32_t width) { return width == 8 || width == 16 || width == 32 || width == 64; }
}  // namespace

bool AccessRing::pending() const {
  return __atomic_load_n(&shm_.head, __ATOMIC_ACQUIRE) != __atomic_load_n(&shm_.tail, __ATOMIC_RELAXED);
}

uint32_t AccessRing::serve(Target& target, uint32_t limit) {
  const uint32_t head = __atomic_load_n(&shm_.head, __ATOMIC_ACQUIRE);
  uint32_t tail = __atomic_load_n(&shm_.tail, __ATOMIC_RELAXED);
  // A head more than a ring ahead is no guest of ours: nothing to serve.
  if (head - tail > VORLAN_VM_RING_ENTRIES) {
    ++counts_.malformed;
    return 0;
  }
  uint32_t served = 0;
  while (tail != head && served < limit) {
    serveOne(shm_.ring[tail % VORLAN_VM_RING_ENTRIES], target);
    // Counted before the entry is let go: a guest that read an answer sees
    // every access up to it counted.
    __atomic_store_n(&shm_.host_reads, counts_.reads, __ATOMIC_RELAXED);
    __atomic_store_n(&shm_.host_writes, counts_.writes, __ATOMIC_RELAXED);
    ++tail;
    ++served;
    // Each entry is let go on its own: a reader waits for its own, not for
    // the whole batch.
    __atomic_store_n(&shm_.tail, tail, __ATOMIC_RELEASE);
  }
  return served;
}

void AccessRing::serveOne(vorlan_vm_entry& slot, Target& target) {
  // The guest's memory: every field is looked at once.
  const vorlan_vm_entry entry = slot;
  switch (entry.op) {
    case VORLAN_VM_OP_READ:
      if (!validWidth(entry.width)) break;
      slot.value = target.read(entry.bar, entry.address, entry.width);
      ++counts_.reads;
      return;
    case VORLAN_VM_OP_WRITE:
      if (!validWidth(entry.width)) break;
      target.write(entry.bar, entry.address, entry.width, entry.value);
      ++counts_.writes;
      return;
    case VORLAN_VM_OP_WINDOW_MAP:
      target.mapWindow(entry.address, entry.value);
      ++counts_.windows;
      return;
    case VORLAN_VM_OP_WINDOW_UNMAP:
      target.unmapWindow(entry.address, entry.value);
      return;
    case VORLAN_VM_OP_IRQ_DONE:
      target.irqDone();
      ++counts_.irqDones;
      return;
    case VORLAN_VM_OP_DETACH:
      target.detach();
      ++counts_.detaches;
      return;
    default:
      break;
  }
  ++counts_.malformed;
  if (entry.op == VORLAN_VM_OP_READ) slot.value = ~0ull;
}

bool AccessRing::prepareToSleep() {
  __atomic_store_n(&shm_.host_sleeping, 1u, __ATOMIC_RELAXED);
  // Against the guest's own barrier between moving head and looking here.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (!pending()) return true;
  awake();
  return false;
}

void AccessRing::awake() { __atomic_store_n(&shm_.host_sleeping, 0u, __ATOMIC_RELAXED); }

}  // namespace boardhost
