// The bus ranges the guest's layer mapped for the board: the board's DMA may
// reach only bytes inside them (the guest has no IOMMU, so nothing else
// would stop it). The same range may be mapped more than once (two lists
// over one page); each unmap takes one mapping away. When the guest's driver
// lets go of the board, every mapping closes at once, as bus mastering off
// stops a real board's DMA. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace boardhost {

class DmaWindows {
 public:
  void map(uint64_t bus, uint64_t length);
  // False when no such mapping exists (counted as stray). A mapping that
  // closeAll() closed takes one unmap without being stray: the guest's
  // layer may still undo what it had mapped. A live mapping of the same
  // range goes first, since a later bind's unmaps are the ones a guest
  // sends.
  bool unmap(uint64_t bus, uint64_t length);
  // Closes every mapping: nothing is covered until the guest maps again.
  // The number of mappings closed.
  uint64_t closeAll();
  // True when every byte of [bus, bus + length) lies in mapped ranges,
  // which may be several adjacent or overlapping ones.
  bool covers(uint64_t bus, uint64_t length) const;

  uint64_t live() const;
  uint64_t strayUnmaps() const;

 private:
  mutable std::mutex lock_;
  // (start, length) -> how many times mapped
  std::map<std::pair<uint64_t, uint64_t>, uint32_t> windows_;
  // The same for mappings closeAll() closed and no unmap took yet.
  std::map<std::pair<uint64_t, uint64_t>, uint32_t> closed_;
  uint64_t live_ = 0;
  uint64_t strayUnmaps_ = 0;
};

}  // namespace boardhost
