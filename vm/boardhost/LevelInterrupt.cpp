/*
 * Turns a level into single notices, with update() deciding under the lock whether one is due and
 * done() clearing the way for the next.
 */
#include "vm/boardhost/LevelInterrupt.h"

namespace boardhost {

void LevelInterrupt::update(const Level& level, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!level()) return;
  if (outstanding_) {
    if (now - sentAt_ < grace_) return;
    ++resent_;
  }
  outstanding_ = true;
  sentAt_ = now;
  ++sent_;
  send_();
}

void LevelInterrupt::done(const Level& level, Clock::time_point now) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    outstanding_ = false;
  }
  // update() takes the same non-recursive lock, so the block above must have released it.
  update(level, now);
}

uint64_t LevelInterrupt::sent() const {
  std::lock_guard<std::mutex> lock(lock_);
  return sent_;
}

uint64_t LevelInterrupt::resent() const {
  std::lock_guard<std::mutex> lock(lock_);
  return resent_;
}

}  // namespace boardhost
