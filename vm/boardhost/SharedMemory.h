// The attachment's shared memory on the host's side: a memory file of the
// layout's size, mapped here and handed to QEMU (which maps it as the
// ivshmem device's BAR 2). The header is written before QEMU ever sees the
// file: magic, version, ring size, the host's peer id and the board's
// identity and configuration space.
#pragma once

#include <cstdint>

#include "vm/attach/vorlan_vm_shm.h"

namespace boardhost {

class SharedMemory {
 public:
  // Creates and maps the file; aborts when the system refuses (nothing can
  // run without it).
  SharedMemory();
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  int fd() const { return fd_; }
  vorlan_vm_shm& layout() const { return *layout_; }

  // The header's fixed part, the magic last; the identity and configuration
  // space are the caller's, written before (the file starts zeroed).
  void writeHeader(uint32_t hostPeer);
  // The host stops serving: a guest still waiting for an answer stops
  // waiting at once instead of timing out.
  void markGone();

 private:
  int fd_ = -1;
  vorlan_vm_shm* layout_ = nullptr;
};

}  // namespace boardhost
