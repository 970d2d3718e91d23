// What the edges' cases (the edges programs' groups, vm/guest/edges*.cpp)
// share: the time they take, the streaming channels a case reserves and
// lists on, the board's level, a round of the load's mix on every board
// before a count, the kernel's complaints, and address ranges nothing is
// mapped at.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vm/guest/GuestSession.h"
#include "vm/guest/HostControlLine.h"

namespace vorlanguest {

using EdgeClock = std::chrono::steady_clock;

constexpr uint32_t kFromDevice = 4;
constexpr uint32_t kToDevice = 5;
// Instrument channels 0, 2 and 3, which the DMA channels need reserved.
constexpr uint64_t kStreamChannels = 0xD;
// A DMA wait's own time-out, far longer than any signal takes to end it.
constexpr uint32_t kLongWait = 120000;
constexpr uint32_t kNeverCount = 0xFFFFFFF0u;
// A killed process ends at once where its wait takes signals.
constexpr long kAtOnceMs = 10000;

size_t pageSize();
long since(EdgeClock::time_point began);
void sleepMs(long ms);

// The messages that are the kernel's complaints, joined; empty for none.
std::string complaints(const std::vector<std::string>& messages);
bool hasLine(const std::vector<std::string>& messages, const char* text);

bool reserve(const GuestSession& on);
tSent addTransfer(const GuestSession& on, uint32_t channel, const void* buffer, uint64_t size, uint32_t repeat = 1);
tSent onChannel(const GuestSession& on, const char* request, uint32_t channel);
// The board's setup level through a session of its own; 0 without one.
uint32_t levelOf(const std::string& node);
// One round of each request of the load's mix on every board's main node:
// what the device makes on first use and keeps until its next reset or
// removal is made before a count, and a case on two boards leaves both as
// it found them.
void warmUpEveryBoard();

// An address range nothing is mapped at now.
uint8_t* freeRange(size_t size);
bool unmappedAt(uint8_t* at, size_t size);

// The engine's kept memory and its release: a session's engine that never
// shows it stopped closes, and root removes the board while another session
// holds its file, so the delete runs at that session's close. Empty, or
// what went wrong.
std::string keepAndRemove(HostControlLine& control, const std::string& function, const std::string& folder,
                          const std::string& node);

}  // namespace vorlanguest
