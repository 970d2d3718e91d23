// The board's interrupt is a level line; MSI-X is an edge. A notice is sent
// when the line is asserted and none is outstanding, and stays outstanding
// until the guest's layer says the driver's routine returned (irq_done):
// a line still asserted then is sent again. A notice outstanding for longer
// than the grace with the line still asserted is sent again too, so that a
// notice the guest never answered (its routine not yet reserved, say)
// cannot silence the board for good. Any thread; the notice's lock is
// taken before the board's own locks that a level reads, never under them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace boardhost {

class LevelInterrupt {
 public:
  using Clock = std::chrono::steady_clock;
  using Level = std::function<bool()>;

  LevelInterrupt(std::function<void()> send, Clock::duration grace) : send_(std::move(send)), grace_(grace) {}

  // The line's level now. `level` is read under the notice's lock: a level
  // read before a done() that came meanwhile may be one the guest's routine
  // has cleared since, and would send a notice for nothing.
  void update(const Level& level, Clock::time_point now = Clock::now());
  // The routine for the last notice returned; `level` is the line now.
  void done(const Level& level, Clock::time_point now = Clock::now());

  uint64_t sent() const;
  uint64_t resent() const;

 private:
  std::function<void()> send_;
  Clock::duration grace_;
  mutable std::mutex lock_;
  bool outstanding_ = false;
  Clock::time_point sentAt_{};
  uint64_t sent_ = 0;
  uint64_t resent_ = 0;
};

}  // namespace boardhost
