// The board host's control line (the guest's second serial port): the
// guest's programs ask the board's process for a fault, a behaviour of the
// board's or a fresh board, one command a line, and read one answer a line
// ("ok" or "error <why>"). vm/boardhost/ControlCommands lists the commands.
#pragma once

#include <string>

namespace vorlanguest {

class HostControlLine {
 public:
  static constexpr const char* kPort = "/dev/ttyS1";

  HostControlLine();
  ~HostControlLine();
  HostControlLine(const HostControlLine&) = delete;
  HostControlLine& operator=(const HostControlLine&) = delete;

  bool valid() const { return fd_ >= 0; }
  // The host's answer, or what went wrong on the way.
  std::string ask(const std::string& command);

 private:
  int fd_ = -1;
};

}  // namespace vorlanguest
