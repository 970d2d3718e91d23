// The simulated board's switches by name: each one puts one fault into a
// board as it is after power-on. The user-space start-up tests and the
// board's host process for the virtual machine flip the same switches, so
// what a name does to the board is written here once.
#pragma once

#include <cstdint>

#include "simboard/QuillBoard.h"

namespace simboard {

class BoardSwitches {
 public:
  struct Switch {
    const char* name;
    void (*flip)(QuillBoard& board);
  };

  // Every switch, in the order start-up meets their faults.
  static const Switch* all(uint32_t* count);
  // The switch of that name, or null.
  static const Switch* find(const char* name);
};

}  // namespace simboard
