/*
 * Carries commands and answers over a non-blocking socket. One call of serve() either accepts a
 * connection or reads up to 512 bytes from the current one; a read may end inside a line, so the
 * unfinished part waits in pending_ for the next call.
 */
#include "vm/boardhost/ControlLine.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "vm/boardhost/UnixListener.h"

namespace boardhost {

ControlLine::~ControlLine() {
  if (connection_ >= 0) close(connection_);
  if (listener_ >= 0) {
    close(listener_);
    unlink(path_.c_str());
  }
}

bool ControlLine::listen(const std::string& path) {
  listener_ = listenUnix(path, "control socket", SOCK_NONBLOCK);
  if (listener_ < 0) return false;
  path_ = path;
  return true;
}

void ControlLine::send(const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which would by
    // default end the process. A call may take only part of the text, hence the offset.
    const ssize_t n = ::send(connection_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An answer is a few bytes and the peer reads them: a full buffer here
    // means the peer is gone.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      usleep(1000);
      continue;
    }
    return;
  }
}

void ControlLine::serve(const Handler& handler) {
  if (connection_ < 0) {
    if (listener_ < 0) return;
    const int taken = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (taken < 0) return;
    connection_ = taken;
    // A new peer must not inherit the half line or the overlong mark its predecessor left.
    pending_.clear();
    dropping_ = false;
    return;
  }
  char bytes[512];
  const ssize_t n = recv(connection_, bytes, sizeof bytes, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    close(connection_);
    // From here fd() gives the listener again, so the caller's next poll waits for a new
    // connection.
    connection_ = -1;
    return;
  }
  if (n < 0) return;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c != '\n') {
      // A line of 300 bytes keeps its first 256 and sets dropping_; the rest is discarded until
      // the line end, where a single error answers it.
      if (pending_.size() < kLongestLine) {
        pending_ += c;
      } else {
        dropping_ = true;
      }
      continue;
    }
    std::string line;
    line.swap(pending_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++served_;
    if (dropping_) {
      dropping_ = false;
      send("error line longer than " + std::to_string(kLongestLine) + " bytes\n");
      continue;
    }
    send(handler(line) + "\n");
  }
}

}  // namespace boardhost
