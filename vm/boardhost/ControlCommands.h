// The board host's control line: the guest's programs ask the board's
// process for a fault or a fresh board, one command a line, and read one
// answer a line, "ok" or "error <why>":
//   switch <name>  flips that switch of simboard::BoardSwitches on the live board
//   fresh          a board as after power-on; refused while the guest's
//                  driver holds the board
// What a command does to the board is the target's.
#pragma once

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
  };

  // The answer to one line (without its line end; a trailing carriage
  // return and blanks around the words are ignored), without a line end.
  static std::string answer(const std::string& line, Target& target);
};

}  // namespace boardhost
