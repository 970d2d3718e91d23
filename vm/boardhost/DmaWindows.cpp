/*
 * Counts mappings by their exact start and length, and tells whether a range lies wholly inside
 * their union. Closing everything moves the live counts to a second map, where late unmaps are
 * matched before any is counted as stray. One mutex guards both maps and the counters.
 */
#include "vm/boardhost/DmaWindows.h"

namespace boardhost {

void DmaWindows::map(uint64_t bus, uint64_t length) {
  if (length == 0 || bus + length < bus) return;
  std::lock_guard<std::mutex> lock(lock_);
  ++windows_[{bus, length}];
  ++live_;
}

bool DmaWindows::unmap(uint64_t bus, uint64_t length) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto window = windows_.find({bus, length});
  if (window != windows_.end()) {
    if (--window->second == 0) windows_.erase(window);
    --live_;
    return true;
  }
  const auto closed = closed_.find({bus, length});
  if (closed != closed_.end()) {
    if (--closed->second == 0) closed_.erase(closed);
    return true;
  }
  ++strayUnmaps_;
  return false;
}

bool DmaWindows::covers(uint64_t bus, uint64_t length) const {
  if (length == 0 || bus + length < bus) return false;
  const uint64_t end = bus + length;
  std::lock_guard<std::mutex> lock(lock_);
  uint64_t at = bus;
  while (at < end) {
    // The farthest any window starting at or before `at` reaches.
    uint64_t reach = at;
    for (const auto& window : windows_) {
      const uint64_t start = window.first.first;
      // The map is ordered by start, so no later window can hold this byte either.
      if (start > at) break;
      const uint64_t windowEnd = start + window.first.second;
      if (windowEnd > reach) reach = windowEnd;
    }
    // With windows [0, 4096) and [4096, 8192), a query for [100, 5000) moves from 100 to 4096 to
    // 8192 and succeeds. Without the second window reach stays at 4096: a gap.
    if (reach == at) return false;
    at = reach;
  }
  return true;
}

uint64_t DmaWindows::closeAll() {
  std::lock_guard<std::mutex> lock(lock_);
  const uint64_t closed = live_;
  for (const auto& window : windows_) closed_[window.first] += window.second;
  windows_.clear();
  live_ = 0;
  return closed;
}

uint64_t DmaWindows::live() const {
  std::lock_guard<std::mutex> lock(lock_);
  return live_;
}

uint64_t DmaWindows::strayUnmaps() const {
  std::lock_guard<std::mutex> lock(lock_);
  return strayUnmaps_;
}

}  // namespace boardhost
