/*
 * Maps the guest's RAM file once and turns a bus address into a pointer by adding it to the base.
 * A failed attempt leaves base_ null, so a later lookup tries again. The destructor removes the
 * mapping, so pointers from at() must not be used after it.
 */
#include "vm/boardhost/GuestRam.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace boardhost {

GuestRam::~GuestRam() {
  if (uint8_t* base = base_.load()) munmap(base, size_.load());
}

bool GuestRam::mapped() {
  if (base_.load(std::memory_order_acquire) != nullptr) return true;
  if (path_.empty()) return false;
  std::lock_guard<std::mutex> lock(lock_);
  // Another thread may have mapped the file while this one waited for the lock.
  if (base_.load(std::memory_order_relaxed) != nullptr) return true;
  const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat file {};
  void* base = MAP_FAILED;
  if (fstat(fd, &file) == 0 && file.st_size > 0) {
    base = mmap(nullptr, static_cast<size_t>(file.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  // The mapping stays valid without the descriptor.
  close(fd);
  if (base == MAP_FAILED) {
    std::fprintf(stderr, "boardhost: mapping the guest's RAM %s: %s\n", path_.c_str(), std::strerror(errno));
    return false;
  }
  // The pc machine keeps at most this much RAM below the PCI hole; above it
  // the file offset is no longer the bus address.
  constexpr uint64_t kBelowTheHole = 0xE0000000ull;
  const uint64_t size = static_cast<uint64_t>(file.st_size);
  size_.store(size < kBelowTheHole ? size : kBelowTheHole, std::memory_order_relaxed);
  // Stored last, with release: a thread whose acquire load sees the base also sees the size stored
  // before it.
  base_.store(static_cast<uint8_t*>(base), std::memory_order_release);
  return true;
}

void* GuestRam::at(uint64_t bus, uint64_t length) {
  if (length == 0 || bus + length < bus || !mapped()) return nullptr;
  if (bus + length > size_.load(std::memory_order_relaxed)) return nullptr;
  return base_.load(std::memory_order_relaxed) + bus;
}

}  // namespace boardhost
