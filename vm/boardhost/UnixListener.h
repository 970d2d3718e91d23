// A listening Unix socket at a path, for QEMU's two connections (the
// ivshmem socket and the control line's serial port).
#pragma once

#include <string>

namespace boardhost {

// Listens at the path (replacing what is there), with SOCK_CLOEXEC and the
// extra socket type flags given: the socket, or -1 after a line on stderr
// naming `what` and the path.
int listenUnix(const std::string& path, const char* what, int typeFlags = 0);

}  // namespace boardhost
