/*
 * Creates an anonymous memory file, keeps it mapped for the object's lifetime and publishes the
 * host's header and state in it.
 */
#include "vm/boardhost/SharedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace boardhost {

SharedMemory::SharedMemory() {
  fd_ = memfd_create("vorlan_vm_shm", MFD_CLOEXEC);
  // A new memory file is empty; without the ftruncate, touching the mapping would raise SIGBUS.
  if (fd_ < 0 || ftruncate(fd_, VORLAN_VM_SHM_SIZE) != 0) {
    std::perror("boardhost: shared memory");
    std::abort();
  }
  // MAP_SHARED lets others who map the descriptor see the host's writes; a private mapping would
  // keep them here.
  void* mapped = mmap(nullptr, VORLAN_VM_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapped == MAP_FAILED) {
    std::perror("boardhost: mapping the shared memory");
    std::abort();
  }
  layout_ = static_cast<vorlan_vm_shm*>(mapped);
}

SharedMemory::~SharedMemory() {
  munmap(layout_, VORLAN_VM_SHM_SIZE);
  close(fd_);
}

void SharedMemory::writeHeader(uint32_t hostPeer) {
  layout_->version = VORLAN_VM_SHM_VERSION;
  layout_->size = VORLAN_VM_SHM_SIZE;
  layout_->ring_entries = VORLAN_VM_RING_ENTRIES;
  layout_->host_peer = hostPeer;
  layout_->host_state = VORLAN_VM_HOST_SERVING;
  // The magic last: a guest that sees it sees the rest.
  __atomic_store_n(&layout_->magic, VORLAN_VM_SHM_MAGIC, __ATOMIC_RELEASE);
}

void SharedMemory::markGone() { __atomic_store_n(&layout_->host_state, VORLAN_VM_HOST_GONE, __ATOMIC_RELEASE); }

}  // namespace boardhost
