// What the guest module does with the shared memory, in a test: posts an
// entry at head, and for a read waits for tail to pass it and takes the
// answer. Single-threaded like the guest's lock makes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "vm/attach/vorlan_vm_shm.h"

namespace vmtest {

class FakeGuest {
 public:
  explicit FakeGuest(vorlan_vm_shm& shm) : shm_(shm) {}

  // The index the entry was posted at.
  uint32_t post(uint8_t op, uint8_t bar, uint8_t width, uint64_t address, uint64_t value) {
    const uint32_t head = shm_.head;
    vorlan_vm_entry& entry = shm_.ring[head % VORLAN_VM_RING_ENTRIES];
    entry.op = op;
    entry.bar = bar;
    entry.width = width;
    entry.address = address;
    entry.value = value;
    __atomic_store_n(&shm_.head, head + 1, __ATOMIC_RELEASE);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return head;
  }
  void write(uint64_t offset, uint32_t width, uint64_t value, uint8_t bar = 0) {
    post(VORLAN_VM_OP_WRITE, bar, static_cast<uint8_t>(width), offset, value);
  }
  bool hostSleeps() const { return __atomic_load_n(&shm_.host_sleeping, __ATOMIC_RELAXED) != 0; }
  // True once the host has served the entry at `index`.
  bool served(uint32_t index) const {
    return static_cast<int32_t>(__atomic_load_n(&shm_.tail, __ATOMIC_ACQUIRE) - index) > 0;
  }
  uint64_t answer(uint32_t index) const { return shm_.ring[index % VORLAN_VM_RING_ENTRIES].value; }
  // Waits (in real time, bounded) for the entry to be served.
  bool waitServed(uint32_t index, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!served(index)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  vorlan_vm_shm& shm_;
};

}  // namespace vmtest
