/*
 * Binds a Unix stream socket to a path and listens on it, giving the caller a descriptor to own.
 */
#include "vm/boardhost/UnixListener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace boardhost {

int listenUnix(const std::string& path, const char* what, int typeFlags) {
  sockaddr_un address{};
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108
  // are refused.
  if (path.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "boardhost: %s path too long: %s\n", what, path.c_str());
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | typeFlags, 0);
  // bind fails with EADDRINUSE on an existing socket file, even one whose process has ended.
  unlink(path.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0) {
    std::fprintf(stderr, "boardhost: listening at %s: %s\n", path.c_str(), std::strerror(errno));
    if (listener >= 0) close(listener);
    return -1;
  }
  return listener;
}

}  // namespace boardhost
