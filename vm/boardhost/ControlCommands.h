// The board host's control line: the guest's programs ask the board's
// process for a fault or a fresh board, one command a line, and read one
// answer a line, "ok" or "error <why>":
//   switch <name>  flips that switch of simboard::BoardSwitches on the live board
//   fresh          a board as after power-on; refused while the guest's
//                  driver holds the board
//   drain <steps>  every DMA engine of the board runs on for that many steps
//                  after a stop or reset is asked of it (0 to 4294967295,
//                  decimal; 0, as after power-on: it stops at once; a huge
//                  number: an engine that never shows it stopped)
//   registers      the board's own subroutine registers, answered
//                  "ok <v0> <v1> <v2> <v3> <v4> <address> <macro>": the
//                  interrupt vectors of command types 0 to 4 as the board
//                  latched them ("-" for one never latched), the address
//                  register (0x171) and the alarm macro (0x5C), in decimal;
//                  the guest reads neither the vectors nor the macro
// What a command does to the board is the target's.
#pragma once

#include <cstdint>
#include <string>

namespace boardhost {

class ControlCommands {
 public:
  class Target {
   public:
    virtual ~Target() = default;
    // Empty when done, else why not.
    virtual std::string flipSwitch(const std::string& name) = 0;
    virtual std::string freshBoard() = 0;
    virtual std::string drainStops(uint32_t steps) = 0;
    // The registers' words, as the answer gives them after "ok ".
    virtual std::string subroutineRegisters() = 0;
  };

  // The answer to one line (without its line end; a trailing carriage
  // return and blanks around the words are ignored), without a line end.
  static std::string answer(const std::string& line, Target& target);
};

}  // namespace boardhost
