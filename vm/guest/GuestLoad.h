// Requests of several families sent over and over from threads or
// processes, and a tally of how they came back, by request and answer,
// shared through memory every process of the run sees (made before the
// fork). A request that raced a reset or a removal may be refused with one
// of the codes the driver documents for that; any other answer is a
// failure. The mix needs no reserved channel: sessions of one device cannot
// all hold the same channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vm/guest/GuestSession.h"

namespace vorlanguest {

// Request codes a request racing a reset or a removal may answer with, as
// its status.
bool isRacingStatus(int32_t status);

class GuestLoad {
 public:
  static constexpr uint32_t kRows = 64;

  // In memory shared across fork.
  static GuestLoad* makeShared();

  // One round of the family mix on a session of the main interface, or of
  // the cooling interface's requests on one of that interface.
  void sendRound(const GuestSession& on, uint32_t round);
  void sendCoolingRound(const GuestSession& on);
  // A DMA stream to the device on a reserved channel, waited for, stopped
  // and cleared.
  void streamRound(const GuestSession& on);
  void record(const char* request, const tSent& sent);

  // Every session that saw a reset is closed and every reset has returned:
  // the sessions opened next are judged as if no reset had come (the tally
  // stays).
  void freshSessions() { racing = 0; }

  // Prints the tally; the number of answers that are failures.
  uint32_t report(const char* label) const;
  uint64_t served() const { return served_.load(); }
  // Every request recorded, served or not: what the load sent and judged.
  uint64_t answered() const { return answered_.load(); }

  // Raised when a reset or a removal begins, and lowered only by
  // freshSessions: a session opened before a reset answers that it was
  // invalidated from then on, and one of a removed device that it takes no
  // I/O.
  std::atomic<uint32_t> racing{0};
  std::atomic<bool> gone{false};

 private:
  struct Row {
    char request[56];
    int32_t result;
    int32_t error;
    int32_t status;
    uint32_t raced;
    std::atomic<uint64_t> count;
  };
  std::atomic<uint32_t> lock_{0};
  std::atomic<uint64_t> served_{0};
  std::atomic<uint64_t> answered_{0};
  uint32_t used_ = 0;
  Row rows_[kRows];
};

}  // namespace vorlanguest
