#include "vm/guest/HostControlLine.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace vorlanguest {

namespace {
// A fresh board is made while the host serves nothing else; a loaded
// machine under the debug kernel's checkers may still take a while.
constexpr int kAnswerMilliseconds = 60000;
}  // namespace

HostControlLine::HostControlLine() {
  fd_ = ::open(kPort, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  // Raw: no echo (the host would read its own answers back as commands),
  // no line-end translation.
  termios mode{};
  if (tcgetattr(fd_, &mode) == 0) {
    cfmakeraw(&mode);
    cfsetspeed(&mode, B115200);
    tcsetattr(fd_, TCSANOW, &mode);
  }
  tcflush(fd_, TCIOFLUSH);
}

HostControlLine::~HostControlLine() {
  if (fd_ >= 0) ::close(fd_);
}

std::string HostControlLine::ask(const std::string& command) {
  const std::string line = command + "\n";
  if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "write failed";
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, 100) != 1) continue;
    char c = 0;
    if (::read(fd_, &c, 1) != 1) continue;
    if (c == '\n') return answer;
    if (c != '\r') answer += c;
  }
  return "no answer to " + command;
}

}  // namespace vorlanguest
