// The bus ranges the guest's layer mapped for the board: the board's DMA may
// reach only bytes inside them (the guest has no IOMMU, so nothing else
// would stop it). The same range may be mapped more than once (two lists
// over one page); each unmap takes one mapping away. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace boardhost {

class DmaWindows {
 public:
  void map(uint64_t bus, uint64_t length);
  // False when no such mapping exists (counted as stray).
  bool unmap(uint64_t bus, uint64_t length);
  // True when every byte of [bus, bus + length) lies in mapped ranges,
  // which may be several adjacent or overlapping ones.
  bool covers(uint64_t bus, uint64_t length) const;

  uint64_t live() const;
  uint64_t strayUnmaps() const;

 private:
  mutable std::mutex lock_;
  // (start, length) -> how many times mapped
  std::map<std::pair<uint64_t, uint64_t>, uint32_t> windows_;
  uint64_t live_ = 0;
  uint64_t strayUnmaps_ = 0;
};

}  // namespace boardhost
