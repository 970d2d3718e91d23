// The client side of the ivshmem socket protocol as QEMU's ivshmem-doorbell
// device reads it: each message one int64, some with a file descriptor.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vmtest {

struct IvshmemMessage {
  int64_t value = 0;
  int fd = -1;
  bool received = false;
};

// One message, or received false when the server hung up or sent a part.
inline IvshmemMessage receiveIvshmemMessage(int socket) {
  IvshmemMessage message;
  iovec part{&message.value, sizeof message.value};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  if (recvmsg(socket, &header, MSG_CMSG_CLOEXEC) != sizeof message.value) return message;
  message.received = true;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&message.fd, CMSG_DATA(c), sizeof(int));
  }
  return message;
}

// What the greeting gave the client.
struct IvshmemGreeting {
  std::vector<IvshmemMessage> messages;
  int sharedMemory = -1;
  int64_t ownId = -1;
  std::vector<int> peerEvents;  // the other peer's, by vector
  std::vector<int> ownEvents;   // the client's own, by vector

  ~IvshmemGreeting() {
    for (const IvshmemMessage& m : messages) {
      if (m.fd >= 0) close(m.fd);
    }
  }
};

// Reads the greeting of a server with `vectors` vectors and one other peer.
inline void receiveIvshmemGreeting(int socket, uint32_t vectors, IvshmemGreeting& greeting) {
  // A message the server never sends fails the test instead of hanging it.
  const timeval patience{2, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  for (uint32_t i = 0; i < 3 + 2 * vectors; ++i) {
    greeting.messages.push_back(receiveIvshmemMessage(socket));
    if (!greeting.messages.back().received) return;
  }
  greeting.ownId = greeting.messages[1].value;
  greeting.sharedMemory = greeting.messages[2].fd;
  for (uint32_t i = 3; i < greeting.messages.size(); ++i) {
    const IvshmemMessage& m = greeting.messages[i];
    (m.value == greeting.ownId ? greeting.ownEvents : greeting.peerEvents).push_back(m.fd);
  }
}

}  // namespace vmtest
