// The control line's socket: a listening Unix socket that QEMU's second
// serial port connects to (-chardev socket,path=...), so that what a guest
// program writes to /dev/ttyS1 arrives here as lines, and the answers go
// back the same way. One connection at a time; a new one replaces a closed
// one. Nothing here blocks: the serving loop polls fd() and calls serve().
#pragma once

#include <functional>
#include <string>

namespace boardhost {

class ControlLine {
 public:
  using Handler = std::function<std::string(const std::string& line)>;
  // A line longer than this is no command: it is answered as an error and
  // dropped.
  static constexpr size_t kLongestLine = 256;

  ControlLine() = default;
  ~ControlLine();
  ControlLine(const ControlLine&) = delete;
  ControlLine& operator=(const ControlLine&) = delete;

  // A listening socket at `path` (an old socket file there is replaced).
  bool listen(const std::string& path);
  // What to poll for input: the connection, or the listener while there is
  // none.
  int fd() const { return connection_ >= 0 ? connection_ : listener_; }
  // Takes a waiting connection or what arrived on it, and answers each
  // whole line with the handler's answer and a line end.
  void serve(const Handler& handler);
  // Lines answered so far.
  unsigned long long served() const { return served_; }

 private:
  void send(const std::string& text);

  int listener_ = -1;
  int connection_ = -1;
  std::string path_;
  std::string pending_;
  bool dropping_ = false;
  unsigned long long served_ = 0;
};

}  // namespace boardhost
