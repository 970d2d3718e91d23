// The edges' child processes: a child forked to run a body, what it saw in
// memory shared with the parent, whether it is inside its request, how it
// ended, and a child that reports its detail on a pipe.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

#include "vm/guest/GuestSession.h"

namespace vorlanguest {

// The longest a child may take to reach its request (a reset's start-up in
// the debug kernel takes a minute and more).
constexpr long kStartMs = 300000;

// What a child saw, in memory shared with the parent.
struct tChildAnswer {
  std::atomic<int> stage{0};  // 1: about to send the request that waits; 2: it returned
  // The session open and the request's needs made; it waits for go.
  std::atomic<bool> prepared{false};
  std::atomic<bool> go{true};
  tSent sent{};
  uint8_t outbound[16]{};
  int closed = -1;
  long tookMs = 0;
};

// A fresh answer in shared memory (munmap it), or null.
tChildAnswer* sharedAnswer();

// Forks a child that exits with what the body returns.
pid_t spawn(const std::function<int()>& body);
// The process's state letter in /proc (R, S, D, Z...), '?' when gone.
char stateOf(pid_t pid);
// Until the child is inside its request: it said it sends it, it sleeps
// in the kernel or runs there, and it is still in it after a moment (so
// the signal comes inside the request's wait or work, not a lock on the way
// to it). The request has not returned when this answers true.
bool inRequest(pid_t pid, const tChildAnswer& answer, long settleMs = 300);

struct tEnded {
  int status = 0;
  long afterMs = 0;
  bool exited(int code) const;
  bool killedBy(int signal) const;
  std::string describe() const;
};

// Waits for the child's end.
tEnded reap(pid_t pid);

// SIGINT with a handler (so it ends a wait without ending the process).
void handleInterrupt();

// Runs `body` in a child that reports its detail on a pipe: whether it
// exited 0.
bool inReportingChild(const std::function<int(int report)>& body, std::string& detail);
// Writes the detail to the report: the exit code of `ok`.
int reportAndEnd(int report, const std::string& detail, bool ok);

}  // namespace vorlanguest
