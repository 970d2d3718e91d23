// The guest's RAM, shared with QEMU through its memory-backend-file: below
// the PCI hole a bus address is the file offset (the pc machine with 512 MiB
// has all of it below the hole, and the guest has no IOMMU). QEMU creates
// the file after it connected to us, so the file is mapped at the first
// access that needs it. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace boardhost {

class GuestRam {
 public:
  // No path: every address is outside the RAM.
  explicit GuestRam(std::string path) : path_(std::move(path)) {}
  ~GuestRam();
  GuestRam(const GuestRam&) = delete;
  GuestRam& operator=(const GuestRam&) = delete;

  // The host memory behind [bus, bus + length), or null when any of it lies
  // outside the file (or the file cannot be mapped).
  void* at(uint64_t bus, uint64_t length);
  uint64_t size() const { return size_.load(std::memory_order_acquire); }

 private:
  bool mapped();

  std::string path_;
  std::mutex lock_;
  std::atomic<uint8_t*> base_{nullptr};
  std::atomic<uint64_t> size_{0};
};

}  // namespace boardhost
